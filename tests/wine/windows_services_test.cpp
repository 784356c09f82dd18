// The Windows services against the real system (run under Wine): the registry
// registration read back value by value and byte by byte, the program path, and the
// command line as a child process started with known arguments sees it.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "os/program_path.h"
#include "os/registry.h"
#include "os/utf16.h"
#include "plugins/deep_link/registry_registration.h"

namespace stashwell {
namespace {

// The cast works because wchar_t and char16_t are both 16-bit UTF-16 code units on Windows, so the
// u16string buffer can go straight to the wide API calls.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// Each wchar_t code unit is copied one for one into a char16_t, so surrogate pairs pass through
// unchanged.
std::u16string u(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Two random draws are joined so that each run gets its own scheme key and does not collide with
// keys from earlier runs.
std::string random_suffix() {
  std::random_device rd;
  return std::to_string(rd()) + std::to_string(rd());
}

// status holds the result of the first call that failed; type and bytes mean something only when
// status is ERROR_SUCCESS.
struct StoredValue {
  DWORD type = 0;
  std::vector<std::uint8_t> bytes;
  LSTATUS status = 0;
};

StoredValue query(const std::u16string& key, const std::u16string& name) {
  StoredValue v;
  HKEY h = nullptr;
  v.status = RegOpenKeyExW(HKEY_CURRENT_USER, w(key), 0, KEY_QUERY_VALUE, &h);
  if (v.status != ERROR_SUCCESS) return v;
  DWORD size = 0;
  // With a null buffer, this first call only reports the value's size in bytes into size.
  v.status = RegQueryValueExW(h, w(name), nullptr, &v.type, nullptr, &size);
  if (v.status == ERROR_SUCCESS) {
    v.bytes.resize(size);
    v.status = RegQueryValueExW(h, w(name), nullptr, &v.type, v.bytes.data(), &size);
    // The second call rewrites size with the number of bytes it actually stored, so the vector is
    // trimmed to that length.
    v.bytes.resize(size);
  }
  RegCloseKey(h);
  return v;
}

DWORD value_count(const std::u16string& key) {
  HKEY h = nullptr;
  // A key that cannot be opened counts as zero values, so a missing key and an empty key give the
  // same result.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, w(key), 0, KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return 0;
  DWORD values = 0;
  RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(h);
  return values;
}

TEST(WindowsRegistry, RegistersATestSchemeForTheCurrentUser) {
  const std::string scheme = "stashwell-test-" + random_suffix();
  const std::u16string key = u"Software\\Classes\\" + os::utf8_to_utf16(scheme).value();
  auto registry = std::shared_ptr<os::Registry>(os::system_registry());
  // The path is supplied as a callable, so registration and lookup each ask for it when they need
  // it.
  auto program = [] { return os::current_program_path(); };

  ASSERT_TRUE(plugins::deep_link::register_scheme_in_registry(*registry, "com.stashwell.desktop", scheme, program));
  // The expected path comes from the same helper the registration uses, so the stored strings can
  // be compared exactly.
  const std::u16string path = plugins::deep_link::registration_program_path(os::current_program_path().value());

  struct Expected {
    std::u16string key, name, text;
  } expected[] = {
      {key, u"", u"URL:com.stashwell.desktop protocol"},
      {key, u"URL Protocol", u""},
      {key + u"\\DefaultIcon", u"", path + u",0"},
      {key + u"\\shell\\open\\command", u"", u"\"" + path + u"\" \"%1\""},
  };
  // Every expected value must exist, be REG_SZ, and match byte for byte the bytes reg_sz_bytes
  // builds from the text.
  for (const auto& e : expected) {
    auto v = query(e.key, e.name);
    ASSERT_EQ(v.status, ERROR_SUCCESS) << os::utf16_to_utf8_lossy(e.key);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v.bytes, os::reg_sz_bytes(e.text)) << os::utf16_to_utf8_lossy(e.text);
  }
  // Only the root key's own values are counted: the description and the empty URL Protocol value.
  // Subkey values are not included.
  EXPECT_EQ(value_count(key), 2u);
  EXPECT_EQ(plugins::deep_link::is_scheme_in_registry(*registry, scheme, program).value(), true);

  // A second start writes the same again.
  ASSERT_TRUE(plugins::deep_link::register_scheme_in_registry(*registry, "com.stashwell.desktop", scheme, program));
  // Registering again must leave the command value exactly as it was.
  EXPECT_EQ(query(key + u"\\shell\\open\\command", u"").bytes, os::reg_sz_bytes(expected[3].text));

  ASSERT_TRUE(plugins::deep_link::unregister_scheme_in_registry(*registry, scheme));
  HKEY h = nullptr;
  // Unregistering removes the whole tree, so opening the root key now fails with
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, w(key), 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(plugins::deep_link::is_scheme_in_registry(*registry, scheme, program).value(), false);
}

TEST(WindowsRegistry, ErrorsCarryTheHresult) {
  auto registry = os::system_registry();
  os::RegistryKey key = 0;
  // HKCU\<empty path of 300 levels> is refused by the registry itself.
  std::u16string deep;
  // 600 "a\" levels plus a 300-character last name give a path the registry is expected to refuse.
  for (int i = 0; i < 600; ++i) deep += u"a\\";
  auto s = registry->create_key(os::RegistryRoot::CurrentUser, u"Software\\Classes\\" + deep + std::u16string(300, u'x'),
                                os::kKeyReadWrite, key);
  // If the path was accepted, the chain of keys is deleted from its first "a" before the test is
  // skipped.
  if (s == 0) {
    (void)registry->close_key(key);
    (void)registry->delete_tree(os::RegistryRoot::CurrentUser, u"Software\\Classes\\a");
    GTEST_SKIP() << "this registry accepts the long path";
  }
  // A Win32 code becomes an HRESULT with 0x8007 in the high half, the failure bit plus
  // FACILITY_WIN32. For example, error 2 becomes 0x80070002, and shifting right by 16 gives
  // 0x8007.
  EXPECT_EQ(os::hresult_from_win32(s) >> 16, 0x8007u);
}

TEST(WindowsProgramPath, ExtendedLengthAndFoundOnce) {
  auto path = os::current_program_path();
  ASSERT_TRUE(path) << path.error().message;
  // The path must carry the extended-length prefix \\?\.
  EXPECT_TRUE(path->starts_with(u"\\\\?\\")) << os::utf16_to_utf8_lossy(*path);
  EXPECT_TRUE(path->ends_with(u"windows_services_test.exe")) << os::utf16_to_utf8_lossy(*path);
  EXPECT_EQ(os::current_program_path().value(), *path);
  auto simple = os::simplify_program_path(*path);
  // For a drive path, simplifying drops only the four-character prefix, so \\?\C:\t.exe becomes
  // C:\t.exe; the check on simple[1] confirms the drive-letter form.
  EXPECT_EQ(simple, path->substr(4));
  EXPECT_EQ(simple[1], u':');
}

// Runs the child copy with `arguments` after its quoted path; gives its report lines.
std::vector<std::string> run_child(const std::wstring& child, const std::wstring& arguments) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The report file is named after this process id, and the child finds it through the environment
  // variable it inherits.
  std::wstring out = std::wstring(temp) + L"stashwell-child-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  SetEnvironmentVariableW(L"STASHWELL_CHILD_OUT", out.c_str());
  // The program path is quoted, so every arguments string must supply its own leading space.
  std::wstring line = L"\"" + child + L"\"" + arguments;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return {};
  }
  // If the child is still running after 60 seconds, the exit code read is STILL_ACTIVE, and the
  // check below fails.
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The child exits with 2 if the environment variable is missing and with 3 if it cannot open the
  // file.
  EXPECT_EQ(code, 0u);
  std::vector<std::string> lines;
  FILE* f = _wfopen(out.c_str(), L"rb");
  if (!f) return lines;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string hex(buf);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    // The child writes "-" for an argument that is not valid text.
    if (hex == "-") {
      lines.push_back("<not text>");
      continue;
    }
    std::string text;
    // Each pair of hex digits becomes one byte, so "4123" gives "A#"; a trailing odd digit is
    // dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    lines.push_back(text);
  }
  std::fclose(f);
  DeleteFileW(out.c_str());
  return lines;
}

