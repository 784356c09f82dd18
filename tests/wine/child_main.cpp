// Started by the Windows tests with a known command line: writes what it sees of
// itself to the file named by STASHWELL_CHILD_OUT, one item a line, each as hex of its
// UTF-8 text ("-" for an argument that is not valid text): the program path, the path
// simplified, then every argument.
#include <windows.h>

#include <cstdio>
#include <string>

#include "os/command_line.h"
#include "os/program_path.h"
#include "os/utf16.h"

namespace {
std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
}  // namespace

int main() {
  wchar_t out_path[MAX_PATH];
  if (GetEnvironmentVariableW(L"STASHWELL_CHILD_OUT", out_path, MAX_PATH) == 0) return 2;
  FILE* f = _wfopen(out_path, L"wb");
  if (!f) return 3;
  auto path = stashwell::os::current_program_path();
  std::string line = path ? hex(stashwell::os::utf16_to_utf8_lossy(*path)) : "-";
  std::fprintf(f, "%s\n", line.c_str());
  line = path ? hex(stashwell::os::utf16_to_utf8_lossy(stashwell::os::simplify_program_path(*path))) : "-";
  std::fprintf(f, "%s\n", line.c_str());
  for (const auto& arg : stashwell::os::read_command_line_args()) {
    std::fprintf(f, "%s\n", arg ? hex(*arg).c_str() : "-");
  }
  std::fclose(f);
  return 0;
}
