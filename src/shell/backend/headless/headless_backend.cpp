// The headless backend: windows as records, a task queue as the event loop.
#include "shell/backend/headless/headless_backend.h"

#include <cmath>

namespace stashwell::shell::headless {

namespace {

// Simulates a window system without a screen: each window is a record in a map keyed by label, and
// posted tasks wait in a queue that run_impl drains on the thread that created the runtime. Window
// queries and commands pass through record, which logs the call and may hand back a failure
// scripted with fail, then read or change the window's state under the one mutex. Injected events,
// page messages and document changes reach the shell through the WindowSink callbacks kept for
// each window, which are invoked only after the lock is released. Tests drive the queue with
// run_one, run_pending, pump_until or wait_until, then read back operations, reply and
// delivered_events.
std::string text_of(PhysicalPosition p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
std::string text_of(PhysicalSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
std::string text_of(bool b) { return b ? "true" : "false"; }

// Rounds to the nearest whole pixel and clamps anything at or below zero to 0; for example 390
// logical at scale 1.5 gives 585, and -3 gives 0.
std::uint32_t physical(double logical, double scale) {
  double v = std::round(logical * scale);
  return v <= 0 ? 0u : static_cast<std::uint32_t>(v);
}

// Shared by query, command and deliver_event_impl as the error for a label with no window.
Error no_window(std::string_view label) { return Error{"no window labelled " + std::string(label)}; }

// Enabled and Decorated get fixed names; every other flag's name is built from window_flag_name,
// so the log entry depends on that function's text.
std::string flag_query_name(WindowFlag flag) {
  switch (flag) {
    case WindowFlag::Enabled: return "is_window_enabled";
    case WindowFlag::Decorated: return "is_window_decorated";
    default: return "is_window_" + std::string(window_flag_name(flag));
  }
}

}  // namespace

// Produces "name label" plus " args" only when args is non-empty, e.g. "set_window_size main
// 800x600" or "show_window main".
std::string RecordedOp::text() const {
  std::string s = name + " " + label;
  if (!args.empty()) s += " " + args;
  return s;
}

// main_thread_ starts as the constructing thread and is replaced by create_runtime_impl; the
// default setup is one 1920x1080 monitor at the origin with scale 1.
HeadlessBackend::HeadlessBackend() : main_thread_(std::this_thread::get_id()) {
  monitors_.push_back(Monitor{"headless-0", {0, 0}, {1920, 1080}, 1.0});
}

HeadlessBackend::~HeadlessBackend() = default;

// The primary index is not checked here: create_window_impl falls back to the first monitor and
// primary_monitor_impl returns none when it is out of range.
void HeadlessBackend::set_monitors(std::vector<Monitor> monitors, std::size_t primary) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
  primary_ = primary;
}

void HeadlessBackend::set_cursor_position(PhysicalPosition position) {
  std::lock_guard lock(mutex_);
  cursor_ = position;
}

// Only windows created afterwards use this; existing windows keep the scale_factor they were
// given.
void HeadlessBackend::set_default_scale_factor(double scale) {
  std::lock_guard lock(mutex_);
  default_scale_ = scale;
}

// Reads the state directly, so unlike the window queries it is neither logged nor subject to
// scripted failures.
std::optional<HeadlessWindowState> HeadlessBackend::window_state(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.state;
}

// The change runs while the mutex is held; an unknown label is silently ignored.
void HeadlessBackend::update_window_state(std::string_view label,
                                          const std::function<void(HeadlessWindowState&)>& change) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) change(it->second.state);
}

std::vector<std::string> HeadlessBackend::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::vector<RecordedOp> HeadlessBackend::operations() const {
  std::lock_guard lock(mutex_);
  return operations_;
}

// Passing false keeps only commands, so a test can compare what was changed without the reads in
// between.
std::vector<std::string> HeadlessBackend::operation_texts(bool include_queries) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& op : operations_) {
    if (include_queries || !op.query) out.push_back(op.text());
  }
  return out;
}

void HeadlessBackend::clear_operations() {
  std::lock_guard lock(mutex_);
  operations_.clear();
}

// Keyed by the operation name given to record (or "create_runtime"); a second call for the same
// name replaces the first. A Once failure is removed when it first fires, any other mode stays
// until clear_failures.
void HeadlessBackend::fail(std::string name, std::string message, FailMode mode) {
  std::lock_guard lock(mutex_);
  failures_[std::move(name)] = Failure{std::move(message), mode};
}

