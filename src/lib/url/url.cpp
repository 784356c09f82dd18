// The basic URL parser, the serializer and the URL API's getters. The state machine
// follows the standard's states and steps one by one; the input is UTF-8 and is walked
// byte by byte, which gives the standard's code-point results because every code point
// outside ASCII is percent-encoded by every set and never ends a component.
#include "lib/url/url.h"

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

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ascii_case_insensitive(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ascii_case_insensitive(s, ".%2e") || equals_ascii_case_insensitive(s, "%2e.") ||
         equals_ascii_case_insensitive(s, "%2e%2e");
}

bool is_c0_control_or_space(unsigned char c) { return c <= 0x20; }

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::optional<Url> basic_url_parse(std::string_view raw_input, const Url* base, Url* url_arg,
                                   std::optional<State> state_override) {
  // The parser works on a string of scalar values; a copy is only made when the input
  // needs changing.
  std::string owned;
  std::string_view input = raw_input;
  if (!detail::is_valid_utf8(input)) {
    owned = detail::to_scalar_values(input);
    input = owned;
  }
  Url new_url;
  Url& url = url_arg ? *url_arg : new_url;
  if (!url_arg) {
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.front()))) input.remove_prefix(1);
    while (!input.empty() && is_c0_control_or_space(static_cast<unsigned char>(input.back()))) input.remove_suffix(1);
  }
  bool has_tab_or_newline = false;
  for (char ch : input) has_tab_or_newline |= (ch == '\t' || ch == '\n' || ch == '\r');
  if (has_tab_or_newline) {
    std::string cleaned;
    cleaned.reserve(input.size());
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r') cleaned += ch;
    }
    owned = std::move(cleaned);
    input = owned;
  }

  // Whether the URL's scheme is special, kept in step with every change of the scheme.
  bool special = url.is_special();
  State state = state_override.value_or(State::SchemeStart);
  const bool has_override = state_override.has_value();
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input.size());
  std::ptrdiff_t pointer = 0;

  auto remaining = [&]() -> std::string_view {
    return pointer + 1 < size ? input.substr(static_cast<std::size_t>(pointer + 1)) : std::string_view{};
  };
  auto remaining_starts_with_two_hex = [&]() {
    std::string_view r = remaining();
    return r.size() >= 2 && is_ascii_hex_digit(static_cast<unsigned char>(r[0])) &&
           is_ascii_hex_digit(static_cast<unsigned char>(r[1]));
  };
  (void)remaining_starts_with_two_hex;  // only validation errors use it

  // The end of the run of bytes from the pointer on that `keep` accepts: the states
  // below take such runs whole instead of one byte per turn of the machine.
  auto run_end = [&](auto keep) {
    std::size_t i = static_cast<std::size_t>(pointer);
    while (i < input.size() && keep(static_cast<unsigned char>(input[i]))) ++i;
    return i;
  };

  auto ok = [&]() -> std::optional<Url> {
    if (url_arg) return Url{};
    return std::move(url);
  };

  for (;; ++pointer) {
    const int c = pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)]) : kEof;
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer += to_lower(static_cast<char>(c));
          state = State::Scheme;
        } else if (!has_override) {
          state = State::NoScheme;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          std::size_t end = run_end([](unsigned char b) { return is_ascii_alphanumeric(b) || b == '+' || b == '-' || b == '.'; });
          for (std::size_t i = static_cast<std::size_t>(pointer); i < end; ++i) buffer += to_lower(input[i]);
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        } else if (c == ':') {
          if (has_override) {
            if (special && !is_special_scheme(buffer)) return ok();
            if (!special && is_special_scheme(buffer)) return ok();
            if ((url.includes_credentials() || url.port) && buffer == "file") return ok();
            if (url.scheme == "file" && url.host && url.host->empty()) return ok();
          }
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (has_override) {
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return ok();
          }
          if (url.scheme == "file") {
            state = State::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with("/")) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            url.has_opaque_path = true;
            url.opaque_path.clear();
            url.path.clear();
            state = State::OpaquePath;
          }
        } else if (!has_override) {
          buffer.clear();
          state = State::NoScheme;
          pointer = -1;
        } else {
          return std::nullopt;
        }
        break;

      case State::NoScheme:
        if (!base || (base->has_opaque_path && c != '#')) return std::nullopt;
        if (base->has_opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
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
        if (c == '/' && remaining().starts_with("/")) {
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
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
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
            shorten_path(url);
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
        if (c == '/' && remaining().starts_with("/")) {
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
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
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
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          std::size_t end = run_end([&](unsigned char b) {
            return b != '@' && b != '/' && b != '?' && b != '#' && !(special && b == '\\');
          });
          buffer.append(input.substr(static_cast<std::size_t>(pointer), end - static_cast<std::size_t>(pointer)));
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Host:
      case State::Hostname:
        if (has_override && url.scheme == "file") {
          --pointer;
          state = State::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          if (has_override && *state_override == State::Hostname) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return std::nullopt;
          if (has_override && buffer.empty() && (url.includes_credentials() || url.port)) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
          if (has_override) return ok();
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          std::size_t end = run_end([&](unsigned char b) {
            return b != ':' && b != '/' && b != '?' && b != '#' && b != '[' && b != ']' && !(special && b == '\\');
          });
          if (end == static_cast<std::size_t>(pointer)) end = static_cast<std::size_t>(pointer) + 1;
          buffer.append(input.substr(static_cast<std::size_t>(pointer), end - static_cast<std::size_t>(pointer)));
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') || has_override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return std::nullopt;
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
            if (has_override) return ok();
          }
          if (has_override) return std::nullopt;
          state = State::PathStart;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        url.scheme = "file";
        special = true;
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
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer)))) {
              shorten_path(url);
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
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(input.substr(static_cast<std::size_t>(pointer))) &&
                !base->path.empty() && is_normalized_windows_drive_letter(base->path[0])) {
              url.path.push_back(base->path[0]);
            }
          }
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!has_override && is_windows_drive_letter(buffer)) {
            state = State::Path;
          } else if (buffer.empty()) {
            url.host.emplace();
            if (has_override) return ok();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            if (has_override) return ok();
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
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
          url.path.emplace_back();
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || (!has_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(std::move(buffer));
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
        } else {
          auto uc = static_cast<unsigned char>(c);
          if (detail::kPathSet.contains(uc)) {
            detail::percent_encode_byte(buffer, uc);
          } else {
            std::size_t end = run_end([&](unsigned char b) {
              return b != '/' && !(special && b == '\\') && !detail::kPathSet.contains(b);
            });
            buffer.append(input.substr(static_cast<std::size_t>(pointer), end - static_cast<std::size_t>(pointer)));
            pointer = static_cast<std::ptrdiff_t>(end) - 1;
          }
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c == ' ') {
          std::string_view r = remaining();
          if (r.starts_with("?") || r.starts_with("#")) {
            url.opaque_path += "%20";
          } else {
            url.opaque_path += ' ';
          }
        } else if (c != kEof) {
          auto uc = static_cast<unsigned char>(c);
          if (detail::kC0ControlSet.contains(uc)) {
            detail::percent_encode_byte(url.opaque_path, uc);
          } else {
            url.opaque_path += static_cast<char>(c);
          }
        }
        break;

      case State::Query:
        if ((!has_override && c == '#') || c == kEof) {
          const EncodeSet& set = special ? detail::kSpecialQuerySet : detail::kQuerySet;
          if (!url.query) url.query.emplace();
          detail::percent_encode_append(*url.query, buffer, set);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else if (c != kEof) {
          std::size_t end = has_override ? input.size() : run_end([](unsigned char b) { return b != '#'; });
          buffer.append(input.substr(static_cast<std::size_t>(pointer), end - static_cast<std::size_t>(pointer)));
          pointer = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          auto uc = static_cast<unsigned char>(c);
          if (!url.fragment) url.fragment.emplace();
          if (detail::kFragmentSet.contains(uc)) {
            detail::percent_encode_byte(*url.fragment, uc);
          } else {
            std::size_t end = run_end([](unsigned char b) { return !detail::kFragmentSet.contains(b); });
            url.fragment->append(input.substr(static_cast<std::size_t>(pointer), end - static_cast<std::size_t>(pointer)));
            pointer = static_cast<std::ptrdiff_t>(end) - 1;
          }
        }
        break;
    }
    // The run that saw the end of input ends the machine unless it moved the pointer back.
    if (pointer >= size) break;
  }
  return ok();
}

std::optional<Url> parse(std::string_view input, std::string_view base_text) {
  auto base = parse(base_text);
  if (!base) return std::nullopt;
  return parse(input, &*base);
}

std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  std::size_t total = 0;
  for (const auto& segment : path) total += segment.size() + 1;
  out.reserve(total);
  for (const auto& segment : path) {
    out += '/';
    out += segment;
  }
  return out;
}

std::string Url::serialize(bool exclude_fragment) const {
  std::string out;
  out.reserve(scheme.size() + (host ? host->size() : 0) + 32);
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
      out += std::to_string(*port);
    }
  }
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  out += pathname();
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
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(std::string{}); }

std::string Url::port_getter() const { return port ? std::to_string(*port) : std::string{}; }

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
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string out = scheme + "://" + host.value_or(std::string{});
    if (port) out += ":" + std::to_string(*port);
    return out;
  }
  return "null";
}

}  // namespace stashwell::url
