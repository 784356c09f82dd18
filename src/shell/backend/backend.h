// The one interface between the shell and a windowing system: the event loop, posting
// to the main thread, windows with one web view each, and monitors. The public methods
// are the shell's vocabulary; each forwards to one protected `*_impl` that a backend
// (gtk/, headless/) implements. Every window method runs on the main thread only: the
// shell posts to it first when called from elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/result/result.h"
#include "shell/shell.h"

namespace stashwell::context {
class AssetProvider;
}

namespace stashwell::shell {

// The 32-bit RGBA picture of a window icon; the pixels are borrowed static data.
struct WindowIconPixels {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What a backend needs to make one window and its web view. Sizes are logical pixels,
// as the configuration gives them; the backend scales them to the monitor.
struct WindowSpec {
  std::string label;
  std::string url;  // the full address the web view loads first
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center = false;
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  std::optional<WindowIconPixels> icon;
};

// The window flags a backend can be asked for.
enum class WindowFlag {
  Maximized,
  Minimized,
  Visible,
  Decorated,
  Fullscreen,
  Focused,
  Resizable,
  Maximizable,
  Minimizable,
  Closable,
  AlwaysOnTop,
  Enabled,
};

std::string_view window_flag_name(WindowFlag flag);

// One request that page script sent on the command channel, as the backend received it
// from the top-level document that sent it. Frames have no way to send one. The texts are
// views into the backend's own copy of the message, which `body` holds: the shell reads
// them off the main thread, so the backend hands them over without copying them.
struct PageMessage {
  std::string_view command;   // exactly as page script sent it: any bytes, a lone surrogate
                              // as its three-byte form
  std::string_view args;      // the call's arguments as JSON text ("null" when none were given)
  std::string_view key;
  std::string_view page_url;  // the sending document's own address, taken when it sent this
  std::shared_ptr<const void> body;  // keeps the texts; may be let go on any thread
  // The address's length, where a backend was told it without the address (one too long
  // to be read at all); 0 when page_url is the whole address.
  std::size_t page_url_length = 0;
  std::uint64_t document = 0;  // the sending document, by the id its web view announced
  bool navigating = false;  // sent while its web view was between a navigation's start and commit
};

// One event for the listeners of one document, as the shell addresses it: the web view
// hands it to that document only, and there only to the listeners named.
struct EventDelivery {
  std::uint64_t document = 0;
  std::string event;
  std::shared_ptr<const std::string> payload;  // JSON text, shared by every document it goes to
  std::vector<std::uint64_t> handlers;         // the page's own numbers of its listeners
};

// What the backend reports for one window; all run on the main thread.
struct WindowSink {
  std::function<void(const WindowEvent&)> on_event;
  // `reply` answers the message once; dropping it unanswered leaves the page waiting.
  std::function<void(PageMessage, std::function<void(CommandResult)> reply)> on_page_message;
  // The window's page is now the document of that id (0: none, as after its web process
  // ended); every earlier document of the window is gone.
  std::function<void(std::uint64_t document)> on_document;
};

// One response of the local content scheme.
struct LocalResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::uint8_t> body;
};

// Serves the local content scheme: given the request's full address.
using LocalContentHandler = std::function<LocalResponse(std::string_view address)>;

// Where the web engine keeps its cookies, storage (data) and its cache.
struct WebDataFolders {
  std::string data;
  std::string cache;
};

// What a backend needs from the shell when its runtime is made.
struct RuntimeOptions {
  LocalContentHandler local_content;
  // The key that requests of the page API carry; given only to the page API's own
  // native code, never to page script.
  std::string invocation_key;
  // The windows the ready phase will create. A backend may start their web views'
  // loads at once, so that the page loads while the shell finishes its start-up; the
  // windows themselves still come at the ready event.
  std::vector<WindowSpec> preload;
  // Nothing: the engine keeps its data in memory only, for this run.
  std::optional<WebDataFolders> web_data;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The event loop and the web-view runtime.
  Result<void> create_runtime(RuntimeOptions options) { return create_runtime_impl(std::move(options)); }
  // Runs the loop on the calling thread (the main thread) until exit is requested;
  // `on_ready` runs once when the loop is ready, before it dispatches anything else. Gives the exit status. After
  // it returns, post() refuses and queued tasks are dropped unrun.
  int run(std::function<void()> on_ready) { return run_impl(std::move(on_ready)); }
  // Any thread: ends the loop with `status` (the first request wins).
  void request_exit(int status) { request_exit_impl(status); }
  // Any thread: queues `task` for the loop; false when the loop has ended.
  bool post(std::function<void()> task) { return post_impl(std::move(task)); }
  bool on_main_thread() const { return on_main_thread_impl(); }

