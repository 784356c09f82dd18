// The GTK backend. Sizes and positions cross the backend interface in physical pixels;
// GTK works in logical ones, so every value is scaled by the window's scale factor.
#include "shell/backend/gtk/gtk_backend.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <unordered_map>

#include "os/program_path.h"
#include "shell/backend/gtk/page_channel.h"
#include "shell/backend/gtk/web_context.h"
#include "shell/backend/gtk/policy/web_policy.h"
#include "shell/command_channel.h"

namespace stashwell::shell::gtk {

namespace {

namespace channel = page_channel;

std::function<void(const GtkBackend::PageEvent&)>& page_observer() {
  static std::function<void(const GtkBackend::PageEvent&)> observer;
  return observer;
}

std::function<void(WebKitWebView*)>& view_observer() {
  static std::function<void(WebKitWebView*)> observer;
  return observer;
}

Error no_window(std::string_view label) { return Error{"no window labelled " + std::string(label)}; }

std::int32_t to_physical(double logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }
std::uint32_t to_physical_size(double logical, double scale) {
  double v = std::round(logical * scale);
  return v <= 0 ? 0u : static_cast<std::uint32_t>(v);
}
int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / (scale > 0 ? scale : 1))); }

Monitor monitor_of(GdkMonitor* m, int index) {
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  const double scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  Monitor out;
  out.name = model && *model ? model : "monitor-" + std::to_string(index);
  out.position = {to_physical(g.x, scale), to_physical(g.y, scale)};
  out.size = {to_physical_size(g.width, scale), to_physical_size(g.height, scale)};
  out.scale_factor = scale;
  return out;
}

GdkMonitor* primary_gdk_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  return m;
}

}  // namespace

struct GtkWin {
  GtkBackend::Impl* backend = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WindowSink sink;
  bool always_on_top = false;
  PhysicalPosition last_position{INT32_MIN, INT32_MIN};
  PhysicalSize last_size{0, 0};
  bool holds_view_ref = false;  // a preloaded view, not yet in its window
  // The page's side of the command channel: the document that has the API now, as the
  // web process announced it, and whether a navigation is between its start and its
  // commit (or its failure).
  std::uint64_t document = 0;
  bool navigating = false;
  std::uint64_t document_at_start = 0;  // the document when the last navigation started
};

// Work handed to the main thread from any thread. Reply handles share it, so one that
// outlives the loop, or the backend, still finds it and is refused.
class MainQueue {
 public:
  // False once the loop has ended; the task is then dropped.
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    tasks_.push_back(std::move(task));
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle, new std::weak_ptr<MainQueue>(self_), release_self);
    }
    return true;
  }

  // Main thread: refuses everything from now on and drops what was queued, unrun.
  void end() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      dropped.swap(tasks_);
    }
  }

  static std::shared_ptr<MainQueue> make() {
    auto q = std::shared_ptr<MainQueue>(new MainQueue);
    q->self_ = q;
    return q;
  }

 private:
  MainQueue() = default;

  void drain() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      scheduled_ = false;
      if (ended_) return;
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }

  static gboolean on_idle(gpointer data) {
    if (auto q = static_cast<std::weak_ptr<MainQueue>*>(data)->lock()) q->drain();
    return G_SOURCE_REMOVE;
  }
  static void release_self(gpointer data) { delete static_cast<std::weak_ptr<MainQueue>*>(data); }

  std::weak_ptr<MainQueue> self_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool ended_ = false;
};

struct GtkBackend::Impl {
  std::thread::id main_thread = std::this_thread::get_id();
  RuntimeOptions options;
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> windows;
  // Web views whose loads began with the runtime, waiting for their windows.
  std::map<std::string, std::unique_ptr<GtkWin>, std::less<>> preloaded;

  std::shared_ptr<MainQueue> queue = MainQueue::make();
  std::mutex mutex;  // guards exit_status
  std::optional<int> exit_status;
  guint signal_sources[3] = {0, 0, 0};

