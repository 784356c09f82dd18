// Downloads. Which ones start: any the top-level page starts, and one that a frame or an
// address of another origin starts only after the user's own action there (a click on a
// link, which WebKit marks as the user's) - a frame of an advertisement cannot save files
// on its own. Where they go: see download_folder.h; the file-system work runs on GLib's
// worker threads, never on the main thread. How far: a download stops, and leaves nothing,
// when the disk's free space would fall under its floor.
#include <list>
#include <memory>

#include "shell/backend/gtk/policy/download_folder.h"
#include "shell/backend/gtk/policy/view_policy.h"

namespace stashwell::shell::gtk::policy {

namespace {

constexpr std::uint64_t CHECK_EVERY_BYTES = std::uint64_t{1} << 20;

const char* request_address(WebKitURIRequest* request) {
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
  std::uint64_t checked_at = 0;
  bool checking = false;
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
bool under_floor(const downloads::Space& space, std::uint64_t still_to_come) {
  const std::uint64_t floor = downloads::free_space_floor(space.total_bytes);
  return space.free_bytes < floor || space.free_bytes - floor < still_to_come;
}

struct Work {
  std::uint64_t job = 0;
  std::string folder;     // to prepare
  std::string suggested;  // to prepare
  std::shared_ptr<downloads::Staging> staging;
  std::uint64_t still_to_come = 0;
  bool ok = false;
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

void prepare(Work& w) {
  auto staging = downloads::Staging::open(w.folder, w.suggested);
  if (!staging) return;
  auto space = (*staging)->space();
  w.ok = space && !under_floor(*space, w.still_to_come);
  w.staging = std::move(*staging);
}

void prepared(Job& job, Work& w) {
  if (!w.ok) {
    webkit_download_cancel(job.download);
    return;  // the staging folder, if any, goes with the work
  }
  job.staging = std::move(w.staging);
  webkit_download_set_destination(job.download, job.staging->path().c_str());
}

void check_space(Work& w) {
  auto space = w.staging->space();
  w.ok = space && !under_floor(*space, w.still_to_come);
}

void space_checked(Job& job, Work& w) {
  job.checking = false;
  if (!w.ok) webkit_download_cancel(job.download);
}

void publish(Work& w) {
  if (!w.staging->publish()) w.staging->discard();
}

void discard(Work& w) { w.staging->discard(); }

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  Job& job = *static_cast<Job*>(data);
  WebKitURIResponse* response = webkit_download_get_response(download);
  job.expected = response ? webkit_uri_response_get_content_length(response) : 0;
  Work work;
  work.folder = downloads::choose_download_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), g_get_home_dir());
  work.suggested = suggested ? suggested : "";
  work.still_to_come = job.expected;
  start(job, std::move(work), prepare, prepared);
  return TRUE;  // the destination follows once the folder is ready
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
  Job& job = *static_cast<Job*>(data);
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  if (!job.staging || job.checking || received - job.checked_at < CHECK_EVERY_BYTES) return;
  job.checking = true;
  job.checked_at = received;
  Work work;
  work.staging = job.staging;
  work.still_to_come = job.expected > received ? job.expected - received : 0;
  start(job, std::move(work), check_space, space_checked);
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<Job*>(data)->failed = true; }

// The end of every download, after a failure too: its file goes into place, or its
// private folder goes. The job goes at once: work still on its way for it finds nothing
// to do, and the staging folder goes with the last work that holds it.
void on_finished(WebKitDownload*, gpointer data) {
  Job& job = *static_cast<Job*>(data);
  if (job.staging) {
    Work work;
    work.staging = std::move(job.staging);
    start(job, std::move(work), job.failed ? discard : publish, [](Job&, Work&) {});
  }
  forget(job);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  ViewPolicy* p = policy_of(view);
  const char* address = request_address(webkit_download_get_request(download));
  // Let through by its response already, started by the top-level page's own origin, or
  // by the user.
  const bool allowed = p && (p->approved_downloads.take(address) || is_of_origin(address, p->committed_origin) ||
                             p->user_navigations.take(address));
  if (!allowed) {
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

void note_navigation(ViewPolicy& p, WebKitNavigationAction* action) {
  if (webkit_navigation_action_is_user_gesture(action)) {
    p.user_navigations.add(request_address(webkit_navigation_action_get_request(action)));
  }
}

bool approve_download_response(ViewPolicy& p, WebKitResponsePolicyDecision* decision) {
  const char* address = request_address(webkit_response_policy_decision_get_request(decision));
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
  // Work still on the workers ends with the process; a folder it leaves is removed by a
  // later run.
  for (const auto& job : policy::jobs()) {
    if (job->staging) job->staging->discard();
  }
  policy::jobs().clear();
}

}  // namespace stashwell::shell::gtk
