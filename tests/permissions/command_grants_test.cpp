/*
 * Checks the table that maps each granted command key to its list of grants, built from the
 * permission catalogue's default sets and the grant pattern texts. Each list starts with a
 * local-origin grant, and for most keys one grant per remote pattern text follows, each owning its
 * own compiled pattern. Every grant carries the single window glob "main" and no scope or webview
 * patterns. Further tests cover replacement by insertion, window-glob matching, remote-origin
 * parsing and matching, and the ContextPanic thrown when any pattern text fails to compile during
 * the build.
 */
#include "permissions/command_grants.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/build_config.h"
#include "context/unwrap.h"
#include "permissions/permission_catalogue.h"
#include "request_model.h"

namespace stashwell::context {
namespace {

TEST(CommandGrants, KeysListsAndCompilations) {
  const CommandGrantTable table = build_command_grants();
  const GrantPatternTexts texts = default_grant_pattern_texts();
  // 96 keys, 3 of them under the window-state prefix; the totals at the end of this test are
  // derived from these two counts.
  ASSERT_EQ(table.size(), 96u);

  // The keys are exactly what the catalogue's resolved default sets grant.
  std::set<std::string> keys;
  for (const auto& entry : table) keys.insert(entry.first);
  EXPECT_EQ(keys, testing::resolve_granted_keys(build_permission_catalogue()));

  std::set<const void*> compiled;
  std::size_t windows = 0, remotes = 0, local_only = 0;
  for (const auto& [key, grants] : table) {
    SCOPED_TRACE(key);
    const bool window_state = key.rfind("plugin:window-state|", 0) == 0;
    // Window-state keys get only the local grant. Every other key gets the local grant plus one
    // grant per remote text, five here, so six in all.
    ASSERT_EQ(grants.size(), window_state ? 1u : 6u);
    // Each list is expected to be sized exactly, with no spare capacity left over from building
    // it.
    EXPECT_EQ(grants.capacity(), grants.size());
    local_only += window_state;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      const CommandGrant& g = grants[i];
      EXPECT_FALSE(g.scope_id.has_value());
      EXPECT_TRUE(g.webview_patterns.empty());
      ASSERT_EQ(g.window_patterns.size(), 1u);
      EXPECT_EQ(g.window_patterns[0].source(), "main");
      EXPECT_FALSE(g.window_patterns[0].glob.recursive);
      EXPECT_FALSE(g.window_patterns[0].glob.wildcard);
      ++windows;
      // Position 0 is always the local grant, so remote grant i uses texts.remote[i - 1]: grant 3
      // carries remote text 2.
      EXPECT_EQ(is_local(g.origin), i == 0);
      if (const RemoteOriginPattern* r = remote_pattern(g.origin)) {
        EXPECT_EQ(r->source, texts.remote[i - 1]);
        ASSERT_TRUE(r->compiled);
        // A use count of 1 shows that no grant shares its compiled pattern with another; the
        // pointer set below then counts 465 distinct objects.
        EXPECT_EQ(r->compiled.use_count(), 1);  // nothing shared when the table is made
        compiled.insert(r->compiled.get());
        ++remotes;
      }
    }
  }
  // Worked totals: 93 keys × 6 + 3 keys × 1 = 561 window patterns, and 93 × 5 = 465 remote grants.
  EXPECT_EQ(windows, 561u);
  EXPECT_EQ(remotes, 465u);
  EXPECT_EQ(compiled.size(), 465u);
  EXPECT_EQ(local_only, 3u);

