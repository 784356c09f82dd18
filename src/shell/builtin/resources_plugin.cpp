// "resources": releases a resource that page script holds by id.
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"
#include "shell/builtin/resource_table.h"

namespace stashwell::shell::builtin {

namespace {

class ResourcesPlugin : public TablePlugin {
 public:
  ResourcesPlugin()
      : TablePlugin("resources", {{"close", [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
                                    auto rid = uint_arg(r, "rid", UINT32_MAX);
                                    if (!rid.ok()) return std::move(rid).error();
                                    if (!resource_table(app)->close(static_cast<ResourceId>(*rid))) {
                                      return Error{"resource id " + std::to_string(*rid) + " is invalid"};
                                    }
                                    return Json(nullptr);
                                  }}}) {}

  Result<void> setup(ShellApp& app, const Json&) override {
    (void)resource_table(app);
    return ok();
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_resources_plugin() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace stashwell::shell::builtin
