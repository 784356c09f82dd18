// Reading a file whole and replacing it whole, for the files of the user's that this
// program keeps: the window-state file, mimeapps.list and the link-scheme desktop
// entry. A reader of such a file, or the next start after a crash, a full disk or a
// power cut, finds the old contents or the new ones, never a part.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::os {

// The file's whole contents; nothing when there is no such file (or no such folder).
// Any other failure, also one in the middle of reading, is an error: a file that could
// only be read in part is never taken for a shorter one.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path);

// Makes `content` the contents of `path`.
//
// A symbolic link is followed to the file it names: that file is replaced, in its own
// folder, and the link stays a link. When the file already holds exactly `content`,
// nothing is written. Otherwise `content` goes to a new file beside it, under a name
// of its own (the file's name, ".tmp-" and a random number; a name that is taken is
// passed over), with the permission bits of the file it replaces; each write is
// checked, the new file is flushed to the disk and closed, then renamed over the old
// one, and the folder is flushed so the rename lasts too. On any failure the new file
// is removed and the old one is left as it was. The file's folder must exist.
//
// After a successful call, temporary files of the same file left by a save that never
// finished (a process killed, a power cut) are removed when they are older than a few
// minutes; a younger one may be another running process's save in progress and is left
// alone.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// A path as UTF-8 text for messages; never fails.
std::string path_text(const std::filesystem::path& path);

}  // namespace stashwell::os
