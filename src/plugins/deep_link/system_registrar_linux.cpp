#include "os/program_path.h"
#include "plugins/deep_link/xdg_registration.h"

namespace stashwell::plugins::deep_link {

std::shared_ptr<LinkSchemeRegistrar> system_link_scheme_registrar() {
  // The folders are read at every call, so a changed environment is followed.
  return std::make_shared<XdgLinkSchemeRegistrar>(os::xdg_dirs_from_environment,
                                                  [] { return os::current_program_path(); });
}

}  // namespace stashwell::plugins::deep_link
