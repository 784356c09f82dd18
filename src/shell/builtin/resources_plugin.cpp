// "resources": releases a resource that the calling document holds by id.
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"
#include "shell/builtin/resource_table.h"

namespace stashwell::shell::builtin {

// Serves the single "close" command; no other resource commands are defined.
std::unique_ptr<ShellPlugin> make_resources_plugin() {
  return std::make_unique<TablePlugin>(
      "resources", std::vector<NamedCommand>{{"close", [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
                     auto rid = uint_arg(r, "rid", UINT32_MAX);
                     if (!rid.ok()) return std::move(rid).error();
                     // Closing an unknown id, or the same id twice, is reported as an error rather
                     // than ignored.
                     if (!close_resource(app, r, static_cast<ResourceId>(*rid))) {
                       return Error{"resource id " + std::to_string(*rid) + " is invalid"};
                     }
                     return Json(nullptr);
                   }}});
}

}  // namespace stashwell::shell::builtin
