// Per-user folders that the system names.
#pragma once

#include <filesystem>

#include "lib/result/result.h"

namespace stashwell::os {

// The per-user roaming application-data folder: the known folder RoamingAppData on
// Windows; on Linux $XDG_CONFIG_HOME when it holds an absolute path, else the home
// folder's ".config" ($HOME, or the password database's entry when HOME is unset or
// empty). An error when the system cannot name the folder.
Result<std::filesystem::path> roaming_app_data_folder();

}  // namespace stashwell::os
