// The builder, handles, managed states, main-thread posting, windows and their
// operations.
#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shell/app_core.h"
#include "shell/command_channel.h"
#include "shell/page_events.h"

namespace stashwell::shell {

namespace {
// Default hook, so a builder that sets none still succeeds at the ready phase.
Result<void> setup_nothing(ShellApp&) { return ok(); }
}  // namespace

ShellBuilder::ShellBuilder() : setup_hook_(&setup_nothing) {}
ShellBuilder::~ShellBuilder() = default;
ShellBuilder::ShellBuilder(ShellBuilder&&) noexcept = default;
ShellBuilder& ShellBuilder::operator=(ShellBuilder&&) noexcept = default;

ShellBuilder new_app_builder() { return ShellBuilder(); }

// A plug-in whose name matches one already registered replaces it, and the new one goes to the end
// of the list rather than the old one's place.
void register_plugin(ShellBuilder& builder, std::unique_ptr<ShellPlugin> plugin) {
  auto& list = builder.plugins_;
  const std::string_view name = plugin->name();
  // name views the incoming plug-in, which is still owned here, so the comparison stays valid
  // throughout the erase.
  std::erase_if(list, [&](const std::unique_ptr<ShellPlugin>& p) { return p->name() == name; });
  list.push_back(std::move(plugin));
}

void set_setup_hook(ShellBuilder& builder, SetupHook hook) { builder.setup_hook_ = hook; }

void add_menu_event_listener(ShellBuilder& builder, MenuEventListener listener) {
  builder.menu_listeners_.push_back(listener);
}

namespace detail {

// Moves the hook, menu listeners and plug-ins into the core, keeping the plug-ins' registration
// order.
void AppCore::take_builder(AppCore& core, ShellBuilder& builder) {
  core.setup_hook = builder.setup_hook_;
  core.menu_listeners = std::move(builder.menu_listeners_);
  for (auto& p : builder.plugins_) core.plugins.push_back(std::move(p));
  // Drops the moved-from null pointers, so the builder holds no plug-ins afterwards.
  builder.plugins_.clear();
}

// Returns a snapshot of raw pointers taken under the lock, so callers run plug-in hooks without
// holding plugins_mutex.
std::vector<ShellPlugin*> AppCore::plugin_list() {
  std::lock_guard lock(plugins_mutex);
  std::vector<ShellPlugin*> out;
  out.reserve(plugins.size());
  for (auto& p : plugins) out.push_back(p.get());
  return out;
}

Error loop_ended_error() { return Error{"the event loop has ended"}; }

}  // namespace detail

// Aborts the process instead of returning an error, because every accessor below needs a built
// core.
detail::AppCore& core_of(const ShellHandle& handle) {
  if (!handle.core()) {
    std::fputs("stashwell: a shell handle was used before the application was built\n", stderr);
    std::abort();
  }
  return *handle.core();
}

const context::ApplicationContext& ShellHandle::context() const {
  auto& core = core_of(*this);
  if (!core.spec.context) {
    std::fputs("stashwell: this application was built without a context\n", stderr);
    std::abort();
  }
  return *core.spec.context;
}

// A second state of the same type replaces the first; holders of the old pointer keep it alive.
void ShellHandle::put_state(std::type_index type, std::shared_ptr<void> state) const {
  auto& core = core_of(*this);
  std::lock_guard lock(core.states_mutex);
  core.states[type] = std::move(state);
}

// Gives null when no state of that type was ever put.
std::shared_ptr<void> ShellHandle::get_state(std::type_index type) const {
  auto& core = core_of(*this);
  std::lock_guard lock(core.states_mutex);
  auto it = core.states.find(type);
  return it == core.states.end() ? nullptr : it->second;
}

bool ShellHandle::on_main_thread() const { return std::this_thread::get_id() == core_of(*this).main_thread; }

// After the loop has ended the task is dropped without running and without any report.
void ShellHandle::post_to_main_thread(std::function<void()> task) const {
  auto& core = core_of(*this);
  if (!core.loop_ended.load()) core.backend->post(std::move(task));
}

void ShellHandle::run_on_main_thread(std::function<void()> task) const {
  auto& core = core_of(*this);
  // The task's own result is not observable; the lambda always reports true.
  Result<bool> r = detail::call_on_main<bool>(core, [&]() -> Result<bool> {
    task();
    return true;
  });
  (void)r;  // after the loop's end the task cannot run; there is nothing to wait for
}

void ShellHandle::exit(int status) const { core_of(*this).backend->request_exit(status); }

// A handle without a core yields a reference to a static empty string, which stays valid for the
// caller.
const std::string& ShellWindow::label() const {
  static const std::string none;
  return core_ ? core_->label : none;
}

// Labels are unique among windows, so the first match is the only one.
std::optional<ShellWindow> find_webview_window(const ShellHandle& app, std::string_view label) {
  auto& core = core_of(app);
  std::lock_guard lock(core.windows_mutex);
  for (auto& w : core.windows) {
    if (w->label == label) return ShellWindow(w);
  }
  return std::nullopt;
}

std::vector<ShellWindow> webview_windows(const ShellHandle& app) {
  auto& core = core_of(app);
  std::lock_guard lock(core.windows_mutex);
  std::vector<ShellWindow> out;
  for (auto& w : core.windows) out.emplace_back(w);
  return out;
}

// The pointer is returned after the lock is released, so it stays usable only while that plug-in
// remains in the list.
ShellPlugin* find_installed_plugin(const ShellHandle& app, std::string_view name) {
  auto& core = core_of(app);
  std::lock_guard lock(core.plugins_mutex);
  for (auto& p : core.plugins) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

std::mutex& command_authority_lock(const ShellHandle& app) { return core_of(app).authority_mutex; }

const std::string& invocation_key(const ShellHandle& app) { return core_of(app).invocation_key; }

// Without a worker pool the task is dropped silently.
void spawn_worker_task(const ShellHandle& app, std::function<void()> task) {
  auto& core = core_of(app);
  if (core.workers) core.workers->spawn(std::move(task));
}

// Each emit takes a fresh number from the same counter that numbers page messages. Example: if the
// last page request was numbered 12, this event is numbered 13 and reaches listeners made by
// requests up to 12.
Result<void> emit_event(const ShellHandle& app, std::string_view event, const Json& payload) {
  auto& core = core_of(app);
  if (core.loop_ended.load()) return detail::loop_ended_error();
  send_event(app, event, payload, std::nullopt, ++core.received);
  return ok();
}

// The handler is appended on the main thread, the same thread that copies and runs the handler
// lists in dispatch_window_event.
void on_window_event(const ShellWindow& window, std::function<void(const WindowEvent&)> handler) {
  auto* w = window.core();
  if (!w) return;
  auto app = w->app_owner.lock();
  if (!app) return;
  std::function<void(const WindowEvent&)> h = std::move(handler);
  // w is captured as a raw pointer; the lock on app_owner above only guards the application.
  Result<bool> r = detail::call_on_main<bool>(*app, [w, &h]() -> Result<bool> {
    w->handlers.push_back(std::move(h));
    return true;
  });
  (void)r;
}

namespace {

Error closed_window_error(std::string_view label) { return Error{"window " + std::string(label) + " is closed"}; }

// Runs a backend operation on the main thread for an open window.
template <class T, class F>
Result<T> window_op(const ShellWindow& window, F&& op) {
  auto* w = window.core();
  if (!w) return Error{"no window"};
  auto app = w->app_owner.lock();
  if (!app) return detail::loop_ended_error();
  detail::AppCore* core = app.get();
  // op is captured by reference, so the op lambda must outlive the call to call_on_main.
  std::function<Result<T>()> fn = [core, w, &op]() -> Result<T> {
    if (!w->open) return closed_window_error(w->label);
    return op(*core->backend, std::string_view(w->label));
  };
  return detail::call_on_main<T>(*core, std::move(fn));
}

Result<bool> flag_of(const ShellWindow& window, WindowFlag flag) {
  return window_op<bool>(window, [flag](Backend& b, std::string_view l) { return b.flag(l, flag); });
}

}  // namespace

Result<PhysicalSize> window_inner_size(const ShellWindow& w) {
  return window_op<PhysicalSize>(w, [](Backend& b, std::string_view l) { return b.inner_size(l); });
}
Result<PhysicalSize> window_outer_size(const ShellWindow& w) {
  return window_op<PhysicalSize>(w, [](Backend& b, std::string_view l) { return b.outer_size(l); });
}
Result<PhysicalPosition> window_inner_position(const ShellWindow& w) {
  return window_op<PhysicalPosition>(w, [](Backend& b, std::string_view l) { return b.inner_position(l); });
}
Result<PhysicalPosition> window_outer_position(const ShellWindow& w) {
  return window_op<PhysicalPosition>(w, [](Backend& b, std::string_view l) { return b.outer_position(l); });
}
Result<bool> is_window_maximized(const ShellWindow& w) { return flag_of(w, WindowFlag::Maximized); }
Result<bool> is_window_minimized(const ShellWindow& w) { return flag_of(w, WindowFlag::Minimized); }
Result<bool> is_window_visible(const ShellWindow& w) { return flag_of(w, WindowFlag::Visible); }
Result<bool> is_window_decorated(const ShellWindow& w) { return flag_of(w, WindowFlag::Decorated); }
Result<bool> is_window_fullscreen(const ShellWindow& w) { return flag_of(w, WindowFlag::Fullscreen); }
Result<bool> is_window_focused(const ShellWindow& w) { return flag_of(w, WindowFlag::Focused); }
Result<bool> is_window_resizable(const ShellWindow& w) { return flag_of(w, WindowFlag::Resizable); }
Result<bool> is_window_maximizable(const ShellWindow& w) { return flag_of(w, WindowFlag::Maximizable); }
Result<bool> is_window_minimizable(const ShellWindow& w) { return flag_of(w, WindowFlag::Minimizable); }
Result<bool> is_window_closable(const ShellWindow& w) { return flag_of(w, WindowFlag::Closable); }
Result<bool> is_window_always_on_top(const ShellWindow& w) { return flag_of(w, WindowFlag::AlwaysOnTop); }
Result<bool> is_window_enabled(const ShellWindow& w) { return flag_of(w, WindowFlag::Enabled); }
Result<std::string> window_title(const ShellWindow& w) {
  return window_op<std::string>(w, [](Backend& b, std::string_view l) { return b.title(l); });
}
Result<double> window_scale_factor(const ShellWindow& w) {
  return window_op<double>(w, [](Backend& b, std::string_view l) { return b.scale_factor(l); });
}
// Derived from the logical minimums stored when the window was made, multiplied by the current
// scale factor. Example: min_width 400 at scale 1.5 gives 600. A missing dimension counts as 0.
Result<std::optional<PhysicalSize>> window_minimum_size(const ShellWindow& w) {
  using Minimum = std::optional<PhysicalSize>;
  const detail::WindowCore* core = w.core();
  if (!core) return Error{"no window"};
  // When neither minimum is set, the result is an empty optional and the backend is not asked.
  if (!core->min_width && !core->min_height) return Minimum();
  auto physical = [](double logical, double scale) {
    const double v = std::round(logical * scale);
    // The value is rounded to the nearest pixel, and any result at or below zero becomes 0.
    return v <= 0 ? 0u : static_cast<std::uint32_t>(v);
  };
  const double width = core->min_width.value_or(0);
  const double height = core->min_height.value_or(0);
  return window_op<Minimum>(w, [&](Backend& b, std::string_view l) -> Result<Minimum> {
    auto scale = b.scale_factor(l);
    if (!scale) return std::move(scale).error();
    return Minimum(PhysicalSize{physical(width, *scale), physical(height, *scale)});
  });
}
Result<Theme> window_theme(const ShellWindow& w) {
  return window_op<Theme>(w, [](Backend& b, std::string_view l) { return b.theme(l); });
}
Result<PhysicalPosition> cursor_position(const ShellWindow& w) {
  return window_op<PhysicalPosition>(w, [](Backend& b, std::string_view l) { return b.cursor_position(l); });
}
Result<std::vector<Monitor>> list_monitors(const ShellWindow& w) {
  return window_op<std::vector<Monitor>>(w, [](Backend& b, std::string_view l) { return b.monitors(l); });
}
Result<std::optional<Monitor>> current_monitor(const ShellWindow& w) {
  return window_op<std::optional<Monitor>>(w, [](Backend& b, std::string_view l) { return b.current_monitor(l); });
}
Result<std::optional<Monitor>> primary_monitor(const ShellWindow& w) {
  return window_op<std::optional<Monitor>>(w, [](Backend& b, std::string_view l) { return b.primary_monitor(l); });
}

// Monitors are half-open rectangles, and the first one in list order that contains the point wins.
// Example: a monitor at (0,0) sized 1920x1080 contains x 1919.5 but not x 1920.
Result<std::optional<Monitor>> monitor_from_point(const ShellWindow& w, double x, double y) {
  auto monitors = list_monitors(w);
  if (!monitors) return std::move(monitors).error();
  for (const Monitor& m : *monitors) {
    const double left = m.position.x, top = m.position.y;
    if (x >= left && x < left + m.size.width && y >= top && y < top + m.size.height) {
      return std::optional<Monitor>(m);
    }
  }
  // A point outside every monitor gives an empty optional, not an error.
  return std::optional<Monitor>();
}

Result<void> set_window_decorations(const ShellWindow& w, bool decorated) {
  return window_op<void>(w, [decorated](Backend& b, std::string_view l) { return b.set_decorations(l, decorated); });
}
Result<void> set_window_position(const ShellWindow& w, PhysicalPosition p) {
  return window_op<void>(w, [p](Backend& b, std::string_view l) { return b.set_position(l, p); });
}
Result<void> set_window_size(const ShellWindow& w, PhysicalSize s) {
  return window_op<void>(w, [s](Backend& b, std::string_view l) { return b.set_size(l, s); });
}
Result<void> maximize_window(const ShellWindow& w) {
  return window_op<void>(w, [](Backend& b, std::string_view l) { return b.maximize(l); });
}
Result<void> toggle_maximize_window(const ShellWindow& w) {
  // The read and the change happen in one main-thread call, so no other main-thread work runs
  // between them.
  return window_op<void>(w, [](Backend& b, std::string_view l) -> Result<void> {
    auto maximized = b.flag(l, WindowFlag::Maximized);
    if (!maximized) return std::move(maximized).error();
    return *maximized ? b.unmaximize(l) : b.maximize(l);
  });
}
Result<void> set_window_fullscreen(const ShellWindow& w, bool fullscreen) {
  return window_op<void>(w, [fullscreen](Backend& b, std::string_view l) { return b.set_fullscreen(l, fullscreen); });
}
Result<void> show_window(const ShellWindow& w) {
  return window_op<void>(w, [](Backend& b, std::string_view l) { return b.show(l); });
}
Result<void> focus_window(const ShellWindow& w) {
  return window_op<void>(w, [](Backend& b, std::string_view l) { return b.focus(l); });
}
Result<void> unminimize_window(const ShellWindow& w) {
  return window_op<void>(w, [](Backend& b, std::string_view l) { return b.unminimize(l); });
}

Result<void> send_window_command(const ShellWindow& window, WindowCommand command) {
  switch (command) {
    case WindowCommand::Unminimize:
      return unminimize_window(window);
    case WindowCommand::Show:
      return show_window(window);
    case WindowCommand::Focus:
      return focus_window(window);
  }
  // Reached only by a value outside the listed commands.
  return Error{"unknown window command"};
}

Result<void> navigate_webview(const ShellWindow& w, url::Url address) {
  // The address text is made before the hop to the main thread and captured there by reference.
  std::string text = address.href();
  return window_op<void>(w, [&text](Backend& b, std::string_view l) { return b.navigate(l, text); });
}

Result<url::Url> webview_url(const ShellWindow& w) {
  auto text = window_op<std::string>(w, [](Backend& b, std::string_view l) { return b.url(l); });
  if (!text) return std::move(text).error();
  auto parsed = url::basic_url_parse(*text);
  // The error quotes the text the backend returned, which helps when it cannot be parsed.
  if (!parsed) return Error{"the web view's address does not parse: " + *text};
  return std::move(*parsed);
}

std::string_view window_flag_name(WindowFlag flag) {
  switch (flag) {
    case WindowFlag::Maximized: return "maximized";
    case WindowFlag::Minimized: return "minimized";
    case WindowFlag::Visible: return "visible";
    case WindowFlag::Decorated: return "decorated";
    case WindowFlag::Fullscreen: return "fullscreen";
    case WindowFlag::Focused: return "focused";
    case WindowFlag::Resizable: return "resizable";
    case WindowFlag::Maximizable: return "maximizable";
    case WindowFlag::Minimizable: return "minimizable";
    case WindowFlag::Closable: return "closable";
    case WindowFlag::AlwaysOnTop: return "always_on_top";
    case WindowFlag::Enabled: return "enabled";
  }
  // Reached only by a value outside the listed flags.
  return "unknown";
}

}  // namespace stashwell::shell
