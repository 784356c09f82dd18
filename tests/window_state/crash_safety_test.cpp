// A save killed at any moment leaves the old table or the new one, never a file cut short.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "plugins/window_state/state_file.h"
#include "temp_folder.h"

namespace stashwell::plugins::window_state {
namespace {

TEST(CrashSafety, KilledSavesAlwaysLeaveAFileThatParses) {
  TempFolder dir;
  const auto file = dir.path() / ".window-state.json";
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause_us(0, 20000);
  for (int run = 0; run < 40; ++run) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(SAVE_LOOP_PROGRAM, SAVE_LOOP_PROGRAM, dir.path().c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Wait for the first whole save, then let it run on for a random while.
    char line[16] = {};
    ASSERT_GT(read(out[0], line, sizeof line), 0) << "the save loop did not start";
    close(out[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop ended by itself";

    auto table = read_window_state_file(file);
    ASSERT_TRUE(table.ok()) << "run " << run << ": " << table.error().message;
    EXPECT_FALSE(table->empty());
  }
}

}  // namespace
}  // namespace stashwell::plugins::window_state
