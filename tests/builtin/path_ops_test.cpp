/*
 * Checks the lexical path helpers and the base-directory resolver. The first test runs a table
 * through normalize, basename, dirname and extname; each row gives what every helper returns for
 * one input. It then checks suffix stripping, join and resolve. The second test resolves named
 * base directories through a DirectoryEnvironment made of two plain functions: one reads a
 * test-owned variable map through a global pointer, and the other serves a single user-dirs file.
 * The pointer must be set to a live map before any directory is resolved.
 */
#include "shell/builtin/path_ops.h"
#include "shell/builtin/base_directory.h"

#include <gtest/gtest.h>

#include <map>

namespace stashwell::shell::builtin {
namespace {

TEST(PathOps, Lexical) {
  struct Case {
    const char* path;
    const char* normalized;
    const char* base;
    const char* dir;
    const char* ext;
  };
  // dirname works on the raw text and does not normalize: "a//b/./c/" normalizes to "a/b/c", but
  // its dirname keeps "a//b/.". A ".." at the root stays at the root ("/../a/.." gives "/"). A
  // leading ".." that nothing cancels is kept. A leading dot or a trailing dot gives no extension,
  // and only the last suffix counts (".gz").
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b/c.txt", "c.txt", "/a/b", ".txt"},
      {"a//b/./c/", "a/b/c", "c", "a//b/.", ""},
      {"/../a/..", "/", "..", "/../a", ""},
      {"../x/../../y", "../../y", "y", "../x/../..", ""},
      {"", ".", "", ".", ""},
      {"/", "/", "", "/", ""},
      {".hidden", ".hidden", ".hidden", ".", ""},
      {"a.tar.gz", "a.tar.gz", "a.tar.gz", ".", ".gz"},
      {"name.", "name.", "name.", ".", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_path(c.path), c.normalized) << c.path;
    EXPECT_EQ(path_basename(c.path), c.base) << c.path;
    EXPECT_EQ(path_dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(path_extname(c.path), c.ext) << c.path;
  }
  // The suffix is stripped only when a name remains, so "/a/.txt" keeps ".txt".
  EXPECT_EQ(path_basename("/a/b.txt", ".txt"), "b");
  EXPECT_EQ(path_basename("/a/.txt", ".txt"), ".txt");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
  // Empty parts are skipped, and "/b" does not restart the path: "a", "/b", "../c" normalizes to
  // "a/c".
  EXPECT_EQ(join_paths({"a", "", "/b", "../c"}), "a/c");
  EXPECT_EQ(join_paths({}), ".");
  // The last absolute part restarts the path, so "x" is dropped and "/a", "b", "../c" gives
  // "/a/c". Only relative parts fall back to the cwd.
  EXPECT_EQ(resolve_paths({"x", "/a", "b", "../c"}, "/cwd"), "/a/c");
  EXPECT_EQ(resolve_paths({"b"}, "/cwd"), "/cwd/b");
  EXPECT_EQ(resolve_paths({}, "/cwd"), "/cwd");
}

// fake_get has no captures, so the map reaches it through this pointer.
std::map<std::string, std::string>* g_env;
std::optional<std::string> fake_get(const char* name) {
  auto it = g_env->find(name);
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}
// Only the user-dirs file under /home/u exists. It has a comment line, a $HOME entry, an absolute
// entry and an unquoted entry; the table expects the unquoted one to make video an error.
std::optional<std::string> fake_user_dirs(const std::string& path) {
  if (path != "/home/u/.config/user-dirs.dirs") return std::nullopt;
  return "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_MUSIC_DIR=\"/srv/music\"\nXDG_VIDEOS_DIR=bad\n";
}

TEST(BaseDirectories, XdgFolders) {
  // XDG_DATA_HOME is relative, and the table expects data to fall back to $HOME/.local/share. The
  // absolute XDG_CACHE_HOME is used as given.
  std::map<std::string, std::string> env{{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/var/cache/u"},
                                         {"XDG_DATA_HOME", "relative/ignored"}};
  g_env = &env;
  const DirectoryEnvironment e{fake_get, fake_user_dirs};
  struct Case {
    const char* name;
    const char* path;  // nullptr: an error
  };
  // Desktop falls back to $HOME/Desktop, but document and runtime give errors. The app entries
  // append the identifier, and appLog adds "logs" under the data directory.
  const Case cases[] = {
      {"home", "/home/u"},
      {"desktop", "/home/u/Desktop"},
      {"download", "/home/u/Downloads"},
      {"music", "/srv/music"},
      {"video", nullptr},
      {"document", nullptr},
      {"config", "/home/u/.config"},
      {"data", "/home/u/.local/share"},
      {"cache", "/var/cache/u"},
      {"temp", "/tmp"},
      {"runtime", nullptr},
      {"appConfig", "/home/u/.config/com.example.app"},
      {"appCache", "/var/cache/u/com.example.app"},
      {"appLog", "/home/u/.local/share/com.example.app/logs"},
  };
  for (const Case& c : cases) {
    const auto dir = base_directory_from_name(c.name);
    ASSERT_TRUE(dir) << c.name;
    const auto path = resolve_base_directory(*dir, "com.example.app", e);
    EXPECT_EQ(path.ok(), c.path != nullptr) << c.name;
    if (path.ok() && c.path) {
      EXPECT_EQ(*path, c.path) << c.name;
    }
  }
  // Names are case-sensitive, and an empty name is rejected.
  EXPECT_FALSE(base_directory_from_name("Home"));
  EXPECT_FALSE(base_directory_from_name(""));
  // Without HOME even the home directory fails to resolve.
  env.erase("HOME");
  EXPECT_FALSE(resolve_base_directory(BaseDirectory::Home, "x", e).ok());
}

}  // namespace
}  // namespace stashwell::shell::builtin