  // Requests waiting for their answers, main thread only: the web view's messages never
  // leave this thread, only their numbers do.
  std::unordered_map<std::uint64_t, WebKitUserMessage*> waiting;
  std::uint64_t next_request = 1;

  std::uint64_t hold(WebKitUserMessage* message) {
    const std::uint64_t id = next_request++;
    waiting.emplace(id, WEBKIT_USER_MESSAGE(g_object_ref(message)));
    return id;
  }

  void answer(std::uint64_t id, bool ok, const std::string& text) {
    auto it = waiting.find(id);
    if (it == waiting.end()) return;
    WebKitUserMessage* message = it->second;
    waiting.erase(it);
    GVariant* body = g_variant_new(channel::REPLY_FORMAT, ok, text.c_str());
    webkit_user_message_send_reply(message, webkit_user_message_new(channel::REPLY, body));
    g_object_unref(message);
  }

  // Let go unanswered: the page's promise stays pending.
  void release(std::uint64_t id) {
    auto it = waiting.find(id);
    if (it == waiting.end()) return;
    g_object_unref(it->second);
    waiting.erase(it);
  }

  ~Impl() {
    for (auto& [id, message] : waiting) g_object_unref(message);
  }
};

namespace {

// The answer to one page request, from whichever thread has it. It carries only the
// request's number to the main thread, which sends the answer and lets the message go.
// Unanswered when the last copy goes, the request is let go without an answer.
class ReplyHandle {
 public:
  ReplyHandle(GtkBackend::Impl* impl, std::uint64_t id) : impl_(impl), queue_(impl->queue), id_(id) {}
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;

  ~ReplyHandle() {
    if (answered_.load()) return;
    GtkBackend::Impl* impl = impl_;
    const std::uint64_t id = id_;
    queue_->post([impl, id] { impl->release(id); });
  }

  void answer(CommandResult result) {
    if (answered_.exchange(true)) return;
    const bool ok = result.ok();
    // The text is made here, off the main thread; a GVariant text must be UTF-8.
    std::string text = ok ? result->dump(-1, ' ', false, Json::error_handler_t::replace) : result.error().message;
    if (!ok && !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
      text = valid;
      g_free(valid);
    }
    GtkBackend::Impl* impl = impl_;
    const std::uint64_t id = id_;
    auto send = [impl, id, ok, text = std::move(text)] { impl->answer(id, ok, text); };
    if (std::this_thread::get_id() == impl->main_thread) {
      send();
    } else {
      queue_->post(std::move(send));
    }
  }

