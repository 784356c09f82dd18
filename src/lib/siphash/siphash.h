// SipHash with the number of compression (C) and finalization (D) rounds as template
// parameters, in its 64-bit and 128-bit output forms. SipHash-2-4 is the standard keyed
// hash; SipHash-1-3 is the faster variant used for the build-time perfect-hash tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace stashwell::siphash {

struct Key {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// The two 64-bit output words, in output order (the first word is bytes 0..7 of the
// 16-byte digest read little-endian).
struct Digest128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const Digest128&, const Digest128&) = default;
};

namespace detail {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Little-endian load assembled byte by byte: no alignment or host byte-order assumptions,
// and compilers fold it into one load where that is valid.
constexpr std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct State {
  std::uint64_t v0, v1, v2, v3;

  constexpr void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }

  template <unsigned C>
  constexpr void compress(std::uint64_t m) {
    v3 ^= m;
    for (unsigned i = 0; i < C; ++i) round();
    v0 ^= m;
  }

  template <unsigned D>
  constexpr std::uint64_t finalize_word() {
    for (unsigned i = 0; i < D; ++i) round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Initialises the state and absorbs the message, including the final block that carries
// the length; leaves the finalization to the caller.
template <unsigned C>
constexpr State absorb(Key key, const std::uint8_t* data, std::size_t size, bool wide) {
  State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
          key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  const std::size_t whole = size - size % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.compress<C>(load_le64(data + i));
  std::uint64_t last = static_cast<std::uint64_t>(size) << 56;
  for (std::size_t i = whole; i < size; ++i) last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
  s.compress<C>(last);
  return s;
}

}  // namespace detail

template <unsigned C, unsigned D>
constexpr std::uint64_t siphash_64(Key key, std::span<const std::uint8_t> message) {
  detail::State s = detail::absorb<C>(key, message.data(), message.size(), false);
  s.v2 ^= 0xff;
  return s.finalize_word<D>();
}

template <unsigned C, unsigned D>
constexpr Digest128 siphash_128(Key key, std::span<const std::uint8_t> message) {
  detail::State s = detail::absorb<C>(key, message.data(), message.size(), true);
  s.v2 ^= 0xee;
  Digest128 out;
  out.first = s.finalize_word<D>();
  s.v1 ^= 0xdd;
  out.second = s.finalize_word<D>();
  return out;
}

// Text is hashed as its bytes, exactly as they are.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::uint64_t siphash24_64(Key key, std::span<const std::uint8_t> m) { return siphash_64<2, 4>(key, m); }
inline Digest128 siphash24_128(Key key, std::span<const std::uint8_t> m) { return siphash_128<2, 4>(key, m); }
inline std::uint64_t siphash13_64(Key key, std::span<const std::uint8_t> m) { return siphash_64<1, 3>(key, m); }
inline Digest128 siphash13_128(Key key, std::span<const std::uint8_t> m) { return siphash_128<1, 3>(key, m); }

}  // namespace stashwell::siphash
