// An in-process backend without a display, for tests. It keeps each window's state
// (sizes, position, flags, title, address), holds configurable monitors, records every
// window operation in order, injects window events and failures, and lets a test drive
// the event loop.
//
// The loop: run() first runs the ready phase, then the queued tasks, until exit is
// requested. A task posted before run() therefore runs right after the ready phase.
// Window events and page messages injected from any thread are queued and reach the
// shell on the main thread, as a real backend delivers them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app_spec.h"
#include "shell/backend/backend.h"

namespace stashwell::shell::headless {

struct HeadlessWindowState {
  PhysicalSize inner_size{800, 600};
  PhysicalPosition outer_position;
  // Added to the inner size for the outer size while decorated (frame and title bar).
  PhysicalSize frame{0, 0};
  bool maximized = false;
  bool minimized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  bool focused = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool always_on_top = false;
  bool enabled = true;
  double scale_factor = 1.0;
  Theme theme = Theme::Light;
  std::string title;
  std::string url;
  bool drag_drop_enabled = true;
  std::optional<PhysicalSize> min_size;  // physical
  std::optional<PhysicalSize> max_size;
  bool has_icon = false;
};

// One window operation as the shell asked for it. `name` is the shell function's name
// ("set_window_position", "is_window_maximized", "create_window", ...), `args` the
// arguments as text: a position "x,y", a size "WxH", a flag "true"/"false", an address.
struct RecordedOp {
  std::string name;
  std::string label;
  std::string args;
  bool query = false;
  // "name label args" (no trailing blank when args is empty).
  std::string text() const;
};

enum class FailMode { Once, Always };

struct DeliveredEvent {
  std::string label;
  std::string event;
  Json payload;
  std::uint64_t document = 0;
  std::vector<std::uint64_t> handlers;
};

// A page message as a test writes it, its texts owned. Document 0 stands for the window's
// current document.
struct TestPageMessage {
  std::string command;
  std::string args;
  std::string key;
  std::string page_url;
  bool navigating = false;
  std::uint64_t document = 0;
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // Monitors, in the system's order; the first is the primary one unless set otherwise.
  // Default: one monitor "headless-0" at 0,0 of 1920x1080, scale 1.
  void set_monitors(std::vector<Monitor> monitors, std::size_t primary = 0);
  void set_cursor_position(PhysicalPosition position);
  // The scale factor new windows get (default 1).
  void set_default_scale_factor(double scale);

  // Per-window state; nothing for a label that has no window.
  std::optional<HeadlessWindowState> window_state(std::string_view label) const;
  void update_window_state(std::string_view label, const std::function<void(HeadlessWindowState&)>& change);
  std::vector<std::string> window_labels() const;

  // Every operation so far, queries included, in order.
  std::vector<RecordedOp> operations() const;
  // The texts of the operations; without queries when include_queries is false.
  std::vector<std::string> operation_texts(bool include_queries = true) const;
  void clear_operations();

  // Makes operation `name` (as recorded; "create_runtime" too) fail with `message`,
  // once or every time; a failed operation is still recorded.
  void fail(std::string name, std::string message = "injected failure", FailMode mode = FailMode::Once);
  void clear_failures();

  // Queues a window event for the shell (any thread); it arrives on the main thread.
  // The state is not changed: change it with update_window_state first when needed.
  void inject_window_event(std::string label, WindowEvent event);
  // Queues a page message as if the web view of `label` had received it; gives the id
  // under which its reply is kept. page_url stands in for the web view's own address:
  // when empty, the window's current address is used.
  std::uint64_t send_page_message(std::string label, TestPageMessage message);
  // Each window's web view shows a document from the start: the first one's id is the
  // window's place among the windows made (1, 2, ...); later ones count on from 1,000.
  std::uint64_t document(std::string_view label) const;
  // Main thread: the window's page moves on to a new document (a navigation), or to none
  // (its web process ended), and the shell is told; gives the new id (0 for none).
  std::uint64_t replace_document(std::string_view label);
  void end_document(std::string_view label);
  // The reply to a page message; nothing while unanswered.
  std::optional<CommandResult> reply(std::uint64_t id) const;
  std::vector<DeliveredEvent> delivered_events() const;

  // Asks the local content handler, as the web view would for `address`.
  LocalResponse fetch_local(std::string_view address) const;
  // The key the runtime was given for the page API.
  std::string invocation_key() const;

  // Loop driving, main thread only: run what is queued now; or keep running queued
  // tasks until `done` holds (true) or the time is up (false).
  std::size_t run_pending();
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Any thread: waits until `done` holds (checked after each task the loop runs).
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool loop_ended() const;
  std::optional<int> requested_exit() const;
  // Tasks waiting in the queue now.
  std::size_t queued_tasks() const;

