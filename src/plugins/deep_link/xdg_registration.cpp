/*
 * Each call fetches the folders, and register and check also fetch the program path, before
 * calling the os scheme-handler function. A failed lookup returns its error before any file is
 * touched.
 */
#include "plugins/deep_link/xdg_registration.h"

namespace stashwell::plugins::deep_link {

Result<void> XdgLinkSchemeRegistrar::register_scheme(std::string_view, std::string_view scheme) {
  auto dirs = dirs_();
  if (!dirs) return std::move(dirs).error();
  auto program = program_();
  if (!program) return std::move(program).error();
  return os::install_scheme_handler(*dirs, scheme, *program);
}

// Removal needs no program path, so only the folder lookup can fail before it.
Result<void> XdgLinkSchemeRegistrar::unregister_scheme(std::string_view scheme) {
  auto dirs = dirs_();
  if (!dirs) return std::move(dirs).error();
  return os::remove_scheme_handler(*dirs, scheme);
}

Result<bool> XdgLinkSchemeRegistrar::is_registered(std::string_view scheme) {
  auto dirs = dirs_();
  if (!dirs) return std::move(dirs).error();
  auto program = program_();
  if (!program) return std::move(program).error();
  return os::is_scheme_handler_installed(*dirs, scheme, *program);
}

}  // namespace stashwell::plugins::deep_link
