// A save killed at any moment leaves the old table or the new one, never a file cut
// short, and what such a save leaves behind never stops a later one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "plugins/window_state/state_file.h"
#include "plugins/window_state/window_state.h"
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

// Inside a PID namespace every run has the same process id, so a name made from it is
// the same on every run; an earlier version's save killed there left a temporary file
// that made every later save fail. Here the child's id is fixed before it saves, and the
// folder holds what killed saves with that id left, old, and a save in progress now.
TEST(CrashSafety, LeftoversOfKilledSavesNeverStopTheNextSave) {
  namespace fs = std::filesystem;
  TempFolder dir;
  const fs::path file = dir.path() / ".window-state.json";
  SavedStateTable table;
  table.records["main"] = SavedWindowState{1280, 840, 200, 100, 0, 0, false, true, true, false};
  ASSERT_TRUE(save_window_states(dir.path(), ".window-state.json", {}, table, WindowStateKinds::all()).ok());

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    table.records["main"].x = 600;
    _exit(save_window_states(dir.path(), ".window-state.json", {}, table, WindowStateKinds::all()).ok() ? 0 : 1);
  }
  close(go[0]);
  const std::string id = std::to_string(child);
  const auto now = fs::file_time_type::clock::now();
  struct Leftover {
    std::string name;
    std::chrono::minutes age;
    bool stays;
  };
  const Leftover leftovers[] = {
      {".window-state.json.tmp" + id + "-0", std::chrono::minutes(90), false},
      {".window-state.json.tmp" + id + "-1", std::chrono::minutes(30), false},
      {".window-state.json.tmp-1234567890", std::chrono::minutes(30), false},
      {".window-state.json.tmp-987", std::chrono::minutes(0), true},  // another instance's, being written
  };
  for (const auto& l : leftovers) {
    std::FILE* f = std::fopen((dir.path() / l.name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("{\"main\": {\"width\": 12", f);
    std::fclose(f);
    fs::last_write_time(dir.path() / l.name, now - l.age);
  }
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save failed";

  auto saved = read_window_state_file(file);
  ASSERT_TRUE(saved.ok()) << saved.error().message;
  EXPECT_EQ(saved->at("main").x, 600);
  for (const auto& l : leftovers) EXPECT_EQ(fs::exists(dir.path() / l.name), l.stays) << l.name;
}

}  // namespace
}  // namespace stashwell::plugins::window_state
