// The shell's shared state behind ShellHandle and ShellWindow. Internal to the shell.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/app_spec.h"
#include "shell/backend/backend.h"
#include "shell/page_documents.h"
#include "shell/shell.h"

namespace stashwell::shell {

// A few threads for page commands; joined when the pool stops.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  // False once the pool has stopped; the task is then dropped.
  bool spawn(std::function<void()> task);
  // Runs what is queued, then joins every thread.
  void stop();
  // Whether tasks wait for a thread of the pool now.
  bool has_waiting_tasks();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

namespace detail {

struct WindowCore {
  std::string label;
  // The configured minimum client-area size in logical pixels; fixed at creation.
  std::optional<double> min_width;
  std::optional<double> min_height;
  AppCore* app = nullptr;
  std::weak_ptr<AppCore> app_owner;
  // Main thread only.
  std::vector<std::function<void(const WindowEvent&)>> handlers;
  bool open = true;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppSpec spec;
  std::unique_ptr<Backend> backend;
  std::thread::id main_thread;

  // Built-in plug-ins, then the channel plug-in, then the registered ones.
  std::recursive_mutex plugins_mutex;  // set-up runs under it and may look plug-ins up
  std::vector<std::unique_ptr<ShellPlugin>> plugins;
  std::size_t first_registered = 0;

  std::mutex hook_mutex;
  SetupHook setup_hook = nullptr;
  std::vector<MenuEventListener> menu_listeners;

  std::mutex states_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  // Open windows in creation order. The list is guarded; the windows belong to the
  // main thread.
  std::mutex windows_mutex;
  std::vector<std::shared_ptr<WindowCore>> windows;

  std::mutex authority_mutex;
  std::string invocation_key;
  // Admitted page commands of each window not yet done, by window label.
  std::mutex in_flight_mutex;
  std::unordered_map<std::string, std::size_t> in_flight;
  std::unique_ptr<WorkerPool> workers;
  // Reads what pages send (admission, arguments) apart from the commands, which may wait
  // for the main thread: a page's requests are judged however busy the commands are.
  std::unique_ptr<WorkerPool> readers;

  // What the windows' documents made through their commands.
  PageDocuments documents;
  // Numbers the page requests as they are received and the events as they are emitted.
  std::atomic<std::uint64_t> received{0};

  std::atomic<bool> loop_ended{false};
  // Set when the ready phase failed fatally: the loop ends without the exit event.
  bool fatal = false;

  std::vector<ShellPlugin*> plugin_list();
  // Takes a ShellBuilder's private parts.
  static void take_builder(AppCore& core, ShellBuilder& builder);
};

// Runs `fn` on the main thread and gives its result; from another thread it posts and
// waits. Fails, never hangs, when the loop has ended or ends before running it.
template <class T>
Result<T> call_on_main(AppCore& core, std::function<Result<T>()> fn);

Error loop_ended_error();

}  // namespace detail

// The core of a handle; aborts with a message on an empty handle.
detail::AppCore& core_of(const ShellHandle& handle);

// Creates a configured window and runs the plug-ins' window hooks for it (main thread).
Result<ShellWindow> create_window(detail::AppCore& core, const WindowSpec& spec);

// The local content scheme's answer for `address` from `assets`.
LocalResponse serve_local_content(const context::AssetProvider* assets, std::string_view address);

// Content type by file extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

// 32 bytes from the system's secure random source, hex-encoded.
std::string make_invocation_key();

}  // namespace stashwell::shell

#include "shell/app_core_inl.h"
