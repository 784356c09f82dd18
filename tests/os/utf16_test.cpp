/*
 * Checks the UTF-8/UTF-16 converters and validators and two registry helpers. The strict
 * conversions refuse malformed input, while the lossy one puts U+FFFD in place of an unpaired
 * surrogate.
 */
#include <gtest/gtest.h>

#include "os/registry.h"
#include "os/utf16.h"

namespace stashwell::os {
namespace {

TEST(Utf16, ConvertsBothWays) {
  // The bytes are the UTF-8 form of the four characters in `units`, so both directions, and the
  // lossy one, must agree on valid text.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::u16string units = u"a\u00e9\u20ac\U0001F600";
  EXPECT_EQ(utf8_to_utf16(text), units);
  EXPECT_EQ(utf16_to_utf8(units), text);
  EXPECT_EQ(utf16_to_utf8_lossy(units), text);
}

TEST(Utf16, UnpairedSurrogates) {
  const std::u16string lone_high = u"a" + std::u16string(1, char16_t(0xD83D)) + u"b";
  const std::u16string lone_low = std::u16string(1, char16_t(0xDE00));
  EXPECT_FALSE(utf16_to_utf8(lone_high));
  EXPECT_FALSE(is_valid_utf16(lone_low));
  // The replacement character's three bytes take the lone unit's place, and the letters around it
  // are kept.
  EXPECT_EQ(utf16_to_utf8_lossy(lone_high), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf16_to_utf8_lossy(lone_low), "\xEF\xBF\xBD");
}

TEST(Utf8, RejectsInvalidForms) {
  for (std::string_view bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                               "\xFF", "\xC3", "\x80"}) {
    EXPECT_FALSE(utf8_to_utf16(bad)) << testing::PrintToString(std::string(bad));
    EXPECT_FALSE(is_valid_utf8(bad));
  }
}

TEST(Registry, HresultAndRegSzForms) {
  EXPECT_EQ(hresult_from_win32(0), 0u);
  // A Win32 code becomes a failure HRESULT in facility 7 with the code in its low word, and zero
  // stays zero.
  EXPECT_EQ(hresult_from_win32(kErrorAccessDenied), 0x80070005u);
  EXPECT_EQ(hresult_from_win32(kErrorFileNotFound), 0x80070002u);
  EXPECT_EQ(reg_sz_bytes(u""), (std::vector<std::uint8_t>{0, 0}));
  // REG_SZ bytes are little-endian UTF-16 units plus a terminating zero unit: "A" gives 0x41 0,
  // the euro sign 0xAC 0x20, then 0 0.
  EXPECT_EQ(reg_sz_bytes(u"A\u20ac"), (std::vector<std::uint8_t>{0x41, 0, 0xAC, 0x20, 0, 0}));
}

}  // namespace
}  // namespace stashwell::os
