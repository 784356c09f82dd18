// The folders the web engine keeps a user's cookies, storage and cache in.
#pragma once

#include <optional>
#include <string_view>

#include "shell/backend/backend.h"
#include "shell/builtin/base_directory.h"

namespace stashwell::shell {

// appData and appCache as the path plug-in names them: $XDG_DATA_HOME and
// $XDG_CACHE_HOME (else under the home folder), each followed by the application
// identifier, as the window-state folder is, so that builds of other identifiers
// (pointed at another service) never share cookies and storage.
//
// Nothing when they cannot be formed as absolute paths in UTF-8, which is how the
// engine takes them: no identifier, no home folder, a HOME that is relative or not
// UTF-8. The engine then keeps the data in memory for the run, never in the folder the
// program was started from, where its own fallback would put it.
std::optional<WebDataFolders> web_data_folders(std::string_view identifier,
                                               const builtin::DirectoryEnvironment& env = builtin::process_environment());

}  // namespace stashwell::shell
