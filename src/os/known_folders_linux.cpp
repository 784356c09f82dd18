/*
 * Finds the per-user config folder. It tries an absolute XDG_CONFIG_HOME first, then HOME, then
 * the user's password entry, and adds ".config" to the home folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/known_folders.h"

namespace stashwell::os {
namespace {

std::string password_database_home() {
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it sets no limit; 4096 bytes is then the starting size, doubled each
  // time getpwuid_r reports ERANGE.
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  // No entry for the user, or any other lookup error, gives an empty string.
  if (found == nullptr || found->pw_dir == nullptr) return {};
  return found->pw_dir;
}

}  // namespace

Result<std::filesystem::path> roaming_app_data_folder() {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  std::string home;
  if (const char* env = std::getenv("HOME"); env != nullptr) home = env;
  if (home.empty()) home = password_database_home();
  if (home.empty()) return Error{"could not find the home folder (HOME unset, no password entry)"};
  return std::filesystem::path(home) / ".config";
}

}  // namespace stashwell::os
