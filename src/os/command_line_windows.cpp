/*
 * Takes the process's UTF-16 command line, splits it the C run-time way and turns each argument
 * into UTF-8.
 */
#include <windows.h>

#include "os/command_line.h"
#include "os/utf16.h"

namespace stashwell::os {

std::vector<CommandLineArg> read_command_line_args() {
  const wchar_t* line = GetCommandLineW();
  std::u16string_view view;
  // A null line leaves the view empty, giving no arguments.
  if (line != nullptr) {
    view = std::u16string_view(reinterpret_cast<const char16_t*>(line), wcslen(line));
  }
  std::vector<CommandLineArg> args;
  for (const auto& a : split_windows_command_line(view)) args.push_back(utf16_to_utf8(a));
  return args;
}

}  // namespace stashwell::os
