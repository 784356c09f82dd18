#include <gtest/gtest.h>

#include "os/registry.h"
#include "os/utf16.h"
#include "plugins/deep_link/registry_registration.h"

namespace stashwell::plugins::deep_link {
namespace {

using Op = os::MemoryRegistry::Op;
using Call = os::MemoryRegistry::Call;

const std::u16string kProgram = u"\\\\?\\C:\\Apps\\app.exe";
const std::u16string kKey = u"Software\\Classes\\stashwell";

// Wraps a fixed path as a ProgramPathSource that always succeeds.
ProgramPathSource program(std::u16string path) {
  return [path] { return Result<std::u16string>(path); };
}

// The full call log of one successful registration. Keys get handles from 0x100 in creation order
// and are closed in reverse.
std::vector<Call> expected_calls() {
  auto sz = [](std::u16string_view s) { return os::reg_sz_bytes(s); };
  return {
      {.op = Op::CreateKey, .path = kKey, .access = 0x2001F, .key = 0x100},
      {.op = Op::SetValue, .path = kKey, .name = u"", .type = 1, .data = sz(u"URL:com.stashwell.desktop protocol"), .key = 0x100},
      {.op = Op::SetValue, .path = kKey, .name = u"URL Protocol", .type = 1, .data = sz(u""), .key = 0x100},
      {.op = Op::CreateKey, .path = kKey + u"\\DefaultIcon", .access = 0x2001F, .key = 0x101},
      {.op = Op::SetValue, .path = kKey + u"\\DefaultIcon", .name = u"", .type = 1, .data = sz(u"C:\\Apps\\app.exe,0"), .key = 0x101},
      {.op = Op::CreateKey, .path = kKey + u"\\shell\\open\\command", .access = 0x2001F, .key = 0x102},
      {.op = Op::SetValue, .path = kKey + u"\\shell\\open\\command", .name = u"", .type = 1,
       .data = sz(u"\"C:\\Apps\\app.exe\" \"%1\""), .key = 0x102},
      {.op = Op::CloseKey, .path = kKey + u"\\shell\\open\\command", .key = 0x102},
      {.op = Op::CloseKey, .path = kKey + u"\\DefaultIcon", .key = 0x101},
      {.op = Op::CloseKey, .path = kKey, .key = 0x100},
  };
}

// The default value is "URL:" plus the id and " protocol". "URL Protocol" is empty, DefaultIcon is
// the path with ",0", and the command is the quoted path and the quoted %1.
TEST(RegistryRegistration, WritesTheFourValuesInOrder) {
  os::MemoryRegistry reg;
  ASSERT_TRUE(register_scheme_in_registry(reg, "com.stashwell.desktop", "stashwell", program(kProgram)));
  EXPECT_EQ(reg.calls(), expected_calls());
  EXPECT_EQ(reg.open_keys(), 0u);
  // The command value is the quoted path, a space and the quoted %1; sizes count the zero unit.
  auto command = reg.values(kKey + u"\\shell\\open\\command");
  ASSERT_TRUE(command);
  // The command string is 22 UTF-16 units (17 for the quoted path, one space, four for the quoted
  // %1). With the terminator that is 23 units, or 46 bytes.
  EXPECT_EQ(command->at(0).second.data.size(), (std::u16string(u"\"C:\\Apps\\app.exe\" \"%1\"").size() + 1) * 2);
  // The empty "URL Protocol" value is only its two-byte terminator.
  EXPECT_EQ(reg.values(kKey)->at(1).second.data, (std::vector<std::uint8_t>{0, 0}));
  // is_scheme_in_registry compares the stored command against the given program, so the same
  // scheme under another path reads as not registered.
  EXPECT_EQ(is_scheme_in_registry(reg, "stashwell", program(kProgram)).value(), true);
  EXPECT_EQ(is_scheme_in_registry(reg, "stashwell", program(u"\\\\?\\C:\\Other\\app.exe")).value(), false);

  // A second start writes the same values again.
  auto before = reg.values(kKey);
  ASSERT_TRUE(register_scheme_in_registry(reg, "com.stashwell.desktop", "stashwell", program(kProgram)));
  EXPECT_EQ(reg.values(kKey), before);
}

// Each failure point: the calls up to and including the failing one, then the
// closing of the keys opened so far, newest first.
class RegistryFailure : public ::testing::TestWithParam<std::size_t> {};

// After a failure at index `at`, the earlier calls match the expected log and the failing call
// carries the injected status. Only CloseKey calls follow. The access-denied status appears in the
// message in its HRESULT form.
TEST_P(RegistryFailure, StopsAndKeepsWhatWasWritten) {
  const std::size_t at = GetParam();
  os::MemoryRegistry reg;
  reg.fail_call(at, os::kErrorAccessDenied);
  auto r = register_scheme_in_registry(reg, "com.stashwell.desktop", "stashwell", program(kProgram));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("0x80070005"), std::string::npos) << r.error().message;