void HeadlessBackend::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

// Posted rather than delivered at once, so the event reaches the sink on the loop thread in queue
// order; if the window is gone by the time the task runs, the event is dropped.
void HeadlessBackend::inject_window_event(std::string label, WindowEvent event) {
  post_impl([this, label = std::move(label), event] {
    std::function<void(const WindowEvent&)> sink;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return;
      // The sink is copied under the lock and called after it is released, so the handler can call
      // back into the backend.
      sink = it->second.sink.on_event;
    }
    if (sink) sink(event);
  });
}

// The id is handed out before the task runs, so the caller can poll reply(id) or wait on it; if
// the window or its page-message sink is missing when the task runs, no reply is ever stored and
// reply(id) stays empty.
std::uint64_t HeadlessBackend::send_page_message(std::string label, TestPageMessage message) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = next_message_++;
  }
  post_impl([this, id, label = std::move(label), message = std::move(message)]() mutable {
    decltype(WindowSink::on_page_message) sink;
    std::uint64_t document = message.document;
    {
      std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return;
      sink = it->second.sink.on_page_message;
      // An empty page_url is filled from the window's current URL, and document 0 is replaced by
      // the window's current document, so a test only sets these to simulate a different page.
      if (message.page_url.empty()) message.page_url = it->second.state.url;
      if (document == 0) document = it->second.document;
    }
    if (!sink) return;
    // The message becomes one shared immutable object whose fields and pointer both go into the
    // PageMessage.
    auto texts = std::make_shared<const TestPageMessage>(std::move(message));
    PageMessage m{texts->command, texts->args, texts->key, texts->page_url, texts, 0, document, texts->navigating};
    // The reply callback may run at any later time; it files the result under this message's id
    // and wakes any thread waiting in pump_until or wait_until.
    sink(std::move(m), [this, id](CommandResult result) {
      {
        std::lock_guard lock(mutex_);
        replies_.emplace(id, std::move(result));
      }
      cv_.notify_all();
    });
  });
  return id;
}

// Returns 0 for an unknown label, the same value end_document stores.
std::uint64_t HeadlessBackend::document(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? 0 : it->second.document;
}

// Does nothing for an unknown label; the sink gets the new document id after the lock is released.
void HeadlessBackend::set_document(std::string_view label, std::uint64_t document) {
  std::function<void(std::uint64_t)> sink;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    it->second.document = document;
    sink = it->second.sink.on_document;
  }
  if (sink) sink(document);
}

// Draws a fresh id from next_document_, so events addressed to the previous document stop matching
// in deliver_event_impl.
std::uint64_t HeadlessBackend::replace_document(std::string_view label) {
  std::uint64_t document;
  {
    std::lock_guard lock(mutex_);
    document = next_document_++;
  }
  set_document(label, document);
  return document;
}

// After this only deliveries addressed to document 0 match the window.
void HeadlessBackend::end_document(std::string_view label) { set_document(label, 0); }

// Empty until the sink's reply callback for that id has run.
std::optional<CommandResult> HeadlessBackend::reply(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = replies_.find(id);
  if (it == replies_.end()) return std::nullopt;
  return it->second;
}

std::vector<DeliveredEvent> HeadlessBackend::delivered_events() const {
  std::lock_guard lock(mutex_);
  return delivered_;
}

// The handler is copied under the lock and called without it; with no handler set the answer is a
// 404 text/plain response whose body is "404".
LocalResponse HeadlessBackend::fetch_local(std::string_view address) const {
  LocalContentHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = runtime_.local_content;
  }
  if (!handler) return LocalResponse{404, "text/plain", {'4', '0', '4'}};
  return handler(address);
}

std::string HeadlessBackend::invocation_key() const {
  std::lock_guard lock(mutex_);
  return runtime_.invocation_key;
}

// The task is moved out under the lock and run without it, so it can post more tasks or call the
// backend; the notify afterwards lets waiters recheck their condition.
bool HeadlessBackend::run_one() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  task();
  cv_.notify_all();
  return true;
}

// The limit is the queue length at the start, so tasks posted by these tasks wait for a later
// call; with 3 queued and the first posting one more, this returns 3 and leaves 1.
std::size_t HeadlessBackend::run_pending() {
  std::size_t n = 0;
  std::size_t limit;
  {
    std::lock_guard lock(mutex_);
    limit = queue_.size();
  }
  while (n < limit && run_one()) ++n;
  return n;
}

