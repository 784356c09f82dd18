// Where the web engine's cookies, storage and cache go, from the environment.
#include "shell/web_data_folders.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace stashwell::shell {
namespace {

// The environment fake_get reads from, pointed at each case's map before its call.
const std::map<std::string, std::string>* g_env = nullptr;

// A name missing from the map answers nullopt, the same as an unset variable.
std::optional<std::string> fake_get(const char* name) {
  auto it = g_env->find(name);
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}
// The user-dirs lookup never answers, so only the environment decides.
std::optional<std::string> no_user_dirs(const std::string&) { return std::nullopt; }

// XDG_DATA_HOME and XDG_CACHE_HOME win over HOME's .local/share and .cache. A non-UTF-8 HOME
// matters only when it is used. A relative or missing HOME, an empty identifier, or a used value
// that is not UTF-8 gives nothing, meaning in-memory storage.
TEST(WebDataFolders, UnderTheIdentifiersFoldersOrInMemory) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string identifier;
    std::optional<WebDataFolders> expected;  // nothing: in memory only
  };
  // 0xE9 is a lead byte with no continuation bytes after it, so this string is not valid UTF-8.
  const std::string not_utf8 = "/home/caf\xE9";
  const Case cases[] = {
      {"the home folder's", {{"HOME", "/home/u"}}, "com.stashwell.desktop",
       WebDataFolders{"/home/u/.local/share/com.stashwell.desktop", "/home/u/.cache/com.stashwell.desktop"}},
      {"the XDG folders'", {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}}, "a.b",
       WebDataFolders{"/data/a.b", "/cache/a.b"}},
      {"a HOME not in UTF-8, not needed", {{"HOME", not_utf8}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}},
       "a.b", WebDataFolders{"/d/a.b", "/c/a.b"}},
      {"a HOME not in UTF-8", {{"HOME", not_utf8}}, "a.b", std::nullopt},
      {"a cache folder not in UTF-8", {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", not_utf8}}, "a.b", std::nullopt},
      {"a relative HOME", {{"HOME", "home/u"}}, "a.b", std::nullopt},
      {"no HOME", {}, "a.b", std::nullopt},
      {"no identifier", {{"HOME", "/home/u"}}, "", std::nullopt},
  };
  // g_env must be set before each call, because fake_get reads the global rather than a parameter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_env = &c.env;
    const auto folders = web_data_folders(c.identifier, {fake_get, no_user_dirs});
    ASSERT_EQ(folders.has_value(), c.expected.has_value());
    if (folders) {
      EXPECT_EQ(folders->data, c.expected->data);
      EXPECT_EQ(folders->cache, c.expected->cache);
    }
  }
}

}  // namespace
}  // namespace stashwell::shell
