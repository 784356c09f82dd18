// Reading and replacing whole files against the real file system: what a reader finds,
// what is left beside the file, and what is never written.
#include "os/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace stashwell::os {
namespace {
namespace fs = std::filesystem;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("stashwell-whole-file-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static void put(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void age(const fs::path& file, std::chrono::minutes by) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - by);
  }
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(path_text(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(WholeFile, ReadsWholeFilesAndTellsAMissingOneFromAnError) {
  const std::string long_text(20000, 'x');  // longer than one read
  put(dir_ / "long", long_text);
  put(dir_ / "empty", "");
  EXPECT_EQ(read_whole_file(dir_ / "long").value(), long_text);
  EXPECT_EQ(read_whole_file(dir_ / "empty").value(), std::string());
  EXPECT_EQ(read_whole_file(dir_ / "missing").value(), std::nullopt);
  EXPECT_EQ(read_whole_file(dir_ / "no-folder" / "missing").value(), std::nullopt);
  // A folder is no empty file (on Linux it even opens; the read fails).
  fs::create_directories(dir_ / "folder");
  EXPECT_FALSE(read_whole_file(dir_ / "folder").ok());
#ifndef _WIN32
  // Reading fails in the middle (here at once, with EIO) after the open succeeded.
  EXPECT_FALSE(read_whole_file("/proc/self/mem").ok());
#endif
}

TEST_F(WholeFile, WritesAndLeavesNothingBeside) {
  const fs::path file = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "first, longer contents").ok());
  EXPECT_EQ(contents(file), "first, longer contents");
  ASSERT_TRUE(write_file_atomically(file, "{}").ok());
  EXPECT_EQ(contents(file), "{}");
  ASSERT_TRUE(write_file_atomically(file, "").ok());
  EXPECT_EQ(contents(file), "");
  EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"state.json"});
}

TEST_F(WholeFile, UnchangedContentIsNotWrittenAgain) {
  const fs::path file = dir_ / "mimeapps.list";
  put(file, "[Default Applications]\n");
  // Whole seconds, which every file system keeps as they are.
  const fs::file_time_type old_time =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::last_write_time(file, old_time);
#ifndef _WIN32
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
#endif
  ASSERT_TRUE(write_file_atomically(file, "[Default Applications]\n").ok());
  EXPECT_EQ(fs::last_write_time(file), old_time);
#ifndef _WIN32
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
#endif
  // The same length with other bytes is a change.
  ASSERT_TRUE(write_file_atomically(file, "[Default Applicationz]\n").ok());
  EXPECT_EQ(contents(file), "[Default Applicationz]\n");
  EXPECT_NE(fs::last_write_time(file), old_time);
}

struct StrayCase {
  const char* name;
  int age_minutes;
  bool removed;
};

TEST_F(WholeFile, RemovesOnlyItsOwnOldTemporaryFiles) {
  const StrayCase cases[] = {
      {".window-state.json.tmp1-0", 60, true},        // an earlier version's, process 1
      {".window-state.json.tmp4242-17", 10, true},
      {".window-state.json.tmp-8402938472", 60, true},  // this version's
      {".window-state.json.tmp-77", 1, false},         // a save in progress now
      {".window-state.json.tmp-abc", 60, false},       // not a name this program gives
      {".window-state.json.tmp-", 60, false},
      {".window-state.json.tmp12", 60, false},
      {".window-state.json.XyZ123", 60, false},        // GLib's temporary names
      {".window-state.json.bak", 60, false},
      {"other.json.tmp-5", 60, false},                 // another file's
  };
  const fs::path file = dir_ / ".window-state.json";
  // The first pass writes the file, the second finds it unchanged: both clean up.
  const std::string content = "{\"new\": 1}";
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      put(dir_ / c.name, "left over");
      age(dir_ / c.name, std::chrono::minutes(c.age_minutes));
    }
    fs::create_directories(dir_ / ".window-state.json.tmp-6");  // not a file
#ifndef _WIN32
    // (The run-time cannot set a folder's times on Windows.)
    age(dir_ / ".window-state.json.tmp-6", std::chrono::minutes(60));
#endif
    ASSERT_TRUE(write_file_atomically(file, content).ok());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir_ / ".window-state.json.tmp-6"));
    EXPECT_EQ(contents(file), content);
  }
}

