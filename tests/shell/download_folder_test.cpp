// Where downloads go and how they land: safe names from hostile suggestions, nothing that
// exists ever replaced or written through, nothing left by a download that did not finish,
// and the leftovers of a run that died removed, but only those.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "../window_state/temp_folder.h"
#include "shell/backend/gtk/policy/download_folder.h"

namespace stashwell::shell::gtk::downloads {
namespace {

namespace fs = std::filesystem;
using plugins::window_state::TempFolder;

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists only the folder's direct entries; the tests compare this set to prove nothing extra was
// made or left behind.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Stages a download of `suggested` in `folder` with `content` written where WebKit would.
std::unique_ptr<Staging> staged(const fs::path& folder, std::string_view suggested, const std::string& content) {
  // Staging::open can make the folder itself. On failure the test records the error and returns
  // null, so a caller may dereference the result only when staging succeeded.
  auto staging = Staging::open(folder.string(), suggested);
  EXPECT_TRUE(staging) << staging.error().message;
  if (!staging) return nullptr;
  // The content goes at the staging path, where the download's bytes are written while it runs.
  write((*staging)->path(), content);
  return std::move(*staging);
}

TEST(DownloadNames, HostileSuggestionsBecomeSafeNames) {
  // 300 bytes, well over the 200-byte cap checked below.
  const std::string long_stem(300, 'a');
  std::string accented = "x";
  // The string is 1 + 150 × 2 = 301 bytes, and each é starts at an odd offset. With ".txt" the
  // stem may take 196 bytes, but bytes 195 and 196 form one é, so the stem is cut back to 195.
  for (int i = 0; i < 150; ++i) accented += "\xc3\xa9";  // é, two bytes each: byte 196 is inside one
  const struct {
    std::string suggested, safe;
  } cases[] = {
      {"report.txt", "report.txt"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\Start Menu\\run.bat", "run.bat"},
      {"..", "download"},
      {"", "download"},
      {" . . ", "download"},
      {".hidden.", "hidden"},
      {".tar.gz", "tar.gz"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"line\nbreak\t.txt", "line_break_.txt"},
      {"del\x7f and c1\xc2\x85.txt", "del_ and c1_.txt"},
      {"invoice\xe2\x80\xaetxt.exe", "invoice_txt.exe"},        // U+202E turns the text around
      {"\xe2\x81\xa6x\xe2\x81\xa9.pdf", "_x_.pdf"},             // U+2066, U+2069
      {"bad\xff\xfeutf8.txt", "bad__utf8.txt"},
      {"caf\xc3\xa9 \xe2\x82\xac.txt", "caf\xc3\xa9 \xe2\x82\xac.txt"},  // text stays text
      {long_stem + ".pdf", std::string(196, 'a') + ".pdf"},
      {accented + ".txt", accented.substr(0, 195) + ".txt"},  // never cut inside a character
      {long_stem, std::string(200, 'a')},
  };
  // Every result must fit in 200 bytes; for example the 300-byte stem with no extension is cut to
  // exactly 200.
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_name(c.suggested), c.safe) << c.suggested;
    EXPECT_LE(safe_file_name(c.suggested).size(), 200u);
  }
}

// The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar (2).gz". A
// long suffix such as "a-very-long-suffix-indeed" is not kept as an extension, and the number goes
// at the end.
TEST(DownloadNames, AlternativesKeepTheExtension) {
  EXPECT_EQ(numbered_name("report.txt", 1), "report (1).txt");
  EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name("notes.a-very-long-suffix-indeed", 4), "notes.a-very-long-suffix-indeed (4)");
}

// The fallback is home/Downloads when no folder is given, or when the folder is the home folder
// (with or without a trailing slash, or through a link), the root, or a relative path. A usable
// absolute path is kept, with its trailing slash dropped.
TEST(DownloadFolder, TheUsersDownloadFolderNeverTheHomeFolder) {
  TempFolder home;
  const std::string h = home.path().string();
  const std::string fallback = h + "/Downloads";
  EXPECT_EQ(choose_download_folder(nullptr, h), fallback);
  EXPECT_EQ(choose_download_folder(h.c_str(), h), fallback);
  EXPECT_EQ(choose_download_folder((h + "/").c_str(), h + "/"), fallback);
  EXPECT_EQ(choose_download_folder("/", h), fallback);
  EXPECT_EQ(choose_download_folder("Downloads", h), fallback);  // not a path GLib gives
  EXPECT_EQ(choose_download_folder("/data/incoming/", h), "/data/incoming");
  // A link to the home folder is the home folder.
  fs::create_directory_symlink(home.path(), home.path() / "me");
  EXPECT_EQ(choose_download_folder((h + "/me").c_str(), h), fallback);
}

// For 1 TiB, 5% is about 51 GiB, so 1 GiB is the floor; for 10 GiB, 5% is exactly 512 MiB, below 1
// GiB; for 0 the floor is 0.
TEST(DownloadFolder, FreeSpaceFloorIsTheSmallerOfOneGibAndFivePercent) {
  EXPECT_EQ(free_space_floor(std::uint64_t{1} << 40), std::uint64_t{1} << 30);
  EXPECT_EQ(free_space_floor(std::uint64_t{10} << 30), std::uint64_t{512} << 20);
  EXPECT_EQ(free_space_floor(0), 0u);
}

