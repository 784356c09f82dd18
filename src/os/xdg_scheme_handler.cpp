#include "os/xdg_scheme_handler.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "os/utf16.h"
#include "os/whole_file.h"

namespace stashwell::os {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultGroup = "[Default Applications]";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  fs::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

bool is_group_header(std::string_view line) {
  line = trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The line's key when it is "key=value" (spaces around the key ignored).
std::optional<std::string_view> line_key(std::string_view line) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, eq));
}

std::vector<std::string> split_list(std::string_view value) {
  std::vector<std::string> items;
  while (!value.empty()) {
    auto semi = value.find(';');
    auto item = trim(value.substr(0, semi));
    if (!item.empty()) items.emplace_back(item);
    if (semi == std::string_view::npos) break;
    value.remove_prefix(semi + 1);
  }
  return items;
}

std::string list_line(std::string_view key, const std::vector<std::string>& items) {
  std::string out(key);
  out += '=';
  for (const auto& i : items) {
    out += i;
    out += ';';
  }
  return out;
}

// Where [Default Applications] is: its header line and the end of its lines.
struct GroupSpan {
  std::size_t header;
  std::size_t end;  // one past its last line
};

std::optional<GroupSpan> find_default_group(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (trim(lines[i]) == kDefaultGroup) {
      std::size_t end = i + 1;
      while (end < lines.size() && !is_group_header(lines[end])) ++end;
      return GroupSpan{i, end};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> find_key(const std::vector<std::string>& lines, const GroupSpan& g,
                                    std::string_view key) {
  for (std::size_t i = g.header + 1; i < g.end; ++i) {
    std::string_view t = trim(lines[i]);
    if (t.starts_with('#')) continue;
    if (auto k = line_key(lines[i]); k && *k == key) return i;
  }
  return std::nullopt;
}

fs::path mimeapps_path(const XdgDirs& dirs) { return dirs.config_home / "mimeapps.list"; }
fs::path entry_path(const XdgDirs& dirs, std::string_view scheme) {
  return dirs.data_home / "applications" / scheme_handler_entry_id(scheme);
}
std::string mime_type_of(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

Error invalid_scheme(std::string_view scheme) {
  return Error{"invalid link scheme \"" + std::string(scheme) + "\""};
}

}  // namespace

bool is_uri_scheme(std::string_view scheme) {
  if (scheme.empty() || !is_alpha(scheme[0])) return false;
  for (char c : scheme) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

Result<XdgDirs> xdg_dirs_from_environment() {
  auto data = absolute_env("XDG_DATA_HOME");
  auto config = absolute_env("XDG_CONFIG_HOME");
  if (!data || !config) {
    auto home = absolute_env("HOME");
    if (!home) return Error{"HOME is not set to an absolute path"};
    if (!data) data = *home / ".local" / "share";
    if (!config) config = *home / ".config";
  }
  return XdgDirs{*data, *config};
}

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
  out += mime_type_of(scheme);
  out += ";\n";
  return out;
}

std::string set_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                std::string_view entry_id) {
  auto lines = split_lines(mimeapps);
  auto group = find_default_group(lines);
  std::vector<std::string> items{std::string(entry_id)};
  if (group) {
    if (auto at = find_key(lines, *group, mime_type)) {
      const std::string& line = lines[*at];
      for (auto& i : split_list(std::string_view(line).substr(line.find('=') + 1))) {
        if (i != entry_id) items.push_back(std::move(i));
      }
      lines[*at] = list_line(mime_type, items);
    } else {
      // After the group's last non-blank line.
      std::size_t end = group->end;
      while (end > group->header + 1 && trim(lines[end - 1]).empty()) --end;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), list_line(mime_type, items));
    }
  } else {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.emplace_back(kDefaultGroup);
    lines.push_back(list_line(mime_type, items));
  }
  return join_lines(lines);
}

