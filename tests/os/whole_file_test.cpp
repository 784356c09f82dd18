// Reading and replacing whole files against the real file system: what a reader finds,
// what is left beside the file, and what is never written.
#include "os/whole_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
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

// A file over the bound is refused before a byte of it is read; one at the bound is
// read whole. (Sparse files: neither takes room on the disk.)
TEST_F(WholeFile, ReadsNoFileOverTheBound) {
  const fs::path at_bound = dir_ / "at-bound";
  const fs::path over = dir_ / "over";
  put(at_bound, "");
  put(over, "");
  fs::resize_file(at_bound, WHOLE_FILE_LIMIT);
  fs::resize_file(over, WHOLE_FILE_LIMIT + 1);
  EXPECT_EQ(read_whole_file(at_bound).value()->size(), WHOLE_FILE_LIMIT);
  auto refused = read_whole_file(over);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("larger than 16 MiB"), std::string::npos) << refused.error().message;
  // Nor is it taken for a file that differs: a save over it is a plain replacement.
  ASSERT_TRUE(write_file_atomically(over, "{}").ok());
  EXPECT_EQ(contents(over), "{}");
}

// Another program writes the file between this one's read and its rename (here, from
// inside the edit, which is exactly that moment): its change is read again and merged.
TEST_F(WholeFile, AnEditMergesWhatAnotherProgramWroteMeanwhile) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // nothing: no file
    int other_writes;                   // rounds in which the other program writes
    bool saved;
  };
  const Case cases[] = {
      {"changed once", "theirs 0\n", 1, true},
      {"created meanwhile", std::nullopt, 1, true},
      {"changed in three rounds", "theirs 0\n", 3, true},
      {"changed without pause", "theirs 0\n", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / "mimeapps.list";
    fs::remove(file);
    if (c.before) put(file, *c.before);
    int round = 0;
    auto edit = [&](const std::optional<std::string>& current) -> Result<std::string> {
      std::string text = current.value_or("") + "ours\n";
      if (round < c.other_writes) put(file, current.value_or("") + "theirs " + std::to_string(++round) + "\n");
      return text;
    };
    auto r = edit_file_atomically(file, edit);
    EXPECT_EQ(r.ok(), c.saved);
    std::string expected = c.before.value_or("");
    for (int i = 1; i <= std::min(round, c.other_writes); ++i) expected += "theirs " + std::to_string(i) + "\n";
    if (c.saved) expected += "ours\n";
    EXPECT_EQ(contents(file), expected);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"mimeapps.list"});
  }
  // An edit that fails writes nothing; one that changes nothing leaves the file as it is.
  EXPECT_FALSE(edit_file_atomically(dir_ / "mimeapps.list", [](const auto&) -> Result<std::string> {
                 return Error{"cannot edit"};
               }).ok());
  EXPECT_TRUE(edit_file_atomically(dir_ / "absent", [](const auto&) { return Result<std::string>(""); }).ok());
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

#ifdef _WIN32
// NUL names the null device in every folder: it opens as something other than a disk
// file, and is neither read nor replaced.
TEST_F(WholeFile, TheNullDeviceIsNeitherReadNorReplaced) {
  auto read = read_whole_file(dir_ / "NUL");
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos) << read.error().message;
  EXPECT_FALSE(write_file_atomically(dir_ / "NUL", "x").ok());
  EXPECT_TRUE(names_in(dir_).empty());
}
#endif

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

// What a path may name besides a regular file, made inside the test's folder: the
// machine's own /dev is never touched. Device nodes need root; without it their cases
// are skipped.
enum class Odd { Fifo, Socket, NullDevice, ZeroDevice, Folder };

struct OddCase {
  const char* name;
  Odd kind;
  bool through_link;
};

const OddCase kOddCases[] = {
    {"FIFO", Odd::Fifo, false},
    {"link to a FIFO", Odd::Fifo, true},
    {"socket", Odd::Socket, false},
    {"link to a null device", Odd::NullDevice, true},
    {"null device", Odd::NullDevice, false},
    {"link to a zero device", Odd::ZeroDevice, true},
    {"link to a folder", Odd::Folder, true},
};

