// The basic URL parser, the serializer and the URL API's getters. The state machine
// follows the standard's states and steps one by one; the input is UTF-8 and is walked
// byte by byte, which gives the standard's code-point results because every code point
// outside ASCII is percent-encoded by every set and never ends a component.
#include "lib/url/url.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>

#include "lib/url/url_internal.h"

namespace stashwell::url {
namespace detail {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  // Most input is ASCII: skip it eight bytes at a time.
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ull) break;
    i += 8;
  }
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

std::string to_scalar_values(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Decode one maximal subpart; on error emit U+FFFD and resume after it.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if (cc < lo || cc > hi) break;
      lo = 0x80;
      hi = 0xBF;
    }
    if (k == len) {
      out.append(s.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += k;
  }
  return out;
}

}  // namespace detail

namespace {

using detail::EncodeSet;

constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A Windows drive letter: an ASCII alpha followed by ":" or "|"; normalized: ":" only.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// "starts with a Windows drive letter": a drive letter, then the end or one of / \ ? #.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != b[i]) return false;
  }
  return true;
}

// Dot segments are at most six bytes and rare: the length and first byte decide most.
bool is_single_dot_segment(std::string_view s) {
  return (s.size() == 1 && s[0] == '.') || (s.size() == 3 && equals_ascii_case_insensitive(s, "%2e"));
}
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4: return equals_ascii_case_insensitive(s, ".%2e") || equals_ascii_case_insensitive(s, "%2e.");
    case 6: return equals_ascii_case_insensitive(s, "%2e%2e");
    default: return false;
  }
}

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }

// The special schemes, told apart once per scheme change instead of by repeated string
// comparisons.
enum class SchemeKind : unsigned char { Other, Http, Https, Ws, Wss, Ftp, File };

SchemeKind scheme_kind(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "ws" ? SchemeKind::Ws : SchemeKind::Other;
    case 3: return s == "wss" ? SchemeKind::Wss : s == "ftp" ? SchemeKind::Ftp : SchemeKind::Other;
    case 4: return s == "http" ? SchemeKind::Http : s == "file" ? SchemeKind::File : SchemeKind::Other;
    case 5: return s == "https" ? SchemeKind::Https : SchemeKind::Other;
    default: return SchemeKind::Other;
  }
}

// The default port, or -1 when the scheme has none.
int default_port_of(SchemeKind k) {
  switch (k) {
    case SchemeKind::Http:
    case SchemeKind::Ws: return 80;
    case SchemeKind::Https:
    case SchemeKind::Wss: return 443;
    case SchemeKind::Ftp: return 21;
    default: return -1;
  }
}

void shorten_path(Url& url, bool file) {
  if (file && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path.front())) return;
  url.path.pop_back();
}

// Byte classes for the states that take runs of bytes at a time: a byte either goes in
// as it is, is percent-encoded, or ends the run.
enum ByteClass : unsigned char { kTake = 0, kEncode = 1, kStop = 2 };
using ClassTable = std::array<unsigned char, 256>;

constexpr ClassTable make_table(const EncodeSet& encode, std::string_view stops) {
  ClassTable t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = encode.contains(static_cast<unsigned char>(c)) ? kEncode : kTake;
  for (char ch : stops) t[static_cast<unsigned char>(ch)] = kStop;
  return t;
}

// The bytes a state acts on; the others are appended.
constexpr ClassTable make_stops(std::string_view stops) {
  ClassTable t{};
  for (char ch : stops) t[static_cast<unsigned char>(ch)] = kStop;
  return t;
}

// Path state: a segment ends at "/", at "\" for special URLs, and at "?" and "#" unless
// there is a state override (then those are percent-encoded with the path set).
constexpr ClassTable kPathTables[2][2] = {
    {make_table(detail::kPathSet, "/?#"), make_table(detail::kPathSet, "/")},
    {make_table(detail::kPathSet, "/\\?#"), make_table(detail::kPathSet, "/\\")},
};
constexpr ClassTable kPathStops[2][2] = {
    {make_stops("/?#"), make_stops("/")},
    {make_stops("/\\?#"), make_stops("/\\")},
};
// Opaque path state: "?", "#" and the space (whose encoding depends on what follows) are
// the state's own steps; the rest is encoded with the C0 control set.
constexpr ClassTable kOpaquePathTable = make_table(detail::kC0ControlSet, "?# ");

