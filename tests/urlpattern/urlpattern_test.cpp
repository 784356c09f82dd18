/*
 * Exercises the URL-pattern library from its lowest layer up: the tokenizer with its code-point
 * positions, the constructor-string parser, the per-component part parser, whole-pattern creation
 * and matching, the direct matcher and the regular-expression engine. Several tests run a shortcut
 * and the general path on the same input and require equal results, so a change to either side
 * must keep them in step. Matching is checked on parsed URLs through matches() and on strings or
 * init records through test() and exec(). The regex tests skip on Windows, whose build uses
 * std::regex.
 */
#include "lib/urlpattern/urlpattern.h"

#include <gtest/gtest.h>

#include "lib/url/url.h"
#include "lib/urlpattern/detail.h"

namespace stashwell::urlpattern {

// Lets gtest print a UrlPatternInit in failure messages by listing each component, with an unset
// optional shown as absent so it cannot be confused with a set empty string.
void PrintTo(const UrlPatternInit& i, std::ostream* os) {
  auto f = [&](const char* n, const std::optional<std::string>& v) {
    *os << n << "=" << (v ? "\"" + *v + "\"" : std::string("absent")) << " ";
  };
  f("protocol", i.protocol), f("username", i.username), f("password", i.password);
  f("hostname", i.hostname), f("port", i.port), f("pathname", i.pathname);
  f("search", i.search), f("hash", i.hash), f("base_url", i.base_url);
}

namespace detail {
// Prints a Part's enum fields as integers, so a failing comparison of part vectors shows which
// type or modifier differs.
void PrintTo(const Part& p, std::ostream* os) {
  *os << "{type " << static_cast<int>(p.type) << " value \"" << p.value << "\" modifier "
      << static_cast<int>(p.modifier) << " name \"" << p.name << "\" prefix \"" << p.prefix
      << "\" suffix \"" << p.suffix << "\"}";
}
}  // namespace detail

namespace {

using detail::TokenType;

// ---- tokenizer ----------------------------------------------------------------------

TEST(Tokenizer, TokensWithCodePointPositions) {
  // The two-byte é checks that positions count code points. The ':' at 2 starts Name "id" over
  // 2-4, '(' at 5 starts the Regexp, ')' is at 9, '?' at 10, '*' at 11, '{' at 12, 'x' at 13 and
  // '}' at 14. The backslash at 15 escapes ':' at 16, so End sits at 17, the input's length in
  // code points.
  auto tokens = detail::tokenize("/é:id(\\d+)?*{x}\\:", detail::TokenizePolicy::Strict);
  ASSERT_TRUE(tokens.ok()) << tokens.error().message;
  struct Expected { TokenType type; std::size_t index; std::string_view value; };
  const Expected expected[] = {
      {TokenType::Char, 0, "/"},          {TokenType::Char, 1, "é"},
      {TokenType::Name, 2, "id"},         {TokenType::Regexp, 5, "\\d+"},
      {TokenType::OtherModifier, 10, "?"}, {TokenType::Asterisk, 11, "*"},
      {TokenType::Open, 12, "{"},         {TokenType::Char, 13, "x"},
      {TokenType::Close, 14, "}"},        {TokenType::EscapedChar, 15, ":"},
      {TokenType::End, 17, ""},
  };
  // Checking the count first keeps the loop from reading past either the tokens or the expected
  // table.
  ASSERT_EQ(tokens->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // The streamed index tags each failure with the token's place in the list.
    EXPECT_EQ((*tokens)[i].type, expected[i].type) << i;
    EXPECT_EQ((*tokens)[i].index, expected[i].index) << i;
    EXPECT_EQ((*tokens)[i].value, expected[i].value) << i;
  }
}

// Each message must quote the code-point position of the offending token; in "é:1" the colon is
// position 1 although it is the third byte.
TEST(Tokenizer, StrictErrorsNameTheCharacterPosition) {
  struct Case { const char* input; const char* position; };
  const Case cases[] = {
      {"abc\\", "position 3"},    // escape at the end
      {"a:", "position 1"},       // ":" without a name
      {"é:1", "position 1"},      // a name cannot start with a digit; counted in code points
      {"/(?x)", "position 1"},    // regexp starting with "?"
      {"/((a))", "position 1"},   // capturing group inside
      {"/(abc", "position 1"},    // unclosed
      {"/()", "position 1"},      // empty
      {"/(café)", "position 1"},  // non-ASCII
  };
  for (const auto& c : cases) {
    auto tokens = detail::tokenize(c.input, detail::TokenizePolicy::Strict);
    ASSERT_FALSE(tokens.ok()) << c.input;
    // Only a substring is checked, so the wording can change while the position stays under test.
    EXPECT_NE(tokens.error().message.find(c.position), std::string::npos)
        << c.input << ": " << tokens.error().message;
  }
  // The lenient policy turns the same problems into invalid-char tokens.
  auto lenient = detail::tokenize("a:", detail::TokenizePolicy::Lenient);
  ASSERT_TRUE(lenient.ok());
  // Under Lenient the lone ':' at index 1 becomes an InvalidChar token, and the call as a whole
  // succeeds.
  EXPECT_EQ((*lenient)[1].type, TokenType::InvalidChar);
}

// ---- constructor strings --------------------------------------------------------------

TEST(ConstructorString, Components) {
  struct Case {
    const char* input;
    UrlPatternInit expected;
  };
  // e is a set but empty string, distinct from {}, which leaves the optional unset. Inputs with an
  // authority or a scheme get an empty port, and "data:,x" also gets an empty hostname; relative
  // inputs leave both unset.
  const std::string e;
  // Braced groups such as "{https}" and "a{.b}" are kept as pattern text in their component.
  // "data:text" stays a pathname because ":text" reads as a group name, not a scheme separator.
  const Case cases[] = {
      {"https://*.supabase.co/*", {"https", {}, {}, "*.supabase.co", e, "/*", {}, {}, {}}},
      {"https://example.com", {"https", {}, {}, "example.com", e, {}, {}, {}, {}}},
      {"https://u\\:p@example.com:8080/a?q#h", {"https", "u", "p", "example.com", "8080", "/a", "q", "h", {}}},
      // ":p" is a group name, not a password: the user name is "u:p".
      {"https://u:p@example.com/", {"https", "u:p", {}, "example.com", e, "/", {}, {}, {}}},
      {"https://example.com?q", {"https", {}, {}, "example.com", e, "/", "q", {}, {}}},
      {"https://[::1]:99/", {"https", {}, {}, "[::1]", "99", "/", {}, {}, {}}},
      {"data:,x", {"data", {}, {}, e, e, ",x", {}, {}, {}}},
      {"data:text", {{}, {}, {}, {}, {}, "data:text", {}, {}, {}}},  // ":text" is a name
      {"/foo/:bar", {{}, {}, {}, {}, {}, "/foo/:bar", {}, {}, {}}},
      {"?q#h", {{}, {}, {}, {}, {}, {}, "q", "h", {}}},
      {"#h", {{}, {}, {}, {}, {}, {}, {}, "h", {}}},
      {"www.stashwell.example/*", {{}, {}, {}, {}, {}, "www.stashwell.example/*", {}, {}, {}}},
      {"{https}://a{.b}/c", {"{https}", {}, {}, "a{.b}", e, "/c", {}, {}, {}}},
  };
  // For every case both entry points must give the same record; the public one may take a
  // shortcut.
  for (const auto& c : cases) {
    auto init = parse_constructor_string(c.input);
    ASSERT_TRUE(init.ok()) << c.input << ": " << init.error().message;
    EXPECT_EQ(init.value(), c.expected) << c.input;
    // The shortcut for plain texts agrees with the state machine.
    auto by_states = detail::parse_constructor_string_by_states(c.input);
    ASSERT_TRUE(by_states.ok()) << c.input;
    EXPECT_EQ(by_states.value(), c.expected) << c.input;
  }
}

// Inputs plain enough for the shortcut: upper-case scheme and host, schemes with dots and hyphens,
// wildcards inside labels and a percent escape. Any difference from the state machine fails here.
TEST(ConstructorString, ShortcutAgreesWithTheStateMachine) {
  const char* inputs[] = {
      "https://*.polar.sh/*", "https://polar.sh/*", "HTTPS://Example.COM/a/b", "ws://a.b",
      "foo.bar://x/y", "https://a*b*/c*d", "https://x/%41/*", "a-b://host/",
      "https://*/", "https://e.com/a.b/~c_d-e",
  };
  for (const char* input : inputs) {
    auto fast = parse_constructor_string(input);
    auto slow = detail::parse_constructor_string_by_states(input);
    // Both must succeed before their values are compared.
    ASSERT_TRUE(fast.ok() && slow.ok()) << input;
    EXPECT_EQ(fast.value(), slow.value()) << input;
  }
}

TEST(ConstructorString, Errors) {
  // The protocol is compiled while parsing: a bad one fails here already.
  auto bad_protocol = parse_constructor_string("(café)://foo");
  EXPECT_FALSE(bad_protocol.ok());
  // Without a scheme a base URL is needed.
  auto no_base = UrlPattern::create("www.stashwell.example/*");
  ASSERT_FALSE(no_base.ok());
  // Only a fragment of the message is checked, so the wording around "no scheme" may change.
  EXPECT_NE(no_base.error().message.find("no scheme"), std::string::npos) << no_base.error().message;
  // With a base, the hostname comes from the base URL while the absolute pathname stays the
  // pattern's own and is not joined with the base's "/x/".
  auto with_base = UrlPattern::create("/admin/*", "https://forum.example/x/");
  ASSERT_TRUE(with_base.ok()) << with_base.error().message;
  EXPECT_EQ(with_base->hostname(), "forum.example");
  EXPECT_EQ(with_base->pathname(), "/admin/*");
}

// ---- component shortcuts ----------------------------------------------------------------

TEST(ComponentParts, ShortcutsGiveTheParsersParts) {
  // Pairs each component's options with its canonicaliser: protocol, hostname, pathname and
  // search.
  struct Option { detail::Options options; detail::EncodingCallback callback; };
  const Option option_sets[] = {
      {detail::default_options(), detail::canonicalize_protocol},
      {detail::hostname_options(), detail::canonicalize_hostname},
      {detail::pathname_options(), detail::canonicalize_pathname},
      {detail::default_options(), detail::canonicalize_search},
  };
  // Inputs range over empty, plain words, wildcards in several places, non-ASCII, a space and a
  // bad percent escape, so both the success and the failure paths are compared.
  const char* inputs[] = {"", "*", "https", "*.supabase.co", "/*", "/foo/*", "foo*", "/a/.*",
                          "é*", "*/", "a b", "%zz*", "x.*"};
  for (const auto& o : option_sets) {
    for (const char* input : inputs) {
      std::vector<detail::Part> fast, slow;
      // The last argument picks the shortcut (true) or the full parser (false). Both must agree on
      // success, and on success must give identical part vectors.
      auto rf = detail::parse_component_parts(input, o.callback, o.options, fast, true);
      auto rs = detail::parse_component_parts(input, o.callback, o.options, slow, false);
      ASSERT_EQ(rf.ok(), rs.ok()) << input;
      if (rf.ok()) {
        EXPECT_EQ(fast, slow) << input;
      }
    }
  }
}

// ---- the program's remote-origin patterns -------------------------------------------------

TEST(ProgramPatterns, CompileToTheExpectedComponents) {
  auto p = UrlPattern::create("https://*.supabase.co/*");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->protocol(), "https");
  // Components the constructor string leaves out become "*". The port is the exception: a string
  // with a host sets it to empty, and the empty port matches only the scheme's default port.
  EXPECT_EQ(p->username(), "*");
  EXPECT_EQ(p->password(), "*");
  EXPECT_EQ(p->hostname(), "*.supabase.co");
  EXPECT_EQ(p->port(), "");
  EXPECT_EQ(p->pathname(), "/*");
  EXPECT_EQ(p->search(), "*");
  EXPECT_EQ(p->hash(), "*");
  // Only wildcards appear, with no custom regexp, so has_regexp_groups is false.
  EXPECT_FALSE(p->has_regexp_groups());
}

TEST(ProgramPatterns, MatchParsedAddresses) {
  struct Case { const char* pattern; const char* address; bool match; };
  // Cases cover the default port (:443 meets the empty port, :8443 does not), upper-case hosts,
  // credentials and query ignored under wildcards, and lookalike hosts that share a prefix or
  // suffix. "*." needs at least one label before the dot, so the bare domain fails.
  const Case cases[] = {
      {"https://www.stashwell.example/*", "https://www.stashwell.example/", true},
      {"https://www.stashwell.example/*", "https://www.stashwell.example:443/app", true},
      {"https://www.stashwell.example/*", "https://www.stashwell.example:8443/app", false},
      {"https://www.stashwell.example/*", "https://u:p@www.stashwell.example/a?b=1#c", true},
      {"https://www.stashwell.example/*", "https://WWW.STASHWELL.EXAMPLE/", true},
      {"https://www.stashwell.example/*", "http://www.stashwell.example/", false},
      {"https://www.stashwell.example/*", "https://stashwell.example/", false},
      {"https://stashwell.example/*", "https://stashwell.example/x", true},
      {"https://*.supabase.co/*", "https://abc.supabase.co/", true},
      {"https://*.supabase.co/*", "https://a.b.c.supabase.co/x?y#z", true},
      {"https://*.supabase.co/*", "https://supabase.co/", false},
      {"https://*.supabase.co/*", "https://evilsupabase.co/", false},
      {"https://*.supabase.co/*", "https://abc.supabase.co.evil.example/", false},
      {"https://polar.sh/*", "https://polar.sh/checkout", true},
      {"https://polar.sh/*", "https://notpolar.sh/", false},
      {"https://polar.sh/*", "https://polar.sh.evil.example/", false},
      {"https://*.polar.sh/*", "https://api.polar.sh/", true},
      {"https://*.polar.sh/*", "https://polar.sh/", false},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::create(c.pattern);
    ASSERT_TRUE(p.ok()) << c.pattern;
    auto u = url::parse(c.address);
    ASSERT_TRUE(u) << c.address;
    // Each case is checked twice: matches() on a parsed URL and test() on the raw string must give
    // the same answer.
    EXPECT_EQ(p->matches(*u), c.match) << c.pattern << " vs " << c.address;
    auto t = p->test(c.address);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.value(), c.match) << c.pattern << " vs " << c.address;
  }
}

