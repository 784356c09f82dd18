// What the web-platform-tests data leaves out: the parser run on an existing URL with a
// state override (as the setters and URL pattern canonicalisation run it), parsing
// against a base given as text, and the host and domain entry points.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/url/url.h"

namespace stashwell::url {
namespace {

struct OverrideCase {
  const char* url;      // the URL changed in place
  State state;
  const char* input;
  const char* want;     // href afterwards; nullptr: the parser returns failure
};

void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.url << " + " << testing::PrintToString(c.input); }

// The URL as the setters prepare it: the pathname setter empties the path first, the
// URL pattern's opaque-path canonicalisation starts from an empty opaque path.
Url prepared(const OverrideCase& c) {
  auto url = parse(c.url);
  EXPECT_TRUE(url) << c.url;
  if (!url) return {};
  if (c.state == State::PathStart) url->path.clear();
  if (c.state == State::OpaquePath) url->opaque_path.clear();
  return *url;
}

class StateOverride : public testing::TestWithParam<OverrideCase> {};

TEST_P(StateOverride, ChangesTheUrlInPlace) {
  const OverrideCase& c = GetParam();
  Url url = prepared(c);
  const bool ok = basic_url_parse(c.input, nullptr, &url, c.state).has_value();
  if (!c.want) {
    EXPECT_FALSE(ok) << "changed to " << url.href();
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(url.href(), c.want);
}

constexpr const char* kDummy = "https://dummy.invalid/";

INSTANTIATE_TEST_SUITE_P(
    Hostname, StateOverride,
    testing::Values(OverrideCase{kDummy, State::Hostname, "Example.COM", "https://example.com/"},
                    OverrideCase{kDummy, State::Hostname, "ex%41mple.com", "https://example.com/"},
                    OverrideCase{kDummy, State::Hostname, "M\xC3\xBCnchen.de", "https://xn--mnchen-3ya.de/"},
                    OverrideCase{kDummy, State::Hostname, "0x7f.1", "https://127.0.0.1/"},
                    OverrideCase{kDummy, State::Hostname, "[0:0::1]", "https://[::1]/"},
                    // The host ends where a path, query or fragment would begin.
                    OverrideCase{kDummy, State::Hostname, "example.com/x?y", "https://example.com/"},
                    // A port is not the hostname's: failure, where the host state goes on.
                    OverrideCase{kDummy, State::Hostname, "example.com:8080", nullptr},
                    OverrideCase{kDummy, State::Host, "example.com:8080", "https://example.com:8080/"},
                    OverrideCase{kDummy, State::Host, "example.com:443", "https://example.com/"},
                    OverrideCase{kDummy, State::Hostname, "", nullptr},
                    OverrideCase{kDummy, State::Hostname, "exa mple", nullptr},
                    OverrideCase{kDummy, State::Hostname, "[::1", nullptr},
                    OverrideCase{kDummy, State::Hostname, "1.2.3.256", nullptr},
                    // Not special: an opaque host, case kept; empty allowed unless there are
                    // credentials or a port.
                    OverrideCase{"foo://dummy/", State::Hostname, "EX%41MPLE", "foo://EX%41MPLE/"},
                    OverrideCase{"foo://dummy/", State::Hostname, "", "foo:///"},
                    OverrideCase{"foo://user@dummy/", State::Hostname, "", nullptr},
                    OverrideCase{"foo://dummy:1/", State::Hostname, "", nullptr},
                    // A file URL's host goes through the file host state: localhost is empty.
                    OverrideCase{"file:///tmp", State::Hostname, "localhost", "file:///tmp"},
                    OverrideCase{"file:///tmp", State::Hostname, "Server", "file://server/tmp"}));

INSTANTIATE_TEST_SUITE_P(
    Port, StateOverride,
    testing::Values(OverrideCase{kDummy, State::Port, "8080", "https://dummy.invalid:8080/"},
                    OverrideCase{kDummy, State::Port, "0", "https://dummy.invalid:0/"},
                    OverrideCase{kDummy, State::Port, "443", "https://dummy.invalid/"},
                    OverrideCase{kDummy, State::Port, "00443", "https://dummy.invalid/"},
                    OverrideCase{kDummy, State::Port, "65535", "https://dummy.invalid:65535/"},
                    // The digits before anything else are the port.
                    OverrideCase{kDummy, State::Port, "8080abc", "https://dummy.invalid:8080/"},
                    OverrideCase{kDummy, State::Port, "8080/x", "https://dummy.invalid:8080/"},
                    OverrideCase{kDummy, State::Port, "65536", nullptr},
                    OverrideCase{kDummy, State::Port, "99999999999999999999", nullptr},
                    OverrideCase{kDummy, State::Port, "abc", nullptr},
                    OverrideCase{kDummy, State::Port, "", nullptr},
                    // No scheme, no default port.
                    OverrideCase{"foo://dummy/", State::Port, "443", "foo://dummy:443/"}));

INSTANTIATE_TEST_SUITE_P(
    PathStart, StateOverride,
    testing::Values(OverrideCase{kDummy, State::PathStart, "/a/./b/../c", "https://dummy.invalid/a/c"},
                    OverrideCase{kDummy, State::PathStart, "a/%2e%2E/b", "https://dummy.invalid/b"},
                    OverrideCase{kDummy, State::PathStart, "\\a\\b", "https://dummy.invalid/a/b"},
                    OverrideCase{kDummy, State::PathStart, "/a b/\xC3\xBC{}", "https://dummy.invalid/a%20b/%C3%BC%7B%7D"},
                    // With a state override "?" and "#" belong to the path.
                    OverrideCase{kDummy, State::PathStart, "/a?b#c", "https://dummy.invalid/a%3Fb%23c"},
                    OverrideCase{kDummy, State::PathStart, "/..", "https://dummy.invalid/"},
                    OverrideCase{kDummy, State::PathStart, "", "https://dummy.invalid/"},
                    // Not special: "\" is an ordinary byte.
                    OverrideCase{"foo://dummy/", State::PathStart, "a\\b/c", "foo://dummy/a\\b/c"},
                    OverrideCase{"foo://dummy/x", State::PathStart, "", "foo://dummy"},
                    // Without a host the empty input still leaves one empty segment.
                    OverrideCase{"foo:/x", State::PathStart, "", "foo:/"},
                    // The drive letter quirk applies to the first segment of file URLs.
                    OverrideCase{"file:///x", State::PathStart, "/c|/d", "file:///c:/d"}));

INSTANTIATE_TEST_SUITE_P(
    OpaquePath, StateOverride,
    testing::Values(OverrideCase{"data:x", State::OpaquePath, "text/plain,a b", "data:text/plain,a b"},
                    OverrideCase{"data:x", State::OpaquePath, "\x01\xC3\xBC<>", "data:%01%C3%BC<>"},
                    // A space before "?" or "#" is encoded, so it survives the serialisation.
                    OverrideCase{"data:x", State::OpaquePath, "a ?b", "data:a%20?b"},
                    OverrideCase{"data:x", State::OpaquePath, "a #b", "data:a%20#b"},
                    OverrideCase{"data:x", State::OpaquePath, "a#b c", "data:a#b%20c"}));

INSTANTIATE_TEST_SUITE_P(
    QueryAndFragment, StateOverride,
    testing::Values(OverrideCase{"https://dummy.invalid/?", State::Query, "a b#c'", "https://dummy.invalid/?a%20b%23c%27"},
                    OverrideCase{"foo://dummy/?", State::Query, "a'\"<>", "foo://dummy/?a'%22%3C%3E"},
                    OverrideCase{"https://dummy.invalid/?", State::Query, "\xC3\xBC", "https://dummy.invalid/?%C3%BC"},
                    OverrideCase{"https://dummy.invalid/#", State::Fragment, "a b#c`", "https://dummy.invalid/#a%20b#c%60"},
                    OverrideCase{"https://dummy.invalid/#", State::Fragment, "x\xFFy", "https://dummy.invalid/#x%EF%BF%BDy"}));

INSTANTIATE_TEST_SUITE_P(
    Scheme, StateOverride,
    testing::Values(OverrideCase{kDummy, State::SchemeStart, "HTTP:", "http://dummy.invalid/"},
                    OverrideCase{"https://dummy.invalid:80/", State::SchemeStart, "http:", "http://dummy.invalid/"},
                    // Special and not special do not trade places: the URL stays as it was.
                    OverrideCase{kDummy, State::SchemeStart, "foo:", "https://dummy.invalid/"},
                    OverrideCase{"foo://dummy/", State::SchemeStart, "https:", "foo://dummy/"},
                    OverrideCase{"https://u@dummy.invalid/", State::SchemeStart, "file:", "https://u@dummy.invalid/"},
                    OverrideCase{kDummy, State::SchemeStart, "1http:", nullptr},
                    OverrideCase{kDummy, State::SchemeStart, "ht tp:", nullptr}));

// No trimming with a state override: the leading space is the path's.
TEST(StateOverrideInput, KeepsSurroundingSpaceButDropsTabsAndNewlines) {
  auto url = parse(kDummy);
  ASSERT_TRUE(url);
  url->path.clear();
  ASSERT_TRUE(basic_url_parse(" a\t\nb ", nullptr, &*url, State::PathStart));
  EXPECT_EQ(url->pathname(), "/%20ab%20");
}

struct BaseTextCase {
  const char* input;
  const char* base;
  const char* want;  // nullptr: no URL
};

void PrintTo(const BaseTextCase& c, std::ostream* os) { *os << testing::PrintToString(c.input) << " against " << c.base; }

class ParseWithBaseText : public testing::TestWithParam<BaseTextCase> {};

TEST_P(ParseWithBaseText, ResolvesAgainstTheParsedBase) {
  const BaseTextCase& c = GetParam();
  auto url = parse(c.input, std::string_view(c.base));
  if (!c.want) {
    EXPECT_FALSE(url) << url->href();
    return;
  }
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWithBaseText,
    testing::Values(BaseTextCase{"../c?q", "http://a/b/d", "http://a/c?q"},
                    BaseTextCase{"//h2/p", "https://h1/x", "https://h2/p"},
                    BaseTextCase{"", "http://a/b?q#f", "http://a/b?q"},
                    BaseTextCase{"#g", "data:text/plain,x", "data:text/plain,x#g"},
                    BaseTextCase{"g", "data:text/plain,x", nullptr},
                    // A base that does not parse fails the whole, even for an absolute input.
                    BaseTextCase{"https://ok/", "not a url", nullptr},
                    BaseTextCase{"x", "", nullptr}));

TEST(ParseHost, KindsOfHost) {
  EXPECT_EQ(parse_host("EXAMPLE.com", false), "example.com");
  EXPECT_EQ(parse_host("192.168.0x1.1", false), "192.168.1.1");
  EXPECT_EQ(parse_host("[2001:DB8:0:0:1::1]", false), "[2001:db8::1:0:0:1]");
  EXPECT_EQ(parse_host("EX\xC3\xBC", true), "EX%C3%BC");
  EXPECT_EQ(parse_host("", true), "");
  EXPECT_EQ(parse_host("", false), std::nullopt);
  EXPECT_EQ(parse_host("a b", true), std::nullopt);
  EXPECT_EQ(parse_host("a%25b", false), std::nullopt);  // decodes to a forbidden "%"
  EXPECT_EQ(parse_host("1.2.3.4.5", false), std::nullopt);
}

// Strict processing adds the STD3 rules, hyphen checks and DNS length limits.
TEST(DomainToAscii, StrictAndLenient) {
  EXPECT_EQ(domain_to_ascii("Example.COM", false), "example.com");
  EXPECT_EQ(domain_to_ascii("Example.COM", true), "example.com");
#ifndef _WIN32
  // The system's IDN functions follow IDNA2008, which has no symbols.
  EXPECT_EQ(domain_to_ascii("\xE2\x98\x95.example", true), "xn--53h.example");
#endif
  EXPECT_EQ(domain_to_ascii("-x.example", false), "-x.example");
#ifndef _WIN32
  // The Windows build converts through the system's IDN functions, which check neither
  // hyphens nor Punycode.
  EXPECT_EQ(domain_to_ascii("-x.example", true), std::nullopt);
#endif
  EXPECT_EQ(domain_to_ascii("a_b.example", false), "a_b.example");
  EXPECT_EQ(domain_to_ascii("a_b.example", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii(std::string(64, 'a') + ".example", false), std::string(64, 'a') + ".example");
  EXPECT_EQ(domain_to_ascii(std::string(64, 'a') + ".example", true), std::nullopt);
  EXPECT_EQ(domain_to_ascii("", false), std::nullopt);
#ifndef _WIN32
  EXPECT_EQ(domain_to_ascii("xn--a.\xC3\x9F", false), std::nullopt);  // invalid Punycode
#endif
}

// The path is kept as its serialization; the list it stands for reads the same.
TEST(PathSegments, ReadsAsTheListOfSegments) {
  PathSegments path;
  path.pop_back();  // shortening an empty path does nothing
  EXPECT_TRUE(path.empty());
  path.push_back("a");
  path.push_back("");
  path.append_joined("b%20c//d", 3);
  path.push_back("");
  EXPECT_EQ(path.size(), 6u);
  EXPECT_EQ(path.front(), "a");
  EXPECT_EQ(std::vector<std::string_view>(path.begin(), path.end()),
            (std::vector<std::string_view>{"a", "", "b%20c", "", "d", ""}));
  EXPECT_EQ(path.serialization(), "/a//b%20c//d/");
  path.pop_back();
  path.pop_back();
  EXPECT_EQ(path.serialization(), "/a//b%20c/");
  EXPECT_EQ(path.size(), 4u);
  PathSegments same;
  for (std::string_view segment : {"a", "", "b%20c", ""}) same.push_back(segment);
  EXPECT_EQ(path, same);
  path.clear();
  EXPECT_EQ(std::distance(path.begin(), path.end()), 0);
  EXPECT_EQ(path.serialization(), "");
}

struct PathCase {
  const char* input;
  const char* want;  // href
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class Path : public testing::TestWithParam<PathCase> {};

TEST_P(Path, TakesEachSegmentsSteps) {
  auto url = parse(GetParam().input);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), GetParam().want);
}

// Segments that need nothing but appending go in together; each of these breaks such a
// run somewhere: a dot segment, a byte to encode, a backslash, a drive letter once the
// path is empty again, the last segment.
INSTANTIATE_TEST_SUITE_P(
    Runs, Path,
    testing::Values(PathCase{"https://h/a/b/./c/../d/", "https://h/a/b/d/"},
                    PathCase{"https://h/a/b/%2E%2e/c", "https://h/a/c"},
                    PathCase{"https://h/a/b/../../../c/", "https://h/c/"},
                    PathCase{"https://h/a/b c/d/", "https://h/a/b%20c/d/"},
                    PathCase{"https://h/a/b\\c/.\\d", "https://h/a/b/c/d"},
                    PathCase{"foo://h/a/b\\c/./d", "foo://h/a/b\\c/d"},
                    PathCase{"https://h//a//", "https://h//a//"},
                    PathCase{"file:///a/b/../../c|/d/", "file:///c:/d/"},
                    PathCase{"file:///c|/a/../../b/", "file:///c:/b/"},
                    PathCase{"file:///a/c|/d/", "file:///a/c|/d/"},
                    PathCase{"https://h/a/b/../c/", "https://h/a/c/"},
                    PathCase{"https://h/a//../b//", "https://h/a/b//"},
                    PathCase{"https://h/a/b/..", "https://h/a/"},
                    PathCase{"https://h/a/b/.?q", "https://h/a/b/?q"}));

// A page can make its address as long as it likes: a million segments and a million dot
// segments give the same path as a short address of their kind does.
TEST(LongPath, AMillionSegmentsAndDotSegments) {
  constexpr int kUnits = 250'000;
  std::string input = "https://h/";
  std::string want = "https://h";
  for (int i = 0; i < kUnits; ++i) {
    input += "a/b/./c/../";
    want += "/a/b";
  }
  want += '/';
  auto url = parse(input);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path.size(), 2u * kUnits + 1);
  EXPECT_EQ(url->href(), want);

  for (int i = 0; i < 2 * kUnits; ++i) input += "../";
  url = parse(input);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://h/");
}

// Long components that need percent-encoding come out as their short parts do, however
// the encoding is split up as it is written.
TEST(LongComponents, EncodeAsTheirPartsDo) {
  struct Case {
    const char* prefix;
    const char* unit;
    const char* encoded;
  } cases[] = {
      {"https://h/", "a \xFF<", "a%20%EF%BF%BD%3C"},
      {"https://h/x?", "a \xFF'", "a%20%EF%BF%BD%27"},
      {"https://h/x#", "a \xFF`", "a%20%EF%BF%BD%60"},
      {"foo:", "a \x01\xC3\xBC", "a %01%C3%BC"},
  };
  for (const Case& c : cases) {
    std::string input = c.prefix, want = c.prefix;
    for (int i = 0; i < 3000; ++i) {
      input += c.unit;
      want += c.encoded;
    }
    input += 'z';
    want += 'z';
    auto url = parse(input);
    ASSERT_TRUE(url) << c.prefix;
    EXPECT_EQ(url->href(), want) << c.prefix;
  }
}

#ifndef _WIN32
// A page can give its address a host of any length; a long name converts as its labels
// do, the Bidi Rule included: a name with a right-to-left label anywhere fails on a label
// that breaks the rule anywhere else (here "1a", which starts with a digit).
TEST(LongDomain, ConvertsAsItsLabelsDo) {
  std::string many, many_ascii, soft_hyphens, dots;
  for (int i = 0; i < 5000; ++i) {
    many += "\xC3\xBC.";
    many_ascii += "xn--tda.";
    soft_hyphens += "\xC2\xAD.";  // a label that maps to nothing
    dots += '.';
  }
  const std::string hebrew = "\xD7\x90";
  struct Case {
    std::string name;
    std::optional<std::string> want;
  } cases[] = {
      {many + "example", many_ascii + "example"},
      {soft_hyphens + "\xC3\xBC", dots + "xn--tda"},
      {"1a." + many + hebrew, std::nullopt},
      {hebrew + "." + many + "1a", std::nullopt},
      {"1a." + many + "example", "1a." + many_ascii + "example"},
      {hebrew + "." + many + "a1", "xn--4db." + many_ascii + "a1"},
  };
  for (const Case& c : cases) EXPECT_EQ(domain_to_ascii(c.name, false), c.want) << c.name.substr(0, 16);
}
#endif

TEST(Scheme, SpecialSchemesAndDefaultPorts) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("HTTP"), std::nullopt);
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("gopher"));
}

}  // namespace
}  // namespace stashwell::url
