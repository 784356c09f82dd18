// The process's command-line arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stashwell::os {

// One argument as text, or nothing when the system's form of it is not valid Unicode
// (such an argument still counts as an argument).
using CommandLineArg = std::optional<std::string>;

// The process's arguments, the program path first. Windows: GetCommandLineW split by
// split_windows_command_line. Linux: /proc/self/cmdline, so no hand-over from main()
// is needed.
std::vector<CommandLineArg> read_command_line_args();

// Splits a Windows command line the way the C run-time does. The first element, the
// program path, runs to the first space or tab outside double quotes; quotes in it
// group but backslashes are literal. In the arguments after it, spaces and tabs outside
// quotes separate; 2n backslashes before a quote give n backslashes and the quote
// toggles quoting; 2n+1 backslashes before a quote give n backslashes and a literal
// quote; "" inside quotes gives a literal quote; other backslashes are literal.
std::vector<std::u16string> split_windows_command_line(std::u16string_view line);

// Splits the NUL-separated argument block of /proc/<pid>/cmdline.
std::vector<std::string> split_nul_separated(std::string_view block);

}  // namespace stashwell::os
