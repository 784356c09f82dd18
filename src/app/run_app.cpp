// run_app in its ten steps, and the program's handling of allocation failure.
#include "app/run_app.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "app/setup_hook.h"
#include "context/build_app_context.h"
#include "context/unwrap.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "plugins/window_state/window_state_plugin.h"

namespace stashwell::app {

namespace {

[[noreturn]] void fatal(std::string_view message) {
  std::string line(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::exit(101);
}

// The context thread's work item: it owns the table and leaves the context, or
// nothing when the build panicked, for the join.
struct ContextWork {
  context::AssetTable table;
  std::optional<context::ApplicationContext> result;
};

void* build_context_on_thread(void* arg) {
  auto* work = static_cast<ContextWork*>(arg);
  const std::string name(CONTEXT_THREAD_NAME);
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
  context::set_current_thread_report_name(name);
  // A failed build has written its report and leaves no result: the join sees that.
  context::catch_panic([work] { work->result.emplace(context::build_app_context(std::move(work->table))); });
  return nullptr;
}

std::string os_error_text(int code) {
  return "Os { code: " + std::to_string(code) + ", message: \"" + std::strerror(code) + "\" }";
}

}  // namespace

void ignore_menu_event(const shell::ShellHandle&, shell::MenuItemEvent event) {
  // Taking the event by value is all there is to it: it is released here.
  (void)event;
}

void run_app() {
  // 1-5: the builder, the two plug-ins, the setup hook, the listener.
  shell::ShellBuilder builder = shell::new_app_builder();
  shell::register_plugin(builder, plugins::window_state::build_window_state_plugin(
                                      plugins::window_state::window_state_plugin_defaults()));
  shell::register_plugin(builder, plugins::deep_link::build_deep_link_plugin());
  shell::set_setup_hook(builder, &on_app_setup);
  shell::add_menu_event_listener(builder, &ignore_menu_event);

  // 6: the asset table from the program's static data.
  auto work = std::make_unique<ContextWork>(ContextWork{context::embedded_asset_table(), std::nullopt});

  // 7: the context thread.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK_SIZE);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &build_context_on_thread, work.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string(THREAD_FAILURE_MESSAGE) + ": " + os_error_text(rc));

  // 8: the join, which hands the context over.
  pthread_join(thread, nullptr);
  if (!work->result) fatal(CONTEXT_FAILURE_MESSAGE);
  context::ApplicationContext ctx = std::move(*work->result);
  work.reset();

  // 9: the application.
  auto app = shell::build_app(std::move(builder), std::move(ctx));
  if (!app) fatal(std::string(BUILD_FAILURE_MESSAGE) + ": " + context::error_debug_text(app.error()));

  // 10: the loop, for the rest of the process's life.
  shell::run_event_loop(std::move(*app));
}

void app_entry() { run_app(); }

}  // namespace stashwell::app

// Allocation failure ends the process at once with one line naming the size: no
// exception to unwind, no exit hooks, no status 101. std::set_new_handler cannot know
// the size, so the global allocation functions are replaced. The nothrow forms keep
// their contract and give null. Sanitizer builds keep their own allocator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STASHWELL_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STASHWELL_OWN_ALLOCATOR 0
#endif
#endif
#ifndef STASHWELL_OWN_ALLOCATOR
#define STASHWELL_OWN_ALLOCATOR 1
#endif

#if STASHWELL_OWN_ALLOCATOR
namespace {

[[noreturn]] void allocation_failed(std::size_t size) {
  // No allocation here: the line is built in a fixed buffer and written in one call.
  char line[64];
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  std::size_t len = 0;
  for (const char* p = "memory allocation of "; *p; ++p) line[len++] = *p;
  while (n > 0) line[len++] = digits[--n];
  for (const char* p = " bytes failed\n"; *p; ++p) line[len++] = *p;
  ssize_t ignored = ::write(STDERR_FILENO, line, len);
  (void)ignored;
  std::abort();
}

void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) allocation_failed(size);
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (size == 0) size = 1;
  void* p = nullptr;
  std::size_t a = static_cast<std::size_t>(alignment);
  if (a < sizeof(void*)) a = sizeof(void*);
  if (posix_memalign(&p, a, size) != 0) return nullptr;
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t al) {
  void* p = allocate_aligned(size, al);
  if (!p) allocation_failed(size);
  return p;
}
void* operator new[](std::size_t size, std::align_val_t al) {
  void* p = allocate_aligned(size, al);
  if (!p) allocation_failed(size);
  return p;
}
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, al);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
#endif