  // Windows, main thread only.
  Result<void> create_window(const WindowSpec& spec, WindowSink sink) { return create_window_impl(spec, std::move(sink)); }
  void destroy_window(std::string_view label) { destroy_window_impl(label); }
  Result<PhysicalSize> inner_size(std::string_view label) { return inner_size_impl(label); }
  Result<PhysicalSize> outer_size(std::string_view label) { return outer_size_impl(label); }
  Result<PhysicalPosition> inner_position(std::string_view label) { return inner_position_impl(label); }
  Result<PhysicalPosition> outer_position(std::string_view label) { return outer_position_impl(label); }
  Result<bool> flag(std::string_view label, WindowFlag flag) { return flag_impl(label, flag); }
  Result<std::string> title(std::string_view label) { return title_impl(label); }
  Result<double> scale_factor(std::string_view label) { return scale_factor_impl(label); }
  Result<Theme> theme(std::string_view label) { return theme_impl(label); }
  Result<PhysicalPosition> cursor_position(std::string_view label) { return cursor_position_impl(label); }
  Result<std::vector<Monitor>> monitors(std::string_view label) { return monitors_impl(label); }
  Result<std::optional<Monitor>> current_monitor(std::string_view label) { return current_monitor_impl(label); }
  Result<std::optional<Monitor>> primary_monitor(std::string_view label) { return primary_monitor_impl(label); }

  Result<void> set_decorations(std::string_view label, bool on) { return set_decorations_impl(label, on); }
  Result<void> set_position(std::string_view label, PhysicalPosition p) { return set_position_impl(label, p); }
  Result<void> set_size(std::string_view label, PhysicalSize s) { return set_size_impl(label, s); }
  Result<void> maximize(std::string_view label) { return maximize_impl(label); }
  Result<void> unmaximize(std::string_view label) { return unmaximize_impl(label); }
  Result<void> set_fullscreen(std::string_view label, bool on) { return set_fullscreen_impl(label, on); }
  Result<void> show(std::string_view label) { return show_impl(label); }
  // Only a visible, not minimised window that is not already in front is brought forward.
  Result<void> focus(std::string_view label) { return focus_impl(label); }
  Result<void> unminimize(std::string_view label) { return unminimize_impl(label); }

  // The web view.
  Result<void> navigate(std::string_view label, std::string_view address) { return navigate_impl(label, address); }
  Result<std::string> url(std::string_view label) { return url_impl(label); }
  // Hands an event to listeners of the window's page, if that page is still the document
  // it is addressed to.
  Result<void> deliver_event(std::string_view label, const EventDelivery& delivery) {
    return deliver_event_impl(label, delivery);
  }

 protected:
  virtual Result<void> create_runtime_impl(RuntimeOptions options) = 0;
  virtual int run_impl(std::function<void()> on_ready) = 0;
  virtual void request_exit_impl(int status) = 0;
  virtual bool post_impl(std::function<void()> task) = 0;
  virtual bool on_main_thread_impl() const = 0;

  virtual Result<void> create_window_impl(const WindowSpec& spec, WindowSink sink) = 0;
  virtual void destroy_window_impl(std::string_view label) = 0;
  virtual Result<PhysicalSize> inner_size_impl(std::string_view label) = 0;
  virtual Result<PhysicalSize> outer_size_impl(std::string_view label) = 0;
  virtual Result<PhysicalPosition> inner_position_impl(std::string_view label) = 0;
  virtual Result<PhysicalPosition> outer_position_impl(std::string_view label) = 0;
  virtual Result<bool> flag_impl(std::string_view label, WindowFlag flag) = 0;
  virtual Result<std::string> title_impl(std::string_view label) = 0;
  virtual Result<double> scale_factor_impl(std::string_view label) = 0;
  virtual Result<Theme> theme_impl(std::string_view label) = 0;
  virtual Result<PhysicalPosition> cursor_position_impl(std::string_view label) = 0;
  virtual Result<std::vector<Monitor>> monitors_impl(std::string_view label) = 0;
  virtual Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) = 0;
  virtual Result<std::optional<Monitor>> primary_monitor_impl(std::string_view label) = 0;

  virtual Result<void> set_decorations_impl(std::string_view label, bool on) = 0;
  virtual Result<void> set_position_impl(std::string_view label, PhysicalPosition p) = 0;
  virtual Result<void> set_size_impl(std::string_view label, PhysicalSize s) = 0;
  virtual Result<void> maximize_impl(std::string_view label) = 0;
  virtual Result<void> unmaximize_impl(std::string_view label) = 0;
  virtual Result<void> set_fullscreen_impl(std::string_view label, bool on) = 0;
  virtual Result<void> show_impl(std::string_view label) = 0;
  virtual Result<void> focus_impl(std::string_view label) = 0;
  virtual Result<void> unminimize_impl(std::string_view label) = 0;

  virtual Result<void> navigate_impl(std::string_view label, std::string_view address) = 0;
  virtual Result<std::string> url_impl(std::string_view label) = 0;
  virtual Result<void> deliver_event_impl(std::string_view label, const EventDelivery& delivery) = 0;
};

// The backend compiled into the program (GTK in the GUI build, else headless).
std::unique_ptr<Backend> make_default_backend();

}  // namespace stashwell::shell
