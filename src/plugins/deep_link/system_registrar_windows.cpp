/*
 * Builds the Windows registrar over the system registry. The program path is fetched anew on each
 * register or check call.
 */
#include "os/program_path.h"
#include "plugins/deep_link/registry_registration.h"

namespace stashwell::plugins::deep_link {

std::shared_ptr<LinkSchemeRegistrar> system_link_scheme_registrar() {
  return std::make_shared<RegistryLinkSchemeRegistrar>(std::shared_ptr<os::Registry>(os::system_registry()),
                                                       [] { return os::current_program_path(); });
}

}  // namespace stashwell::plugins::deep_link
