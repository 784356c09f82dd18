/*
 * Checks simplify_program_path, which returns an extended-length Windows path without its
 * four-unit "\\?\" prefix only when the rest is a plain drive path it accepts, and otherwise
 * returns the input unchanged. Each case states only whether the prefix goes. The refusals cover
 * other prefixes, a missing root, "." and ".." or empty components, forbidden characters, trailing
 * blanks or dots, invalid UTF-16, reserved device names and total length.
 */
#include <gtest/gtest.h>

#include "os/program_path.h"

namespace stashwell::os {
namespace {

struct SimplifyCase {
  std::u16string path;
  bool simplified;  // the prefix is dropped
};

class SimplifyProgramPath : public ::testing::TestWithParam<SimplifyCase> {};

TEST_P(SimplifyProgramPath, DropsPrefixOnlyForPlainDrivePaths) {
  const auto& c = GetParam();
  // When simplified, the expected path is the input minus its first four units, the prefix.
  std::u16string expected = c.simplified ? c.path.substr(4) : c.path;
  EXPECT_EQ(simplify_program_path(c.path), expected);
}

// Builds a drive path of exactly `total` units: the seven-unit prefix and root, filler up to total
// minus one, then a final 'x'. A backslash goes in whenever the length reaches a multiple of 100,
// at 100 and 200 for example, so every component stays under 100 units and only the total length
// is under test.
std::u16string long_path(std::size_t total) {
  std::u16string p = u"\\\\?\\C:\\";
  while (p.size() + 1 < total) p += (p.size() % 100 == 0) ? u'\\' : u'a';
  p += u'x';
  return p;
}

// The length limit counts the prefix: 260 units is still simplified and 261 is not. The 253-unit
// name also reaches exactly 260.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimplifyProgramPath,
    ::testing::Values(
        SimplifyCase{u"\\\\?\\C:\\Apps\\app.exe", true},
        SimplifyCase{u"\\\\?\\c:\\Program Files\\Stashwell\\stashwell.exe", true},
        SimplifyCase{u"\\\\?\\C:\\", true},
        SimplifyCase{u"\\\\?\\C:\\caf\u00e9\\\U0001F600.exe", true},
        // not extended-length, or not a drive path
        SimplifyCase{u"C:\\Apps\\app.exe", false},
        SimplifyCase{u"\\\\?\\UNC\\server\\share\\app.exe", false},
        SimplifyCase{u"\\\\?\\Volume{1234}\\app.exe", false},
        SimplifyCase{u"\\\\?\\1:\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:app.exe", false},
        SimplifyCase{u"\\\\?\\C:", false},
        // components
        SimplifyCase{u"\\\\?\\C:\\Apps\\.\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\Apps\\..\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\Apps\\\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\Apps/x\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a\"b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a*b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a:b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a<b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a>b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a?b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a|b\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\a\tb\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\dir \\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\dir.\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\" + std::u16string(253, u'n'), true},
        SimplifyCase{u"\\\\?\\C:\\" + std::u16string(255, u'n') + u"\\app.exe", false},
        // invalid Unicode (an unpaired surrogate)
        SimplifyCase{u"\\\\?\\C:\\a" + std::u16string(1, char16_t(0xD800)) + u"\\app.exe", false},
        // reserved device names
        SimplifyCase{u"\\\\?\\C:\\CON.x\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\con\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\Apps\\nul.exe", false},
        SimplifyCase{u"\\\\?\\C:\\AUX .txt\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\com1\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\LPT9.log\\app.exe", false},
        SimplifyCase{u"\\\\?\\C:\\COM0\\app.exe", true},
        SimplifyCase{u"\\\\?\\C:\\CONSOLE\\app.exe", true},
        SimplifyCase{u"\\\\?\\C:\\CON.tar.gz\\app.exe", true},
        SimplifyCase{u"\\\\?\\C:\\.con\\app.exe", true},
        // length, prefix included
        SimplifyCase{long_path(260), true},
        SimplifyCase{long_path(261), false}),
    [](const auto& info) { return std::to_string(info.index); });

// Guards the helper, so the boundary cases really sit at 260 and 261.
TEST(SimplifyProgramPathLength, HelperBuildsExactLengths) {
  EXPECT_EQ(long_path(260).size(), 260u);
  EXPECT_EQ(long_path(261).size(), 261u);
}

}  // namespace
}  // namespace stashwell::os