class WindowsChild : public ::testing::Test {
 protected:
  // A copy of the child on drive C:, so its path is the plain drive form.
  static void SetUpTestSuite() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    // The directory of this test executable is expected to hold windows_child.exe.
    dir = dir.substr(0, dir.find_last_of(L'\\'));
    folder_ = L"C:\\stashwell-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    // The space in the file name forces the program path to be quoted on the command line.
    child_ = folder_ + L"\\child app.exe";
    ASSERT_TRUE(CopyFileW((dir + L"\\windows_child.exe").c_str(), child_.c_str(), FALSE)) << GetLastError();
  }
  static void TearDownTestSuite() {
    DeleteFileW(child_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  static std::wstring folder_, child_;
};
std::wstring WindowsChild::folder_, WindowsChild::child_;

TEST_F(WindowsChild, ProgramPathSimplifiesToTheDrivePath) {
  auto lines = run_child(child_, L"");
  // The first three lines are the path, the simplified path and the first command-line argument.
  ASSERT_GE(lines.size(), 3u);
  std::string expected = os::utf16_to_utf8_lossy(u(child_));
  EXPECT_EQ(lines[0], "\\\\?\\" + expected);
  EXPECT_EQ(lines[1], expected);
  EXPECT_EQ(lines[2], expected);  // the program path as the command line gives it
}

struct ChildCase {
  std::wstring arguments;
  std::vector<std::string> args;  // after the program path
};

// Cases follow the run-time splitting rules. 2n backslashes before a quote give n backslashes and
// the quote toggles quoting. 2n+1 backslashes give n backslashes and a literal quote. Backslashes
// not before a quote stay as they are. Inside quotes, "" gives a literal quote.
TEST_F(WindowsChild, SeesItsCommandLineSplitByTheRunTimeRules) {
  const ChildCase cases[] = {
      {L"", {}},
      {L" stashwell://save?item=7", {"stashwell://save?item=7"}},
      {L" \"stashwell://save?q=a b\"", {"stashwell://save?q=a b"}},
      {L" stashwell://save?id=7 --flag", {"stashwell://save?id=7", "--flag"}},
      {L"   a\tb  ", {"a", "b"}},
      {L" \"\"", {""}},
      {L" a\\\\\"b c\"", {"a\\b c"}},
      {L" a\\\"b", {"a\"b"}},
      {L" a\\\\\\\"b", {"a\\\"b"}},
      {L" C:\\dir\\ x\\\\y", {"C:\\dir\\", "x\\\\y"}},
      {L" \"x\"\"y\"", {"x\"y"}},
      {L" caf\u00e9 \U0001F600", {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}},
  };
  for (const auto& c : cases) {
    auto lines = run_child(child_, c.arguments);
    ASSERT_GE(lines.size(), 3u);
    // The first three report lines are skipped, leaving only the arguments after the program path.
    std::vector<std::string> args(lines.begin() + 3, lines.end());
    EXPECT_EQ(args, c.args) << os::utf16_to_utf8_lossy(u(c.arguments));
  }
}

}  // namespace
}  // namespace stashwell
