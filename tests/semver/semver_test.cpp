/*
 * Checks parse_semver against two tables. Each valid text must parse into the expected major,
 * minor, patch, pre-release and build parts, and to_string must print it back exactly as given.
 * Each invalid text must fail with an error whose message contains "invalid semantic version",
 * whatever the cause: a missing part, a leading zero, stray characters, whitespace, NUL or
 * overflow.
 */
#include "lib/semver/semver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace stashwell::semver {
namespace {

// One accepted text with the parts it must yield; pre and build are empty when the text has no '-'
// or '+' part.
struct Valid {
  std::string_view text;
  std::uint64_t major, minor, patch;
  std::string_view pre, build;
};

TEST(Semver, ValidTexts) {
  // 18446744073709551615 is the largest value each of the three numbers must hold, used by the
  // last case; the invalid table checks that one more is refused.
  constexpr std::uint64_t max = UINT64_MAX;
  const Valid cases[] = {
      {"0.1.9", 0, 1, 9, "", ""},
      {"0.0.0", 0, 0, 0, "", ""},
      {"1.2.3-alpha", 1, 2, 3, "alpha", ""},
      {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
      {"1.2.3-0.3.7", 1, 2, 3, "0.3.7", ""},
      {"1.2.3-x.7.z.92", 1, 2, 3, "x.7.z.92", ""},
      {"1.2.3-x-y-z.--", 1, 2, 3, "x-y-z.--", ""},
      {"1.2.3-0alpha", 1, 2, 3, "0alpha", ""},       // alphanumeric: a leading zero is fine
      {"1.2.3-rc-1+build-5", 1, 2, 3, "rc-1", "build-5"},
      {"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
      {"1.0.0+001.0042", 1, 0, 0, "", "001.0042"},    // build metadata may have leading zeros
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
      {"18446744073709551615.18446744073709551615.18446744073709551615", max, max, max, "", ""},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_semver(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
    // The round trip means nothing may be normalised on the way in, neither case nor leading zeros
    // in build metadata such as "001.0042".
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(Semver, InvalidTexts) {
  // The last entry is built with an explicit length of 6 so its trailing NUL stays in the text; a
  // plain literal would end at the NUL and give the valid "1.2.3".
  const std::string_view cases[] = {
      "",
      "1",
      "1.2",
      "1.2.",
      "1..3",
      ".2.3",
      "1.2.3.4",
      "01.2.3",
      "1.02.3",
      "1.2.03",
      "00.0.0",
      "1.2.3-01",                 // numeric pre-release identifier with a leading zero
      "1.2.3-alpha.00",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+build",
      "1.2.3-alpha..1",
      "1.2.3-alpha.",
      "1.2.3+build..1",
      "1.2.3-alpha_1",
      "1.2.3+build!",
      "1.2.3-é",
      "1.2.3+a+b",
      "18446744073709551616.0.0",  // one past 64 bits
      "0.99999999999999999999.0",
      "v1.2.3",
      "V1.2.3",
      " 1.2.3",
      "1.2.3 ",
      "1.2.3\n",
      "1. 2.3",
      "-1.2.3",
      "+1.2.3",
      "1.2.-3",
      "a.b.c",
      std::string_view("1.2.3\0", 6),
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto v = parse_semver(text);
    ASSERT_FALSE(v.ok());
    // Every rejection carries the same message prefix, so the check does not depend on which rule
    // refused the text.
    EXPECT_NE(v.error().message.find("invalid semantic version"), std::string::npos);
  }
}

}  // namespace
}  // namespace stashwell::semver