TEST_F(WholeFile, FailureKeepsTheOldFileAndRemovesTheNewOne) {
  const fs::path file = dir_ / "state.json";
  ASSERT_TRUE(write_file_atomically(file, "old").ok());
  // A folder where the file should be: the rename cannot replace it.
  fs::create_directories(dir_ / "blocked" / "inside");
  EXPECT_FALSE(write_file_atomically(dir_ / "blocked", "new").ok());
  EXPECT_TRUE(fs::is_directory(dir_ / "blocked" / "inside"));
  // No folder, or a file where the folder should be.
  EXPECT_FALSE(write_file_atomically(dir_ / "missing" / "state.json", "new").ok());
  EXPECT_FALSE(write_file_atomically(file / "below", "new").ok());
  EXPECT_EQ(contents(file), "old");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"blocked", "state.json"}));
}

#ifndef _WIN32

mode_t mode_of(const fs::path& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(WholeFile, KeepsThePermissionBits) {
  const fs::path file = dir_ / "private";
  put(file, "old");
  for (mode_t mode : {0600, 0640, 0444}) {
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomically(file, "new " + std::to_string(mode)).ok());
    EXPECT_EQ(mode_of(file), mode);
    EXPECT_EQ(contents(file), "new " + std::to_string(mode));
  }
}

struct Link {
  std::string at;  // relative to the test's folder
  std::string to;  // as the link holds it
  bool absolute;   // `to` is taken from the test's folder and stored as an absolute path
};

struct LinkCase {
  const char* name;
  std::vector<Link> links;  // the first is the path written to
  std::string target;       // the file the contents must reach, relative to the test's folder
};

TEST_F(WholeFile, FollowsLinksSoTheyStayLinks) {
  const LinkCase cases[] = {
      {"absolute link into another folder", {{"home/file", "dotfiles/file", true}}, "dotfiles/file"},
      {"relative link", {{"home/file", "../dotfiles/file", false}}, "dotfiles/file"},
      {"chain of links", {{"home/file", "../chain", false}, {"chain", "dotfiles/file", false}}, "dotfiles/file"},
      {"dangling link", {{"home/file", "../dotfiles/not-yet", false}}, "dotfiles/not-yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "home");
    fs::remove_all(dir_ / "dotfiles");
    fs::remove(dir_ / "chain");
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "dotfiles");
    put(dir_ / "dotfiles" / "file", "old");
    chmod((dir_ / "dotfiles" / "file").c_str(), 0600);
    for (const auto& link : c.links) fs::create_symlink(link.absolute ? dir_ / link.to : fs::path(link.to), dir_ / link.at);
    const fs::path stray = dir_ / (c.target + ".tmp-1");
    put(stray, "stray");
    age(stray, std::chrono::minutes(60));

    ASSERT_TRUE(write_file_atomically(dir_ / "home" / "file", "new").ok());
    for (const auto& link : c.links) {
      EXPECT_TRUE(fs::is_symlink(dir_ / link.at)) << link.at;
      EXPECT_EQ(fs::read_symlink(dir_ / link.at), link.absolute ? dir_ / link.to : fs::path(link.to));
    }
    EXPECT_EQ(contents(dir_ / c.target), "new");
    EXPECT_EQ(contents(dir_ / "home" / "file"), "new");
    if (c.target == "dotfiles/file") {
      EXPECT_EQ(mode_of(dir_ / c.target), 0600u);
    }
    // The new file was made beside the target, and strays are cleaned there.
    EXPECT_EQ(names_in(dir_ / "home"), std::vector<std::string>{"file"});
    for (const auto& name : names_in(dir_ / "dotfiles")) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

TEST_F(WholeFile, ALinkLoopIsAnErrorAndWritesNothing) {
  fs::create_symlink("b", dir_ / "a");
  fs::create_symlink("a", dir_ / "b");
  EXPECT_FALSE(write_file_atomically(dir_ / "a", "new").ok());
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a", "b"}));
}

// A write that the system refuses half-way (here the file-size limit, as a full disk or
// a used-up quota would) leaves the old file whole and no new file beside it.
TEST_F(WholeFile, AWriteErrorKeepsTheOldFile) {
  const fs::path file = dir_ / "mimeapps.list";
  const std::string old(3000, 'o');
  put(file, old);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(write_file_atomically(file, std::string(4096, 'n')).ok() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the cut write was reported as a success";
  EXPECT_EQ(contents(file), old);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"mimeapps.list"});
}

#endif

}  // namespace
}  // namespace stashwell::os
