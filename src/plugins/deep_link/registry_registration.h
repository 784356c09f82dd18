// Registration of a link scheme in the per-user registry (HKEY_CURRENT_USER), written
// against the registry interface so that the order of writes and every failure point
// can be checked anywhere.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/result/result.h"
#include "os/registry.h"
#include "plugins/deep_link/link_intake.h"

namespace stashwell::plugins::deep_link {

// The running program's path in the system's extended-length form (UTF-16).
using ProgramPathSource = std::function<Result<std::u16string>()>;

// "Software\Classes\" followed by the scheme.
std::u16string scheme_key_path(std::string_view scheme);
// The text that registration writes into the registry for the program path:
// simplified, then made text (unpaired surrogates become U+FFFD).
std::u16string registration_program_path(std::u16string_view program_path);
// "<path>" "%1"
std::u16string open_command_text(std::u16string_view registration_path);

// Writes, in this order: the scheme key's default value "URL:<identifier> protocol",
// its empty value "URL Protocol", the DefaultIcon key's default value "<path>,0", the
// shell\open\command key's default value; then closes the three keys (command, icon,
// scheme). A failure stops at once: what was written stays, the keys opened so far are
// closed, and the error carries the system's code in HRESULT form.
Result<void> register_scheme_in_registry(os::Registry& registry, std::string_view application_identifier,
                                         std::string_view scheme, const ProgramPathSource& program_path);
// Removes the scheme's key with everything under it.
Result<void> unregister_scheme_in_registry(os::Registry& registry, std::string_view scheme);
// True when the scheme's command value is exactly what registration writes for this program.
Result<bool> is_scheme_in_registry(os::Registry& registry, std::string_view scheme,
                                   const ProgramPathSource& program_path);

class RegistryLinkSchemeRegistrar : public LinkSchemeRegistrar {
 public:
  RegistryLinkSchemeRegistrar(std::shared_ptr<os::Registry> registry, ProgramPathSource program_path)
      : registry_(std::move(registry)), program_path_(std::move(program_path)) {}
  Result<void> register_scheme(std::string_view application_identifier, std::string_view scheme) override {
    return register_scheme_in_registry(*registry_, application_identifier, scheme, program_path_);
  }
  Result<void> unregister_scheme(std::string_view scheme) override {
    return unregister_scheme_in_registry(*registry_, scheme);
  }
  Result<bool> is_registered(std::string_view scheme) override {
    return is_scheme_in_registry(*registry_, scheme, program_path_);
  }

 private:
  std::shared_ptr<os::Registry> registry_;
  ProgramPathSource program_path_;
};

}  // namespace stashwell::plugins::deep_link
