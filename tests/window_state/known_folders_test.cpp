/*
 * Checks where roaming_app_data_folder points. On Windows it must be an existing absolute folder
 * named Roaming. Elsewhere, parameterised cases set XDG_CONFIG_HOME and HOME through EnvOverride
 * and compare the returned path. An absolute XDG_CONFIG_HOME is used as given. An unset, empty or
 * relative one falls back to HOME plus "/.config". When HOME is unset or empty, the password
 * database's home folder is used instead. Each override puts the variable back when its case ends.
 */
#include "os/known_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace stashwell::os {
namespace {

#ifdef _WIN32

TEST(KnownFolders, RoamingAppDataIsAnAbsoluteFolder) {
  auto folder = roaming_app_data_folder();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  EXPECT_EQ(folder->filename(), L"Roaming");
}

#else

// Sets or removes an environment variable for one test, then puts it back.
class EnvOverride {
 public:
  // The old value is copied before setenv or unsetenv runs, because either call may overwrite the
  // string getenv returned. A nullopt value removes the variable rather than setting it to an
  // empty string.
  EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  }
  // A variable that did not exist before the override is removed again, so no case leaks its
  // environment into the next.
  ~EnvOverride() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the override; every caller here passes a
  // string literal.
  const char* name_;
  std::optional<std::string> old_;
};

// Reads the home folder of the real user id from the password database, which does not depend on
// HOME.
std::string password_home() { return getpwuid(getuid())->pw_dir; }

struct FolderCase {
  const char* name;
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
  std::string expected;  // "<pw>" stands for the password database's home folder
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ConfigHome : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ConfigHome, FollowsTheBaseDirectoryRules) {
  const FolderCase& c = GetParam();
  // The overrides are destroyed in reverse order, so HOME is put back before XDG_CONFIG_HOME.
  EnvOverride xdg("XDG_CONFIG_HOME", c.xdg_config_home);
  EnvOverride home("HOME", c.home);
  std::string expected = c.expected;
  // Only a leading "<pw>" is replaced: with pw_dir "/home/me", "<pw>/.config" becomes
  // "/home/me/.config".
  if (expected.starts_with("<pw>")) expected = password_home() + expected.substr(4);
  auto folder = roaming_app_data_folder();
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(folder->string(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Environment, ConfigHome,
    ::testing::Values(FolderCase{"xdg_absolute", "/x/conf", "/home/u", "/x/conf"},
                      FolderCase{"xdg_unset", std::nullopt, "/home/u", "/home/u/.config"},
                      FolderCase{"xdg_empty", "", "/home/u", "/home/u/.config"},
                      FolderCase{"xdg_relative", "conf", "/home/u", "/home/u/.config"},
                      FolderCase{"home_unset", std::nullopt, std::nullopt, "<pw>/.config"},
                      FolderCase{"home_empty", "rel", "", "<pw>/.config"}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
}  // namespace stashwell::os
