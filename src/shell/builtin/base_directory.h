// The user's and the application's well-known folders, as "plugin:path|resolve_directory"
// names them: the XDG base and user directories on Linux.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::shell::builtin {

enum class BaseDirectory {
  Home,
  Desktop,
  Document,
  Download,
  Music,
  Picture,
  Video,
  Public,
  Template,
  Config,
  Data,
  Cache,
  State,
  Runtime,
  Temp,
  AppConfig,
  AppData,
  AppCache,
  AppLog,
};

// The names page script uses: "home", "desktop", ..., "appConfig", "appLog".
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);

// Where the folders are looked up; the environment by default, fixed values in tests.
struct DirectoryEnvironment {
  std::optional<std::string> (*get)(const char* name);
  // Contents of the user-dirs file (XDG_CONFIG_HOME/user-dirs.dirs), or nothing.
  std::optional<std::string> (*read_user_dirs)(const std::string& path);
};
DirectoryEnvironment process_environment();

// The folder's path; the App* folders are the identifier's folder below their base.
Result<std::string> resolve_base_directory(BaseDirectory dir, std::string_view identifier,
                                           const DirectoryEnvironment& env = process_environment());

}  // namespace stashwell::shell::builtin