// Runs tasks on the calling thread until done holds. The deadline is only checked when the queue
// is empty, and an empty queue leads to a 1 ms wait that any post or reply can cut short.
bool HeadlessBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (run_one()) continue;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    // `done` may turn true on another thread without a word to us: look again soon.
    std::unique_lock lock(mutex_);
    if (queue_.empty()) cv_.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

bool HeadlessBackend::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // On the loop thread nobody else would run the queue, so it has to pump; elsewhere it only
  // sleeps in 1 ms slices while the loop thread makes progress.
  if (std::this_thread::get_id() == main_thread_) return pump_until(done, timeout);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(1));
  }
  return true;
}

bool HeadlessBackend::loop_ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

std::size_t HeadlessBackend::queued_tasks() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// Holds the first status passed to request_exit_impl.
std::optional<int> HeadlessBackend::requested_exit() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

// The operation is logged even when a scripted failure fires, so the log shows attempted calls as
// well as successful ones.
std::optional<Error> HeadlessBackend::record(std::string name, std::string_view label, std::string args,
                                             bool query) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(name);
  std::optional<Error> failure;
  if (it != failures_.end()) {
    failure = Error{it->second.message};
    if (it->second.mode == FailMode::Once) failures_.erase(it);
  }
  operations_.push_back(RecordedOp{std::move(name), std::string(label), std::move(args), query});
  return failure;
}

template <class T, class F>
Result<T> HeadlessBackend::query(std::string name, std::string_view label, F&& read) {
  // A scripted failure takes precedence over the missing-window error, and read runs under the
  // lock, so lambdas that read cursor_ or monitors_ see consistent values.
  if (auto failure = record(std::move(name), label, "", true)) return std::move(*failure);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  return read(it->second.state);
}

template <class F>
Result<void> HeadlessBackend::command(std::string name, std::string_view label, std::string args, F&& change) {
  // On a scripted failure change is never applied, so the window state stays as it was while the
  // log still shows the call.
  if (auto failure = record(std::move(name), label, std::move(args), false)) return std::move(*failure);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  change(it->second.state);
  return ok();
}

Result<void> HeadlessBackend::create_runtime_impl(RuntimeOptions options) {
  std::lock_guard lock(mutex_);
  // Not a window operation: failable, but not recorded.
  if (auto it = failures_.find("create_runtime"); it != failures_.end()) {
    Error e{it->second.message};
    if (it->second.mode == FailMode::Once) failures_.erase(it);
    return e;
  }
  // From here on on_main_thread_impl and wait_until treat the thread that created the runtime as
  // the loop thread.
  main_thread_ = std::this_thread::get_id();
  runtime_ = std::move(options);
  return ok();
}

int HeadlessBackend::run_impl(std::function<void()> on_ready) {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  // on_ready runs before the loop and without the lock, so anything it posts is run once the loop
  // starts.
  on_ready();
  while (true) {
    {
      std::unique_lock lock(mutex_);
      // Exit is checked before each task, so tasks still queued when an exit is requested are
      // never run.
      cv_.wait(lock, [this] { return exit_status_.has_value() || !queue_.empty(); });
      if (exit_status_) break;
    }
    run_one();
  }
  std::deque<std::function<void()>> dropped;
  int status;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    // Setting ended_ makes post_impl refuse new tasks; the queue is swapped out under the lock so
    // the tasks are destroyed after it is released.
    ended_ = true;
    status = *exit_status_;
    dropped.swap(queue_);
  }
  dropped.clear();  // unrun tasks answer their waiters with an error here
  cv_.notify_all();
  return status;
}

void HeadlessBackend::request_exit_impl(int status) {
  {
    std::lock_guard lock(mutex_);
    // The first status wins; later requests are ignored but still wake the loop.
    if (!exit_status_) exit_status_ = status;
  }
  cv_.notify_all();
}