std::string remove_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                   std::string_view entry_id) {
  auto lines = split_lines(mimeapps);
  auto group = find_default_group(lines);
  if (!group) return std::string(mimeapps);
  auto at = find_key(lines, *group, mime_type);
  if (!at) return std::string(mimeapps);
  const std::string& line = lines[*at];
  auto items = split_list(std::string_view(line).substr(line.find('=') + 1));
  auto before = items.size();
  std::erase(items, std::string(entry_id));
  if (items.size() == before) return std::string(mimeapps);
  if (items.empty()) {
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  } else {
    lines[*at] = list_line(mime_type, items);
  }
  return join_lines(lines);
}

std::optional<std::string> default_handler(std::string_view mimeapps, std::string_view mime_type) {
  auto lines = split_lines(mimeapps);
  auto group = find_default_group(lines);
  if (!group) return std::nullopt;
  auto at = find_key(lines, *group, mime_type);
  if (!at) return std::nullopt;
  const std::string& line = lines[*at];
  auto items = split_list(std::string_view(line).substr(line.find('=') + 1));
  if (items.empty()) return std::nullopt;
  return items.front();
}

Result<void> install_scheme_handler(const XdgDirs& dirs, std::string_view scheme,
                                    std::string_view program_file) {
  auto entry = scheme_handler_entry(program_file, scheme);
  if (!entry) return std::move(entry).error();
  auto current = read_whole_file(mimeapps_path(dirs));
  if (!current) return std::move(current).error();
  for (const fs::path& folder : {entry_path(dirs, scheme).parent_path(), mimeapps_path(dirs).parent_path()}) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Error{"cannot create " + path_text(folder) + ": " + ec.message()};
  }
  if (auto r = write_file_atomically(entry_path(dirs, scheme), *entry); !r) return r;
  return write_file_atomically(
      mimeapps_path(dirs),
      set_default_handler(current->value_or(""), mime_type_of(scheme), scheme_handler_entry_id(scheme)));
}

Result<void> remove_scheme_handler(const XdgDirs& dirs, std::string_view scheme) {
  if (!is_uri_scheme(scheme)) return invalid_scheme(scheme);
  auto current = read_whole_file(mimeapps_path(dirs));
  if (!current) return std::move(current).error();
  if (*current) {
    std::string updated =
        remove_default_handler(**current, mime_type_of(scheme), scheme_handler_entry_id(scheme));
    if (updated != **current) {
      if (auto r = write_file_atomically(mimeapps_path(dirs), updated); !r) return r;
    }
  }
  std::error_code ec;
  fs::remove(entry_path(dirs, scheme), ec);
  if (ec) return Error{"cannot remove " + entry_path(dirs, scheme).string() + ": " + ec.message()};
  return ok();
}

Result<bool> is_scheme_handler_installed(const XdgDirs& dirs, std::string_view scheme,
                                         std::string_view program_file) {
  if (!is_uri_scheme(scheme)) return invalid_scheme(scheme);
  auto mimeapps = read_whole_file(mimeapps_path(dirs));
  if (!mimeapps) return std::move(mimeapps).error();
  if (!*mimeapps || default_handler(**mimeapps, mime_type_of(scheme)) != scheme_handler_entry_id(scheme)) {
    return false;
  }
  auto entry = read_whole_file(entry_path(dirs, scheme));
  if (!entry) return std::move(entry).error();
  if (!*entry) return false;
  auto exec = scheme_handler_exec(program_file);
  if (!exec) return false;
  bool in_entry_group = false;
  for (const auto& line : split_lines(**entry)) {
    if (is_group_header(line)) {
      in_entry_group = trim(line) == "[Desktop Entry]";
    } else if (in_entry_group && line_key(line) == std::string_view("Exec")) {
      return trim(std::string_view(line).substr(line.find('=') + 1)) == *exec;
    }
  }
  return false;
}

}  // namespace stashwell::os