 private:
  GtkBackend::Impl* impl_;  // reached only from tasks of the queue, which run while it lives
  std::shared_ptr<MainQueue> queue_;
  std::uint64_t id_;
  std::atomic<bool> answered_{false};
};

gboolean on_quit_idle(gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  if (impl->loop) g_main_loop_quit(impl->loop);
  return G_SOURCE_REMOVE;
}

// SIGINT, SIGTERM and SIGHUP (the terminal that started the program went) end the loop as
// closing the last window does, so the exit event runs.
gboolean on_signal(gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  {
    std::lock_guard lock(impl->mutex);
    if (!impl->exit_status) impl->exit_status = 0;
  }
  if (impl->loop) g_main_loop_quit(impl->loop);
  return G_SOURCE_CONTINUE;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<GtkBackend::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!may_serve_local_content(webkit_uri_scheme_request_get_web_view(request))) {
    GError* refused = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the program's own load");
    webkit_uri_scheme_request_finish_error(request, refused);
    g_error_free(refused);
    return;
  }
  LocalResponse r = impl->options.local_content ? impl->options.local_content(uri ? uri : "")
                                                 : LocalResponse{404, "text/plain", {'4', '0', '4'}};
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.status == 404 ? "Not Found" : nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

bool has_format(WebKitUserMessage* message, const char* format) {
  GVariant* params = webkit_user_message_get_parameters(message);
  return params && g_variant_is_of_type(params, G_VARIANT_TYPE(format));
}

// The window's page is now `document`: the shell lets go of what earlier ones made.
void set_document(GtkWin* win, std::uint64_t document) {
  if (win->document == document) return;
  win->document = document;
  auto sink = win->sink.on_document;
  if (sink) sink(document);
}

// Holds a message's parameters for the worker threads that read them; they are let go
// on the main thread, where WebKit made them.
std::shared_ptr<const void> hold_parameters(GtkBackend::Impl* impl, GVariant* params) {
  std::weak_ptr<MainQueue> queue = impl->queue;
  return std::shared_ptr<const void>(g_variant_ref(params), [queue](const void* p) {
    auto* v = static_cast<GVariant*>(const_cast<void*>(p));
    auto q = queue.lock();
    if (!q || !q->post([v] { g_variant_unref(v); })) g_variant_unref(v);  // the loop is over
  });
}

// The bytes of a text or byte-array member of a message's parameters, as they lie in the
// message: taking them costs nothing for a longer text, where reading it as a GVariant text
// would check all of it here. Whoever reads them takes them as bytes. They live as long as
// the parameters do.
std::string_view bytes_of(GVariant* params, gsize index) {
  GVariant* child = g_variant_get_child_value(params, index);
  const auto* data = static_cast<const char*>(g_variant_get_data(child));
  gsize size = g_variant_get_size(child);
  if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING) && size > 0) --size;  // its closing NUL
  g_variant_unref(child);  // the parameters keep its bytes
  return data ? std::string_view(data, size) : std::string_view();
}

// Messages of the page API's extension. Only that extension, in the web process, can send
// them; it names the sending document and its own address, read there at the call. The
// main thread only takes the message in and hands it to the shell, which reads it on its
// worker threads: nothing here costs more for a longer message.
gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, channel::DOCUMENT) == 0) {
    if (has_format(message, channel::DOCUMENT_FORMAT)) {
      guint64 document = 0;
      g_variant_get(webkit_user_message_get_parameters(message), channel::DOCUMENT_FORMAT, &document);
      set_document(win, document);
    }
    return TRUE;
  }
  if (std::strcmp(name, channel::INVOKE) != 0) return FALSE;
  // Not in the channel's form, or from a document that is no longer this view's own (a
  // web process the view has left): no answer.
  if (!has_format(message, channel::INVOKE_FORMAT) || !win->sink.on_page_message) return TRUE;
  GVariant* params = webkit_user_message_get_parameters(message);
  guint64 address_length = 0, document = 0;
  g_variant_get_child(params, 4, "t", &address_length);
  g_variant_get_child(params, 5, "t", &document);
  if (document == 0 || document != win->document) return TRUE;

  GtkBackend::Impl* impl = win->backend;
  PageMessage m{bytes_of(params, 1), bytes_of(params, 2), bytes_of(params, 0), bytes_of(params, 3),
                hold_parameters(impl, params), static_cast<std::size_t>(address_length), document,
                win->navigating};
  auto handle = std::make_shared<ReplyHandle>(impl, impl->hold(message));
  auto sink = win->sink.on_page_message;  // the handler may close the window
  sink(std::move(m), [handle](CommandResult result) { handle->answer(std::move(result)); });
  return TRUE;
}

