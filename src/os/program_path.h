// The path of the running program file.
#pragma once

#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::os {

// The full path of the running program file with every link resolved, found once per
// process at first use and reused afterwards. On Windows it is the system's
// extended-length form (\\?\C:\...), as UTF-16 units; on Linux the target of
// /proc/self/exe, as bytes. A failure is an I/O error and is not remembered.
#ifdef _WIN32
Result<std::u16string> current_program_path();
#else
Result<std::string> current_program_path();
#endif

// Drops the extended-length prefix \\?\ of a Windows path when the rest is a plain
// drive path that every program reads the same way: valid Unicode, drive letter and
// root, ordinary name components only (no . or .., none empty, at most 255 units, no
// control character, no " * / : < > ? \ |, not ending in space or dot, no reserved
// device name), and the whole path at most 260 units. Any other path is returned
// unchanged, prefix and all.
std::u16string simplify_program_path(std::u16string_view path);

}  // namespace stashwell::os
