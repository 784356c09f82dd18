/*
 * Tests Linux desktop registration. os::scheme_handler_exec builds the Exec line of a desktop
 * entry. os::set_default_handler and os::remove_default_handler edit mimeapps.list text, and each
 * edit is checked against GLib's key-file reader and an xdg-mime style reader.
 * XdgLinkSchemeRegistrar joins these: it writes a hidden desktop entry under the data home's
 * applications folder and names it first for x-scheme-handler/<scheme> in the config home's
 * mimeapps.list. Files that are already as they would be written are left untouched. Symlinks are
 * kept, and a list that cannot be read whole is not edited. Each fixture test works under its own
 * temporary home.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "os/mimeapps_list.h"
#include "os/xdg_scheme_handler.h"
#include "plugins/deep_link/xdg_registration.h"

namespace stashwell::plugins::deep_link {
namespace {
namespace fs = std::filesystem;

// One program path and the exact Exec text expected for it.
struct ExecCase {
  std::string program;
  std::string exec;  // the Exec value as it stands in the file
};

void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.program; }

class SchemeHandlerExec : public ::testing::TestWithParam<ExecCase> {};

// value() aborts the test if the path is refused.
TEST_P(SchemeHandlerExec, QuotesByTheDesktopEntryRules) {
  EXPECT_EQ(os::scheme_handler_exec(GetParam().program).value(), GetParam().exec);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SchemeHandlerExec,
    ::testing::Values(ExecCase{"/opt/stashwell/stashwell", "/opt/stashwell/stashwell %u"},
                      ExecCase{"/opt/a=b,c+d/x", "/opt/a=b,c+d/x %u"},
                      ExecCase{"/opt/100%/x", "/opt/100%%/x %u"},
                      ExecCase{"/home/me/My Apps/x", "\"/home/me/My Apps/x\" %u"},
                      ExecCase{"/opt/a\"b", "\"/opt/a\\\\\"b\" %u"},
                      ExecCase{"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\" %u"},
                      ExecCase{"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\" %u"},
                      ExecCase{"/opt/it's;&|<>~*?#()", "\"/opt/it's;&|<>~*?#()\" %u"},
                      ExecCase{"/opt/caf\xC3\xA9/x", "/opt/caf\xC3\xA9/x %u"}),
    [](const auto& info) { return std::to_string(info.index); });

// An empty path, a newline, a tab, an invalid UTF-8 byte or DEL cannot be expressed in an Exec
// value, so each one is an error.
TEST(SchemeHandlerExec, PathsThatCannotBeWritten) {
  for (std::string bad : {std::string(""), std::string("/opt/a\nb"), std::string("/opt/a\tb"),
                          std::string("/opt/\xFF"), std::string("/opt/a\x7F")}) {
    EXPECT_FALSE(os::scheme_handler_exec(bad)) << bad;
  }
}

// One mimeapps.list text, the result of setting ours, and the result of removing ours from that
// result.
struct MimeappsCase {
  std::string name;
  std::string before;
  std::string after_set;
  std::string after_remove;  // from after_set
};

void PrintTo(const MimeappsCase& c, std::ostream* os) { *os << c.name; }

class Mimeapps : public ::testing::TestWithParam<MimeappsCase> {};

// The MIME type and desktop file id that the registrar uses for the configured scheme.
constexpr const char* kMime = "x-scheme-handler/stashwell";
constexpr const char* kId = "stashwell-stashwell-handler.desktop";

// Setting puts our id first in Default Applications, ahead of any handler already there. Removing
// drops only our id and deletes the key line when ours was its only entry, but keeps the group
// header.
TEST_P(Mimeapps, SetsAndRemovesOnlyOurEntry) {
  const auto& c = GetParam();
  std::string set = os::set_default_handler(c.before, kMime, kId).value();
  EXPECT_EQ(set, c.after_set);
  EXPECT_EQ(os::default_handler(set, kMime), std::string(kId));
  EXPECT_EQ(os::set_default_handler(set, kMime, kId).value(), set);  // a second start changes nothing
  std::string removed = os::remove_default_handler(set, kMime, kId);
  EXPECT_EQ(removed, c.after_remove);
  EXPECT_NE(os::default_handler(removed, kMime), std::string(kId));
}

// A missing group is added at the end after a blank line. The same key in another group is not
// touched. A file whose last line already names ours, with no line end, is returned unchanged.
INSTANTIATE_TEST_SUITE_P(
    Files, Mimeapps,
    ::testing::Values(
        MimeappsCase{"empty", "",
                     "[Default Applications]\nx-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;\n",
                     "[Default Applications]\n"},
        MimeappsCase{"other_groups_kept",
                     "# mine\n[Added Associations]\ntext/plain=vim.desktop;\n",
                     "# mine\n[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\n"
                     "x-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;\n",
                     "# mine\n[Added Associations]\ntext/plain=vim.desktop;\n\n[Default Applications]\n"},
        MimeappsCase{"into_existing_group",
                     "[Default Applications]\ntext/html=firefox.desktop;\n\n[Removed Associations]\na/b=c.desktop;\n",
                     "[Default Applications]\ntext/html=firefox.desktop;\n"
                     "x-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;\n\n"
                     "[Removed Associations]\na/b=c.desktop;\n",
                     "[Default Applications]\ntext/html=firefox.desktop;\n\n[Removed Associations]\na/b=c.desktop;\n"},
        MimeappsCase{"other_handler_kept_after_ours",
                     "[Default Applications]\nx-scheme-handler/stashwell=old.desktop;\n",
                     "[Default Applications]\nx-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;old.desktop;\n",
                     "[Default Applications]\nx-scheme-handler/stashwell=old.desktop;\n"},
        MimeappsCase{"ours_last_without_a_line_end",
                     "[Default Applications]\n\nx-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;",
                     "[Default Applications]\n\nx-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;",
                     "[Default Applications]\n\n"},
        MimeappsCase{"same_key_in_other_group_untouched",
                     "[Added Associations]\nx-scheme-handler/stashwell=old.desktop;",
                     "[Added Associations]\nx-scheme-handler/stashwell=old.desktop;\n\n[Default Applications]\n"
                     "x-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;\n",
                     "[Added Associations]\nx-scheme-handler/stashwell=old.desktop;\n\n[Default Applications]\n"}),
    [](const auto& info) { return info.param.name; });

// Shapes of mimeapps.list on which GLib (the last of a repeated key, whitespace around
// "=" allowed, groups of one name merged) and xdg-mime (the first line that begins
// "type=" in a section whose header begins the line) read different handlers. After
// the edit both name ours; every line but the ones changed or added stays as it was.
struct ShapeCase {
  std::string name;
  std::string before;
  std::string after;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class MimeappsShapes : public ::testing::TestWithParam<ShapeCase> {};

// The whole key line naming only our entry, spliced into the shape strings below.
#define OURS "x-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;"

// GLib's own reading of the text, the one g_app_info_get_default_for_uri_scheme uses.
std::vector<std::string> glib_list(const std::string& text) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> out;
  // A text GLib cannot load, or one without the key, gives an empty list.
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    gsize n = 0;
    gchar** list = g_key_file_get_string_list(file, "Default Applications", kMime, &n, nullptr);
    for (gsize i = 0; i < n; ++i) out.emplace_back(list[i]);
    g_strfreev(list);
  }
  g_key_file_free(file);
  return out;
}

// Because GLib takes the last line of a repeated key and xdg-mime takes the first, the edit must
// put ours first on every line either reader might pick. Both readers must then agree on ours, a
// second edit must change nothing, and removal must leave neither naming ours.
TEST_P(MimeappsShapes, BothReadersNameOurs) {
  const ShapeCase& c = GetParam();
  auto set = os::set_default_handler(c.before, kMime, kId);
  ASSERT_TRUE(set.ok()) << set.error().message;
  EXPECT_EQ(*set, c.after);
  const std::vector<std::string> glib = glib_list(*set);
  ASSERT_FALSE(glib.empty());
  EXPECT_EQ(glib.front(), kId);
  EXPECT_EQ(os::xdg_mime_default_handler(*set, kMime), std::string(kId));
  EXPECT_EQ(os::set_default_handler(*set, kMime, kId).value(), *set);
  // Taken out again, neither reader names ours.
  const std::string removed = os::remove_default_handler(*set, kMime, kId);
  for (const auto& e : glib_list(removed)) EXPECT_NE(e, kId);
  EXPECT_NE(os::xdg_mime_default_handler(removed, kMime), std::string(kId));
}

// Repeated groups get ours on each key line. Spaces around the key are dropped, and a trailing
// space survives as the entry " ;". CRLF ends are kept. An indented header, which GLib reads and
// xdg-mime does not, gets a plain header appended. An indented header inside the group gets ours
// added under the real header and put in front on the key line. A localised key stays, an escaped
// separator is kept, and our later entry moves to the front. A final line end is added before
// appending.
const ShapeCase kShapes[] = {
        ShapeCase{"twice_in_two_groups",
                  "[Default Applications]\nx-scheme-handler/stashwell=other.desktop;\ntext/html=firefox.desktop;\n\n"
                  "[Added Associations]\ntext/plain=vim.desktop;\n\n"
                  "[Default Applications]\nx-scheme-handler/stashwell=other.desktop;\n",
                  "[Default Applications]\n" OURS "other.desktop;\ntext/html=firefox.desktop;\n\n"
                  "[Added Associations]\ntext/plain=vim.desktop;\n\n"
                  "[Default Applications]\n" OURS "other.desktop;\n"},
        ShapeCase{"twice_in_one_group_ours_only_in_the_first",
                  "[Default Applications]\n" OURS "\nx-scheme-handler/stashwell=b.desktop;a.desktop\n",
                  "[Default Applications]\n" OURS "\n" OURS "b.desktop;a.desktop;\n"},
        ShapeCase{"spaces_around_the_key",
                  "[Default Applications]\n  x-scheme-handler/stashwell = other.desktop; \n# x-scheme-handler/stashwell=c;\n",
                  "[Default Applications]\n" OURS "other.desktop; ;\n# x-scheme-handler/stashwell=c;\n"},
        ShapeCase{"windows_line_ends",
                  "[Default Applications]\r\ntext/html=f.desktop;\r\nx-scheme-handler/stashwell=o.desktop;\r\n",
                  "[Default Applications]\r\ntext/html=f.desktop;\r\n" OURS "o.desktop;\r\n"},
        ShapeCase{"a_header_only_glib_reads",
                  "  [Default Applications]  \nx-scheme-handler/stashwell=other.desktop;\n",
                  "  [Default Applications]  \n" OURS "other.desktop;\n\n[Default Applications]\n" OURS "\n"},
        ShapeCase{"a_header_only_glib_reads_inside_the_group",
                  "[Default Applications]\n  [Other]\nx-scheme-handler/stashwell=other.desktop;\n",
                  "[Default Applications]\n" OURS "\n  [Other]\n" OURS "other.desktop;\n"},
        ShapeCase{"escaped_separator_and_a_localised_key",
                  "[Default Applications]\nx-scheme-handler/stashwell[de]=de.desktop;\n"
                  "x-scheme-handler/stashwell=we\\;ird.desktop;stashwell-stashwell-handler.desktop;\n",
                  "[Default Applications]\nx-scheme-handler/stashwell[de]=de.desktop;\n" OURS "we\\;ird.desktop;\n"},
        ShapeCase{"no_newline_at_the_end",
                  "[Default Applications]\ntext/html=firefox.desktop;",
                  "[Default Applications]\ntext/html=firefox.desktop;\n" OURS "\n"},
};

// Runs each shape and names the test by the case name.
INSTANTIATE_TEST_SUITE_P(Files, MimeappsShapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return info.param.name; });

// GLib ignores a file in which one line breaks its rules: no edit can make it name us,
// so the file is left to its owner.
TEST(MimeappsShapes, FilesGLibCannotReadAreNotEdited) {
  // A key before any group, a line that is not a pair, a leading byte-order mark, a comment after
  // a header, and an embedded NUL. The length of 55 keeps the NUL and the two bytes after it in
  // the string.
  for (std::string bad : {std::string("x-scheme-handler/stashwell=other.desktop;\n[Default Applications]\n"),
                          std::string("[Default Applications]\nnot a pair\n"),
                          std::string("\xEF\xBB\xBF[Default Applications]\n"),
                          std::string("[Default Applications] # mine\n"),
                          // GLib loads it, but its lists end at the NUL.
                          std::string("[Default Applications]\nx-scheme-handler/stashwell=a\0b;\n", 55)}) {
    // The error must name GLib's failure to read the file, so the cause is visible to the user.
    auto set = os::set_default_handler(bad, kMime, kId);
    ASSERT_FALSE(set.ok()) << bad;
    EXPECT_NE(set.error().message.find("GLib cannot read it"), std::string::npos) << set.error().message;
  }
}

// Sorted so comparisons do not depend on directory order.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whole file as text; a file that cannot be opened reads as empty.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class XdgRegistrar : public ::testing::Test {
 protected:
  // The random seed and the test name make the home unique per test and run. Removing it first
  // clears anything a failed earlier run left behind. dirs_ mirrors the default layout of
  // .local/share and .config.
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("stashwell-xdg-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_);
    dirs_ = {home_ / ".local" / "share", home_ / ".config"};
  }
  void TearDown() override { fs::remove_all(home_); }

  // The lambdas capture this and a copy of the program, so the fixture must outlive the registrar.
  XdgLinkSchemeRegistrar registrar(std::string program) {
    return XdgLinkSchemeRegistrar([this] { return Result<os::XdgDirs>(dirs_); },
                                  [program] { return Result<std::string>(program); });
  }

  fs::path home_;
  os::XdgDirs dirs_;
};

// With no key in the existing group, ours is added as the group's last line. is_registered checks
// the Exec program, so a registrar built with another path reports false.
TEST_F(XdgRegistrar, InstallsQueriesAndRemoves) {
  auto r = registrar("/opt/stashwell/stashwell");
  fs::create_directories(dirs_.config_home);
  std::ofstream(dirs_.config_home / "mimeapps.list") << "[Default Applications]\ntext/html=firefox.desktop;\n";

  ASSERT_TRUE(r.register_scheme("com.stashwell.desktop", "stashwell"));
  const fs::path entry = dirs_.data_home / "applications" / "stashwell-stashwell-handler.desktop";
  EXPECT_EQ(read(entry),
            "[Desktop Entry]\nType=Application\nName=Stashwell\nExec=/opt/stashwell/stashwell %u\n"
            "NoDisplay=true\nMimeType=x-scheme-handler/stashwell;\n");
  EXPECT_EQ(read(dirs_.config_home / "mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop;\n"
            "x-scheme-handler/stashwell=stashwell-stashwell-handler.desktop;\n");
  EXPECT_EQ(r.is_registered("stashwell").value(), true);
  EXPECT_EQ(registrar("/elsewhere/stashwell").is_registered("stashwell").value(), false);
  EXPECT_EQ(r.is_registered("other").value(), false);

  // Only the two files, no temporary left behind.
  std::size_t files = 0;
  // Exactly the entry and the list are regular files afterwards, so the writes leave no temporary
  // file behind.
  for (auto& e : fs::recursive_directory_iterator(home_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);

  ASSERT_TRUE(r.unregister_scheme("stashwell"));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(read(dirs_.config_home / "mimeapps.list"), "[Default Applications]\ntext/html=firefox.desktop;\n");
  EXPECT_EQ(r.is_registered("stashwell").value(), false);
}

// The edit goes through the link: the target keeps its 0600 mode, the link keeps its relative
// text, and neither folder gains a file.
TEST_F(XdgRegistrar, LinkedMimeappsStaysLinked) {
  fs::create_directories(dirs_.config_home);
  fs::create_directories(home_ / "dotfiles");
  const fs::path kept = home_ / "dotfiles" / "mimeapps.list";
  std::ofstream(kept) << "[Default Applications]\n";
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  fs::create_symlink("../dotfiles/mimeapps.list", dirs_.config_home / "mimeapps.list");
  ASSERT_TRUE(registrar("/opt/s").register_scheme("id", "stashwell"));
  EXPECT_TRUE(fs::is_symlink(dirs_.config_home / "mimeapps.list"));
  EXPECT_EQ(fs::read_symlink(dirs_.config_home / "mimeapps.list"), "../dotfiles/mimeapps.list");
  EXPECT_NE(read(kept).find(kId), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(names_in(home_ / "dotfiles"), std::vector<std::string>{"mimeapps.list"});
  EXPECT_EQ(names_in(dirs_.config_home), std::vector<std::string>{"mimeapps.list"});
}

// Most starts find both files as they would write them: neither is written again.
TEST_F(XdgRegistrar, UnchangedFilesAreNotRewritten) {
  auto r = registrar("/opt/stashwell/stashwell");
  ASSERT_TRUE(r.register_scheme("id", "stashwell"));
  const fs::path files[] = {dirs_.config_home / "mimeapps.list",
                            dirs_.data_home / "applications" / "stashwell-stashwell-handler.desktop"};
  // Floored to whole seconds and set an hour back, so any rewrite shows up as a new time and
  // coarse timestamp precision cannot cause a mismatch.
  const fs::file_time_type old_time =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(1));
  struct stat before[2] {};
  for (int i = 0; i < 2; ++i) {
    fs::last_write_time(files[i], old_time);
    ASSERT_EQ(stat(files[i].c_str(), &before[i]), 0);
  }
  ASSERT_TRUE(r.register_scheme("id", "stashwell"));
  for (int i = 0; i < 2; ++i) {
    struct stat after {};
    ASSERT_EQ(stat(files[i].c_str(), &after), 0);
    // An unchanged inode shows the file was not replaced, and an unchanged time shows it was not
    // written in place.
    EXPECT_EQ(after.st_ino, before[i].st_ino) << files[i];
    EXPECT_EQ(fs::last_write_time(files[i]), old_time) << files[i];
  }
  // A program moved elsewhere changes the entry only.
  ASSERT_TRUE(registrar("/usr/bin/stashwell").register_scheme("id", "stashwell"));
  EXPECT_EQ(fs::last_write_time(files[0]), old_time);
  EXPECT_NE(fs::last_write_time(files[1]), old_time);
}

// A mimeapps.list that cannot be read whole is never taken for a shorter one: the
// registration fails and writes nothing.
TEST_F(XdgRegistrar, AnUnreadableMimeappsIsLeftAsItIs) {
  // Each case builds an unusable mimeapps.list in its own way.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      // Opens, then every read fails (EIO), as a failing disk would.
      {"link to a file that cannot be read", [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }},
      {"folder in its place", [](const fs::path& p) { fs::create_directories(p / "x"); }},
      // A FIFO would keep the start waiting for a writer that never comes.
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      // A device node of the test's own (never the machine's /dev); it needs root.
      {"link to a zero device",
       [](const fs::path& p) {
         const fs::path node = p.parent_path() / "zero";
         if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) fs::create_symlink(node, p);
       }},
      {"over the bound", [](const fs::path& p) {
         std::ofstream(p) << "[Default Applications]\n";
         // One byte past 16 MiB.
         fs::resize_file(p, 16 * 1024 * 1024 + 1);
       }},
      {"a file GLib cannot read", [](const fs::path& p) { std::ofstream(p) << "[Default Applications]\nmine\n"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home_);
    fs::create_directories(dirs_.config_home);
    const fs::path mimeapps = dirs_.config_home / "mimeapps.list";
    c.make(mimeapps);
    // A case that cannot be built here, such as mknod without root, is skipped.
    if (!fs::exists(fs::symlink_status(mimeapps))) continue;  // not possible here
    const auto before = fs::symlink_status(mimeapps).type();
    const std::vector<std::string> names = names_in(dirs_.config_home);
    const auto time = fs::last_write_time(mimeapps);
    // The file kind, modification time and folder listing are unchanged. No data home means the
    // desktop entry was not written either.
    EXPECT_FALSE(registrar("/opt/s").register_scheme("id", "stashwell"));
    EXPECT_EQ(fs::symlink_status(mimeapps).type(), before);
    EXPECT_EQ(fs::last_write_time(mimeapps), time);
    EXPECT_EQ(names_in(dirs_.config_home), names);
    EXPECT_FALSE(fs::exists(dirs_.data_home)) << "the desktop entry was written";
  }
}

// An empty scheme, path parts, a slash, a space and a leading dash are refused. is_registered
// returns an error for them instead of false, and no file or folder is created.
TEST_F(XdgRegistrar, BadSchemesTouchNoFile) {
  auto r = registrar("/opt/s");
  for (std::string bad : {"", "../x", "a/b", "a b", "-x"}) {
    EXPECT_FALSE(r.register_scheme("id", bad)) << bad;
    EXPECT_FALSE(r.unregister_scheme(bad)) << bad;
    EXPECT_FALSE(r.is_registered(bad)) << bad;
  }
  EXPECT_TRUE(fs::is_empty(home_));
}

// A relative XDG_CONFIG_HOME or an unset XDG_DATA_HOME falls back to HOME, while absolute values
// are used as given. Afterwards both XDG variables are unset, and HOME is restored only if it was
// set before.
TEST_F(XdgRegistrar, DirsFromEnvironment) {
  auto set = [](const char* k, const char* v) {
    if (v) {
      setenv(k, v, 1);
    } else {
      unsetenv(k);
    }
  };
  const char* old_home = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved_home = old_home ? old_home : "";
  set("HOME", home_.c_str());
  set("XDG_DATA_HOME", nullptr);
  set("XDG_CONFIG_HOME", "relative/config");
  auto d = os::xdg_dirs_from_environment().value();
  EXPECT_EQ(d.data_home, home_ / ".local" / "share");
  EXPECT_EQ(d.config_home, home_ / ".config");
  set("XDG_DATA_HOME", "/data");
  set("XDG_CONFIG_HOME", "/config");
  d = os::xdg_dirs_from_environment().value();
  EXPECT_EQ(d.data_home, fs::path("/data"));
  EXPECT_EQ(d.config_home, fs::path("/config"));
  set("XDG_DATA_HOME", nullptr);
  set("XDG_CONFIG_HOME", nullptr);
  if (old_home) set("HOME", saved_home.c_str());
}

// The freedesktop tools agree: xdg-mime names our entry as the default handler, in a
// fresh file and in the shapes where its reading and GLib's differ most (the tool
// takes half a second a query, so not in every shape).
TEST_F(XdgRegistrar, XdgMimeFindsOurEntry) {
  // Skipped when xdg-mime is not on the PATH.
  if (std::system("command -v xdg-mime >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdg-mime not installed";
  // An empty file comes first, then the three chosen shapes.
  std::vector<std::string> befores{""};
  for (const auto& shape : kShapes) {
    if (shape.name == "twice_in_two_groups" || shape.name == "spaces_around_the_key" ||
        shape.name == "a_header_only_glib_reads") {
      befores.push_back(shape.before);
    }
  }
  for (const std::string& before : befores) {
    SCOPED_TRACE(before);
    fs::remove_all(home_);
    fs::create_directories(dirs_.config_home);
    std::ofstream(dirs_.config_home / "mimeapps.list", std::ios::binary) << before;
    ASSERT_TRUE(registrar("/opt/stashwell/stashwell").register_scheme("id", "stashwell"));
    // Clearing the desktop and XDG variables makes xdg-mime look only under the test's HOME, not
    // at desktop-specific lists or the user's real folders.
    std::string command = "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" +
                          home_.string() + "' xdg-mime query default x-scheme-handler/stashwell";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[256] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    // xdg-mime prints the desktop id followed by a newline.
    EXPECT_EQ(out, std::string(kId) + "\n");
  }
}

}  // namespace
}  // namespace stashwell::plugins::deep_link