void emit(GtkWin* win, WindowEvent event) {
  auto sink = win->sink.on_event;  // the handler may destroy the window
  if (sink) sink(event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  emit(static_cast<GtkWin*>(data), WindowEvent{WindowEventKind::CloseRequested, {}, {}});
  return TRUE;  // the shell destroys the window itself once its handlers have run
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  const double scale = gtk_widget_get_scale_factor(widget);
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
  if (configure_is_held(win->view, w, h)) return FALSE;  // a page's full screen is not the window's
  PhysicalPosition p{to_physical(x, scale), to_physical(y, scale)};
  PhysicalSize s{to_physical_size(w, scale), to_physical_size(h, scale)};
  const bool moved = p != win->last_position;
  const bool resized = s != win->last_size;
  win->last_position = p;
  win->last_size = s;
  // Copies: a handler may close the window.
  auto sink = win->sink.on_event;
  if (sink && moved) sink(WindowEvent{WindowEventKind::Moved, p, {}});
  if (sink && resized) sink(WindowEvent{WindowEventKind::Resized, {}, s});
  return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  emit(static_cast<GtkWin*>(data), WindowEvent{WindowEventKind::Focused, {}, {}});
  return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  emit(static_cast<GtkWin*>(data), WindowEvent{WindowEventKind::Blurred, {}, {}});
  return FALSE;
}

void observe(WebKitWebView* view, GtkWin* win, GtkBackend::PageEvent::Kind kind) {
  auto& observer = page_observer();
  if (!observer) return;
  const char* uri = webkit_web_view_get_uri(view);
  const char* title = webkit_web_view_get_title(view);
  observer(GtkBackend::PageEvent{kind, win->label, uri ? uri : "", title ? title : ""});
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  // From a navigation's start until its commit the view's document is leaving.
  win->navigating = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
  if (event == WEBKIT_LOAD_STARTED) win->document_at_start = win->document;
  // At the commit the leaving document is gone, even where the next one never announces
  // itself; one that has announced itself already (its message may come first) stays.
  if (event == WEBKIT_LOAD_COMMITTED && win->document == win->document_at_start) set_document(win, 0);
  if (event == WEBKIT_LOAD_FINISHED) observe(view, win, GtkBackend::PageEvent::LoadFinished);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  static_cast<GtkWin*>(data)->navigating = false;  // the document stays
  return FALSE;  // WebKit shows its error page
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->navigating = false;
  set_document(win, 0);
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  observe(view, static_cast<GtkWin*>(data), GtkBackend::PageEvent::TitleChanged);
}

// The web view and its load, before its window: the web process starts while the rest
// is still being put together.
void start_web_view(GtkBackend::Impl& impl, GtkWin& w, const WindowSpec& spec) {
  GtkWin* win = &w;
  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.context, nullptr));
  // A page that comes back from the back-forward cache would be a document the API no
  // longer knows.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(win->view), FALSE);
  g_signal_connect(win->view, "user-message-received", G_CALLBACK(on_user_message), win);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win);
  g_signal_connect(win->view, "load-failed", G_CALLBACK(on_load_failed), win);
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win);
  if (page_observer()) g_signal_connect(win->view, "notify::title", G_CALLBACK(on_title_changed), win);
  apply_view_policy(win->view);
  if (view_observer()) view_observer()(win->view);
  load_own_address(win->view, spec.url.c_str());
  if (!spec.drag_drop_enabled) gtk_drag_dest_unset(GTK_WIDGET(win->view));
}

// The page API's extension lives in a folder of its own beside the program.
Result<std::string> page_extension_folder() {
  auto program = os::current_program_path();
  if (!program) return Error{"cannot find the program's own path: " + program.error().message};
  const std::string_view path = *program;
  const std::string folder = std::string(path.substr(0, path.rfind('/') + 1)) + channel::EXTENSION_FOLDER;
  // The engine takes the folder as UTF-8 text, and loads nothing from one that is not.
  if (auto named = non_utf8_folder_error("the page API extension's folder", folder)) return std::move(*named);
  const std::string file = folder + "/" + channel::EXTENSION_FILE;
  if (::access(file.c_str(), R_OK) != 0) return Error{"the page API extension is missing: " + file};
  return folder;
}

void free_pixels(guchar* pixels, gpointer) { g_free(pixels); }

GdkWindowState window_state(GtkWin* win) {
  GdkWindow* gdk = gtk_widget_get_window(win->window);
  return gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);
}

}  // namespace

