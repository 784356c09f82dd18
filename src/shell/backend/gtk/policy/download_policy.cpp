// Downloads. Which ones start: any the top-level page starts, and one that a frame or an
// address of another origin starts only after the user's own action there (a click on a
// link, which WebKit marks as the user's) - a frame of an advertisement cannot save files
// on its own. Where they go: see download_folder.h; the file-system work runs on GLib's
// worker threads, never on the main thread. How far: a download stops, and leaves nothing,
// when the disk's free space would fall under its floor.
#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "shell/backend/gtk/policy/download_folder.h"
#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

// The free space is measured again after each MiB: other programs write to the disk too.
constexpr std::uint64_t MEASURE_EVERY_BYTES = std::uint64_t{1} << 20;
// What a download writes on before a stop reaches the web view's network process, which
// writes ahead of what it reports: as much as a quarter of a second brings, at its pace.
constexpr double STOP_DELAY_SECONDS = 0.25;

// A copy: the request makes its text anew each time it is asked, freeing the last.
std::string request_address(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

// One download from its start to its end, on the main thread. Work for it on a worker
// thread carries its number and its staging folder (which locks itself), never the job.
struct Job {
  std::uint64_t id = 0;
  WebKitDownload* download = nullptr;
  std::shared_ptr<downloads::Staging> staging;
  std::uint64_t expected = 0;  // the length the server gave, 0 when unknown
  bool encoded = false;        // sent compressed: the length is not the file's
  downloads::Space space;         // as last measured
  std::uint64_t measured_at = 0;  // the bytes received when it was measured
  bool measuring = false;
  std::chrono::steady_clock::time_point started;  // when it began to write
  bool failed = false;

  ~Job() {
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
  }
};

std::list<std::unique_ptr<Job>>& jobs() {
  static std::list<std::unique_ptr<Job>> list;
  return list;
}

Job* find_job(std::uint64_t id) {
  for (const auto& j : jobs()) {
    if (j->id == id) return j.get();
  }
  return nullptr;
}

void forget(Job& job) {
  jobs().remove_if([&job](const std::unique_ptr<Job>& j) { return j.get() == &job; });
}

// Whether the space left after the rest of the download would be under the floor.
bool under_floor(std::uint64_t free_bytes, std::uint64_t total_bytes, std::uint64_t still_to_come) {
  const std::uint64_t floor = downloads::free_space_floor(total_bytes);
  return free_bytes < floor || free_bytes - floor < still_to_come;
}

std::uint64_t still_to_come(const Job& job, std::uint64_t received) {
  return job.expected > received ? job.expected - received : 0;
}

struct Work {
  std::uint64_t job = 0;
  std::optional<std::string> xdg_download_dir;  // to prepare: as GLib read it
  std::string home;                             // to prepare
  std::string suggested;                        // to prepare
  std::shared_ptr<downloads::Staging> staging;
  std::uint64_t received = 0;  // when the work was asked for
  std::optional<downloads::Space> space;
};

// What runs on the worker, and what the main thread then does with the job, if it is
// still there.
struct Task {
  Work work;
  void (*run)(Work& work);
  void (*done)(Job& job, Work& work);
};

void run_task(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* t = static_cast<Task*>(data);
  t->run(t->work);
  g_task_return_boolean(task, TRUE);
}

void task_done(GObject*, GAsyncResult* result, gpointer) {
  auto* t = static_cast<Task*>(g_task_get_task_data(G_TASK(result)));
  if (Job* job = find_job(t->work.job)) t->done(*job, t->work);
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

void start(Job& job, Work work, void (*run)(Work&), void (*done)(Job&, Work&)) {
  work.job = job.id;
  GTask* task = g_task_new(nullptr, nullptr, task_done, nullptr);
  g_task_set_task_data(task, new Task{std::move(work), run, done}, free_task);
  g_task_run_in_thread(task, run_task);
  g_object_unref(task);
}

void measure(Work& w) {
  if (auto space = w.staging->space()) w.space = *space;
}

void prepare(Work& w) {
  const std::string folder =
      downloads::choose_download_folder(w.xdg_download_dir ? w.xdg_download_dir->c_str() : nullptr, w.home);
  auto staging = downloads::Staging::open(folder, w.suggested);
  if (!staging) return;
  w.staging = std::move(*staging);
  measure(w);
}

void prepared(Job& job, Work& w) {
  if (!w.space || under_floor(w.space->free_bytes, w.space->total_bytes, job.expected)) {
    webkit_download_cancel(job.download);
    return;  // the staging folder, if any, goes with the work
  }
  job.space = *w.space;
  job.staging = std::move(w.staging);
  job.started = std::chrono::steady_clock::now();
  webkit_download_set_destination(job.download, job.staging->path().c_str());
}

// Without a new measure the old one holds, less all that came since: the estimate only
// falls.
void measured(Job& job, Work& w) {
  job.measuring = false;
  if (!w.space) return;
  job.space = *w.space;
  job.measured_at = w.received;
}

void publish(Work& w) {
  if (!w.staging->publish()) w.staging->discard();
}

void discard(Work& w) { w.staging->discard(); }

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  Job& job = *static_cast<Job*>(data);
  WebKitURIResponse* response = webkit_download_get_response(download);
  job.expected = response ? webkit_uri_response_get_content_length(response) : 0;
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* encoding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  job.encoded = encoding && g_ascii_strcasecmp(encoding, "identity") != 0;
  Work work;
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) work.xdg_download_dir = xdg;
  work.home = g_get_home_dir();
  work.suggested = suggested ? suggested : "";
  start(job, std::move(work), prepare, prepared);
  return TRUE;  // the destination follows once the folder is ready
}