 protected:
  Result<void> create_runtime_impl(RuntimeOptions options) override;
  int run_impl(std::function<void()> on_ready) override;
  void request_exit_impl(int status) override;
  bool post_impl(std::function<void()> task) override;
  bool on_main_thread_impl() const override;

  Result<void> create_window_impl(const WindowSpec& spec, WindowSink sink) override;
  void destroy_window_impl(std::string_view label) override;
  Result<PhysicalSize> inner_size_impl(std::string_view label) override;
  Result<PhysicalSize> outer_size_impl(std::string_view label) override;
  Result<PhysicalPosition> inner_position_impl(std::string_view label) override;
  Result<PhysicalPosition> outer_position_impl(std::string_view label) override;
  Result<bool> flag_impl(std::string_view label, WindowFlag flag) override;
  Result<std::string> title_impl(std::string_view label) override;
  Result<double> scale_factor_impl(std::string_view label) override;
  Result<Theme> theme_impl(std::string_view label) override;
  Result<PhysicalPosition> cursor_position_impl(std::string_view label) override;
  Result<std::vector<Monitor>> monitors_impl(std::string_view label) override;
  Result<std::optional<Monitor>> current_monitor_impl(std::string_view label) override;
  Result<std::optional<Monitor>> primary_monitor_impl(std::string_view label) override;

  Result<void> set_decorations_impl(std::string_view label, bool on) override;
  Result<void> set_position_impl(std::string_view label, PhysicalPosition p) override;
  Result<void> set_size_impl(std::string_view label, PhysicalSize s) override;
  Result<void> maximize_impl(std::string_view label) override;
  Result<void> unmaximize_impl(std::string_view label) override;
  Result<void> set_fullscreen_impl(std::string_view label, bool on) override;
  Result<void> show_impl(std::string_view label) override;
  Result<void> focus_impl(std::string_view label) override;
  Result<void> unminimize_impl(std::string_view label) override;

  Result<void> navigate_impl(std::string_view label, std::string_view address) override;
  Result<std::string> url_impl(std::string_view label) override;
  Result<void> deliver_event_impl(std::string_view label, const EventDelivery& delivery) override;

 private:
  struct Window {
    HeadlessWindowState state;
    WindowSink sink;
    std::uint64_t document = 0;
  };
  void set_document(std::string_view label, std::uint64_t document);
  // Records the operation and tells whether an injected failure applies to it.
  std::optional<Error> record(std::string name, std::string_view label, std::string args, bool query);
  template <class T, class F>
  Result<T> query(std::string name, std::string_view label, F&& read);
  template <class F>
  Result<void> command(std::string name, std::string_view label, std::string args, F&& change);
  bool run_one();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::thread::id main_thread_;
  RuntimeOptions runtime_;
  std::vector<Monitor> monitors_;
  std::size_t primary_ = 0;
  PhysicalPosition cursor_;
  double default_scale_ = 1.0;
  std::map<std::string, Window, std::less<>> windows_;
  std::vector<RecordedOp> operations_;
  struct Failure {
    std::string message;
    FailMode mode;
  };
  std::map<std::string, Failure, std::less<>> failures_;
  std::deque<std::function<void()>> queue_;
  std::optional<int> exit_status_;
  bool running_ = false;
  bool ended_ = false;
  std::uint64_t next_message_ = 1;
  std::uint64_t windows_made_ = 0;
  std::uint64_t next_document_ = 1000;
  std::map<std::uint64_t, CommandResult> replies_;
  std::vector<DeliveredEvent> delivered_;
};

// A built headless application together with its backend (owned by the app).
struct HeadlessApp {
  ShellApp app;
  HeadlessBackend* backend = nullptr;
};

// build_app_from_spec with a new HeadlessBackend; `prepare` may configure the backend
// (monitors, failures) before anything runs.
Result<HeadlessApp> build_headless_app(ShellBuilder builder, AppSpec spec,
                                       const std::function<void(HeadlessBackend&)>& prepare = {});
// The same from an application context.
Result<HeadlessApp> build_headless_app(ShellBuilder builder, context::ApplicationContext context,
                                       const std::function<void(HeadlessBackend&)>& prepare = {});

// Runs the loop: the ready phase, then `body` on the main thread, then exit with 0
// unless something asked for another status already. Gives the loop's status.
int run_headless(HeadlessApp& headless, const std::function<void(ShellApp&)>& body = {});

// A spec for one window "main" on `url`, 1280x840, centred, no smaller than 390x700.
WindowSpec main_window_spec(std::string url = "https://www.stashwell.example/dashboard");

}  // namespace stashwell::shell::headless
