/*
 * Reads this process's argument block from /proc/self/cmdline and splits it at NULs. Each argument
 * that is not valid UTF-8 becomes nothing, so the argument count stays the same.
 */
#include <fstream>
#include <iterator>

#include "os/command_line.h"
#include "os/utf16.h"

namespace stashwell::os {

std::vector<CommandLineArg> read_command_line_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<CommandLineArg> args;
  for (auto& a : split_nul_separated(block)) {
    if (is_valid_utf8(a)) {
      args.emplace_back(std::move(a));
    } else {
      args.emplace_back(std::nullopt);
    }
  }
  return args;
}

}  // namespace stashwell::os
