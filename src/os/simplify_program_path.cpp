#include <array>

#include "os/program_path.h"
#include "os/utf16.h"

namespace stashwell::os {
namespace {

constexpr std::u16string_view kVerbatim = u"\\\\?\\";
constexpr std::size_t kMaxComponent = 255;
constexpr std::size_t kMaxPath = 260;

char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; }

bool is_drive_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The stem (up to the last dot) with trailing dots and spaces removed is one of the
// device names that Windows resolves in every folder.
bool is_reserved_name(std::u16string_view name) {
  // Split at the last dot, "con.txt" gives the stem "con", and "COM1 .log" gives "COM1" once the
  // space is trimmed.
  auto dot = name.rfind(u'.');
  std::u16string_view stem = dot == std::u16string_view::npos ? name : name.substr(0, dot);
  while (!stem.empty() && (stem.back() == u'.' || stem.back() == u' ')) stem.remove_suffix(1);
  // No reserved name is longer than four units, so longer stems skip the case folding.
  if (stem.size() > 4) return false;
  std::u16string up;
  for (char16_t c : stem) up += ascii_upper(c);
  static constexpr std::array<std::u16string_view, 4> plain = {u"AUX", u"NUL", u"PRN", u"CON"};
  for (auto p : plain) {
    if (up == p) return true;
  }
  // Only the digits 1 to 9 count, so "COM0", and "LPT" on its own, are ordinary names.
  if (up.size() == 4 && (up.starts_with(u"COM") || up.starts_with(u"LPT")) && up[3] >= u'1' &&
      up[3] <= u'9') {
    return true;
  }
  return false;
}

bool is_ordinary_component(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxComponent) return false;
  if (name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case u'"': case u'*': case u'/': case u':': case u'<':
      case u'>': case u'?': case u'\\': case u'|':
        return false;
      default:
        break;
    }
  }
  if (name.back() == u' ' || name.back() == u'.') return false;
  return !is_reserved_name(name);
}

bool can_drop_prefix(std::u16string_view path) {
  if (path.size() > kMaxPath || !is_valid_utf16(path)) return false;
  if (!path.starts_with(kVerbatim)) return false;
  std::u16string_view rest = path.substr(kVerbatim.size());
  // The drive letter may be either case; "\\?\UNC\server\share" fails here because its second unit
  // is not a colon.
  if (rest.size() < 3 || !is_drive_letter(rest[0]) || rest[1] != u':' || rest[2] != u'\\') {
    return false;
  }
  rest.remove_prefix(3);
  // One trailing separator names the same folder; any other empty component does not.
  if (rest.ends_with(u'\\')) rest.remove_suffix(1);
  // The root alone, as in \\?\C:\, simplifies to C:\.
  if (rest.empty()) return true;
  while (true) {
    auto sep = rest.find(u'\\');
    // With no separator left, sep is npos and the substring is the whole remainder, which is the
    // last component.
    if (!is_ordinary_component(rest.substr(0, sep))) return false;
    if (sep == std::u16string_view::npos) return true;
    rest.remove_prefix(sep + 1);
  }
}

}  // namespace

std::u16string simplify_program_path(std::u16string_view path) {
  // "\\?\C:\Tools\app.exe" becomes "C:\Tools\app.exe".
  if (can_drop_prefix(path)) return std::u16string(path.substr(kVerbatim.size()));
  return std::u16string(path);
}

}  // namespace stashwell::os