// Authority and host states.
constexpr ClassTable kAuthorityStops[2] = {make_stops("@/?#"), make_stops("@/?#\\")};
constexpr ClassTable kHostStops[2] = {make_stops(":/?#[]"), make_stops(":/?#[]\\")};

constexpr ClassTable make_scheme_table() {
  ClassTable t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = (is_ascii_alphanumeric(static_cast<int>(c)) || c == '+' || c == '-' || c == '.') ? kTake : kStop;
  return t;
}
constexpr ClassTable kSchemeTable = make_scheme_table();

std::size_t run_end(std::string_view input, std::size_t from, const ClassTable& table, unsigned char take) {
  const std::size_t n = input.size();
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  // Four bytes per bounds check: runs are the bulk of every URL.
  while (from + 4 <= n) {
    if (table[p[from]] != take) return from;
    if (table[p[from + 1]] != take) return from + 1;
    if (table[p[from + 2]] != take) return from + 2;
    if (table[p[from + 3]] != take) return from + 3;
    from += 4;
  }
  while (from < n && table[p[from]] == take) ++from;
  return from;
}

// Whether an eight-byte word may hold a byte the input preparation acts on: a byte of
// 0x80 or above, or one below 0x0E (tab, newline and carriage return are among those).
bool word_needs_look(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  return ((w | ((w - ones * 0x0E) & ~w)) & highs) != 0;
}

// The input preparation: trimming (only when the parser makes a new URL), removal of
// ASCII tab or newline, and repair into scalar values. A copy is only made when the
// input has to change.
std::string_view prepare_input(std::string_view input, bool trim, std::string& owned) {
  if (trim) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
  }
  bool non_ascii = false, tab_or_newline = false;
  const std::size_t n = input.size();
  std::size_t i = 0;
  auto look = [&](unsigned char c) {
    non_ascii |= c >= 0x80;
    tab_or_newline |= c == '\t' || c == '\n' || c == '\r';
  };
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, input.data() + i, 8);
    if (word_needs_look(w)) {
      for (std::size_t k = 0; k < 8; ++k) look(static_cast<unsigned char>(input[i + k]));
    }
  }
  if (i < n) {
    // The last bytes, padded with spaces (which need no look) to a word.
    unsigned char tail[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    for (std::size_t k = i; k < n; ++k) tail[k - i] = static_cast<unsigned char>(input[k]);
    std::uint64_t w;
    std::memcpy(&w, tail, 8);
    if (word_needs_look(w)) {
      for (; i < n; ++i) look(static_cast<unsigned char>(input[i]));
    }
  }
  if (non_ascii && !detail::is_valid_utf8(input)) {
    owned = detail::to_scalar_values(input);
    input = owned;
  }
  if (tab_or_newline) {
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') cleaned += ch;
    }
    owned = std::move(cleaned);
    input = owned;
  }
  return input;
}