TEST(ProgramPatterns, WideningFromAConstructorString) {
  // What the grants code does: parse without a base, check the scheme, widen, create.
  auto init = parse_constructor_string("https://polar.sh");
  ASSERT_TRUE(init.ok());
  ASSERT_TRUE(init->protocol.has_value());
  // A host with no port gives an empty port, not an unset one, so after widening other ports are
  // still refused (444 below).
  EXPECT_EQ(init->port, std::string());
  // The pathname stays unset; unset components are the ones the widening step fills with "*".
  EXPECT_FALSE(init->pathname.has_value());
  init->pathname = "*";
  init->search = "*";
  init->hash = "*";
  auto p = UrlPattern::create(*init);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->matches(*url::parse("https://polar.sh/a/b?c#d")));
  EXPECT_FALSE(p->matches(*url::parse("https://polar.sh:444/")));
  // A scheme-less string parses without a base. Only protocol stays unset, which is how the caller
  // can spot the missing scheme.
  auto missing = parse_constructor_string("polar.sh/*");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->protocol.has_value());
}

// ---- matching ---------------------------------------------------------------------------

TEST(Exec, NamedAndNumberedGroups) {
  // ":sub" names the first host label and ":id(\\d+)" adds a custom regexp, so has_regexp_groups
  // is true. The trailing "*" becomes the numbered group "0".
  auto p = UrlPattern::create("https://:sub.example.com/items/:id(\\d+)/*");
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_TRUE(p->has_regexp_groups());
  // For this address sub=shop, id=42 and 0="a/b", and the groups keep the pattern's order.
  auto r = p->exec("https://shop.example.com/items/42/a/b");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  const UrlPatternResult& m = **r;
  ASSERT_EQ(m.hostname.groups.size(), 1u);
  EXPECT_EQ(m.hostname.groups[0].first, "sub");
  EXPECT_EQ(m.hostname.groups[0].second, "shop");
  ASSERT_EQ(m.pathname.groups.size(), 2u);
  EXPECT_EQ(m.pathname.groups[0], (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
  EXPECT_EQ(m.pathname.groups[1], (std::pair<std::string, std::optional<std::string>>{"0", "a/b"}));
  // inputs holds the one string passed to exec.
  ASSERT_EQ(m.inputs.size(), 1u);
  // "x" fails \d+, which gives an ok result with no value rather than an error.
  auto none = p->exec("https://shop.example.com/items/x/a");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST(Exec, OptionalGroupThatMatchesNothingIsUnset) {
  // Against "/x" the first optional segment takes "x" and the second matches nothing, so its group
  // is nullopt, not an empty string.
  auto p = UrlPattern::create(UrlPatternInit{.pathname = "/:a?/:b?"});
  ASSERT_TRUE(p.ok()) << p.error().message;
  auto r = p->exec(UrlPatternInit{.pathname = "/x"});
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ((*r)->pathname.groups[0].second, std::optional<std::string>("x"));
  EXPECT_EQ((*r)->pathname.groups[1].second, std::nullopt);
}

TEST(Exec, InitInputsAreCanonicalised) {
  // The pattern stores the escaped pathname. The input's raw é and upper-case host are
  // canonicalised before matching, so the two meet.
  auto p = UrlPattern::create(UrlPatternInit{.hostname = "example.com", .pathname = "/caf%C3%A9"});
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->test(UrlPatternInit{.hostname = "EXAMPLE.com", .pathname = "/café"}).value());
  // An input that does not canonicalise is no match, not an error.
  auto bad = p->test(UrlPatternInit{.hostname = "exa mple.com"});
  ASSERT_TRUE(bad.ok());
  EXPECT_FALSE(bad.value());
}

TEST(Options, IgnoreCase) {
  // ignore_case makes "/Foo" match "/fOO"; the same pattern without the option refuses it.
  auto p = UrlPattern::create(UrlPatternInit{.pathname = "/Foo/*"}, {.ignore_case = true});
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE(p->test(UrlPatternInit{.pathname = "/fOO/bar"}).value());
  auto q = UrlPattern::create(UrlPatternInit{.pathname = "/Foo/*"});
  ASSERT_TRUE(q.ok());
  EXPECT_FALSE(q->test(UrlPatternInit{.pathname = "/fOO/bar"}).value());
}

// Each bad init must fail in create with a message containing the fragment: a duplicate group
// name, regexps the engine refuses, an unclosed brace, or a component or base URL that does not
// canonicalise.
TEST(Create, Errors) {
  struct Case { UrlPatternInit init; const char* message_part; };
  const Case cases[] = {
      {{.pathname = "/:id/:id"}, "used twice"},
      {{.pathname = "/(\\m)"}, "invalid regular expression"},
      {{.pathname = "/(a{2,1})"}, "invalid regular expression"},
      {{.pathname = "/{a"}, "character position"},
      {{.protocol = "ht tp"}, "invalid protocol"},
      {{.hostname = "a b"}, "invalid hostname"},
      {{.port = "99999"}, "invalid port"},
      {{.base_url = "not a url"}, "invalid base URL"},
  };
  for (const auto& c : cases) {
    auto p = UrlPattern::create(c.init);
    ASSERT_FALSE(p.ok()) << c.message_part;
    EXPECT_NE(p.error().message.find(c.message_part), std::string::npos) << p.error().message;
  }
}

TEST(Matching, CatastrophicBacktrackingEndsInAnError) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows build's std::regex has no match limit";
#endif
  // Nested "+" over (a|aa) gives exponentially many ways to split 60 a's, and the trailing '!'
  // forces every way to be tried. The engine's match limit must end this.
  auto p = UrlPattern::create(UrlPatternInit{.pathname = "/((?:a|aa)+)+b"});
  ASSERT_TRUE(p.ok()) << p.error().message;
  const std::string path = "/" + std::string(60, 'a') + "!";
  auto r = p->test(UrlPatternInit{.pathname = path});
  // test() may return an error or false, but never true. matches() has no error channel and must
  // simply report no match.
  EXPECT_FALSE(r.ok() && r.value());
  EXPECT_FALSE(p->matches(*url::parse("https://x.example" + path)));
}

// ---- direct matcher against the regular expression -------------------------------------

TEST(Matcher, DirectMatchingAgreesWithTheRegularExpression) {
#if defined(_WIN32)
  GTEST_SKIP() << "ECMAScript semantics need PCRE2; the Windows build's std::regex has known limits";
#endif
  struct Case { const char* pattern; const char* input; };
  const Case cases[] = {
      {"*", "abc"},         {"*", ""},            {"*", "a\nb"},        {"/*", "/a/b"},
      {"/*", "x"},          {"*.ex.com", "a.b.ex.com"}, {"*.ex.com", "ex.com"},
      {":a.:b", "x.y.z"},   {":a.:b", "x"},       {"*-*", "a-b-c"},     {"a*b*c", "aXbYbc"},
      {"*:x", "abc"},       {"{a}b*c", "abXc"},   {":a:b", "xy"},
      {"*.*", "a.b\xE2\x80\xA8"},
  };
  for (const auto& c : cases) {
    const detail::Options options = detail::hostname_options();
    auto parts = detail::parse_pattern_string(c.pattern, options, detail::canonicalize_search);
    ASSERT_TRUE(parts.ok()) << c.pattern << ": " << parts.error().message;
    auto direct = detail::Matcher::create(parts.value(), options);
    ASSERT_TRUE(direct.ok());
    // Every pattern here must be simple enough that the Matcher avoids a regex; otherwise the test
    // would compare the regex with itself.
    ASSERT_FALSE(direct->uses_regex()) << c.pattern;
    // The reference is the full regular expression the same parts would generate, compiled on its
    // own.
    const auto rn = detail::generate_regular_expression_and_name_list(parts.value(), options);
    auto regex = detail::compile_regex(rn.regex, false);
    ASSERT_TRUE(regex.ok()) << rn.regex;
    std::vector<std::optional<std::string_view>> g1, g2;
    auto m1 = direct->exec(c.input, &g1);
    auto m2 = regex.value()->exec(c.input, &g2);
    ASSERT_TRUE(m1.ok() && m2.ok());
    EXPECT_EQ(m1.value(), m2.value()) << c.pattern << " vs " << c.input;
    if (m1.value() && m2.value()) {
      // g2 is resized to the name count so both vectors have one slot per name before they are
      // compared.
      g2.resize(rn.names.size());
      EXPECT_EQ(g1, g2) << c.pattern << " vs " << c.input;
    }
  }
}

// ---- ECMAScript regular expressions on PCRE2 ---------------------------------------------

TEST(Regex, SyntaxAcceptedAndRefusedAsECMAScriptWithV) {
#if defined(_WIN32)
  GTEST_SKIP() << "ECMAScript semantics need PCRE2; the Windows build's std::regex has known limits";
#endif
  struct Case { const char* source; bool valid; };
  const Case cases[] = {
      {"^a+b*?c{2,3}$", true},   {"[[a-z]--a]", true},      {"[\\d&&[0-1]]", true},
      {"\\p{Letter}", true},     {"\\p{Script=Greek}", true}, {"(?<x>a)\\k<x>", true},
      {"(a)\\1", true},          {"\\u{1F600}", true},      {"[\\q{ab|c}]", true},
      {"(?i:a)", true},          {"\\m", false},            {"\\H", false},
      {"(?R)", false},           {"a{2,1}", false},         {"{", false},
      {"a)", false},             {"[a-]", false},           {"[(]", false},
      {"\\2(a)", false},         {"a**", false},            {"(?=a)*", false},
      {"[^\\q{ab}]", false},     {"[a&&&b]", false},        {"\\k<y>", false},
  };
  for (const auto& c : cases) {
    auto r = detail::compile_regex(c.source, false);
    EXPECT_EQ(r.ok(), c.valid) << c.source << (r.ok() ? "" : ": " + r.error().message);
  }
}

TEST(Regex, ECMAScriptMatchingSemantics) {
#if defined(_WIN32)
  GTEST_SKIP() << "ECMAScript semantics need PCRE2; the Windows build's std::regex has known limits";
#endif
  struct Case { const char* source; const char* input; bool match; };
  // These pin ECMAScript behaviour: '.' rejects line-terminator inputs, \w rejects a non-ASCII
  // letter, '$' does not match before a final newline, and classes and '.' consume one whole code
  // point rather than one byte.
  const Case cases[] = {
      {"^.$", "\n", false},           {"^.$", "\xE2\x80\xA8", false},  {"^.$", "\xC3\xA9", true},
      {"^\\s$", "\xC2\xA0", true},    {"^\\S$", "\xC2\xA0", false},    {"^\\w$", "\xC3\xA9", false},
      {"^[[a-z]--a]$", "a", false},   {"^[[a-z]--a]$", "b", true},     {"^[\\d&&[0-1]]$", "1", true},
      {"^[\\d&&[0-1]]$", "2", false}, {"^a$", "a\n", false},           {"^\\p{L}$", "\xC3\xA9", true},
      {"^[\\q{ab|c}]$", "ab", true},  {"^[^a]$", "\xC3\xA9", true},
  };
  for (const auto& c : cases) {
    auto r = detail::compile_regex(c.source, false);
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.error().message;
    auto m = r.value()->exec(c.input, nullptr);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m.value(), c.match) << c.source << " vs " << c.input;
  }
}

TEST(Regex, EmptyOptionalIterationLeavesTheGroupUnset) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows build's std::regex keeps an empty optional iteration";
#endif
  // The first (.*) takes all of "abc", so the optional second group could only match empty.
  // ECMAScript leaves such a group unset, so groups[1] is nullopt, not an empty view.
  auto r = detail::compile_regex("^(.*)(.*)?$", false);
  ASSERT_TRUE(r.ok());
  std::vector<std::optional<std::string_view>> groups;
  ASSERT_TRUE(r.value()->exec("abc", &groups).value());
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], std::optional<std::string_view>("abc"));
  EXPECT_EQ(groups[1], std::nullopt);
}

}  // namespace
}  // namespace stashwell::urlpattern
