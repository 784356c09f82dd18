// The encoding callbacks: each canonicalises a fixed-text piece of one component through
// the URL parser, the way the URL setters would, and fails where the parser fails.
#include "lib/urlpattern/detail.h"

namespace stashwell::urlpattern::detail {
namespace {

// What parsing "https://dummy.invalid/" gives; built directly, the parse is a constant.
// Its path (one empty segment) is left out: every state override used here either
// replaces the path or never reads it.
url::Url dummy_url() {
  url::Url u;
  u.scheme = "https";
  u.host = "dummy.invalid";
  return u;
}

Error invalid(std::string_view component, std::string_view value) {
  return Error{"invalid " + std::string(component) + " \"" + std::string(value) +
               "\" in a pattern"};
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The userinfo percent-encode set, for "set the username" and "set the password".
bool in_userinfo_set(unsigned char c) {
  if (c <= 0x1F || c > 0x7E) return true;
  switch (c) {
    case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
    case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

std::string percent_encode_userinfo(std::string_view value) {
  // USVString conversion first, so ill-formed UTF-8 turns into U+FFFD as in a browser.
  const std::string text = to_utf8(to_code_points(value));
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_userinfo_set(c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  // A text of scheme code points is the scheme, lower-cased: "://dummy.invalid/" after it
  // always parses. Anything else goes through the parser as the Standard says.
  if (is_ascii_alpha(value[0])) {
    bool plain = true;
    std::string lower;
    lower.reserve(value.size());
    for (char c : value) {
      const bool ok = is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                      c == '.';
      if (!ok) {
        plain = false;
        break;
      }
      lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    if (plain) return lower;
  }
  std::string input(value);
  input += "://dummy.invalid/";
  auto parsed = url::basic_url_parse(input);
  if (!parsed) return invalid("protocol", value);
  return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  return percent_encode_userinfo(value);
}

Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  return percent_encode_userinfo(value);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  if (!url::basic_url_parse(value, nullptr, &dummy, url::State::Hostname)) {
    return invalid("hostname", value);
  }
  return dummy.host.value_or(std::string());
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return result;
}

Result<std::string> canonicalize_port_for(std::string_view value,
                                          std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  // Without a protocol no port is anybody's default: the dummy URL's "https" would
  // otherwise turn a pattern's fixed "443" (as in "443*") into nothing. Creation has
  // already emptied a port that is the default of the pattern's own special protocol.
  dummy.scheme = protocol ? std::string(*protocol) : std::string();
  if (!url::basic_url_parse(value, nullptr, &dummy, url::State::Port)) {
    return invalid("port", value);
  }
  return dummy.port ? std::to_string(*dummy.port) : std::string();
}

Result<std::string> canonicalize_port(std::string_view value) {
  return canonicalize_port_for(value, std::nullopt);
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  url::Url dummy = dummy_url();
  dummy.path.clear();
  // The state override makes the parser change `dummy` in place; its result only tells
  // failure, which the path start state never reports.
  (void)url::basic_url_parse(modified, nullptr, &dummy, url::State::PathStart);
  std::string result = dummy.pathname();
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.path.clear();
  dummy.has_opaque_path = true;
  dummy.opaque_path.clear();
  if (!url::basic_url_parse(value, nullptr, &dummy, url::State::OpaquePath)) {
    return invalid("pathname", value);
  }
  return dummy.pathname();
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.query = std::string();
  (void)url::basic_url_parse(value, nullptr, &dummy, url::State::Query);
  return dummy.query.value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  url::Url dummy = dummy_url();
  dummy.fragment = std::string();
  (void)url::basic_url_parse(value, nullptr, &dummy, url::State::Fragment);
  return dummy.fragment.value_or(std::string());
}

bool hostname_pattern_is_ipv6_address(std::string_view input) {
  // Measured in code points; the first two are all that matter, and both are ASCII
  // whenever the answer is true.
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

}  // namespace stashwell::urlpattern::detail