TEST(DownloadFolder, NothingThatExistsIsReplacedOrWrittenThrough) {
  TempFolder top;
  // This folder does not exist yet; the first staged download creates it.
  const fs::path folder = top.path() / "Downloads";  // made by the first download
  const fs::path outside = top.path() / "outside.txt";
  write(outside, "outside");
  auto first = staged(folder, "f.txt", "first");
  // After staging, the next four candidate names are taken: a file, a link to a file outside, a
  // folder and a link to nothing. Publishing must pass over each without replacing or following
  // it, and so lands on "f (4).txt".
  write(folder / "f.txt", "mine");
  fs::create_symlink(outside, folder / "f (1).txt");
  fs::create_directory(folder / "f (2).txt");
  // A dangling link: a create that followed it would write a new file at top/missing, so the link
  // must still be a link afterwards.
  fs::create_symlink(top.path() / "missing", folder / "f (3).txt");
  auto published = first->publish();
  ASSERT_TRUE(published) << published.error().message;
  EXPECT_EQ(*published, "f (4).txt");
  EXPECT_EQ(read(folder / "f (4).txt"), "first");
  EXPECT_EQ(read(folder / "f.txt"), "mine");
  EXPECT_EQ(read(outside), "outside");
  EXPECT_TRUE(fs::is_symlink(folder / "f (1).txt"));
  EXPECT_TRUE(fs::is_directory(folder / "f (2).txt") && fs::is_empty(folder / "f (2).txt"));
  EXPECT_TRUE(fs::is_symlink(folder / "f (3).txt"));
  // The exact set also proves that the staging location is gone once the download is published.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"f.txt", "f (1).txt", "f (2).txt", "f (3).txt", "f (4).txt"}));
}

TEST(DownloadFolder, DownloadsOfOneNameFinishingTogetherGetANameEach) {
  TempFolder top;
  constexpr int count = 8;
  std::vector<std::unique_ptr<Staging>> stagings;
  // Eight stagings of one suggested name are published at once from threads. Each must get a
  // distinct name that holds its own content, so choosing and claiming a name must not race.
  for (int i = 0; i < count; ++i) stagings.push_back(staged(top.path(), "same.txt", "copy " + std::to_string(i)));
  std::vector<std::string> names(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      auto name = stagings[i]->publish();
      if (name) names[i] = *name;
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (int i = 0; i < count; ++i) {
    ASSERT_FALSE(names[i].empty());
    distinct.insert(names[i]);
    EXPECT_EQ(read(top.path() / names[i]), "copy " + std::to_string(i));
  }
  EXPECT_EQ(distinct.size(), std::size_t{count});
  EXPECT_EQ(names_in(top.path()), distinct);  // and no private folder left
}

TEST(DownloadFolder, AnUnfinishedDownloadLeavesNothing) {
  TempFolder top;
  write(top.path() / "keep.txt", "mine");
  {
    auto staging = staged(top.path(), "keep.txt", "partial");
    write(staging->path() + ".wkdownload", "more partial");
    // discard must remove both the partial file and the .wkdownload file beside it.
    staging->discard();
    // After discard, publish must fail rather than produce a file.
    EXPECT_FALSE(staging->publish());
  }
  {
    auto dropped = staged(top.path(), "other.txt", "partial");  // the run ends mid-way
  }
  EXPECT_EQ(names_in(top.path()), std::set<std::string>{"keep.txt"});
  // The existing file of the same name stays untouched.
  EXPECT_EQ(read(top.path() / "keep.txt"), "mine");
}

// Of six prefixed entries only the dead one goes. The live one is held by a running download, the
// young one is recent, the nested one holds a subfolder, the linked one is a link, and the similar
// one's suffix is not hex.
TEST(DownloadFolder, LeftoversOfADeadRunGoButNothingElse) {
  TempFolder top;
  const fs::path& folder = top.path();
  const auto old = [](const fs::path& p) {
    // Only the modification time is set, to an hour ago; the access time is left alone by
    // UTIME_OMIT. The link is not followed, so a link's own time changes, not its target's.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
  };
  const std::string dead = std::string(STAGING_PREFIX) + "00000000000000aa";
  fs::create_directory(folder / dead);
  write(folder / dead / "file.bin", "partial");
  write(folder / dead / "file.bin.wkdownload", "partial");
  old(folder / dead);
  // Held by a download still under way, though old: it stays.
  auto live = staged(folder, "live.bin", "under way");
  // The staging folder is the parent of the staged file's path.
  const std::string live_name = fs::path(live->path()).parent_path().filename().string();
  old(folder / live_name);
  const std::string young = std::string(STAGING_PREFIX) + "00000000000000bb";
  fs::create_directory(folder / young);
  const std::string nested = std::string(STAGING_PREFIX) + "00000000000000cc";
  fs::create_directories(folder / nested / "sub");
  old(folder / nested);
  const std::string linked = std::string(STAGING_PREFIX) + "00000000000000dd";
  fs::create_directory(top.path() / "elsewhere");
  write(top.path() / "elsewhere" / "x", "x");
  fs::create_directory_symlink(top.path() / "elsewhere", folder / linked);
  old(folder / linked);
  const std::string similar = std::string(STAGING_PREFIX) + "not-hex-at-all!!";
  fs::create_directory(folder / similar);
  old(folder / similar);

  // remove_leftovers works on an open directory descriptor, not on a path.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  remove_leftovers(fd);
  ::close(fd);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{live_name, young, nested, linked, similar, "elsewhere"}));
  // Skipping the linked entry also leaves its target's contents intact.
  EXPECT_EQ(read(top.path() / "elsewhere" / "x"), "x");
  // After the sweep the live download still publishes under its suggested name.
  EXPECT_EQ(*live->publish(), "live.bin");
}

}  // namespace
}  // namespace stashwell::shell::gtk::downloads