// The state machine. The standard's buffer is, in the authority, host, file host and
// port states, always the input from some point up to the pointer: those states keep
// that point (`buffer_start`) and read the input instead of copying it. The path, query,
// fragment and opaque path states take runs of bytes per turn; what they append is what
// the byte-per-turn steps append.
bool run_parser(std::string_view input, const Url* base, Url& url, std::optional<State> state_override) {
  SchemeKind kind = scheme_kind(url.scheme);
  bool special = kind != SchemeKind::Other;
  bool file = kind == SchemeKind::File;
  auto set_kind = [&](SchemeKind k) {
    kind = k;
    special = k != SchemeKind::Other;
    file = k == SchemeKind::File;
  };
  const bool has_override = state_override.has_value();
  State state = state_override.value_or(State::SchemeStart);
  std::string buffer;
  std::size_t buffer_start = 0;
  std::uint32_t port_value = 0;
  bool port_digits = false;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;

  auto at = [&](std::ptrdiff_t i) -> int {
    return i < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(i)]) : kEof;
  };
  auto upos = [](std::ptrdiff_t i) { return static_cast<std::size_t>(i); };
  // "remaining" starts with `ch`.
  auto remaining_starts_with = [&](char ch) { return pointer + 1 < size && input[upos(pointer + 1)] == ch; };
  auto buffered = [&]() { return input.substr(buffer_start, upos(pointer) - buffer_start); };

  for (;; ++pointer) {
    int c = at(pointer);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          // The buffer is the input from here, lowercased when the scheme is taken.
          buffer_start = upos(pointer);
          state = State::Scheme;
        } else if (!has_override) {
          state = State::NoScheme;
          --pointer;
        } else {
          return false;
        }
        break;

      case State::Scheme:
        if (c != kEof && kSchemeTable[static_cast<unsigned char>(c)] == kTake) {
          pointer = static_cast<std::ptrdiff_t>(run_end(input, upos(pointer), kSchemeTable, kTake)) - 1;
        } else if (c == ':') {
          // A new URL's scheme is written in place; with an override the checks below
          // need the old one, so the buffer is a string of its own.
          std::string& scheme = has_override ? buffer : url.scheme;
          scheme.assign(buffered());
          // Every scheme code point has bit 0x20 set once lowercased; setting it lowercases.
          for (char& ch : scheme) ch = static_cast<char>(ch | 0x20);
          const SchemeKind buffer_kind = scheme_kind(scheme);
          if (has_override) {
            const bool buffer_special = buffer_kind != SchemeKind::Other;
            if (special && !buffer_special) return true;
            if (!special && buffer_special) return true;
            if ((url.includes_credentials() || url.port) && buffer_kind == SchemeKind::File) return true;
            if (file && url.host && url.host->empty()) return true;
          }
          if (has_override) {
            url.scheme = std::move(buffer);
            buffer.clear();
          }
          set_kind(buffer_kind);
          if (has_override) {
            if (url.port && *url.port == default_port_of(kind)) url.port.reset();
            return true;
          }
          if (file) {
            state = State::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            url.has_opaque_path = true;
            url.opaque_path.clear();
            url.path.clear();
            state = State::OpaquePath;
          }
        } else if (!has_override) {
          state = State::NoScheme;
          pointer = -1;
        } else {
          return false;
        }
        break;

      case State::NoScheme:
        if (!base || (base->has_opaque_path && c != '#')) return false;
        if (base->has_opaque_path && c == '#') {
          url.scheme = base->scheme;
          set_kind(scheme_kind(url.scheme));
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.path.clear();
          url.query = base->query;
          url.fragment.emplace();
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --pointer;
        } else {
          state = State::File;
          --pointer;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::Relative;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          buffer_start = upos(pointer + 1);
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        set_kind(scheme_kind(url.scheme));
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (special && c == '\\') {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url, file);
            state = State::Path;
            --pointer;
          }
        }
        break;

      case State::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
          buffer_start = upos(pointer + 1);
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --pointer;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --pointer;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
          buffer_start = upos(pointer + 1);
        }
        break;

      case State::Authority:
        if (c == '@') {
          // Prepending "%40" to the buffer puts it where the buffer's first bytes go.
          if (at_sign_seen) (password_token_seen ? url.password : url.username) += "%40";
          at_sign_seen = true;
          for (char ch : buffered()) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            std::string& target = password_token_seen ? url.password : url.username;
            auto uc = static_cast<unsigned char>(ch);
            if (detail::kUserinfoSet.contains(uc)) {
              detail::percent_encode_byte(target, uc);
            } else {
              target += ch;
            }
          }
          buffer_start = upos(pointer + 1);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && upos(pointer) == buffer_start) return false;
          // The pointer goes back to the buffer's start; the host state reads from there.
          pointer = static_cast<std::ptrdiff_t>(buffer_start) - 1;
          state = State::Host;
        } else {
          pointer = static_cast<std::ptrdiff_t>(run_end(input, upos(pointer), kAuthorityStops[special], kTake)) - 1;
        }
        break;

      case State::Host:
      case State::Hostname:
        if (has_override && file) {
          --pointer;
          state = State::FileHost;
          buffer_start = upos(pointer + 1);
        } else if (c == ':' && !inside_brackets) {
          if (upos(pointer) == buffer_start) return false;
          if (has_override && *state_override == State::Hostname) return false;
          std::string host;
          if (!detail::parse_host_into(buffered(), !special, host)) return false;
          url.host = std::move(host);
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          const std::string_view host_text = buffered();
          --pointer;
          if (special && host_text.empty()) return false;
          if (has_override && host_text.empty() && (url.includes_credentials() || url.port)) return false;
          std::string host;
          if (!detail::parse_host_into(host_text, !special, host)) return false;
          url.host = std::move(host);
          state = State::PathStart;
          if (has_override) return true;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          std::size_t end = run_end(input, upos(pointer + 1), kHostStops[special], kTake);
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          // The value saturates: any number past 65535 fails the same way.
          std::size_t i = upos(pointer);
          for (; i < input.size() && is_ascii_digit(static_cast<unsigned char>(input[i])); ++i) {
            port_value = std::min<std::uint32_t>(port_value * 10 + static_cast<std::uint32_t>(input[i] - '0'), 65536);
          }
          port_digits = true;
          pointer = static_cast<std::ptrdiff_t>(i) - 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || has_override) {
          if (port_digits) {
            if (port_value > 65535) return false;
            if (static_cast<int>(port_value) == default_port_of(kind)) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port_value);
            }
            port_digits = false;
            port_value = 0;
            if (has_override) return true;
          }
          if (has_override) return false;
          state = State::PathStart;
          --pointer;
        } else {
          return false;
        }
        break;

      case State::File:
        url.scheme = "file";
        set_kind(SchemeKind::File);
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(input.substr(upos(pointer)))) {
              shorten_path(url, file);
            } else {
              url.path.clear();
            }
            state = State::Path;
            --pointer;
          }
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          buffer_start = upos(pointer + 1);
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(input.substr(upos(pointer))) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path.front())) {
              url.path.push_back(base->path.front());
            }
          }
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view host_text = buffered();
          --pointer;
          if (!has_override && is_windows_drive_letter(host_text)) {
            // The buffer is kept: the path state goes on from it.
            buffer.assign(host_text);
            state = State::Path;
          } else if (host_text.empty()) {
            url.host.emplace();
            if (has_override) return true;
            state = State::PathStart;
          } else {
            std::string host;
            if (!detail::parse_host_into(host_text, !special, host)) return false;
            if (host == "localhost") host.clear();
            url.host = std::move(host);
            if (has_override) return true;
            state = State::PathStart;
          }
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!has_override && c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (!has_override && c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --pointer;
        } else if (has_override && !url.host) {
          url.path.push_back("");
        }
        break;

      case State::Path: {
        const ClassTable& table = kPathTables[special][has_override];
        // Segments that end in a slash (or, in a special URL, a backslash) and have no byte
        // to encode take the steps below all in this turn: a run of those that are appended
        // goes in at once, as the input holds it, and a dot segment shortens the path or is
        // dropped. A path of a million one-byte segments then costs per byte about what a
        // plain address does.
        if (buffer.empty()) {
          std::size_t i = upos(pointer);
          // The run waiting to be appended: run_segments segments, input[run_start, run_stop).
          std::size_t run_start = i, run_stop = i, run_segments = 0;
          bool run_has_backslash = false;
          auto append_run = [&] {
            if (run_segments) {
              url.path.append_joined(input.substr(run_start, run_stop - run_start), run_segments, run_has_backslash);
            }
            run_segments = 0;
            run_has_backslash = false;
          };
          auto ends_segment = [&](char ch) { return ch == '/' || (special && ch == '\\'); };
          // A file URL's first segment may be a drive letter, which the steps below mend.
          while (!(file && url.path.empty() && run_segments == 0)) {
            const std::size_t end = run_end(input, i, table, kTake);
            if (end == input.size() || !ends_segment(input[end])) break;
            const std::string_view segment = input.substr(i, end - i);
            if (is_double_dot_segment(segment)) {
              if (run_segments > 0) {
                // Shortening takes the run's last segment before it goes in (in a file URL
                // the path before a run is not empty, so that is no drive letter the
                // shortening would keep); what is left of the run goes in, as the segments
                // after this one are not next to it in the input.
                --run_segments;
                while (run_stop > run_start && !ends_segment(input[run_stop - 1])) --run_stop;
                if (run_stop > run_start) --run_stop;
                append_run();
              } else {
                shorten_path(url, file);
              }
            } else if (is_single_dot_segment(segment)) {
              append_run();
            } else {
              if (run_segments++ == 0) run_start = i;
              run_stop = end;
              run_has_backslash |= input[end] == '\\';
            }
            i = end + 1;
          }
          append_run();
          if (i != upos(pointer)) {
            // The turn ends on the last slash taken; the next begins after it.
            pointer = static_cast<std::ptrdiff_t>(i) - 1;
            break;
          }
        }
        // The segment's bytes up to its end, taken in one turn. (The buffer holds bytes only
        // when the file host state leaves a drive letter in it, and c then ends the
        // segment.) A segment that needs no encoding is read from the input in place; one
        // that does is neither a dot segment nor a drive letter, and is appended as it is
        // encoded.
        std::string_view segment = buffer;
        bool appended = false;
        if (c != kEof && table[static_cast<unsigned char>(c)] != kStop) {
          assert(buffer.empty());
          const std::size_t start = upos(pointer);
          std::size_t i = run_end(input, start, table, kTake);
          if (i == input.size() || table[static_cast<unsigned char>(input[i])] == kStop) {
            segment = input.substr(start, i - start);
          } else {
            i = run_end(input, i, kPathStops[special][has_override], kTake);
            url.path.push_back_written([&](std::string& text) {
              detail::percent_encode_append(text, input.substr(start, i - start), detail::kPathSet);
            });
            appended = true;
          }
          pointer = static_cast<std::ptrdiff_t>(i);
          c = at(pointer);
        }
        // c is now the end of input or a byte that ends the segment.
        const bool slash = c == '/' || (special && c == '\\');
        if (appended) {
          // Done above.
        } else if (is_double_dot_segment(segment)) {
          shorten_path(url, file);
          if (!slash) url.path.push_back("");
        } else if (is_single_dot_segment(segment)) {
          if (!slash) url.path.push_back("");
        } else if (file && url.path.empty() && is_windows_drive_letter(segment)) {
          const char drive_letter[] = {segment[0], ':'};
          url.path.push_back(std::string_view(drive_letter, 2));
        } else {
          url.path.push_back(segment);
        }
        buffer.clear();
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        }
        if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          // The bytes up to "?" or "#" in one turn, each as its own turn takes it: C0
          // controls and non-ASCII percent-encoded, a space too when "?" or "#" follows.
          std::size_t i = upos(pointer);
          while (i < input.size()) {
            auto b = static_cast<unsigned char>(input[i]);
            if (b == ' ') {
              const int next = at(static_cast<std::ptrdiff_t>(i) + 1);
              url.opaque_path += next == '?' || next == '#' ? std::string_view("%20") : std::string_view(" ");
              ++i;
            } else if (kOpaquePathTable[b] == kStop) {
              break;
            } else if (kOpaquePathTable[b] == kEncode) {
              detail::percent_encode_byte(url.opaque_path, b);
              ++i;
            } else {
              std::size_t j = run_end(input, i, kOpaquePathTable, kTake);
              url.opaque_path.append(input, i, j - i);
              i = j;
            }
          }
          pointer = static_cast<std::ptrdiff_t>(i) - 1;
        }
        break;

      case State::Query:
        // The buffer is percent-encoded as it is taken: with UTF-8 output that is the same
        // as encoding it whole at its end.
        if (!url.query) url.query.emplace();
        if ((!has_override && c == '#') || c == kEof) {
          if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          std::size_t end = input.size();
          if (!has_override) {
            std::size_t hash = input.find('#', upos(pointer));
            if (hash != std::string_view::npos) end = hash;
          }
          detail::percent_encode_append(*url.query, input.substr(upos(pointer), end - upos(pointer)),
                                        special ? detail::kSpecialQuerySet : detail::kQuerySet);
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          if (!url.fragment) url.fragment.emplace();
          detail::percent_encode_append(*url.fragment, input.substr(upos(pointer)), detail::kFragmentSet);
          pointer = size - 1;
        }
        break;
    }
    // The turn that saw the end of input ends the machine unless it moved the pointer back.
    if (pointer >= size) break;
  }
  return true;
}

