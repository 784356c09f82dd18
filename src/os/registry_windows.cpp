/*
 * Maps the Registry interface onto the Win32 registry calls, turning paths and names into
 * zero-terminated wide strings and converting HKEY handles to and from RegistryKey numbers.
 */
#include <windows.h>

#include "os/registry.h"

namespace stashwell::os {
namespace {

// On Windows, wchar_t and char16_t are both 16-bit UTF-16 units, so the buffer can be passed as it
// is.
const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

HKEY root_key(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
  }
  // Reached only by a value outside the enum's list.
  return HKEY_CURRENT_USER;
}

class SystemRegistry : public Registry {
 public:
  RegistryStatus create_key(RegistryRoot root, std::u16string_view path, std::uint32_t access,
                            RegistryKey& key) override {
    // A string_view need not end in a zero unit, so the path is copied into a string that does.
    std::u16string p(path);
    HKEY out = nullptr;
    LSTATUS s = RegCreateKeyExW(root_key(root), wide(p), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                static_cast<REGSAM>(access), nullptr, &out, nullptr);
    // key is written only on success.
    if (s == ERROR_SUCCESS) key = reinterpret_cast<RegistryKey>(out);
    return static_cast<RegistryStatus>(s);
  }
  RegistryStatus set_value(RegistryKey key, std::u16string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data) override {
    std::u16string n(name);
    return static_cast<RegistryStatus>(RegSetValueExW(reinterpret_cast<HKEY>(key), wide(n), 0, type,
                                                      data.data(), static_cast<DWORD>(data.size())));
  }
  RegistryStatus close_key(RegistryKey key) override {
    return static_cast<RegistryStatus>(RegCloseKey(reinterpret_cast<HKEY>(key)));
  }
  RegistryStatus delete_tree(RegistryRoot root, std::u16string_view path) override {
    std::u16string p(path);
    return static_cast<RegistryStatus>(RegDeleteTreeW(root_key(root), wide(p)));
  }
  // The stored bytes exactly as they are, terminating zero units and all.
  RegistryStatus get_value(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                           std::uint32_t& type, std::vector<std::uint8_t>& data) override {
    std::u16string p(path), n(name);
    HKEY key = nullptr;
    LSTATUS s = RegOpenKeyExW(root_key(root), wide(p), 0, KEY_QUERY_VALUE, &key);
    if (s != ERROR_SUCCESS) return static_cast<RegistryStatus>(s);
    DWORD t = 0, size = 0;
    // The first query asks only for the size; the second fills a buffer of that size.
    s = RegQueryValueExW(key, wide(n), nullptr, &t, nullptr, &size);
    if (s == ERROR_SUCCESS) {
      data.assign(size, 0);
      s = RegQueryValueExW(key, wide(n), nullptr, &t, data.data(), &size);
      // The second query reports the bytes it actually wrote, which may be fewer than the first
      // one reported.
      data.resize(size);
      type = t;
    }
    // The key is closed whether or not the queries succeeded, and their status is the result.
    RegCloseKey(key);
    return static_cast<RegistryStatus>(s);
  }
};

}  // namespace

std::unique_ptr<Registry> system_registry() { return std::make_unique<SystemRegistry>(); }

}  // namespace stashwell::os