bool HeadlessBackend::post_impl(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Once the loop has ended the task is dropped and the caller gets false.
    if (ended_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_all();
  return true;
}

bool HeadlessBackend::on_main_thread_impl() const { return std::this_thread::get_id() == main_thread_; }

Result<void> HeadlessBackend::create_window_impl(const WindowSpec& spec, WindowSink sink) {
  // Recorded before the duplicate check, so a scripted failure prevents creation and a rejected
  // duplicate still shows in the log.
  if (auto failure = record("create_window", spec.label, spec.url, false)) return std::move(*failure);
  std::unique_lock lock(mutex_);
  if (windows_.count(spec.label)) return Error{"a window labelled " + spec.label + " exists already"};
  HeadlessWindowState s;
  s.scale_factor = default_scale_;
  s.inner_size = {physical(spec.width, s.scale_factor), physical(spec.height, s.scale_factor)};
  // A missing minimum dimension becomes 0, and a missing maximum becomes 1e9 logical pixels, so
  // only the given side is constrained.
  if (spec.min_width || spec.min_height) {
    s.min_size = PhysicalSize{physical(spec.min_width.value_or(0), s.scale_factor),
                              physical(spec.min_height.value_or(0), s.scale_factor)};
  }
  if (spec.max_width || spec.max_height) {
    s.max_size = PhysicalSize{physical(spec.max_width.value_or(1e9), s.scale_factor),
                              physical(spec.max_height.value_or(1e9), s.scale_factor)};
  }
  // An out-of-range primary index falls back to the first monitor; with no monitors the window is
  // placed from spec x and y instead.
  const Monitor* screen = monitors_.empty() ? nullptr : &monitors_[primary_ < monitors_.size() ? primary_ : 0];
  if (spec.center && screen) {
    // Centring uses the inner size: a 1280x840 window on a 1920x1080 monitor at the origin lands
    // at (320, 120).
    s.outer_position = {screen->position.x + (static_cast<std::int32_t>(screen->size.width) -
                                              static_cast<std::int32_t>(s.inner_size.width)) / 2,
                        screen->position.y + (static_cast<std::int32_t>(screen->size.height) -
                                              static_cast<std::int32_t>(s.inner_size.height)) / 2};
  } else {
    s.outer_position = {static_cast<std::int32_t>(std::lround(spec.x.value_or(0) * s.scale_factor)),
                        static_cast<std::int32_t>(std::lround(spec.y.value_or(0) * s.scale_factor))};
  }
  // The window is not focused or visible until show_window and focus_window have been called.
  s.visible = false;  // the shell shows it once the window hooks have run
  s.resizable = spec.resizable;
  s.decorated = spec.decorations;
  s.maximized = spec.maximized;
  s.fullscreen = spec.fullscreen;
  s.always_on_top = spec.always_on_top;
  s.title = spec.title;
  s.url = spec.url;
  s.drag_drop_enabled = spec.drag_drop_enabled;
  s.has_icon = spec.icon.has_value();
  // Its page has a document from the start, as a web view's first load gives it one.
  const std::uint64_t document = ++windows_made_;
  // on_document is copied before the sink is moved into the map, and it is called after the lock
  // is released so the callback can call back into the backend.
  auto on_document = sink.on_document;
  windows_.emplace(spec.label, Window{std::move(s), std::move(sink), document});
  lock.unlock();
  if (on_document) on_document(document);
  return ok();
}

void HeadlessBackend::destroy_window_impl(std::string_view label) {
  (void)record("destroy_window", label, "", false);
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) windows_.erase(it);
}

Result<PhysicalSize> HeadlessBackend::inner_size_impl(std::string_view label) {
  return query<PhysicalSize>("window_inner_size", label, [](const HeadlessWindowState& s) { return s.inner_size; });
}

Result<PhysicalSize> HeadlessBackend::outer_size_impl(std::string_view label) {
  return query<PhysicalSize>("window_outer_size", label, [](const HeadlessWindowState& s) {
    // A decorated window adds its frame: inner 800x600 with a 16x39 frame gives 816x639.
    if (!s.decorated) return s.inner_size;
    return PhysicalSize{s.inner_size.width + s.frame.width, s.inner_size.height + s.frame.height};
  });
}

Result<PhysicalPosition> HeadlessBackend::inner_position_impl(std::string_view label) {
  return query<PhysicalPosition>("window_inner_position", label, [](const HeadlessWindowState& s) {
    // With decorations the inner origin is shifted by half the frame width on x and by the frame
    // height less half its width on y: outer (100, 50) with a 16x39 frame gives (108, 81).
    if (!s.decorated) return s.outer_position;
    return PhysicalPosition{s.outer_position.x + static_cast<std::int32_t>(s.frame.width / 2),
                            s.outer_position.y + static_cast<std::int32_t>(s.frame.height) -
                                static_cast<std::int32_t>(s.frame.width / 2)};
  });
}

