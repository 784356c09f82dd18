// The desktop window shell: the application builder, plug-ins, the event loop's
// phases, windows with their single web view, managed states and events.
//
// Threads: the thread that calls build_app is the main thread; it runs the event loop
// and owns every window. Every window operation below may be called from any thread:
// on the main thread it is carried out at once, from any other thread it is posted to
// the event loop and the caller waits for the reply. Never hold a lock that the main
// thread may take while calling one from another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result/result.h"
#include "lib/url/url.h"

namespace stashwell::context {
struct ApplicationContext;
struct CommandGrant;
}  // namespace stashwell::context

namespace stashwell::shell {

using Json = nlohmann::json;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

enum class Theme { Light, Dark };

enum class WindowEventKind { CloseRequested, Destroyed, Moved, Resized, Focused, Blurred };

struct WindowEvent {
  WindowEventKind kind;
  PhysicalPosition position;  // Moved: the new outer position
  PhysicalSize size;          // Resized: the new client-area size
};

enum class AppEventKind { Ready, Exit };

struct AppEvent {
  AppEventKind kind;
  int exit_code = 0;  // Exit: the status the process ends with
};

// One menu activation.
struct MenuItemEvent {
  std::string id;
};

class ShellApp;
class ShellHandle;
class ShellWindow;
class Backend;

namespace detail {
struct AppCore;
struct WindowCore;
}  // namespace detail

// A page-script command that the command authority admitted, as a plug-in receives it.
struct InvokeRequest {
  std::string command;  // the command name within the plug-in ("title")
  Json args;            // the call's JSON argument object; null when none was given
  std::string window_label;
  std::string webview_label;
  // The grants that admitted the call, in the key's list order.
  std::shared_ptr<const std::vector<context::CommandGrant>> grants;
  // The document that sent it (the id its web view announced; 0 for none): what the
  // command makes for the page belongs to that document.
  std::uint64_t document = 0;
  // Its place among the requests received and the events emitted (see PageRequest).
  std::uint64_t received = 0;
};

// The outcome of a command: its JSON result, or an error whose message is the text
// that page script receives.
using CommandResult = Result<Json>;

class ShellPlugin {
 public:
  virtual ~ShellPlugin() = default;
  virtual std::string_view name() const = 0;
  // Set-up while the application is built; `config` is the plug-in settings entry
  // under this plug-in's name, or null.
  virtual Result<void> setup(ShellApp& app, const Json& config) { return ok(); }
  // Window hook: runs on the main thread while the shell creates `window`.
  virtual void on_window_ready(ShellApp& app, const ShellWindow& window) {}
  // Application-event hook: Ready after the setup hook, Exit when the loop ends.
  virtual void on_app_event(ShellApp& app, const AppEvent& event) {}
  // A page command, run on a worker thread. Nothing means this plug-in has no
  // command of that name ("Command {} not found").
  virtual std::optional<CommandResult> handle_command(ShellApp& app, const InvokeRequest& request) {
    return std::nullopt;
  }
};

using SetupHook = Result<void> (*)(ShellApp& app);
using MenuEventListener = void (*)(const ShellHandle& handle, MenuItemEvent event);

class ShellBuilder {
 public:
  ShellBuilder();
  ~ShellBuilder();
  ShellBuilder(ShellBuilder&&) noexcept;
  ShellBuilder& operator=(ShellBuilder&&) noexcept;

  const std::vector<std::unique_ptr<ShellPlugin>>& plugins() const { return plugins_; }
  SetupHook setup_hook() const { return setup_hook_; }
  const std::vector<MenuEventListener>& menu_event_listeners() const { return menu_listeners_; }

 private:
  friend void register_plugin(ShellBuilder&, std::unique_ptr<ShellPlugin>);
  friend void set_setup_hook(ShellBuilder&, SetupHook);
  friend void add_menu_event_listener(ShellBuilder&, MenuEventListener);
  friend struct detail::AppCore;

  std::vector<std::unique_ptr<ShellPlugin>> plugins_;
  SetupHook setup_hook_;
  std::vector<MenuEventListener> menu_listeners_;
};

// A builder with the shell's defaults: no plug-ins, a setup hook that does nothing and
// succeeds, no menu, no listeners.
ShellBuilder new_app_builder();
// Removes any plug-in of the same name, then appends this one.
void register_plugin(ShellBuilder& builder, std::unique_ptr<ShellPlugin> plugin);
void set_setup_hook(ShellBuilder& builder, SetupHook hook);
void add_menu_event_listener(ShellBuilder& builder, MenuEventListener listener);

// A cloneable handle to the running application.
class ShellHandle {
 public:
  ShellHandle() = default;
  explicit ShellHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  const context::ApplicationContext& context() const;

  // Managed states, one per type.
  template <class T>
  void manage(std::shared_ptr<T> state) const {
    put_state(std::type_index(typeid(T)), std::move(state));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(get_state(std::type_index(typeid(T))));
  }

  bool on_main_thread() const;
  // Runs `task` on the main thread; returns at once.
  void post_to_main_thread(std::function<void()> task) const;
  // Runs `task` on the main thread and waits for it; runs it at once on the main thread.
  void run_on_main_thread(std::function<void()> task) const;

