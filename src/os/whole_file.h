// Reading a file whole and replacing it whole, for the files of the user's that this
// program keeps: the window-state file, mimeapps.list and the link-scheme desktop
// entry. A reader of such a file, or the next start after a crash, a full disk or a
// power cut, finds the old contents or the new ones, never a part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::os {

// Far above any honest window-state file, mimeapps.list or desktop entry (they hold a
// few kilobytes), and small enough that reading one never costs the start-up much.
inline constexpr std::uintmax_t WHOLE_FILE_LIMIT = 16u * 1024 * 1024;

// The file's whole contents; nothing when there is no such file (or no such folder).
//
// Only a regular file is read, and only one of at most WHOLE_FILE_LIMIT bytes. A FIFO,
// a socket, a device (a link to /dev/zero), a folder or a larger file is an error, told
// without waiting for a writer and without reading it: such a path is not a file this
// program keeps, and the program must neither hang on it nor fill its memory from it.
// Any other failure, also one in the middle of reading, is an error too: a file that
// could only be read in part is never taken for a shorter one.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& path);

// Makes `content` the contents of `path`.
//
// A symbolic link is followed to the file it names: that file is replaced, in its own
// folder, and the link stays a link. Only a regular file, or a name where nothing is
// yet, is replaced: when the link ends at a FIFO, a socket, a device or a folder (a
// link to /dev/null that says "keep nothing"), nothing is written and the call fails.
// When the file already holds exactly `content`, nothing is written. Otherwise
// `content` goes to a new file beside it, under a name of its own (the file's name,
// ".tmp-" and a random number; a shorter form of the file's name when that would not
// fit the system's limits; a name that is taken is passed over), with the permission
// bits, owner and group of the file it replaces (owner and group where the process may
// set them: as root, or the group as the file's owner); a new file gets the owner and
// group of its folder when the process runs as root. Each write is checked, the new
// file is flushed to the disk and closed, then renamed over the old one, and the folder
// is flushed so the rename lasts too. On any failure the new file is removed and the
// old one is left as it was. The file's folder must exist.
//
// After a successful call, temporary files of the same file left by a save that never
// finished (a process killed, a power cut) are removed when they are older than a few
// minutes; a younger one may be another running process's save in progress and is left
// alone.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content);

// The new contents of a file, made from its current ones (nothing when there is no
// file yet). Empty contents for no file leave it not there.
using FileEdit = std::function<Result<std::string>(const std::optional<std::string>& current)>;

// Replaces `path` as write_file_atomically does, with what `edit` makes of its current
// contents, for a file that other programs write too. Right before the rename the file
// is read again; when it no longer holds what `edit` was given, another program wrote
// it meanwhile: the new file is removed and `edit` runs again on what is there now, a
// few times at most, after which the call fails and leaves the file as the other
// program wrote it. Another program's change can then be lost only when it lands
// between that last look and the rename. An error from `edit` ends the call, nothing
// written; so does one from reading the file.
Result<void> edit_file_atomically(const std::filesystem::path& path, const FileEdit& edit);

// Creates `folder` with its missing parents. Run as root, every new folder gets the
// owner and group of the existing folder it is made in, so that the program started
// with sudo in a user's home leaves nothing there that the user cannot change.
Result<void> create_folders(const std::filesystem::path& folder);

// A path as UTF-8 text for messages; never fails.
std::string path_text(const std::filesystem::path& path);

}  // namespace stashwell::os
