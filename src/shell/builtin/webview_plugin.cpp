// "webview": the web-view queries page script may make. Every window holds one web
// view that fills its client area.
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

std::unique_ptr<ShellPlugin> make_webview_plugin() {
  return std::make_unique<TablePlugin>(
      "webview",
      std::vector<NamedCommand>{
          {"get_all_webviews",
           [](ShellApp& app, const InvokeRequest&) -> CommandResult {
             Json list = Json::array();
             for (const ShellWindow& w : webview_windows(app)) {
               list.push_back(Json{{"label", w.label()}, {"windowLabel", w.label()}});
             }
             return list;
           }},
          // This shell builds its web views without developer tools: nothing to toggle.
          {"internal_toggle_devtools",
           [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
             auto w = target_window(app, r);
             if (!w.ok()) return std::move(w).error();
             return Json(nullptr);
           }},
          // Relative to the window's client area, which the web view fills.
          {"webview_position",
           [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
             auto w = target_window(app, r);
             if (!w.ok()) return std::move(w).error();
             return position_json(PhysicalPosition{0, 0});
           }},
          {"webview_size",
           [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
             auto w = target_window(app, r);
             if (!w.ok()) return std::move(w).error();
             return to_json(window_inner_size(*w), size_json);
           }},
      });
}

}  // namespace stashwell::shell::builtin
