#include "os/mimeapps_list.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace stashwell::os {
namespace {

constexpr std::string_view DEFAULT_GROUP = "Default Applications";
constexpr std::string_view DEFAULT_HEADER = "[Default Applications]";

// GKeyFile's whitespace (g_ascii_isspace).
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// One line as GKeyFile reads it: leading whitespace does not count; "#" starts a
// comment; "[name]" (trailing whitespace allowed) is a group; "key=value" a pair, the
// key without its trailing whitespace, the value without its leading whitespace.
// Anything else makes GLib refuse the whole file, which it reports itself.
struct KeyFileLine {
  enum class Kind { Blank, Comment, Group, Pair, Other } kind = Kind::Other;
  std::string_view name;  // the group's name or the pair's key
};

KeyFileLine read_line(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_space(line[start])) ++start;
  const std::string_view rest = line.substr(start);
  using Kind = KeyFileLine::Kind;
  if (rest.empty()) return {Kind::Blank, {}};
  if (rest.front() == '#') return {Kind::Comment, {}};
  if (rest.front() == '[') {
    const std::string_view header = trim_end(rest);
    if (header.size() < 2 || header.back() != ']') return {};
    return {Kind::Group, header.substr(1, header.size() - 2)};
  }
  const std::size_t eq = rest.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view key = trim_end(rest.substr(0, eq));
  if (key.empty()) return {};
  return {Kind::Pair, key};
}

struct Lines {
  std::vector<std::string> lines;
  bool newline_at_end = false;

  explicit Lines(std::string_view text) : newline_at_end(!text.empty() && text.back() == '\n') {
    if (newline_at_end) text.remove_suffix(1);
    if (text.empty() && !newline_at_end) return;
    for (;;) {
      const std::size_t nl = text.find('\n');
      lines.emplace_back(text.substr(0, nl));
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  }

  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    if (newline_at_end) out += '\n';
    return out;
  }
};

// The lines that name `mime_type`'s default for either reader, in file order: every
// pair GKeyFile reads as that key of a [Default Applications] group (the last one is
// GLib's), and every line xdg-mime would take (it takes the first; once that one is
// edited away, the next).
struct DefaultLines {
  std::vector<std::size_t> at;
  bool glib = false;  // GLib reads one of them
  bool xdg = false;   // xdg-mime reads one of them
};

DefaultLines default_lines(const std::vector<std::string>& lines, std::string_view mime_type) {
  DefaultLines found;
  bool in_group = false;    // as GKeyFile reads the file
  bool in_section = false;  // as xdg-mime reads it
  const std::string prefix = std::string(mime_type) + "=";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const KeyFileLine read = read_line(line);
    if (read.kind == KeyFileLine::Kind::Group) in_group = read.name == DEFAULT_GROUP;
    const bool glib = in_group && read.kind == KeyFileLine::Kind::Pair && read.name == mime_type;
    bool xdg = false;
    if (line.starts_with(DEFAULT_HEADER)) {
      in_section = true;
    } else if (line.starts_with('[')) {
      in_section = false;
    } else {
      xdg = in_section && line.starts_with(prefix);
    }
    if (glib || xdg) found.at.push_back(i);
    found.glib = found.glib || glib;
    found.xdg = found.xdg || xdg;
  }
  return found;
}

// The entries of a line's value as they stand, split where GKeyFile splits a list: at
// each ";" that no backslash escapes. Empty entries are dropped.
std::vector<std::string> entries_of(std::string_view line) {
  std::string_view value = line.substr(line.find('=') + 1);
  while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
  if (value.ends_with('\r')) value.remove_suffix(1);
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i < value.size() && value[i] == '\\') {
      ++i;
      continue;
    }
    if (i == value.size() || value[i] == ';') {
      if (i > start) entries.emplace_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  return entries;
}

// The line as both readers read it: the type at the start, "=", each entry and ";",
// and the carriage return of a file with Windows line ends.
std::string default_line(std::string_view mime_type, const std::vector<std::string>& entries,
                         bool carriage_return) {
  std::string out(mime_type);
  out += '=';
  for (const auto& e : entries) {
    out += e;
    out += ';';
  }
  if (carriage_return) out += '\r';
  return out;
}

// Where a new line goes: after the last line that is not blank in the first group both
// readers take for [Default Applications] (a header with nothing before it on its line).
std::optional<std::size_t> insertion_point(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const KeyFileLine read = read_line(lines[i]);
    if (read.kind != KeyFileLine::Kind::Group || read.name != DEFAULT_GROUP || !lines[i].starts_with('[')) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && read_line(lines[end]).kind != KeyFileLine::Kind::Group) ++end;
    while (end > i + 1 && read_line(lines[end - 1]).kind == KeyFileLine::Kind::Blank) --end;
    return end;
  }
  return std::nullopt;
}

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

}  // namespace

