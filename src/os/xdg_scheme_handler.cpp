/*
 * Builds the pieces of a link-scheme registration as text: it checks a scheme's characters, finds
 * the data and config folders from the environment, and composes the MIME type, the entry's file
 * name, its Exec value and the whole desktop entry. scheme_handler_entry brings these together. It
 * rejects a bad scheme before it quotes the program path, so a caller gets either a complete entry
 * or an error, never partial text. Nothing here touches a file.
 */
#include "os/xdg_scheme_handler.h"

#include <cstdlib>

#include "os/utf16.h"

namespace stashwell::os {
namespace fs = std::filesystem;

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Unset, empty and relative values all count as absent, so each one falls back to the same
// default.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace

Error invalid_scheme(std::string_view scheme) {
  return Error{"invalid link scheme \"" + std::string(scheme) + "\""};
}

bool is_uri_scheme(std::string_view scheme) {
  // Only ASCII letters pass the first check, and an empty scheme fails here: "web+x" passes, "1x"
  // does not.
  if (scheme.empty() || !is_alpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

Result<XdgDirs> xdg_dirs_from_environment() {
  auto data = absolute_env("XDG_DATA_HOME");
  auto config = absolute_env("XDG_CONFIG_HOME");
  // HOME is read only when a default is needed: with both variables set to absolute paths, an
  // unset HOME is no error.
  if (!data || !config) {
    auto home = absolute_env("HOME");
    if (!home) return Error{"HOME is not set to an absolute path"};
    if (!data) data = *home / ".local" / "share";
    if (!config) config = *home / ".config";
  }
  return XdgDirs{*data, *config};
}

std::string scheme_handler_mime_type(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

std::string scheme_handler_entry_id(std::string_view scheme) {
  return "stashwell-" + std::string(scheme) + "-handler.desktop";
}

Result<std::string> scheme_handler_exec(std::string_view program_file) {
  if (program_file.empty() || !is_valid_utf8(program_file)) {
    return Error{"the program path cannot be written into a desktop entry"};
  }
  bool needs_quotes = false;
  for (unsigned char c : program_file) {
    if (c < 0x20 || c == 0x7F) return Error{"the program path cannot be written into a desktop entry"};
    if (std::string_view(" \t\"'\\><~|&;$*?#()`").find(static_cast<char>(c)) != std::string_view::npos) {
      needs_quotes = true;
    }
  }
  // Two layers: inside double quotes " ` $ \ take a backslash; then the value's own
  // escape rule doubles every backslash. A literal % is written %%.
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : program_file) {
    // For a quoted backslash this adds two backslashes and the branch below adds two more, four in
    // all: /a b\c becomes "/a b\\\\c" %u.
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += "\\\\";
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  if (needs_quotes) out += '"';
  out += " %u";
  return out;
}

Result<std::string> scheme_handler_entry(std::string_view program_file, std::string_view scheme) {
  if (!is_uri_scheme(scheme)) return invalid_scheme(scheme);
  auto exec = scheme_handler_exec(program_file);
  if (!exec) return std::move(exec).error();
  std::string out = "[Desktop Entry]\nType=Application\nName=Stashwell\nExec=";
  out += *exec;
  out += "\nNoDisplay=true\nMimeType=";
  out += scheme_handler_mime_type(scheme);
  out += ";\n";
  return out;
}

}  // namespace stashwell::os
