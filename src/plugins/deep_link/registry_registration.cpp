/*
 * Writes, checks and deletes a link scheme's entries under the current user's Software\Classes key
 * through the os::Registry interface. Registration first checks the scheme and gets the program
 * path. It then creates the scheme, DefaultIcon and shell\open\command keys in turn. OpenKeys
 * records each key it opens and closes them in reverse order, whether the writes succeed or stop
 * at the first failure. The check compares the stored command value byte for byte with what
 * registration would write for the current program path, so a program at another path reads as
 * unregistered. Each registry failure becomes an Error naming the API call and the status in
 * HRESULT form.
 */
#include "plugins/deep_link/registry_registration.h"

#include <cstdio>

#include "os/program_path.h"
#include "os/utf16.h"
#include "os/xdg_scheme_handler.h"

namespace stashwell::plugins::deep_link {
namespace {

// If the conversion fails, the result is an empty string and no error is reported.
std::u16string to_utf16(std::string_view text) {
  // Texts here come from JSON and the configuration and are valid UTF-8.
  return os::utf8_to_utf16(text).value_or(std::u16string());
}

// The status is printed as eight uppercase hex digits after os::hresult_from_win32 converts it.
// snprintf cuts the text at the 128-byte buffer.
Error registry_error(const char* operation, os::RegistryStatus status) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s failed: HRESULT 0x%08X", operation,
                static_cast<unsigned>(os::hresult_from_win32(status)));
  return Error{buf};
}

Error invalid_scheme(std::string_view scheme) {
  return Error{"invalid link scheme \"" + std::string(scheme) + "\""};
}

// Keys opened during one registration, closed newest first whatever happens.
class OpenKeys {
 public:
  explicit OpenKeys(os::Registry& registry) : registry_(registry) {}
  // Close failures are discarded because a destructor cannot report them. After a full
  // registration the keys close in this order: command, icon, scheme.
  ~OpenKeys() {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) (void)registry_.close_key(*it);
  }
  // A key is recorded only after it is created, so the destructor never closes a handle that was
  // never opened.
  Result<os::RegistryKey> create(std::u16string_view path) {
    os::RegistryKey key = 0;
    auto s = registry_.create_key(os::RegistryRoot::CurrentUser, path, os::kKeyReadWrite, key);
    if (s != 0) return registry_error("RegCreateKeyExW", s);
    keys_.push_back(key);
    return key;
  }

 private:
  os::Registry& registry_;
  std::vector<os::RegistryKey> keys_;
};

Result<void> set_text(os::Registry& registry, os::RegistryKey key, std::u16string_view name,
                      std::u16string_view value) {
  // Both writing and is_scheme_in_registry build the REG_SZ bytes with os::reg_sz_bytes, so the
  // two always agree on the exact bytes.
  auto bytes = os::reg_sz_bytes(value);
  auto s = registry.set_value(key, name, os::kRegSz, bytes);
  if (s != 0) return registry_error("RegSetValueExW", s);
  return ok();
}

}  // namespace

std::u16string scheme_key_path(std::string_view scheme) {
  return u"Software\\Classes\\" + to_utf16(scheme);
}

// Registration and the check both use this, so they agree on the program text.
std::u16string registration_program_path(std::u16string_view program_path) {
  return to_utf16(os::utf16_to_utf8_lossy(os::simplify_program_path(program_path)));
}

// For example, the registration path C:\App\a.exe gives "C:\App\a.exe" "%1". The quotes keep
// spaces in the path or in the link within one argument.
std::u16string open_command_text(std::u16string_view registration_path) {
  std::u16string out = u"\"";
  out += registration_path;
  out += u"\" \"%1\"";
  return out;
}

Result<void> register_scheme_in_registry(os::Registry& registry, std::string_view application_identifier,
                                         std::string_view scheme, const ProgramPathSource& program_path) {
  // The scheme becomes part of a key path: a backslash in it would reach other keys.
  if (!os::is_uri_scheme(scheme)) return invalid_scheme(scheme);
  const std::u16string key_path = scheme_key_path(scheme);
  // The path is fetched before any key is created, so a failure here leaves the registry
  // unchanged.
  auto path = program_path();
  if (!path) return std::move(path).error();
  const std::u16string program = registration_program_path(*path);

  // keys lives until every return below, so each return closes whatever was opened so far.
  OpenKeys keys(registry);
  auto scheme_key = keys.create(key_path);
  if (!scheme_key) return std::move(scheme_key).error();
  if (auto r = set_text(registry, *scheme_key, u"", u"URL:" + to_utf16(application_identifier) + u" protocol"); !r) {
    return r;
  }
  if (auto r = set_text(registry, *scheme_key, u"URL Protocol", u""); !r) return r;

  auto icon_key = keys.create(key_path + u"\\DefaultIcon");
  if (!icon_key) return std::move(icon_key).error();
  if (auto r = set_text(registry, *icon_key, u"", program + u",0"); !r) return r;

  auto command_key = keys.create(key_path + u"\\shell\\open\\command");
  if (!command_key) return std::move(command_key).error();
  if (auto r = set_text(registry, *command_key, u"", open_command_text(program)); !r) return r;
  return ok();
}

// One delete_tree call removes the scheme key and all its subkeys.
Result<void> unregister_scheme_in_registry(os::Registry& registry, std::string_view scheme) {
  if (!os::is_uri_scheme(scheme)) return invalid_scheme(scheme);
  auto s = registry.delete_tree(os::RegistryRoot::CurrentUser, scheme_key_path(scheme));
  // Nothing registered is the state asked for.
  if (s != 0 && s != os::kErrorFileNotFound) return registry_error("RegDeleteTreeW", s);
  return ok();
}

Result<bool> is_scheme_in_registry(os::Registry& registry, std::string_view scheme,
                                   const ProgramPathSource& program_path) {
  if (!os::is_uri_scheme(scheme)) return invalid_scheme(scheme);
  auto path = program_path();
  if (!path) return std::move(path).error();
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  auto s = registry.get_value(os::RegistryRoot::CurrentUser, scheme_key_path(scheme) + u"\\shell\\open\\command",
                              u"", type, data);
  // A missing key or value means "not registered" and is not treated as an error.
  if (s == os::kErrorFileNotFound) return false;
  if (s != 0) return registry_error("RegQueryValueExW", s);
  // A value of another type, or one holding different bytes (such as a command written for another
  // program path), gives false.
  return type == os::kRegSz && data == os::reg_sz_bytes(open_command_text(registration_program_path(*path)));
}

}  // namespace stashwell::plugins::deep_link
