// The slot computation of the perfect-hash maps, shared by the lookup and by the
// build-time generator so that both place a key in the same slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "assets/embedded_assets.h"
#include "lib/siphash/siphash.h"

namespace stashwell::context {

// The three 32-bit values a key contributes: g picks the bucket, f1 and f2 are mixed
// with that bucket's displacement pair.
struct KeyHashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

inline KeyHashes hash_map_key(std::uint64_t hash_key, std::string_view key) {
  const siphash::Digest128 h = siphash::siphash13_128(siphash::Key{0, hash_key}, siphash::bytes_of(key));
  return KeyHashes{static_cast<std::uint32_t>(h.first >> 32), static_cast<std::uint32_t>(h.first),
                   static_cast<std::uint32_t>(h.second)};
}

// Wrapping 32-bit arithmetic on purpose: the generator searched the pairs under it.
inline std::uint32_t displaced_slot(const KeyHashes& h, Displacement d, std::uint32_t slots) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % slots;
}

inline std::uint32_t bucket_of(const KeyHashes& h, std::uint32_t buckets) { return h.g % buckets; }

// The one slot where `key` can be; nothing for an empty map, which is never hashed.
template <class Entry>
std::optional<std::uint32_t> perfect_hash_slot(const PerfectHashMap<Entry>& map, std::string_view key) {
  // A map without pairs, or (malformed) without entries, holds nothing; the second test
  // keeps the modulo below from dividing by zero.
  if (map.displacements.empty() || map.entries.empty()) return std::nullopt;
  const KeyHashes h = hash_map_key(map.hash_key, key);
  const auto buckets = static_cast<std::uint32_t>(map.displacements.size());
  const auto slots = static_cast<std::uint32_t>(map.entries.size());
  return displaced_slot(h, map.displacements[bucket_of(h, buckets)], slots);
}

template <class Entry>
const Entry* perfect_hash_lookup(const PerfectHashMap<Entry>& map, std::string_view key) {
  const std::optional<std::uint32_t> slot = perfect_hash_slot(map, key);
  if (!slot) return nullptr;
  const Entry& entry = map.entries[*slot];
  return entry.path == key ? &entry : nullptr;
}

}  // namespace stashwell::context