  auto all = expected_calls();
  std::vector<Call> calls(reg.calls().begin(), reg.calls().end());
  ASSERT_GT(calls.size(), at);
  for (std::size_t i = 0; i < at; ++i) EXPECT_EQ(calls[i], all[i]) << i;
  EXPECT_EQ(calls[at].status, os::kErrorAccessDenied);
  std::vector<os::RegistryKey> opened;
  // A CreateKey that is itself the failing call is not counted, since it opened nothing.
  for (std::size_t i = 0; i < at; ++i) {
    if (all[i].op == Op::CreateKey) opened.push_back(all[i].key);
  }
  // At index 4 (the DefaultIcon write), keys 0x100 and 0x101 are open, so the log holds 4 + 1 + 2
  // = 7 calls, ending with closes of 0x101 and then 0x100.
  ASSERT_EQ(calls.size(), at + 1 + opened.size());
  for (std::size_t k = 0; k < opened.size(); ++k) {
    EXPECT_EQ(calls[at + 1 + k].op, Op::CloseKey);
    EXPECT_EQ(calls[at + 1 + k].key, opened[opened.size() - 1 - k]);
  }
  EXPECT_EQ(reg.open_keys(), 0u);
}

// Positions 0 to 6: the three key creations and the four value writes.
INSTANTIATE_TEST_SUITE_P(EachStep, RegistryFailure, ::testing::Range<std::size_t>(0, 7));

// A failure at index 2 (the "URL Protocol" write) leaves the default value in place and no
// DefaultIcon key, because no step runs after the failure.
TEST(RegistryRegistration, FailureAfterTheFirstValueLeavesOnlyIt) {
  os::MemoryRegistry reg;
  reg.fail_call(2, os::kErrorAccessDenied);
  ASSERT_FALSE(register_scheme_in_registry(reg, "com.stashwell.desktop", "stashwell", program(kProgram)));
  auto values = reg.values(kKey);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ(values->at(0).first, u"");
  EXPECT_FALSE(reg.key_exists(kKey + u"\\DefaultIcon"));
}

// The path source runs before the first registry call, and its error message is returned as it is.
TEST(RegistryRegistration, ProgramPathFailureWritesNothing) {
  os::MemoryRegistry reg;
  auto r = register_scheme_in_registry(reg, "id", "stashwell", [] { return Result<std::u16string>(Error{"no path"}); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "no path");
  EXPECT_TRUE(reg.calls().empty());
}

TEST(RegistryRegistration, PathsThatKeepTheirPrefix) {
  for (std::u16string path : {std::u16string(u"\\\\?\\UNC\\server\\share\\app.exe"),
                              std::u16string(u"\\\\?\\C:\\CON.x\\app.exe"),
                              u"\\\\?\\C:\\" + std::u16string(300, u'a') + u"\\app.exe"}) {
    os::MemoryRegistry reg;
    ASSERT_TRUE(register_scheme_in_registry(reg, "id", "stashwell", program(path)));
    EXPECT_EQ(reg.values(kKey + u"\\DefaultIcon")->at(0).second.data, os::reg_sz_bytes(path + u",0"));
    EXPECT_EQ(reg.values(kKey + u"\\shell\\open\\command")->at(0).second.data,
              os::reg_sz_bytes(u"\"" + path + u"\" \"%1\""));
  }
}

TEST(RegistryRegistration, UnpairedSurrogateBecomesReplacementCharacter) {
  os::MemoryRegistry reg;
  // A high surrogate followed by a backslash has no partner, so the path is not valid UTF-16.
  std::u16string path = u"\\\\?\\C:\\a" + std::u16string(1, char16_t(0xD800)) + u"\\app.exe";
  ASSERT_TRUE(register_scheme_in_registry(reg, "id", "stashwell", program(path)));
  // Invalid Unicode keeps the prefix; the lone surrogate is written as U+FFFD.
  EXPECT_EQ(reg.values(kKey + u"\\DefaultIcon")->at(0).second.data,
            os::reg_sz_bytes(u"\\\\?\\C:\\a\uFFFD\\app.exe,0"));
}

// An empty scheme, a leading digit, a backslash path, a space, a slash and non-ASCII letters are
// all refused by register and unregister before any registry call.
TEST(RegistryRegistration, SchemesThatAreNotSchemesReachNoKey) {
  for (std::string bad : {"", "1abc", "a\\..\\Run", "a b", "a/b", "caf\xC3\xA9"}) {
    os::MemoryRegistry reg;
    EXPECT_FALSE(register_scheme_in_registry(reg, "id", bad, program(kProgram))) << bad;
    EXPECT_FALSE(unregister_scheme_in_registry(reg, bad)) << bad;
    EXPECT_TRUE(reg.calls().empty());
  }
}

// Unregister deletes the scheme key and leaves Software\Classes in place. A second unregister on a
// key that is already gone still succeeds.
TEST(RegistryRegistration, UnregisterRemovesTheSchemeKey) {
  os::MemoryRegistry reg;
  ASSERT_TRUE(register_scheme_in_registry(reg, "id", "stashwell", program(kProgram)));
  ASSERT_TRUE(unregister_scheme_in_registry(reg, "stashwell"));
  EXPECT_FALSE(reg.key_exists(kKey));
  EXPECT_TRUE(reg.key_exists(u"Software\\Classes"));
  EXPECT_EQ(is_scheme_in_registry(reg, "stashwell", program(kProgram)).value(), false);
  EXPECT_TRUE(unregister_scheme_in_registry(reg, "stashwell"));  // already gone
}

}  // namespace
}  // namespace stashwell::plugins::deep_link
