// The system calls under whole_file.h, one implementation per platform
// (whole_file_linux.cpp, whole_file_windows.cpp), and the checks both share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::os::whole_file_platform {

// Why `path` is not read: it names something other than a regular file (a FIFO, a
// socket, a device, a folder), or a file larger than WHOLE_FILE_LIMIT. Nothing when it
// names a file that may be read, when it names nothing, and when it cannot be looked
// at (the open then reports why). Looks at the name only, opens nothing.
std::optional<Error> refusal_to_read(const std::filesystem::path& path);

// The same for a file that was opened, from what the open descriptor says it is:
// the name may have been pointed at something else since it was looked at.
std::optional<Error> refusal_of_opened(const std::filesystem::path& path, std::filesystem::file_type type,
                                       std::uintmax_t size);

enum class NewFile { Written, NameTaken };

// Creates `temp` only when no file has that name (NameTaken otherwise, and nothing is
// done), gives it the permission bits, owner and group of `target` when that exists
// (owner and group as far as the process may set them), or, when it does not and the
// process runs as root, the owner and group of the folder; then writes `content` into
// it, flushes it to the disk and closes it. On any failure `temp` is removed.
Result<NewFile> write_new_file(const std::filesystem::path& temp, std::string_view content,
                               const std::filesystem::path& target);

// Renames `temp` over `target` and makes the rename itself reach the disk. When the
// rename fails, `temp` is removed.
Result<void> rename_over(const std::filesystem::path& temp, const std::filesystem::path& target);

// The longest name, in path units, that a new file in `folder` may have: the file
// system's limit for one name, and what the system's limit for a whole path leaves
// after the folder.
std::size_t room_for_name(const std::filesystem::path& folder);

// The system's text for an error code, after `what`.
std::string failure(std::string_view what, const std::filesystem::path& path, int code);

}  // namespace stashwell::os::whole_file_platform