// Decided here and now, from the last measure less what came since and what comes before
// a stop takes effect.
void on_received_data(WebKitDownload* download, guint64, gpointer data) {
  Job& job = *static_cast<Job*>(data);
  if (!job.staging) return;
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  // Its first quarter of a second brings what was waiting for the destination at once: the
  // pace is read over longer stretches only.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - job.started;
  const auto in_flight = elapsed.count() < STOP_DELAY_SECONDS
                             ? received
                             : static_cast<std::uint64_t>(static_cast<double>(received) / elapsed.count() *
                                                          STOP_DELAY_SECONDS);
  const std::uint64_t since = received - std::min(received, job.measured_at);
  const std::uint64_t free_now = job.space.free_bytes - std::min(job.space.free_bytes, since);
  if (under_floor(free_now, job.space.total_bytes, std::max(still_to_come(job, received), in_flight))) {
    webkit_download_cancel(download);
    return;
  }
  if (job.measuring || since < MEASURE_EVERY_BYTES) return;
  job.measuring = true;
  Work work;
  work.staging = job.staging;
  work.received = received;
  start(job, std::move(work), measure, measured);
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<Job*>(data)->failed = true; }

// The end of every download, after a failure too: its file goes into place, or its
// private folder goes. WebKit ends a download whose connection broke off as if it were
// complete: one shorter than the length its server gave has failed. The job goes at once:
// work still on its way for it finds nothing to do, and the staging folder goes with the
// last work that holds it.
void on_finished(WebKitDownload* download, gpointer data) {
  Job& job = *static_cast<Job*>(data);
  const bool cut_short =
      job.expected > 0 && !job.encoded && webkit_download_get_received_data_length(download) < job.expected;
  if (job.staging) {
    Work work;
    work.staging = std::move(job.staging);
    start(job, std::move(work), job.failed || cut_short ? discard : publish, [](Job&, Work&) {});
  }
  forget(job);
}

gboolean keep_undecided(WebKitDownload*, gchar*, gpointer) { return TRUE; }

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  ViewPolicy* p = policy_of(view);
  const std::string address = request_address(webkit_download_get_request(download));
  // Let through by its response already, started by the top-level page's own origin, or
  // by the user.
  const bool allowed = p && (p->approved_downloads.take(address) || is_of_origin(address, p->committed_origin) ||
                             p->user_navigations.take(address));
  if (!allowed) {
    // Its destination stays undecided, so WebKit's own choice never comes into play.
    g_signal_connect(download, "decide-destination", G_CALLBACK(keep_undecided), nullptr);
    webkit_download_cancel(download);
    return;
  }
  static std::uint64_t next_id = 0;
  webkit_download_set_allow_overwrite(download, FALSE);
  auto job = std::make_unique<Job>();
  job->id = ++next_id;
  job->download = WEBKIT_DOWNLOAD(g_object_ref(download));
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), job.get());
  g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), job.get());
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), job.get());
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), job.get());
  jobs().push_back(std::move(job));
}

}  // namespace

void note_navigation(ViewPolicy& p, WebKitNavigationAction* action, std::string_view address) {
  if (webkit_navigation_action_is_user_gesture(action)) p.user_navigations.add(address);
}

bool approve_download_response(ViewPolicy& p, WebKitResponsePolicyDecision* decision) {
  const std::string address = request_address(webkit_response_policy_decision_get_request(decision));
  const bool approved = webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
                        is_of_origin(address, p.committed_origin) || p.user_navigations.take(address);
  if (approved) p.approved_downloads.add(address);
  return approved;
}

void start_download_policy(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace stashwell::shell::gtk::policy

namespace stashwell::shell::gtk {

void end_downloads() {
  // On the main thread, as the process ends. Work still on the workers ends with the
  // process; a folder it leaves is removed by a later run.
  for (const auto& job : policy::jobs()) {
    if (job->staging) job->staging->discard();
  }
  policy::jobs().clear();
}

}  // namespace stashwell::shell::gtk
