// The web engine's context: where it keeps a user's data, and the folders it is given.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string_view>

#include "lib/result/result.h"
#include "shell/backend/backend.h"

namespace stashwell::shell::gtk {

// A context whose cookies ("cookies.sqlite" in the data folder), storage and cache go
// to `folders`, or stay in memory when there are none. WebKit's own defaults are never taken: they name folders after the
// program file, shared by every build of it, and fall back to the current folder.
WebKitWebContext* new_web_context(const std::optional<WebDataFolders>& folders);

// The engine takes folder paths as UTF-8 text and silently does without one that is
// not: an error saying so of `what`, naming the folder (its bytes that are not UTF-8
// shown as U+FFFD); nothing for a folder it can take.
std::optional<Error> non_utf8_folder_error(std::string_view what, std::string_view folder);

}  // namespace stashwell::shell::gtk