Result<PhysicalPosition> HeadlessBackend::outer_position_impl(std::string_view label) {
  return query<PhysicalPosition>("window_outer_position", label,
                                 [](const HeadlessWindowState& s) { return s.outer_position; });
}

Result<bool> HeadlessBackend::flag_impl(std::string_view label, WindowFlag flag) {
  return query<bool>(flag_query_name(flag), label, [flag](const HeadlessWindowState& s) {
    switch (flag) {
      case WindowFlag::Maximized: return s.maximized;
      case WindowFlag::Minimized: return s.minimized;
      case WindowFlag::Visible: return s.visible;
      case WindowFlag::Decorated: return s.decorated;
      case WindowFlag::Fullscreen: return s.fullscreen;
      case WindowFlag::Focused: return s.focused;
      case WindowFlag::Resizable: return s.resizable;
      case WindowFlag::Maximizable: return s.maximizable;
      case WindowFlag::Minimizable: return s.minimizable;
      case WindowFlag::Closable: return s.closable;
      case WindowFlag::AlwaysOnTop: return s.always_on_top;
      case WindowFlag::Enabled: return s.enabled;
    }
    // Reached only for a flag value outside the listed cases.
    return false;
  });
}

Result<std::string> HeadlessBackend::title_impl(std::string_view label) {
  return query<std::string>("window_title", label, [](const HeadlessWindowState& s) { return s.title; });
}

Result<double> HeadlessBackend::scale_factor_impl(std::string_view label) {
  return query<double>("window_scale_factor", label, [](const HeadlessWindowState& s) { return s.scale_factor; });
}

Result<Theme> HeadlessBackend::theme_impl(std::string_view label) {
  return query<Theme>("window_theme", label, [](const HeadlessWindowState& s) { return s.theme; });
}

Result<PhysicalPosition> HeadlessBackend::cursor_position_impl(std::string_view label) {
  // The label only decides failure and existence; the answer is the one global cursor position.
  return query<PhysicalPosition>("cursor_position", label, [this](const HeadlessWindowState&) { return cursor_; });
}

Result<std::vector<Monitor>> HeadlessBackend::monitors_impl(std::string_view label) {
  return query<std::vector<Monitor>>("list_monitors", label, [this](const HeadlessWindowState&) { return monitors_; });
}

Result<std::optional<Monitor>> HeadlessBackend::current_monitor_impl(std::string_view label) {
  return query<std::optional<Monitor>>("current_monitor", label, [this](const HeadlessWindowState& s) {
    // The monitor that holds the window's centre, else the first one.
    const std::int64_t cx = s.outer_position.x + static_cast<std::int64_t>(s.inner_size.width) / 2;
    const std::int64_t cy = s.outer_position.y + static_cast<std::int64_t>(s.inner_size.height) / 2;
    for (const Monitor& m : monitors_) {
      if (cx >= m.position.x && cx < m.position.x + static_cast<std::int64_t>(m.size.width) && cy >= m.position.y &&
          cy < m.position.y + static_cast<std::int64_t>(m.size.height)) {
        return std::optional<Monitor>(m);
      }
    }
    return monitors_.empty() ? std::optional<Monitor>() : std::optional<Monitor>(monitors_.front());
  });
}

Result<std::optional<Monitor>> HeadlessBackend::primary_monitor_impl(std::string_view label) {
  return query<std::optional<Monitor>>("primary_monitor", label, [this](const HeadlessWindowState&) {
    // Returns an empty optional when the primary index is out of range, including when there are
    // no monitors.
    if (primary_ >= monitors_.size()) return std::optional<Monitor>();
    return std::optional<Monitor>(monitors_[primary_]);
  });
}

Result<void> HeadlessBackend::set_decorations_impl(std::string_view label, bool on) {
  return command("set_window_decorations", label, text_of(on), [on](HeadlessWindowState& s) { s.decorated = on; });
}

Result<void> HeadlessBackend::set_position_impl(std::string_view label, PhysicalPosition p) {
  return command("set_window_position", label, text_of(p), [p](HeadlessWindowState& s) { s.outer_position = p; });
}

