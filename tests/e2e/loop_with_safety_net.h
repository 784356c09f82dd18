// Runs a GTK test program's event loop with a safety net: a page that never answers
// ends the loop with status 2 after `limit`. Not a time limit of the test itself.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "shell/shell.h"

namespace stashwell::shell {

inline int run_event_loop_with_safety_net(ShellApp& app, std::chrono::milliseconds limit) {
  ShellHandle handle = app;
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    const auto step = std::chrono::milliseconds(50);
    for (auto waited = std::chrono::milliseconds(0); waited < limit && !finished; waited += step) {
      std::this_thread::sleep_for(step);
    }
    if (!finished) handle.exit(2);
  });
  const int status = run_event_loop_returning(app);
  finished = true;
  watchdog.join();
  return status;
}

}  // namespace stashwell::shell