class OddFiles : public WholeFile {
 protected:
  // Makes the thing at dir_/"thing" and gives the path the program is handed; nothing
  // when the system does not let this process make it.
  std::optional<fs::path> make(const OddCase& c) {
    const fs::path thing = dir_ / "thing";
    switch (c.kind) {
      case Odd::Fifo:
        if (mkfifo(thing.c_str(), 0600) != 0) return std::nullopt;
        break;
      case Odd::Socket: {
        socket_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", thing.c_str());
        if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
        break;
      }
      case Odd::NullDevice:
      case Odd::ZeroDevice:
        if (mknod(thing.c_str(), S_IFCHR | 0666, makedev(1, c.kind == Odd::NullDevice ? 3 : 5)) != 0) {
          return std::nullopt;
        }
        break;
      case Odd::Folder:
        fs::create_directories(thing / "inside");
        break;
    }
    if (!c.through_link) return thing;
    fs::create_symlink("thing", dir_ / "link");
    return dir_ / "link";
  }
  // Empties the test's folder for the next case.
  void clear() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    clear();
    WholeFile::TearDown();
  }
  int socket_ = -1;
};

struct stat stat_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Neither waits for a writer (a FIFO) nor reads without end (a zero device): both are
// refused at once. A hang here ends the whole test program.
TEST_F(OddFiles, OnlyRegularFilesAreRead) {
  alarm(20);
  for (const OddCase& c : kOddCases) {
    SCOPED_TRACE(c.name);
    auto path = make(c);
    if (!path) {
      std::cout << "skipped (cannot make one here): " << c.name << "\n";
      continue;
    }
    auto read = read_whole_file(*path);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos) << read.error().message;
    clear();
  }
  alarm(0);
}

// A save through a link to a device, or at a FIFO or a socket, writes nothing and says
// so; the device node stays the node it was, and nothing is left beside it.
TEST_F(OddFiles, OnlyRegularFilesAreReplaced) {
  for (const OddCase& c : kOddCases) {
    SCOPED_TRACE(c.name);
    auto path = make(c);
    if (!path) continue;
    const struct stat before = stat_of(dir_ / "thing");
    const std::vector<std::string> names = names_in(dir_);
    auto replaced = write_file_atomically(*path, "{\"main\": {}}");
    ASSERT_FALSE(replaced.ok());
    EXPECT_NE(replaced.error().message.find("not a regular file"), std::string::npos) << replaced.error().message;
    EXPECT_FALSE(edit_file_atomically(*path, [](const auto&) { return Result<std::string>("x"); }).ok());
    const struct stat after = stat_of(dir_ / "thing");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(names_in(dir_), names);
    clear();
  }
}

