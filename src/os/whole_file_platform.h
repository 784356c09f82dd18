// The system calls under whole_file.h, one implementation per platform
// (whole_file_linux.cpp, whole_file_windows.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::os::whole_file_platform {

enum class NewFile { Written, NameTaken };

// Creates `temp` only when no file has that name (NameTaken otherwise, and nothing is
// done), gives it the permission bits of `like` when that file exists, then writes
// `content` into it, flushes it to the disk and closes it. On any failure `temp` is
// removed.
Result<NewFile> write_new_file(const std::filesystem::path& temp, std::string_view content,
                               const std::filesystem::path& like);

// Renames `temp` over `target` and makes the rename itself reach the disk. When the
// rename fails, `temp` is removed.
Result<void> rename_over(const std::filesystem::path& temp, const std::filesystem::path& target);

// The system's text for an error code, after `what`.
std::string failure(std::string_view what, const std::filesystem::path& path, int code);

}  // namespace stashwell::os::whole_file_platform
