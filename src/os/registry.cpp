/*
 * Provides the registry helpers and an in-memory Registry that keeps keys as full paths in a flat
 * list, open handles as handle-to-path pairs, and every call in order. Each operation first
 * records its call and asks fails whether it is the chosen one, and if so returns before changing
 * anything. set_value and close_key then look up their handle's path, so a key removed by
 * delete_tree while still open makes later set_value calls fail.
 */
#include "os/registry.h"

#include <algorithm>

namespace stashwell::os {

std::uint32_t hresult_from_win32(RegistryStatus code) {
  // Zero, and codes whose top bit is already set as an HRESULT's is, pass through unchanged; any
  // other code gets facility 7 and the failure bit, so 5 becomes 0x80070005.
  if (static_cast<std::int32_t>(code) <= 0) return code;
  return (code & 0xFFFF) | (7u << 16) | 0x80000000u;
}

std::vector<std::uint8_t> reg_sz_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  // Two bytes per unit plus the terminator: "AB" gives 41 00 42 00 00 00.
  out.reserve((text.size() + 1) * 2);
  for (char16_t u : text) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

bool MemoryRegistry::fails(Call& call) {
  // Because the comparison comes before the push, the index counts every call recorded so far, and
  // a failing call is still recorded.
  bool fail = fail_index_ && *fail_index_ == calls_.size();
  call.status = fail ? fail_status_ : 0;
  calls_.push_back(call);
  return fail;
}

MemoryRegistry::Key* MemoryRegistry::find(std::u16string_view path) {
  for (auto& k : keys_) {
    if (k.path == path) return &k;
  }
  return nullptr;
}

const MemoryRegistry::Key* MemoryRegistry::find(std::u16string_view path) const {
  return const_cast<MemoryRegistry*>(this)->find(path);
}

bool MemoryRegistry::key_exists(std::u16string_view path) const { return find(path) != nullptr; }

std::optional<std::vector<std::pair<std::u16string, MemoryRegistry::Value>>> MemoryRegistry::values(
    std::u16string_view path) const {
  const Key* k = find(path);
  if (!k) return std::nullopt;
  return k->values;
}

RegistryStatus MemoryRegistry::create_key(RegistryRoot, std::u16string_view path,
                                          std::uint32_t access, RegistryKey& key) {
  Call call{.op = Op::CreateKey, .path = std::u16string(path), .access = access};
  if (fails(call)) return calls_.back().status;
  // Creating a key creates its missing parents, as the system does.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'\\') {
      if (!find(path.substr(0, i))) keys_.push_back(Key{std::u16string(path.substr(0, i)), {}});
    }
  }
  // Handles count up from 0x100 and are not reused.
  key = next_key_++;
  open_.emplace_back(key, std::u16string(path));
  // fails stored a copy of call in calls_, so the handle is set on that recorded copy.
  calls_.back().key = key;
  return 0;
}

RegistryStatus MemoryRegistry::set_value(RegistryKey key, std::u16string_view name,
                                         std::uint32_t type, std::span<const std::uint8_t> data) {
  auto it = std::find_if(open_.begin(), open_.end(), [&](auto& o) { return o.first == key; });
  Call call{.op = Op::SetValue,
            .path = it != open_.end() ? it->second : std::u16string(),
            .name = std::u16string(name),
            .type = type,
            .data = {data.begin(), data.end()},
            .key = key};
  if (fails(call)) return calls_.back().status;
  // An unknown or already closed handle fails here, after any injected failure has been reported.
  if (it == open_.end()) return calls_.back().status = 6;  // ERROR_INVALID_HANDLE
  Key* k = find(it->second);
  // The handle outlived its key, which delete_tree removed.
  if (!k) return calls_.back().status = 1018;  // ERROR_KEY_DELETED
  Value v{type, {data.begin(), data.end()}};
  auto vi = std::find_if(k->values.begin(), k->values.end(), [&](auto& p) { return p.first == name; });
  // An existing name is overwritten in place, keeping the order in which values were first set.
  if (vi != k->values.end()) {
    vi->second = std::move(v);
  } else {
    k->values.emplace_back(std::u16string(name), std::move(v));
  }
  return 0;
}

RegistryStatus MemoryRegistry::close_key(RegistryKey key) {
  auto it = std::find_if(open_.begin(), open_.end(), [&](auto& o) { return o.first == key; });
  Call call{.op = Op::CloseKey, .path = it != open_.end() ? it->second : std::u16string(), .key = key};
  if (fails(call)) return calls_.back().status;
  if (it == open_.end()) return calls_.back().status = 6;
  open_.erase(it);
  return 0;
}

RegistryStatus MemoryRegistry::delete_tree(RegistryRoot, std::u16string_view path) {
  Call call{.op = Op::DeleteTree, .path = std::u16string(path)};
  if (fails(call)) return calls_.back().status;
  if (!find(path)) return calls_.back().status = kErrorFileNotFound;
  // The separator in the prefix keeps a sibling such as "A\BC" when "A\B" is removed.
  std::u16string prefix = std::u16string(path) + u"\\";
  std::erase_if(keys_, [&](const Key& k) { return k.path == path || k.path.starts_with(prefix); });
  return 0;
}

RegistryStatus MemoryRegistry::get_value(RegistryRoot, std::u16string_view path,
                                         std::u16string_view name, std::uint32_t& type,
                                         std::vector<std::uint8_t>& data) {
  Call call{.op = Op::GetValue, .path = std::u16string(path), .name = std::u16string(name)};
  if (fails(call)) return calls_.back().status;
  const Key* k = find(path);
  if (!k) return calls_.back().status = kErrorFileNotFound;
  for (const auto& [n, v] : k->values) {
    if (n == name) {
      type = v.type;
      data = v.data;
      return 0;
    }
  }
  return calls_.back().status = kErrorFileNotFound;
}

}  // namespace stashwell::os