Result<std::vector<std::string>> glib_default_handlers(std::string_view mimeapps, std::string_view mime_type) {
  // GKeyFile loads such a text, but its lists end at the NUL: what it reads is not
  // what the lines say.
  if (mimeapps.find('\0') != std::string_view::npos) return Error{"GLib cannot read it: it holds a NUL byte"};
  std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), mimeapps.data(), mimeapps.size(), G_KEY_FILE_NONE, &error)) {
    Error failure{std::string("GLib cannot read it: ") + error->message};
    g_error_free(error);
    return failure;
  }
  const std::string group(DEFAULT_GROUP);
  const std::string key(mime_type);
  gsize count = 0;
  // A value GLib cannot read as a list (not UTF-8, a broken escape) names no handler.
  gchar** list = g_key_file_get_string_list(file.get(), group.c_str(), key.c_str(), &count, nullptr);
  std::vector<std::string> handlers;
  for (gsize i = 0; i < count; ++i) {
    if (list[i][0] != '\0') handlers.emplace_back(list[i]);
  }
  g_strfreev(list);
  return handlers;
}

std::optional<std::string> xdg_mime_default_handler(std::string_view mimeapps, std::string_view mime_type) {
  const Lines file(mimeapps);
  const std::string prefix = std::string(mime_type) + "=";
  bool in_section = false;
  for (const std::string& line : file.lines) {
    if (line.starts_with(DEFAULT_HEADER)) {
      in_section = true;
    } else if (line.starts_with('[')) {
      in_section = false;
    } else if (in_section && line.starts_with(prefix)) {
      // Its first entry, up to the first ";", whatever comes after it.
      std::string_view value = std::string_view(line).substr(prefix.size());
      value = value.substr(0, value.find(';'));
      if (value.empty()) return std::nullopt;
      return std::string(value);
    }
  }
  return std::nullopt;
}

Result<std::string> set_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                        std::string_view entry_id) {
  if (auto readable = glib_default_handlers(mimeapps, mime_type); !readable) {
    return Error{"mimeapps.list is left as it is: " + readable.error().message};
  }
  Lines file(mimeapps);
  const DefaultLines found = default_lines(file.lines, mime_type);
  for (std::size_t at : found.at) {
    std::vector<std::string> entries{std::string(entry_id)};
    for (auto& e : entries_of(file.lines[at])) {
      if (e != entry_id) entries.push_back(std::move(e));
    }
    file.lines[at] = default_line(mime_type, entries, file.lines[at].ends_with('\r'));
  }
  // A reader that finds no line now gets one: a file without the key, or one whose
  // only header for it has whitespace before it, which xdg-mime does not read.
  if (!found.glib || !default_lines(file.lines, mime_type).xdg) {
    if (auto at = insertion_point(file.lines)) {
      file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(*at),
                        default_line(mime_type, {std::string(entry_id)}, false));
      if (*at == file.lines.size() - 1) file.newline_at_end = true;
    } else {
      if (!file.lines.empty() && read_line(file.lines.back()).kind != KeyFileLine::Kind::Blank) {
        file.lines.emplace_back();
      }
      file.lines.emplace_back(DEFAULT_HEADER);
      file.lines.push_back(default_line(mime_type, {std::string(entry_id)}, false));
      file.newline_at_end = true;
    }
  }
  std::string edited = file.text();
  // What counts is what the readers make of it, not how it was meant.
  auto glib = glib_default_handlers(edited, mime_type);
  if (!glib || glib->empty() || glib->front() != entry_id || xdg_mime_default_handler(edited, mime_type) != entry_id) {
    return Error{"mimeapps.list is left as it is: its shape does not let GLib and xdg-mime be told the same handler"};
  }
  return edited;
}

std::string remove_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                   std::string_view entry_id) {
  Lines file(mimeapps);
  const DefaultLines found = default_lines(file.lines, mime_type);
  bool changed = false;
  // From the end, so that the indices of the lines still to do stay as they are.
  for (auto it = found.at.rbegin(); it != found.at.rend(); ++it) {
    std::vector<std::string> entries = entries_of(file.lines[*it]);
    const std::size_t before = entries.size();
    std::erase(entries, std::string(entry_id));
    if (entries.size() == before) continue;
    changed = true;
    if (entries.empty()) {
      // The line before a last line that goes keeps the line end it had.
      if (*it + 1 == file.lines.size()) file.newline_at_end = true;
      file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(*it));
    } else {
      file.lines[*it] = default_line(mime_type, entries, file.lines[*it].ends_with('\r'));
    }
  }
  if (!changed) return std::string(mimeapps);
  if (file.lines.empty()) file.newline_at_end = false;
  return file.text();
}

std::optional<std::string> default_handler(std::string_view mimeapps, std::string_view mime_type) {
  auto glib = glib_default_handlers(mimeapps, mime_type);
  if (!glib || glib->empty()) return std::nullopt;
  if (xdg_mime_default_handler(mimeapps, mime_type) != glib->front()) return std::nullopt;
  return glib->front();
}

}  // namespace stashwell::os