  // Byte order: "-" sorts before "|", a prefix before its extensions.
  auto pos = [&](const char* k) { return std::distance(table.begin(), table.find(k)); };
  // The keys first differ just after "window": '-' is 0x2D and '|' is 0x7C, so the window-state
  // key comes first.
  EXPECT_LT(pos("plugin:window-state|save_window_state"), pos("plugin:window|activity_name"));
  EXPECT_LT(pos("plugin:menu|remove"), pos("plugin:menu|remove_at"));
  EXPECT_LT(pos("plugin:menu|set_as_app_menu"), pos("plugin:menu|set_as_help_menu_for_nsapp"));
  // These commands are absent because no resolved default set grants them.
  EXPECT_EQ(table.count("plugin:window|set_title"), 0u);
  EXPECT_EQ(table.count("plugin:log|log"), 0u);
}

TEST(CommandGrants, PatternTextsFromTheSettings) {
  const GrantPatternTexts t = default_grant_pattern_texts();
  EXPECT_EQ(t.window, "main");
  EXPECT_EQ(t.remote[0], std::string(SERVICE_ORIGIN) + "/*");
  EXPECT_EQ(t.remote[0], "https://" + testing::www_host() + "/*");
  EXPECT_EQ(t.remote[1], "https://" + std::string(SERVICE_DOMAIN) + "/*");
  EXPECT_EQ(t.remote[2], "https://*." + std::string(SUPABASE_DOMAIN) + "/*");
  EXPECT_EQ(t.remote[3], "https://" + std::string(POLAR_DOMAIN) + "/*");
  EXPECT_EQ(t.remote[4], "https://*." + std::string(POLAR_DOMAIN) + "/*");
}

TEST(CommandGrants, InsertHandsBackTheReplacedList) {
  CommandGrantTable table;
  std::vector<CommandGrant> one(1), two(2);
  // Inserting a new key returns nullopt. A second insert under the same key returns the old
  // one-element list, and the table keeps the new list.
  EXPECT_FALSE(insert_command_grants(table, "plugin:a|b", std::move(one)).has_value());
  auto old = insert_command_grants(table, "plugin:a|b", std::move(two));
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->size(), 1u);
  EXPECT_EQ(table.at("plugin:a|b").size(), 2u);
}

TEST(WindowPatterns, WholeLabelCaseSensitive) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // Matching is against the whole label and is case sensitive. Patterns use ?, *, bracket sets and
  // [!...] negation.
  const Case cases[] = {
      {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false},
      {"main", "mai", false},   {"main", "", false},     {"main", " main", false},
      {"ma?n", "main", true},   {"m*", "main", true},    {"m*", "other", false},
      {"[mn]ain", "nain", true}, {"[!m]ain", "main", false},
  };
  for (const Case& c : cases) {
    auto p = compile_window_glob(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(window_pattern_matches(*p, c.label), c.matches) << c.pattern << " / " << c.label;
  }
  // These are rejected when compiled: an unclosed bracket and runs of stars.
  for (const char* bad : {"[main", "***", "a**b"}) EXPECT_FALSE(compile_window_glob(bad).ok()) << bad;
}

TEST(RemoteOriginPatterns, CompileAndFail) {
  struct Case {
    const char* text;
    bool compiles;
  };
  const Case cases[] = {
      {"https://www.stashwell.example/*", true},
      {"https://*.supabase.co/*", true},
      {"https://polar.sh", true},       // pathname widened to "*"
      {"https://polar.sh/", true},      // "/" widened as well
      {"www.stashwell.example/*", false},  // no protocol, and no base URL to take one from
      {"/*", false},
      {"", false},
      {"https://(.*/*", false},         // tokenizer or regular-expression error
      {"https://a.b/(", false},
  };
  // Only whether parsing succeeds is checked here, against each case's expected result.
  for (const Case& c : cases) EXPECT_EQ(parse_remote_origin_pattern(c.text).ok(), c.compiles) << c.text;

  auto p = parse_remote_origin_pattern("https://polar.sh");
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->source, "https://polar.sh");
  // Because the missing pathname is widened to "*", any path, query or fragment on the same origin
  // matches.
  for (const char* page : {"https://polar.sh/", "https://polar.sh/a/b?x#y"}) {
    auto u = url::parse(page);
    ASSERT_TRUE(u);
    EXPECT_TRUE(remote_origin_matches(*p, *u)) << page;
  }
}

TEST(CommandGrants, BrokenPatternEndsTheContextBuild) {
  GrantPatternTexts t = default_grant_pattern_texts();
  // A remote text with no protocol fails to parse, and an unclosed window bracket fails to
  // compile. In both cases the build throws instead of returning a partial table.
  t.remote[2] = "supabase.co/*";
  EXPECT_THROW(build_command_grants(t), ContextPanic);
  t = default_grant_pattern_texts();
  t.window = "[main";
  EXPECT_THROW(build_command_grants(t), ContextPanic);
}

}  // namespace
}  // namespace stashwell::context
