// Page commands on other threads against a stream of moves and resizes on the main
// thread: nothing waits on anything else, and every command answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "headless_app.h"
#include "plugins/window_state/state_file.h"

namespace stashwell::plugins::window_state {
namespace {

using shell::Json;
using shell::WindowEvent;
using shell::WindowEventKind;

TEST(Concurrency, CommandsAndTrackingNeverWaitOnEachOther) {
  constexpr int kCommandThreads = 4;
  constexpr int kCommandsEach = 60;
  constexpr int kMinEvents = 600;
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  std::atomic<int> failed{0};
  h.run([&](shell::ShellApp&) {
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kCommandThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kCommandsEach; ++i) {
          const std::uint32_t flags = static_cast<std::uint32_t>(t * 17 + i * 7) % 64;
          shell::CommandResult r = Error{""};
          switch ((t + i) % 3) {
            case 0: r = h.command("save_window_state", {{"flags", flags}}); break;
            case 1: r = h.command("restore_state", {{"label", "main"}, {"flags", flags}}); break;
            default: r = h.command("filename"); break;
          }
          if (!r.ok()) ++failed;
        }
        ++finished;
      });
    }
    // Moves and resizes for as long as the commands run, and at least kMinEvents.
    threads.emplace_back([&] {
      for (int i = 0; i < kMinEvents || finished.load() < kCommandThreads; ++i) {
        const std::int32_t x = i % 500;
        const std::uint32_t w = 400 + static_cast<std::uint32_t>(i % 300);
        h.backend().update_window_state("main", [&](auto& s) { s.outer_position = {x, x}, s.inner_size = {w, w}; });
        if (i % 2 == 0) {
          h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Moved, {x, x}, {}});
        } else {
          h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Resized, {}, {w, w}});
        }
        // Keep the stream steady rather than let it bury the commands' own tasks.
        h.backend().wait_until([&] { return h.backend().queued_tasks() < 16; });
      }
      ++finished;
    });
    const auto all_finished = [&] { return finished.load() == kCommandThreads + 1; };
    // When the threads wait on each other the main thread is stuck too, so the test
    // cannot report it from here: a watchdog ends the program instead.
    std::mutex watch_lock;
    std::condition_variable watch;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock lock(watch_lock);
      if (!watch.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
        std::fputs("commands and tracking stalled: they wait on each other\n", stderr);
        std::_Exit(1);
      }
    });
    h.backend().pump_until(all_finished, std::chrono::hours(1));
    {
      std::lock_guard lock(watch_lock);
      done = true;
    }
    watch.notify_all();
    watchdog.join();
    for (auto& thread : threads) thread.join();
    h.backend().run_pending();
  });
  EXPECT_EQ(failed.load(), 0);
  auto text = h.read_file();
  ASSERT_TRUE(text);
  auto records = parse_window_states(*text);
  ASSERT_TRUE(records.ok()) << records.error().message;
  EXPECT_TRUE(records->contains("main"));
}

}  // namespace
}  // namespace stashwell::plugins::window_state