GtkBackend::GtkBackend() : impl_(std::make_unique<Impl>()) {}

GtkBackend::~GtkBackend() {
  impl_->queue->end();  // its tasks hold this backend
  for (auto& [label, win] : impl_->windows) {
    if (win->window) gtk_widget_destroy(win->window);
  }
  impl_->windows.clear();
  for (auto& [label, win] : impl_->preloaded) {
    gtk_widget_destroy(GTK_WIDGET(win->view));
    g_object_unref(win->view);
  }
  impl_->preloaded.clear();
  for (guint id : impl_->signal_sources) {
    if (id) g_source_remove(id);
  }
  if (impl_->loop) g_main_loop_unref(impl_->loop);
  if (impl_->context) g_object_unref(impl_->context);
}

void GtkBackend::set_page_observer(std::function<void(const PageEvent&)> observer) {
  page_observer() = std::move(observer);
}

void GtkBackend::set_web_view_observer(std::function<void(WebKitWebView*)> observer) {
  view_observer() = std::move(observer);
}

Result<GtkWin*> GtkBackend::find(std::string_view label) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return no_window(label);
  return it->second.get();
}

Result<void> GtkBackend::create_runtime_impl(RuntimeOptions options) {
  impl_->main_thread = std::this_thread::get_id();
  auto extensions = page_extension_folder();
  if (!extensions) return std::move(extensions).error();
  if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
  impl_->options = std::move(options);
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  impl_->context = new_web_context(impl_->options.web_data);
  webkit_web_context_set_web_extensions_directory(impl_->context, extensions->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      impl_->context, g_variant_new(channel::INIT_FORMAT, impl_->options.invocation_key.c_str()));
  const std::string scheme(LOCAL_CONTENT_SCHEME);
  webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), on_scheme_request, impl_.get(), nullptr);
  apply_context_policy(impl_->context, scheme.c_str());
  for (const WindowSpec& spec : impl_->options.preload) {
    auto win = std::make_unique<GtkWin>();
    win->backend = impl_.get();
    win->label = spec.label;
    start_web_view(*impl_, *win, spec);
    g_object_ref_sink(win->view);  // held until its window takes it
    win->holds_view_ref = true;
    impl_->preloaded[spec.label] = std::move(win);
  }
  impl_->signal_sources[0] = g_unix_signal_add(SIGINT, on_signal, impl_.get());
  impl_->signal_sources[1] = g_unix_signal_add(SIGTERM, on_signal, impl_.get());
  impl_->signal_sources[2] = g_unix_signal_add(SIGHUP, on_signal, impl_.get());
  return ok();
}

int GtkBackend::run_impl(std::function<void()> on_ready) {
  // The ready phase runs before the loop dispatches anything: no page message or
  // window event can come before the windows and their sinks exist.
  if (on_ready) on_ready();
  bool run = true;
  {
    std::lock_guard lock(impl_->mutex);
    run = !impl_->exit_status.has_value();
  }
  if (run) {
    g_main_loop_run(impl_->loop);
  }
  end_downloads();
  // Unrun calls answer their waiters with an error here; answers that come later are
  // refused and their requests stay unanswered.
  impl_->queue->end();
  std::lock_guard lock(impl_->mutex);
  return impl_->exit_status.value_or(0);
}

void GtkBackend::request_exit_impl(int status) {
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->exit_status) impl_->exit_status = status;
  }
  // The quit runs on the loop, so a request made before the loop runs is not lost.
  g_idle_add(on_quit_idle, impl_.get());
}

bool GtkBackend::post_impl(std::function<void()> task) { return impl_->queue->post(std::move(task)); }

bool GtkBackend::on_main_thread_impl() const { return std::this_thread::get_id() == impl_->main_thread; }

