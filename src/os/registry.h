// The few registry operations the program needs, behind an interface so that the
// order of writes and each failure point can be checked without Windows. The first
// three mirror RegCreateKeyExW, RegSetValueExW and RegCloseKey; status values are
// Win32 error codes (0 is success).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace stashwell::os {

using RegistryStatus = std::uint32_t;
using RegistryKey = std::uintptr_t;

enum class RegistryRoot { CurrentUser };

inline constexpr std::uint32_t kRegSz = 1;                // REG_SZ
inline constexpr std::uint32_t kKeyReadWrite = 0x2001F;   // KEY_READ | KEY_WRITE
inline constexpr RegistryStatus kErrorFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr RegistryStatus kErrorAccessDenied = 5;   // ERROR_ACCESS_DENIED

class Registry {
 public:
  virtual ~Registry() = default;
  // Creates or opens `path` below `root` (full path from the root, non-volatile, no
  // transaction) with `access`; on success `key` is the open key.
  virtual RegistryStatus create_key(RegistryRoot root, std::u16string_view path,
                                    std::uint32_t access, RegistryKey& key) = 0;
  // Sets the value `name` ("" is the default value) of an open key.
  virtual RegistryStatus set_value(RegistryKey key, std::u16string_view name, std::uint32_t type,
                                   std::span<const std::uint8_t> data) = 0;
  virtual RegistryStatus close_key(RegistryKey key) = 0;
  // Removes `path` with all its values and sub-keys.
  virtual RegistryStatus delete_tree(RegistryRoot root, std::u16string_view path) = 0;
  // Reads one value of `path`: its type and its bytes.
  virtual RegistryStatus get_value(RegistryRoot root, std::u16string_view path,
                                   std::u16string_view name, std::uint32_t& type,
                                   std::vector<std::uint8_t>& data) = 0;
};

// HRESULT_FROM_WIN32.
std::uint32_t hresult_from_win32(RegistryStatus code);

// A REG_SZ value's bytes: UTF-16 little-endian with one terminating zero unit.
std::vector<std::uint8_t> reg_sz_bytes(std::u16string_view text);

// The system registry (Windows only).
#ifdef _WIN32
std::unique_ptr<Registry> system_registry();
#endif

// A registry in memory that records every call in order and can fail any one of them.
class MemoryRegistry : public Registry {
 public:
  enum class Op { CreateKey, SetValue, CloseKey, DeleteTree, GetValue };
  struct Call {
    Op op;
    std::u16string path{};  // the key's path (SetValue, CloseKey: the path it was opened with)
    std::u16string name{};  // SetValue, GetValue
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data{};
    std::uint32_t access = 0;
    RegistryKey key = 0;
    RegistryStatus status = 0;
    bool operator==(const Call&) const = default;
  };
  struct Value {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Value&) const = default;
  };

  // The call with this position (0 = the first call from now on counted from the
  // start) answers `status` and changes nothing.
  void fail_call(std::size_t index, RegistryStatus status) { fail_index_ = index, fail_status_ = status; }

  const std::vector<Call>& calls() const { return calls_; }
  // Keys that exist, each with its values.
  std::optional<std::vector<std::pair<std::u16string, Value>>> values(std::u16string_view path) const;
  bool key_exists(std::u16string_view path) const;
  // Keys opened and not yet closed.
  std::size_t open_keys() const { return open_.size(); }

  RegistryStatus create_key(RegistryRoot root, std::u16string_view path, std::uint32_t access,
                            RegistryKey& key) override;
  RegistryStatus set_value(RegistryKey key, std::u16string_view name, std::uint32_t type,
                           std::span<const std::uint8_t> data) override;
  RegistryStatus close_key(RegistryKey key) override;
  RegistryStatus delete_tree(RegistryRoot root, std::u16string_view path) override;
  RegistryStatus get_value(RegistryRoot root, std::u16string_view path, std::u16string_view name,
                           std::uint32_t& type, std::vector<std::uint8_t>& data) override;

 private:
  struct Key {
    std::u16string path;
    std::vector<std::pair<std::u16string, Value>> values;
  };
  bool fails(Call& call);
  Key* find(std::u16string_view path);
  const Key* find(std::u16string_view path) const;

  std::vector<Call> calls_;
  std::vector<Key> keys_;
  std::vector<std::pair<RegistryKey, std::u16string>> open_;
  RegistryKey next_key_ = 0x100;
  std::optional<std::size_t> fail_index_;
  RegistryStatus fail_status_ = 0;
};

}  // namespace stashwell::os
