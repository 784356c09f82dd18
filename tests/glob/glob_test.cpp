/*
 * Checks the glob compiler and matcher: compile_glob turns a pattern into literal and wildcard
 * tokens plus recursive and wildcard flags, or into an error whose message names the fault, and
 * glob_matches tests a compiled pattern against a label. The cases pin down that matching is exact
 * and case-sensitive and goes by character rather than byte. They also show that both slash kinds
 * count as one separator, that "*", "?" and sets stay inside one path component, and that only a
 * whole-component "**" crosses separators.
 */
#include "lib/glob/glob.h"

#include <gtest/gtest.h>

namespace stashwell::glob {
namespace {

TEST(Glob, LiteralLabelCompilesToLiteralsOnly) {
  auto p = compile_glob("main");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->source, "main");
  // "main" gives one literal token per character, four in all, and each token is compared with the
  // character at its index.
  ASSERT_EQ(p->tokens.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p->tokens[i].kind, GlobToken::Kind::Literal);
    EXPECT_EQ(p->tokens[i].literal, "main"[i]);
  }
  EXPECT_FALSE(p->recursive);
  EXPECT_FALSE(p->wildcard);
}

TEST(Glob, Flags) {
  // Any of "?", "*", a set or "**" sets wildcard, and only "**" sets recursive, so "**" sets both.
  struct Case { const char* pattern; bool recursive; bool wildcard; };
  const Case cases[] = {
      {"", false, false},      {"a/b", false, false}, {"a?", false, true},
      {"*", false, true},      {"[ab]", false, true}, {"**", true, true},
      {"a/**/b", true, true},
  };
  for (const auto& c : cases) {
    auto p = compile_glob(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    EXPECT_EQ(p->recursive, c.recursive) << c.pattern;
    EXPECT_EQ(p->wildcard, c.wildcard) << c.pattern;
  }
}

TEST(Glob, Matches) {
  struct Case { const char* pattern; const char* label; bool match; };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"", "a", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"?", "é", true},  // one character, two bytes
      {"m?in", "main", true},
      {"*", "", true},
      {"*", "anything", true},
      {"main-*", "main-2", true},
      {"main-*", "main-", true},
      {"main-*", "main", false},
      {"*-view", "settings-view", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      // "*" stays inside one path component; "**" crosses separators.
      {"*", "a/b", false},
      {"a/*", "a/b", true},
      {"a/*", "a/b/c", false},
      {"**", "a/b/c", true},
      {"**", "", true},
      {"a/**", "a/b/c", true},
      {"a/**", "a/", true},
      {"a/**", "a", false},
      {"a/**/b", "a/b", true},
      {"a/**/b", "a/x/y/b", true},
      {"a/**/b", "a/xb", false},
      {"**/b", "b", true},
      {"**/b", "x/y/b", true},
      {"**/b", "xb", false},
      // Separators match each other.
      {"a/b", "a\\b", true},
      {"a\\b", "a/b", true},
      {"a\\*", "a/b", true},
      // Sets.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "cx", true},
      {"[a-c]x", "dx", false},
      {"[!a-c]", "d", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[!]]", "]", false},
      {"[a-]", "-", true},
      {"[é-ë]", "ê", true},
      {"[ab]", "/", false},
      {"[!ab]", "/", false},
      {"?", "/", false},
  };
  for (const auto& c : cases) {
    auto p = compile_glob(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern << ": " << p.error().message;
    EXPECT_EQ(glob_matches(*p, c.label), c.match) << c.pattern << " vs \"" << c.label << "\"";
  }
}

TEST(Glob, CompileErrors) {
  struct Case { const char* pattern; const char* message_part; };
  // "[]" counts as unclosed because a "]" right after "[" or "[!" is taken as a member, as "[]]"
  // matching "]" shows among the matches.
  const Case cases[] = {
      {"[abc", "closing"},
      {"a[", "closing"},
      {"[]", "closing"},
      {"[!", "closing"},
      {"***", "three or more"},
      {"a/****", "three or more"},
      {"a**", "whole path component"},
      {"**a", "whole path component"},
      {"a/**b", "whole path component"},
      {"[z-a]", "reversed range"},
  };
  for (const auto& c : cases) {
    auto p = compile_glob(c.pattern);
    ASSERT_FALSE(p.ok()) << c.pattern;
    EXPECT_NE(p.error().message.find(c.message_part), std::string::npos)
        << c.pattern << ": " << p.error().message;
  }
}

TEST(Glob, ManyStarsStayPolynomial) {
  // A pattern that makes a naive backtracking matcher exponential.
  std::string pattern;
  // Forty "a*" pairs then "b", tried against 200 a's: with no "b" the answer is false. A matcher
  // that retried every split among forty stars would not finish, and the test has no timer of its
  // own, so a slow matcher shows up as a hung run.
  for (int i = 0; i < 40; ++i) pattern += "a*";
  pattern += "b";
  auto p = compile_glob(pattern);
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(glob_matches(*p, std::string(200, 'a')));
}

}  // namespace
}  // namespace stashwell::glob