Result<void> GtkBackend::create_window_impl(const WindowSpec& spec, WindowSink sink) {
  if (impl_->windows.count(spec.label)) return Error{"a window labelled " + spec.label + " exists already"};
  auto win = std::make_unique<GtkWin>();
  if (auto pre = impl_->preloaded.find(spec.label); pre != impl_->preloaded.end()) {
    win = std::move(pre->second);
    impl_->preloaded.erase(pre);
  } else {
    win->backend = impl_.get();
    win->label = spec.label;
    start_web_view(*impl_, *win, spec);
  }
  win->sink = std::move(sink);
  win->always_on_top = spec.always_on_top;


  win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(win->window);
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  gtk_window_set_resizable(window, spec.resizable);
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_keep_above(window, spec.always_on_top);
  if (spec.min_width || spec.min_height || spec.max_width || spec.max_height) {
    GdkGeometry hints{};
    int mask = 0;
    if (spec.min_width || spec.min_height) {
      hints.min_width = static_cast<int>(spec.min_width.value_or(0));
      hints.min_height = static_cast<int>(spec.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_width || spec.max_height) {
      hints.max_width = static_cast<int>(spec.max_width.value_or(G_MAXINT16));
      hints.max_height = static_cast<int>(spec.max_height.value_or(G_MAXINT16));
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  }
  if (spec.icon && spec.icon->width > 0 && spec.icon->rgba.size() >= std::size_t{4} * spec.icon->width * spec.icon->height) {
    auto* pixels = static_cast<guchar*>(g_memdup2(spec.icon->rgba.data(), spec.icon->rgba.size()));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.icon->width),
                                                 static_cast<int>(spec.icon->height),
                                                 static_cast<int>(spec.icon->width * 4), free_pixels, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  // Centring is done here rather than by GTK at map time, so that the position can be
  // read (and replaced by the window hooks) before the window is shown.
  if (spec.center) {
    if (GdkMonitor* m = primary_gdk_monitor()) {
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      gtk_window_move(window, g.x + (g.width - static_cast<int>(spec.width)) / 2,
                      g.y + (g.height - static_cast<int>(spec.height)) / 2);
    }
  } else if (spec.x || spec.y) {
    gtk_window_move(window, static_cast<int>(spec.x.value_or(0)), static_cast<int>(spec.y.value_or(0)));
  }
  if (spec.maximized) gtk_window_maximize(window);
  if (spec.fullscreen) gtk_window_fullscreen(window);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(win->view));
  if (win->holds_view_ref) {
    g_object_unref(win->view);
    win->holds_view_ref = false;
  }
  gtk_widget_show(GTK_WIDGET(win->view));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), win.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), win.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), win.get());
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), win.get());
  impl_->windows.emplace(spec.label, std::move(win));
  return ok();
}

void GtkBackend::destroy_window_impl(std::string_view label) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return;
  std::unique_ptr<GtkWin> win = std::move(it->second);
  impl_->windows.erase(it);
  g_signal_handlers_disconnect_by_data(win->window, win.get());
  g_signal_handlers_disconnect_by_data(win->view, win.get());
  gtk_widget_destroy(win->window);
}

Result<PhysicalSize> GtkBackend::inner_size_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  int w = 0, h = 0;
  if (const HeldGeometry* held = held_window_geometry((*win)->view)) {
    w = held->width, h = held->height;
  } else {
    gtk_window_get_size(GTK_WINDOW((*win)->window), &w, &h);
  }
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  return PhysicalSize{to_physical_size(w, scale), to_physical_size(h, scale)};
}

Result<PhysicalSize> GtkBackend::outer_size_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GdkWindow* gdk = gtk_widget_get_window((*win)->window);
  if (!gdk) return inner_size_impl(label);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  if (const HeldGeometry* held = held_window_geometry((*win)->view)) {
    frame.width = held->frame_width, frame.height = held->frame_height;
  }
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  return PhysicalSize{to_physical_size(frame.width, scale), to_physical_size(frame.height, scale)};
}

