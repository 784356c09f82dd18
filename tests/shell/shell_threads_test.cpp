// Window operations from worker threads: posted to the main thread and waited for, and
// failing rather than hanging once the loop has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "shell/command_channel.h"
#include "shell/page_events.h"

namespace stashwell::shell {
namespace {

// The default builder with only the main window, shared by these tests.
Result<headless::HeadlessApp> app_with_main() {
  AppSpec spec;
  spec.windows.push_back(headless::main_window_spec());
  return headless::build_headless_app(new_app_builder(), std::move(spec));
}

// The body holds the main thread, so it pumps until the worker is done, running the worker's
// posted calls meanwhile. The calls run on the test's own thread, and the worker waits for their
// results.
TEST(ShellThreads, WorkerCallsRunOnTheMainThreadAndWait) {
  auto app = app_with_main();
  ASSERT_TRUE(app);
  auto& h = *app;
  std::atomic<bool> done{false};
  std::thread::id main_id = std::this_thread::get_id(), ran_on;
  Result<PhysicalSize> size = Error{"not run"};
  headless::run_headless(h, [&](ShellApp& a) {
    auto w = find_webview_window(a, "main");
    ASSERT_TRUE(w);
    spawn_worker_task(a, [&, w = *w, a] {
      EXPECT_FALSE(a.on_main_thread());
      a.run_on_main_thread([&] { ran_on = std::this_thread::get_id(); });
      size = window_inner_size(w);
      done = true;
    });
    ASSERT_TRUE(h.backend->pump_until([&] { return done.load(); }));
  });
  EXPECT_EQ(ran_on, main_id);
  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, (PhysicalSize{1280, 840}));
}

// Once run_headless has returned, a call from another thread returns an error instead of waiting
// for a loop that will never run it.
TEST(ShellThreads, CallsAfterTheLoopEndedFail) {
  auto app = app_with_main();
  ASSERT_TRUE(app);
  std::optional<ShellWindow> window;
  headless::run_headless(*app, [&](ShellApp& a) { window = find_webview_window(a, "main"); });
  ASSERT_TRUE(window);
  Result<bool> r = Error{"not run"};
  std::thread([&] { r = is_window_visible(*window); }).join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the event loop has ended");
}

// The body returns only after the worker's show_window is sitting in the queue. The loop therefore
// ends with the call pending, and the caller is answered with the error rather than left blocked.
TEST(ShellThreads, ACallQueuedWhenTheLoopEndsIsAnsweredWithAnError) {
  auto app = app_with_main();
  ASSERT_TRUE(app);
  auto& h = *app;
  Result<void> r;
  std::thread caller;
  headless::run_headless(h, [&](ShellApp& a) {
    auto w = *find_webview_window(a, "main");
    caller = std::thread([&r, w] { r = show_window(w); });
    // Leave the loop while the call waits in the queue.
    while (h.backend->queued_tasks() == 0) std::this_thread::yield();
  });
  caller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "the event loop has ended");
}

// Only two deliveries are expected: "x" to handler 7 in document 1, and "after" to handler 8.
// "before" is numbered 49, below the listen's 50, so it is skipped. The first emit had no
// listener, and after the document is replaced both listeners are gone.
TEST(ShellThreads, EventsReachOnlyTheDocumentsListening) {
  auto app = app_with_main();
  ASSERT_TRUE(app);
  auto& backend = *app->backend;
  headless::run_headless(*app, [&](ShellApp& a) {
    ASSERT_TRUE(emit_event(a, "deep-link://new-url", Json::array({"nobody listens"})));
    InvokeRequest listening{"listen", nullptr, "main", "main", nullptr, backend.document("main"), 1};
    auto id = listen_to_event(a, listening, "deep-link://new-url", std::nullopt, 7);
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, 1u);
    ASSERT_TRUE(emit_event(a, "deep-link://new-url", Json::array({"x"})));
    // An event that was emitted before a listening was received does not reach it, even
    // where the listener is in place when the event is sent out.
    InvokeRequest late{"listen", nullptr, "main", "main", nullptr, backend.document("main"), 50};
    ASSERT_TRUE(listen_to_event(a, late, "late", std::nullopt, 8));
    send_event(a, "late", Json("before"), std::nullopt, 49);
    send_event(a, "late", Json("after"), std::nullopt, 51);
    // The page moved on: its listeners went with its document.
    backend.replace_document("main");
    ASSERT_TRUE(emit_event(a, "deep-link://new-url", Json::array({"gone"})));
    send_event(a, "late", Json("gone"), std::nullopt, 52);
  });
  auto events = backend.delivered_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].label, "main");
  EXPECT_EQ(events[0].document, 1u);
  EXPECT_EQ(events[0].event, "deep-link://new-url");
  EXPECT_EQ(events[0].payload, Json::array({"x"}));
  EXPECT_EQ(events[0].handlers, std::vector<std::uint64_t>{7});
  EXPECT_EQ(events[1].event, "late");
  EXPECT_EQ(events[1].payload, Json("after"));
  EXPECT_EQ(events[1].handlers, std::vector<std::uint64_t>{8});
}

// A wrong key, even after pending work is run, yields no reply at all, not an error reply.
TEST(ShellThreads, AMessageWithoutTheKeyGetsNoAnswer) {
  auto app = app_with_main();
  ASSERT_TRUE(app);
  auto& h = *app;
  headless::run_headless(h, [&](ShellApp& a) {
    auto id = h.backend->send_page_message("main", {"plugin:window|title", "null", "not the key", ""});
    h.backend->run_pending();
    EXPECT_FALSE(h.backend->reply(id));
  });
}

// The key is 64 lowercase hex characters, differs between two apps, and is the same value the
// backend was given.
TEST(ShellThreads, TheKeyIsSecretPerAppAndGoesOnlyToTheRuntime) {
  auto one = app_with_main(), two = app_with_main();
  ASSERT_TRUE(one && two);
  const std::string& key = invocation_key(one->app);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(key, invocation_key(two->app));
  EXPECT_EQ(one->backend->invocation_key(), key);
}

}  // namespace
}  // namespace stashwell::shell