Result<void> HeadlessBackend::set_size_impl(std::string_view label, PhysicalSize size) {
  // The log keeps the requested size, while the state gets the clamped one. The minimum is applied
  // first and the maximum second, so the maximum wins if they conflict; with a 390x700 minimum, a
  // request for 300x900 becomes 390x900.
  return command("set_window_size", label, text_of(size), [size](HeadlessWindowState& s) {
    PhysicalSize v = size;
    if (s.min_size) {
      v.width = std::max(v.width, s.min_size->width);
      v.height = std::max(v.height, s.min_size->height);
    }
    if (s.max_size) {
      v.width = std::min(v.width, s.max_size->width);
      v.height = std::min(v.height, s.max_size->height);
    }
    s.inner_size = v;
  });
}

Result<void> HeadlessBackend::maximize_impl(std::string_view label) {
  return command("maximize_window", label, "", [](HeadlessWindowState& s) { s.maximized = true; });
}

Result<void> HeadlessBackend::unmaximize_impl(std::string_view label) {
  return command("unmaximize_window", label, "", [](HeadlessWindowState& s) { s.maximized = false; });
}

Result<void> HeadlessBackend::set_fullscreen_impl(std::string_view label, bool on) {
  return command("set_window_fullscreen", label, text_of(on), [on](HeadlessWindowState& s) { s.fullscreen = on; });
}

Result<void> HeadlessBackend::show_impl(std::string_view label) {
  return command("show_window", label, "", [](HeadlessWindowState& s) { s.visible = true; });
}

Result<void> HeadlessBackend::focus_impl(std::string_view label) {
  return command("focus_window", label, "", [](HeadlessWindowState& s) {
    // Focusing a hidden or minimized window succeeds and is logged but changes nothing.
    if (s.visible && !s.minimized) s.focused = true;
  });
}

Result<void> HeadlessBackend::unminimize_impl(std::string_view label) {
  return command("unminimize_window", label, "", [](HeadlessWindowState& s) { s.minimized = false; });
}

Result<void> HeadlessBackend::navigate_impl(std::string_view label, std::string_view address) {
  // Only the URL changes; the document id stays until replace_document or end_document is called.
  return command("navigate_webview", label, std::string(address),
                 [address](HeadlessWindowState& s) { s.url = std::string(address); });
}

Result<std::string> HeadlessBackend::url_impl(std::string_view label) {
  return query<std::string>("webview_url", label, [](const HeadlessWindowState& s) { return s.url; });
}

// Neither logged nor failable. An event addressed to another document is dropped yet reported as
// success; a present payload is parsed as JSON, otherwise an empty Json is stored.
Result<void> HeadlessBackend::deliver_event_impl(std::string_view label, const EventDelivery& delivery) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return no_window(label);
  // A web view hands an event only to the document it is addressed to.
  if (delivery.document != it->second.document) return ok();
  delivered_.push_back(DeliveredEvent{std::string(label), delivery.event,
                                      delivery.payload ? Json::parse(*delivery.payload) : Json(), delivery.document,
                                      delivery.handlers});
  return ok();
}

// The main window is 1280x840 logical with a 390x700 minimum, centred, with drag and drop off.
WindowSpec main_window_spec(std::string url) {
  WindowSpec spec;
  spec.label = "main";
  spec.url = std::move(url);
  spec.title = "Stashwell";
  spec.width = 1280;
  spec.height = 840;
  spec.min_width = 390;
  spec.min_height = 700;
  spec.center = true;
  spec.drag_drop_enabled = false;
  return spec;
}

Result<HeadlessApp> build_headless_app(ShellBuilder builder, AppSpec spec,
                                       const std::function<void(HeadlessBackend&)>& prepare) {
  // prepare runs before the app is built, so monitors, scale and scripted failures such as
  // create_runtime are in place when the runtime and windows are created; the raw pointer is kept
  // for the returned HeadlessApp once ownership passes on.
  auto backend = std::make_unique<HeadlessBackend>();
  HeadlessBackend* raw = backend.get();
  if (prepare) prepare(*raw);
  auto app = build_app_from_spec(std::move(builder), std::move(spec), std::move(backend));
  if (!app) return std::move(app).error();
  return HeadlessApp{std::move(*app), raw};
}

int run_headless(HeadlessApp& headless, const std::function<void(ShellApp&)>& body) {
  ShellApp app = headless.app;
  // The body runs as a queued task on the loop thread, and exit status 0 is requested after it
  // returns; the loop's status is what this function returns.
  headless.backend->post([app, body]() mutable {
    if (body) body(app);
    app.exit(0);
  });
  return run_event_loop_returning(headless.app);
}

}  // namespace stashwell::shell::headless