// Run as root (sudo -E in a user's home), a save leaves the user's files and folders
// the user's: a replaced file keeps owner, group and mode; a new file or folder gets
// its folder's owner. The user's own saves afterwards, under the user's uid, still
// work and keep the group where the user may set it.
TEST_F(WholeFile, TheOwnerStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
  constexpr uid_t kUser = 41234;
  constexpr gid_t kGroup = 41235;
  constexpr gid_t kUsersGroup = 41236;
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const fs::path home = dir_ / "home";
  fs::create_directories(home);
  ASSERT_EQ(chown(home.c_str(), kUser, kGroup), 0);
  const fs::path mimeapps = home / "mimeapps.list";
  put(mimeapps, "[Default Applications]\n");
  ASSERT_EQ(chown(mimeapps.c_str(), kUser, kUsersGroup), 0);
  ASSERT_EQ(chmod(mimeapps.c_str(), 0640), 0);

  ASSERT_TRUE(write_file_atomically(mimeapps, "[Default Applications]\na=b;\n").ok());
  ASSERT_TRUE(create_folders(home / "config" / "com.stashwell.desktop").ok());
  ASSERT_TRUE(write_file_atomically(home / "config" / "com.stashwell.desktop" / "state", "{}").ok());
  struct Expect {
    fs::path path;
    uid_t uid;
    gid_t gid;
  };
  for (const Expect& e : {Expect{mimeapps, kUser, kUsersGroup}, Expect{home / "config", kUser, kGroup},
                          Expect{home / "config" / "com.stashwell.desktop", kUser, kGroup},
                          Expect{home / "config" / "com.stashwell.desktop" / "state", kUser, kGroup}}) {
    const struct stat st = stat_of(e.path);
    EXPECT_EQ(st.st_uid, e.uid) << e.path;
    EXPECT_EQ(st.st_gid, e.gid) << e.path;
  }
  EXPECT_EQ(stat_of(mimeapps).st_mode & 07777, 0640u);

  // The user, a member of the file's group, saves again; then a file whose group the
  // user is not in: it gets the user's own group, and the save still succeeds.
  const fs::path foreign_group = home / "foreign-group";
  put(foreign_group, "old");
  ASSERT_EQ(chown(foreign_group.c_str(), kUser, 0), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t groups[] = {kUsersGroup};
    if (setgroups(1, groups) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) _exit(2);
    const bool saved = write_file_atomically(mimeapps, "[Default Applications]\nc=d;\n").ok() &&
                       write_file_atomically(foreign_group, "new").ok();
    _exit(saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(contents(mimeapps), "[Default Applications]\nc=d;\n");
  EXPECT_EQ(stat_of(mimeapps).st_gid, kUsersGroup);
  EXPECT_EQ(stat_of(mimeapps).st_mode & 07777, 0640u);
  EXPECT_EQ(contents(foreign_group), "new");
  EXPECT_EQ(stat_of(foreign_group).st_uid, kUser);
  EXPECT_EQ(stat_of(foreign_group).st_gid, kGroup);
}

// A long file name, or a file deep in long folders, leaves no room for the usual
// temporary name: a shorter one is used, in the same folder, and its strays are
// cleaned like any other.
TEST_F(WholeFile, LongNamesGetAShorterTemporaryName) {
  struct Case {
    const char* name;
    fs::path folder;
    std::string file;
  };
  // Folders of 200 bytes each, until 30 bytes are left for a name before PATH_MAX:
  // room for "state.json", not for it and the usual suffix.
  const std::size_t deep_size = PATH_MAX - 1 - 1 - 30;
  fs::path deep = dir_;
  while (deep_size - deep.native().size() > 250) deep /= std::string(200, 'd');
  deep /= std::string(deep_size - deep.native().size() - 1, 'e');
  const Case cases[] = {
      {"a name near NAME_MAX", dir_, std::string(NAME_MAX - 5, 'n')},
      {"a path near PATH_MAX", deep, "state.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(create_folders(c.folder).ok());
    const fs::path file = c.folder / c.file;
    ASSERT_LT(file.native().size(), std::size_t{PATH_MAX});
    ASSERT_TRUE(write_file_atomically(file, "first").ok());
    ASSERT_TRUE(edit_file_atomically(file, [](const auto& old) { return Result<std::string>(*old + ", second"); }).ok());
    EXPECT_EQ(contents(file), "first, second");
    EXPECT_EQ(names_in(c.folder), std::vector<std::string>{c.file});
  }
  // What a killed save leaves is a shorter name of the same form; an old one goes.
  const std::string name(NAME_MAX - 5, 'n');
  const std::string stray = name.substr(0, NAME_MAX - 25) + ".tmp-1234";
  put(dir_ / stray, "left over");
  age(dir_ / stray, std::chrono::minutes(60));
  ASSERT_TRUE(write_file_atomically(dir_ / name, "third").ok());
  EXPECT_FALSE(fs::exists(dir_ / stray));
}

#endif

}  // namespace
}  // namespace stashwell::os