Result<PhysicalPosition> GtkBackend::inner_position_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GdkWindow* gdk = gtk_widget_get_window((*win)->window);
  if (!gdk) return outer_position_impl(label);
  int x = 0, y = 0;
  if (const HeldGeometry* held = held_window_geometry((*win)->view)) {
    x = held->origin_x, y = held->origin_y;
  } else {
    gdk_window_get_origin(gdk, &x, &y);
  }
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

Result<PhysicalPosition> GtkBackend::outer_position_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  int x = 0, y = 0;
  if (const HeldGeometry* held = held_window_geometry((*win)->view)) {
    x = held->x, y = held->y;
  } else {
    gtk_window_get_position(GTK_WINDOW((*win)->window), &x, &y);
  }
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

Result<bool> GtkBackend::flag_impl(std::string_view label, WindowFlag flag) {
  auto found = find(label);
  if (!found) return std::move(found).error();
  GtkWin* win = *found;
  GtkWindow* window = GTK_WINDOW(win->window);
  const GdkWindowState state = window_state(win);
  // While a page holds the screen, the window is what it was before: not full screen.
  const HeldGeometry* held = held_window_geometry(win->view);
  switch (flag) {
    case WindowFlag::Maximized: return held ? held->maximized : static_cast<bool>(gtk_window_is_maximized(window));
    case WindowFlag::Minimized: return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    case WindowFlag::Visible: return static_cast<bool>(gtk_widget_get_visible(win->window));
    case WindowFlag::Decorated: return static_cast<bool>(gtk_window_get_decorated(window));
    case WindowFlag::Fullscreen: return !held && (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    case WindowFlag::Focused: return static_cast<bool>(gtk_window_is_active(window));
    case WindowFlag::Resizable: return static_cast<bool>(gtk_window_get_resizable(window));
    case WindowFlag::Maximizable: return static_cast<bool>(gtk_window_get_resizable(window));
    case WindowFlag::Minimizable: return true;
    case WindowFlag::Closable: return static_cast<bool>(gtk_window_get_deletable(window));
    case WindowFlag::AlwaysOnTop: return win->always_on_top;
    case WindowFlag::Enabled: return static_cast<bool>(gtk_widget_get_sensitive(win->window));
  }
  return Error{"unknown window flag"};
}

Result<std::string> GtkBackend::title_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  const char* title = gtk_window_get_title(GTK_WINDOW((*win)->window));
  return std::string(title ? title : "");
}

Result<double> GtkBackend::scale_factor_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  return static_cast<double>(gtk_widget_get_scale_factor((*win)->window));
}

Result<Theme> GtkBackend::theme_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GtkSettings* settings = gtk_settings_get_default();
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  const bool dark_name = name && g_str_has_suffix(name, "-dark");
  g_free(name);
  return (dark || dark_name) ? Theme::Dark : Theme::Light;
}

Result<PhysicalPosition> GtkBackend::cursor_position_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Error{"no pointer device"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

Result<std::vector<Monitor>> GtkBackend::monitors_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GdkDisplay* display = gdk_display_get_default();
  std::vector<Monitor> out;
  const int n = display ? gdk_display_get_n_monitors(display) : 0;
  for (int i = 0; i < n; ++i) out.push_back(monitor_of(gdk_display_get_monitor(display, i), i));
  return out;
}

Result<std::optional<Monitor>> GtkBackend::current_monitor_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gdk = gtk_widget_get_window((*win)->window);
  GdkMonitor* m = (display && gdk) ? gdk_display_get_monitor_at_window(display, gdk) : primary_gdk_monitor();
  if (!m) return std::optional<Monitor>();
  int index = 0;
  for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == m) index = i;
  }
  return std::optional<Monitor>(monitor_of(m, index));
}

