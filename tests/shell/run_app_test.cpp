// The fatal stops of the start-up, each in a child process: the exit status and exactly
// what reached standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // exit status, or -signal
  std::string err;
};

// Runs `program` with `arg` (if any), with no display and a throw-away home.
Outcome run(const std::string& program, const std::string& arg = "") {
  const std::string home = std::filesystem::temp_directory_path() / ("stashwell-probe-" + std::to_string(getpid()));
  std::vector<std::string> env_text{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_DATA_HOME=" + home + "/.local/share", "PATH=/usr/bin:/bin"};
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> args_text{program};
  if (!arg.empty()) args_text.push_back(arg);
  std::vector<char*> args;
  for (auto& a : args_text) args.push_back(a.data());
  args.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  Outcome out;
  if (rc != 0) {
    close(pipe_fds[0]);
    return out;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.err.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  std::filesystem::remove_all(home);
  return out;
}

TEST(RunApp, FatalStopsEndWith101AndTheirMessage) {
  struct Case {
    const char* name;
    std::string program, arg;
    const char* stderr_pattern;
  };
  const std::vector<Case> cases{
      {"context build fails", STASHWELL_BAD_ORIGIN_PROBE, "",
       // The place in the source tree, never the build machine's path to it.
       "thread 'generating application context' panicked at src/context/build_app_context\\.cpp:[0-9]+:[0-9]+:\n"
       "unwrapped a result holding an error: Error \\{ message: \"[^\n]*\" \\}\n"
       "note: [^\n]+\n"
       "the generated application context failed during creation\n"},
      {"no display", STASHWELL_PROBE, "",
       "error while running the application: Error \\{ message: \"failed to create the web-view runtime: "
       "cannot open the display\" \\}\n"},
      {"no room for the context thread", STASHWELL_PROBE, "no-thread",
       "unable to create thread with 8MiB stack: Os \\{ code: 11, message: \"[^\n]+\" \\}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory does not fit under an address-space limit.
    if (c.arg == "no-thread") continue;
#endif
    Outcome out = run(c.program, c.arg);
    EXPECT_EQ(out.status, 101);
    EXPECT_TRUE(std::regex_match(out.err, std::regex(c.stderr_pattern))) << out.err;
  }
}

// The program looks for the page API's extension beside itself; a copy of it in a folder
// without one cannot start.
TEST(RunApp, WithoutThePageApiExtensionBesideItTheProgramDoesNotStart) {
  const auto folder = std::filesystem::temp_directory_path() / ("stashwell-lone-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto lone = folder / "run_app_probe";
  std::filesystem::copy_file(STASHWELL_PROBE, lone, std::filesystem::copy_options::overwrite_existing);
  Outcome out = run(lone.string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(out.status, 101);
  const auto extension = folder / "web-extensions" / "libstashwell-page-api.so";
  EXPECT_EQ(out.err, "error while running the application: Error { message: \"failed to create the web-view "
                     "runtime: the page API extension is missing: " +
                         extension.string() + "\" }\n");
}

// The engine takes the extension's folder as UTF-8 text and, given one that is not,
// would load no extension and leave pages without the API: the start stops instead,
// naming the folder.
TEST(RunApp, InAFolderWhoseNameIsNotUtf8TheProgramDoesNotStart) {
  const std::string name = "stashwell-caf\xE9-" + std::to_string(getpid());
  const auto folder = std::filesystem::temp_directory_path() / name;
  const auto extension = std::filesystem::path(STASHWELL_PROBE).parent_path() / "web-extensions";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(extension, folder / "web-extensions", std::filesystem::copy_options::recursive);
  std::filesystem::copy_file(STASHWELL_PROBE, folder / "run_app_probe");
  Outcome out = run((folder / "run_app_probe").string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(out.status, 101);
  const std::string shown = (std::filesystem::temp_directory_path() / "stashwell-caf\uFFFD-").string() +
                            std::to_string(getpid()) + "/web-extensions";
  EXPECT_EQ(out.err, "error while running the application: Error { message: \"failed to create the web-view "
                     "runtime: the page API extension's folder is not UTF-8 text, which the web engine needs: " +
                         shown + "\" }\n");
}

TEST(RunApp, AllocationFailureEndsAtOnceNamingTheSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizer builds keep their own allocator";
#endif
  Outcome out = run(STASHWELL_PROBE, "alloc");
  EXPECT_EQ(out.status, -SIGABRT);
  EXPECT_EQ(out.err, "memory allocation of 4611686018427387904 bytes failed\n");
}

}  // namespace
