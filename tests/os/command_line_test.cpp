#include <gtest/gtest.h>

#include "os/command_line.h"

namespace stashwell::os {
namespace {

struct SplitCase {
  std::u16string line;
  std::vector<std::u16string> args;
};

class SplitWindowsCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLine, FollowsTheRunTimeRules) {
  EXPECT_EQ(split_windows_command_line(GetParam().line), GetParam().args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWindowsCommandLine,
    ::testing::Values(
        SplitCase{u"", {}},
        SplitCase{u"app.exe", {u"app.exe"}},
        SplitCase{u"app.exe stashwell://save?id=7", {u"app.exe", u"stashwell://save?id=7"}},
        SplitCase{u"\"C:\\Program Files\\app.exe\" \"stashwell://save?id=7\"",
                  {u"C:\\Program Files\\app.exe", u"stashwell://save?id=7"}},
        // program path: quotes group anywhere, backslashes are literal, ends at a blank
        SplitCase{u"C:\\\"Program Files\"\\app.exe x", {u"C:\\Program Files\\app.exe", u"x"}},
        SplitCase{u"C:\\dir\\\\app.exe\\\" x", {u"C:\\dir\\\\app.exe\\ x"}},
        SplitCase{u"app.exe\tx", {u"app.exe", u"x"}},
        // blanks separate; runs of them and trailing blanks make no argument
        SplitCase{u"a  b\t\tc  ", {u"a", u"b", u"c"}},
        SplitCase{u"a \"\"", {u"a", u""}},
        SplitCase{u"a \"b c\" d", {u"a", u"b c", u"d"}},
        SplitCase{u"a b\"c d\"e", {u"a", u"bc de"}},
        // backslashes before a quote
        SplitCase{u"a \\\\\"b c\"", {u"a", u"\\b c"}},           // 2 + quote: 1 backslash, toggle
        SplitCase{u"a \\\"b", {u"a", u"\"b"}},                     // 1 + quote: literal quote
        SplitCase{u"a \\\\\\\"b", {u"a", u"\\\"b"}},               // 3 + quote: 1 backslash + quote
        SplitCase{u"a \\\\\\\\\"b c\"", {u"a", u"\\\\b c"}},     // 4 + quote: 2 backslashes, toggle
        SplitCase{u"a b\\\\c\\", {u"a", u"b\\\\c\\"}},            // not before a quote: literal
        // "" inside quotes is a literal quote
        SplitCase{u"a \"x\"\"y\"", {u"a", u"x\"y"}},
        SplitCase{u"a \"x\"\"\" y", {u"a", u"x\"", u"y"}},
        // an unterminated quote runs to the end
        SplitCase{u"a \"b c", {u"a", u"b c"}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(SplitNulSeparated, SplitsProcBlocks) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_nul_separated(std::string_view("", 0)), V{});
  EXPECT_EQ(split_nul_separated(std::string_view("a\0b\0", 4)), (V{"a", "b"}));
  EXPECT_EQ(split_nul_separated(std::string_view("a\0\0b\0", 5)), (V{"a", "", "b"}));
  EXPECT_EQ(split_nul_separated(std::string_view("a\0b", 3)), (V{"a", "b"}));
}

TEST(ReadCommandLineArgs, StartsWithTheProgram) {
  auto args = read_command_line_args();
  ASSERT_FALSE(args.empty());
  ASSERT_TRUE(args[0].has_value());
  EXPECT_NE(args[0]->find("os_test"), std::string::npos);
}

}  // namespace
}  // namespace stashwell::os