// Decimal digits of a port, without std::to_string's allocation.
void append_port(std::string& out, std::uint16_t port) {
  char digits[8];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, port);
  (void)ec;
  out.append(digits, end);
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  int port = default_port_of(scheme_kind(scheme));
  if (port < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

bool is_special_scheme(std::string_view scheme) { return scheme_kind(scheme) != SchemeKind::Other; }

bool Url::is_special() const { return is_special_scheme(scheme); }

void PathSegments::push_back(std::string_view segment) {
  assert(segment.find('/') == std::string_view::npos);
  text_ += '/';
  text_ += segment;
  ++count_;
}

void PathSegments::append_joined(std::string_view joined, std::size_t count, bool backslash_separates) {
  assert(count == static_cast<std::size_t>(std::count_if(joined.begin(), joined.end(), [&](char c) {
                    return c == '/' || (backslash_separates && c == '\\');
                  })) + 1);
  const std::size_t at = text_.size();
  text_ += '/';
  text_ += joined;
  if (backslash_separates) std::replace(text_.begin() + static_cast<std::ptrdiff_t>(at), text_.end(), '\\', '/');
  count_ += count;
}

void PathSegments::pop_back() {
  if (count_ == 0) return;
  text_.resize(text_.rfind('/'));
  --count_;
}

std::optional<Url> basic_url_parse(std::string_view raw_input, const Url* base, Url* url_arg,
                                   std::optional<State> state_override) {
  std::string owned;
  std::string_view input = prepare_input(raw_input, url_arg == nullptr, owned);
  // One named result on every path, so it is built in the caller's place and never moved.
  std::optional<Url> result(std::in_place);
  if (!run_parser(input, base, url_arg ? *url_arg : *result, state_override)) result.reset();
  return result;
}

std::optional<Url> parse(std::string_view input, std::string_view base_text) {
  auto base = parse(base_text);
  if (!base) return std::nullopt;
  return parse(input, &*base);
}

std::string Url::pathname() const { return has_opaque_path ? opaque_path : path.serialization(); }

std::string Url::serialize(bool exclude_fragment) const {
  std::size_t total = scheme.size() + 1;
  if (host) total += 2 + username.size() + 1 + password.size() + 1 + host->size() + 6;
  total += 2;
  total += has_opaque_path ? opaque_path.size() : path.serialization().size();
  if (query) total += 1 + query->size();
  if (!exclude_fragment && fragment) total += 1 + fragment->size();
  std::string out;
  out.reserve(total);
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      append_port(out, *port);
    }
  }
  if (has_opaque_path) {
    out += opaque_path;
  } else {
    if (!host && path.size() > 1 && path.front().empty()) out += "/.";
    out += path.serialization();
  }
  if (query) {
    out += '?';
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_getter() const {
  if (!host) return {};
  if (!port) return *host;
  std::string out = *host;
  out += ':';
  append_port(out, *port);
  return out;
}

std::string Url::hostname() const { return host.value_or(std::string{}); }

std::string Url::port_getter() const {
  std::string out;
  if (port) append_port(out, *port);
  return out;
}

std::string Url::search() const {
  if (!query || query->empty()) return {};
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  return "#" + *fragment;
}

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL's origin is that of the URL its path names, when that is http(s).
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  const SchemeKind k = scheme_kind(scheme);
  if (k != SchemeKind::Other && k != SchemeKind::File) {
    std::string out = scheme + "://" + host.value_or(std::string{});
    if (port) {
      out += ':';
      append_port(out, *port);
    }
    return out;
  }
  return "null";
}

}  // namespace stashwell::url
