// "window": the window queries page script may make, and the maximize toggle. Each acts
// on the calling window unless a "label" argument names another one.
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

namespace {

// A query of the target window, its result turned into JSON.
template <class T, class Convert>
CommandHandler query(Result<T> (*op)(const ShellWindow&), Convert convert) {
  // The handler keeps the function pointer and converter; each call resolves the target window
  // first, so when the lookup fails its error is the reply and op never runs.
  return [op, convert](ShellApp& app, const InvokeRequest& r) -> CommandResult {
    auto w = target_window(app, r);
    if (!w.ok()) return std::move(w).error();
    // The query runs on the resolved window, and its Result goes to to_json together with convert,
    // which only shapes the value.
    return to_json(op(*w), convert);
  };
}

// Overload for results that Json holds directly, such as the is_* flags, the title and the scale
// factor: the converter is just the Json constructor.
template <class T>
CommandHandler query(Result<T> (*op)(const ShellWindow&)) {
  return query(op, [](const T& v) { return Json(v); });
}

// Checks run in order: window, then x, then y. The first failure is the reply, so a request
// missing both x and y reports only x.
CommandResult monitor_from_point_command(ShellApp& app, const InvokeRequest& r) {
  auto w = target_window(app, r);
  if (!w.ok()) return std::move(w).error();
  auto x = number_arg(r, "x");
  if (!x.ok()) return std::move(x).error();
  auto y = number_arg(r, "y");
  if (!y.ok()) return std::move(y).error();
  return to_json(monitor_from_point(*w, *x, *y), optional_monitor_json);
}

// Needs no target window: it ignores the request's arguments and lists the labels in
// webview_windows order, an empty array when there are none.
CommandResult all_windows(ShellApp& app, const InvokeRequest&) {
  Json labels = Json::array();
  for (const ShellWindow& w : webview_windows(app)) labels.push_back(w.label());
  return labels;
}

// Identifiers of the mobile platforms' activity and scene; a desktop window has none.
CommandResult none(ShellApp& app, const InvokeRequest& r) {
  // The target is still resolved, so an unknown "label" gets an error rather than null.
  auto w = target_window(app, r);
  if (!w.ok()) return std::move(w).error();
  return Json(nullptr);
}

}  // namespace

std::unique_ptr<ShellPlugin> make_window_plugin() {
  // Turns the monitor list into an array of monitor_json objects in list order; no monitors gives
  // [].
  auto monitors = [](const std::vector<Monitor>& list) {
    Json a = Json::array();
    for (const Monitor& m : list) a.push_back(monitor_json(m));
    return a;
  };
  // Any theme other than Dark is reported as "light".
  auto theme = [](Theme t) { return Json(t == Theme::Dark ? "dark" : "light"); };
  // Commands are looked up by name; activity_name and scene_identifier share the none handler.
  return std::make_unique<TablePlugin>(
      "window",
      std::vector<NamedCommand>{
          {"activity_name", none},
          {"available_monitors", query(list_monitors, monitors)},
          {"current_monitor", query(current_monitor, optional_monitor_json)},
          {"cursor_position", query(cursor_position, position_json)},
          {"get_all_windows", all_windows},
          {"inner_position", query(window_inner_position, position_json)},
          {"inner_size", query(window_inner_size, size_json)},
          {"internal_toggle_maximize",
           [](ShellApp& app, const InvokeRequest& r) -> CommandResult {
             // Unlike the queries, the toggle's result goes to the one-argument to_json, with no
             // converter.
             auto w = target_window(app, r);
             if (!w.ok()) return std::move(w).error();
             return to_json(toggle_maximize_window(*w));
           }},
          {"is_always_on_top", query(is_window_always_on_top)},
          {"is_closable", query(is_window_closable)},
          {"is_decorated", query(is_window_decorated)},
          {"is_enabled", query(is_window_enabled)},
          {"is_focused", query(is_window_focused)},
          {"is_fullscreen", query(is_window_fullscreen)},
          {"is_maximizable", query(is_window_maximizable)},
          {"is_maximized", query(is_window_maximized)},
          {"is_minimizable", query(is_window_minimizable)},
          {"is_minimized", query(is_window_minimized)},
          {"is_resizable", query(is_window_resizable)},
          {"is_visible", query(is_window_visible)},
          {"monitor_from_point", monitor_from_point_command},
          {"outer_position", query(window_outer_position, position_json)},
          {"outer_size", query(window_outer_size, size_json)},
          {"primary_monitor", query(primary_monitor, optional_monitor_json)},
          {"scale_factor", query(window_scale_factor)},
          {"scene_identifier", none},
          {"theme", query(window_theme, theme)},
          {"title", query(window_title)},
      });
}

}  // namespace stashwell::shell::builtin