Result<std::optional<Monitor>> GtkBackend::primary_monitor_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!m) return std::optional<Monitor>();
  int index = 0;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    if (gdk_display_get_monitor(display, i) == m) index = i;
  }
  return std::optional<Monitor>(monitor_of(m, index));
}

Result<void> GtkBackend::set_decorations_impl(std::string_view label, bool on) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  gtk_window_set_decorated(GTK_WINDOW((*win)->window), on);
  return ok();
}

Result<void> GtkBackend::set_position_impl(std::string_view label, PhysicalPosition p) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  gtk_window_move(GTK_WINDOW((*win)->window), to_logical(p.x, scale), to_logical(p.y, scale));
  return ok();
}

Result<void> GtkBackend::set_size_impl(std::string_view label, PhysicalSize s) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  const double scale = gtk_widget_get_scale_factor((*win)->window);
  // GTK refuses a zero size; one logical pixel is its smallest.
  gtk_window_resize(GTK_WINDOW((*win)->window), std::max(1, to_logical(s.width, scale)),
                    std::max(1, to_logical(s.height, scale)));
  return ok();
}

Result<void> GtkBackend::maximize_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  gtk_window_maximize(GTK_WINDOW((*win)->window));
  return ok();
}

Result<void> GtkBackend::unmaximize_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  gtk_window_unmaximize(GTK_WINDOW((*win)->window));
  return ok();
}

Result<void> GtkBackend::set_fullscreen_impl(std::string_view label, bool on) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  window_fullscreen_set_by_program((*win)->view);
  if (on) {
    gtk_window_fullscreen(GTK_WINDOW((*win)->window));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW((*win)->window));
  }
  return ok();
}

Result<void> GtkBackend::show_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  gtk_widget_show((*win)->window);
  return ok();
}

Result<void> GtkBackend::focus_impl(std::string_view label) {
  auto found = find(label);
  if (!found) return std::move(found).error();
  GtkWin* win = *found;
  GtkWindow* window = GTK_WINDOW(win->window);
  if (!gtk_widget_get_visible(win->window)) return ok();
  if (window_state(win) & GDK_WINDOW_STATE_ICONIFIED) return ok();
  if (gtk_window_is_active(window)) return ok();
  gtk_window_present(window);
  return ok();
}

Result<void> GtkBackend::unminimize_impl(std::string_view label) {
  auto found = find(label);
  if (!found) return std::move(found).error();
  if (window_state(*found) & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(GTK_WINDOW((*found)->window));
  return ok();
}

Result<void> GtkBackend::navigate_impl(std::string_view label, std::string_view address) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  load_own_address((*win)->view, std::string(address).c_str());
  return ok();
}

Result<std::string> GtkBackend::url_impl(std::string_view label) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  const char* uri = webkit_web_view_get_uri((*win)->view);
  return std::string(uri ? uri : "");
}

Result<void> GtkBackend::deliver_event_impl(std::string_view label, const EventDelivery& delivery) {
  auto win = find(label);
  if (!win) return std::move(win).error();
  // The web process checks the document too: it may have moved on before this arrives.
  if (delivery.document == 0 || delivery.document != (*win)->document) return ok();
  // Names are checked text; the payload is JSON text made off this thread, which the
  // page's engine parses, so it stays data.
  const std::string name(delivery.event);
  if (!g_utf8_validate(name.c_str(), -1, nullptr)) return Error{"an event name must be UTF-8 text"};
  GVariant* handlers = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT64, delivery.handlers.data(),
                                                 delivery.handlers.size(), sizeof(std::uint64_t));
  GVariant* body = g_variant_new("(ts@s@at)", static_cast<guint64>(delivery.document), name.c_str(),
                                 g_variant_new_string(delivery.payload ? delivery.payload->c_str() : "null"), handlers);
  webkit_web_view_send_message_to_page((*win)->view, webkit_user_message_new(channel::EVENT, body), nullptr, nullptr,
                                       nullptr);
  return ok();
}

}  // namespace stashwell::shell::gtk
