/*
 * Splits the two system forms of a command line into separate arguments: a Windows UTF-16 line,
 * following the C run-time's quoting rules, and a NUL-separated block. The Windows splitter reads
 * the program path under its own simpler rules first. It then loops, each pass skipping blanks and
 * taking one argument.
 */
#include "os/command_line.h"

namespace stashwell::os {
namespace {
bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
}  // namespace

std::vector<std::u16string> split_windows_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();

  // The program path: quotes group, nothing escapes.
  if (n == 0) return args;
  {
    std::u16string program;
    bool quoted = false;
    for (; i < n; ++i) {
      char16_t c = line[i];
      if (c == u'"') {
        quoted = !quoted;
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        program += c;
      }
    }
    // The path is pushed even when empty, so a line that starts with a blank still gives an empty
    // first element.
    args.push_back(std::move(program));
  }

  while (true) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n) {
      char16_t c = line[i];
      if (c == u'\\') {
        // Example: three backslashes then a quote give one backslash and a literal quote; four
        // give two backslashes and leave the quote to toggle.
        std::size_t slashes = 0;
        while (i < n && line[i] == u'\\') ++slashes, ++i;
        if (i < n && line[i] == u'"') {
          arg.append(slashes / 2, u'\\');
          if (slashes % 2 == 1) {
            arg += u'"';
            ++i;
          }
          // An even run leaves the quote to the next turn, where it toggles.
        } else {
          arg.append(slashes, u'\\');
        }
      } else if (c == u'"') {
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// A final NUL leaves an empty block, so it adds no empty last argument, but two NULs in a row keep
// an empty one between them.
std::vector<std::string> split_nul_separated(std::string_view block) {
  std::vector<std::string> args;
  while (!block.empty()) {
    auto end = block.find('\0');
    args.emplace_back(block.substr(0, end));
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 1);
  }
  return args;
}

}  // namespace stashwell::os