  // Ends the event loop with `status`; the exit event then runs.
  void exit(int status) const;

  detail::AppCore* core() const { return core_.get(); }
  explicit operator bool() const { return static_cast<bool>(core_); }

 private:
  void put_state(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> get_state(std::type_index type) const;

  std::shared_ptr<detail::AppCore> core_;
};

// The built application, as the shell hands it to the setup hook and the plug-ins.
class ShellApp : public ShellHandle {
 public:
  using ShellHandle::ShellHandle;
  ShellHandle handle() const { return *this; }
};

// A window together with its single web view. A cheap handle; the window itself
// belongs to the main thread.
class ShellWindow {
 public:
  ShellWindow() = default;
  explicit ShellWindow(std::shared_ptr<detail::WindowCore> core) : core_(std::move(core)) {}
  const std::string& label() const;
  detail::WindowCore* core() const { return core_.get(); }

 private:
  std::shared_ptr<detail::WindowCore> core_;
};

// Windows by label. Nothing when no window has that label.
std::optional<ShellWindow> find_webview_window(const ShellHandle& app, std::string_view label);
// The open windows at this moment, in creation order.
std::vector<ShellWindow> webview_windows(const ShellHandle& app);

// Emits an event to the page listeners registered at this moment.
Result<void> emit_event(const ShellHandle& app, std::string_view event, const Json& payload);

// Installs a handler for the window's events; it runs on the main thread.
void on_window_event(const ShellWindow& window, std::function<void(const WindowEvent&)> handler);

// Window queries.
Result<PhysicalSize> window_inner_size(const ShellWindow& window);
Result<PhysicalSize> window_outer_size(const ShellWindow& window);
Result<PhysicalPosition> window_inner_position(const ShellWindow& window);
Result<PhysicalPosition> window_outer_position(const ShellWindow& window);
Result<bool> is_window_maximized(const ShellWindow& window);
Result<bool> is_window_minimized(const ShellWindow& window);
Result<bool> is_window_visible(const ShellWindow& window);
Result<bool> is_window_decorated(const ShellWindow& window);
Result<bool> is_window_fullscreen(const ShellWindow& window);
Result<bool> is_window_focused(const ShellWindow& window);
Result<bool> is_window_resizable(const ShellWindow& window);
Result<bool> is_window_maximizable(const ShellWindow& window);
Result<bool> is_window_minimizable(const ShellWindow& window);
Result<bool> is_window_closable(const ShellWindow& window);
Result<bool> is_window_always_on_top(const ShellWindow& window);
Result<bool> is_window_enabled(const ShellWindow& window);
Result<std::string> window_title(const ShellWindow& window);
Result<double> window_scale_factor(const ShellWindow& window);
// The configured minimum client-area size in physical pixels; nothing without one.
Result<std::optional<PhysicalSize>> window_minimum_size(const ShellWindow& window);
Result<Theme> window_theme(const ShellWindow& window);
Result<PhysicalPosition> cursor_position(const ShellWindow& window);
Result<std::vector<Monitor>> list_monitors(const ShellWindow& window);
Result<std::optional<Monitor>> current_monitor(const ShellWindow& window);
Result<std::optional<Monitor>> primary_monitor(const ShellWindow& window);
Result<std::optional<Monitor>> monitor_from_point(const ShellWindow& window, double x, double y);

// Window commands.
Result<void> set_window_decorations(const ShellWindow& window, bool decorated);
Result<void> set_window_position(const ShellWindow& window, PhysicalPosition position);
Result<void> set_window_size(const ShellWindow& window, PhysicalSize size);
Result<void> maximize_window(const ShellWindow& window);
Result<void> toggle_maximize_window(const ShellWindow& window);
Result<void> set_window_fullscreen(const ShellWindow& window, bool fullscreen);
Result<void> show_window(const ShellWindow& window);
Result<void> focus_window(const ShellWindow& window);
Result<void> unminimize_window(const ShellWindow& window);

enum class WindowCommand { Unminimize, Show, Focus };
// Carries the command out at once on the main thread; from another thread it is
// posted to the event loop and waited for.
Result<void> send_window_command(const ShellWindow& window, WindowCommand command);

// Points the window's web view at `address`, replacing what it was loading or showing.
Result<void> navigate_webview(const ShellWindow& window, url::Url address);
// The address the web view shows now.
Result<url::Url> webview_url(const ShellWindow& window);

// Builds the application with the backend compiled into the program (GTK), or with the
// given one (tests use the headless backend). Inner steps as the start-up needs them:
// shared state, the fixed web-view runtime folder rule, the event loop and web-view
// runtime, the built-in plug-ins, then every registered plug-in's set-up in list order.
Result<ShellApp> build_app(ShellBuilder builder, context::ApplicationContext context);
Result<ShellApp> build_app(ShellBuilder builder, context::ApplicationContext context,
                           std::unique_ptr<Backend> backend);

// Runs the event loop; when it ends, the exit event goes to the plug-ins and the
// process exits with the loop's status.
[[noreturn]] void run_event_loop(ShellApp app);
// The same loop, returning the status instead of ending the process (tests).
int run_event_loop_returning(ShellApp& app);

}  // namespace stashwell::shell
