// Hosts: the host parser with its domain, IPv4, IPv6 and opaque-host branches, and the
// host serializers. Hosts are kept in their serialized form.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/url/url.h"
#include "lib/url/url_internal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unicode/uidna.h>
#endif

namespace stashwell::url {
namespace {

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<bool, 256> make_forbidden_domain_table() {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c <= 0x1F; ++c) t[c] = true;
  for (unsigned char c : std::string_view(" #/:<>?@[\\]^|%\x7F")) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden_domain_table();

bool is_forbidden_domain_code_point(unsigned char c) { return kForbiddenDomain[c]; }

// A byte of an ASCII domain as the host parser's fast path sees it: its lowercase form,
// or one of two markers (both below any byte a domain keeps).
constexpr unsigned char kNeedsMapping = 0;  // "%" or outside ASCII: decoding or IDNA needed
constexpr unsigned char kForbidden = 1;     // a forbidden domain code point
constexpr std::array<unsigned char, 256> make_domain_byte_table() {
  std::array<unsigned char, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c >= 0x80 || c == '%') {
      t[c] = kNeedsMapping;
    } else if (kForbiddenDomain[c]) {
      t[c] = kForbidden;
    } else {
      t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return t;
}
constexpr std::array<unsigned char, 256> kDomainByte = make_domain_byte_table();

// The IPv4 number parser: nothing on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t output = 0;
  for (char ch : input) {
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (radix == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (radix == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    // Anything past 2^32 fails later anyway; saturate instead of overflowing.
    output = output * radix + digit;
    if (output > 0xFFFFFFFFFFull) output = 0xFFFFFFFFFFull;
  }
  return output;
}

// The last non-empty dot-separated part, as the ends-in-a-number checker sees it.
std::string_view last_part(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  auto dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

bool ends_in_a_number(std::string_view input) {
  std::string_view last = last_part(input);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char ch : last) {
    if (ch < '0' || ch > '9') {
      all_digits = false;
      break;
    }
  }
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

bool parse_ipv4(std::string_view input, std::string& out) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    std::string_view part = input.substr(start, dot == std::string_view::npos ? input.npos : dot - start);
    if (count == 4) return false;  // more than four parts
    auto n = parse_ipv4_number(part);
    if (!n) return false;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - count; ++i) limit *= 256;
  if (numbers[count - 1] >= limit) return false;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    std::uint64_t factor = 1;
    for (std::size_t k = 0; k < 3 - i; ++k) factor *= 256;
    ipv4 += numbers[i] * factor;
  }
  out.clear();
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto n = static_cast<unsigned>((ipv4 >> shift) & 0xFF);
    if (n >= 100) out += static_cast<char>('0' + n / 100);
    if (n >= 10) out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
    if (shift) out += '.';
  }
  return true;
}

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  auto c = [&]() -> int { return p < input.size() ? static_cast<unsigned char>(input[p]) : -1; };
  if (c() == ':') {
    if (p + 1 >= input.size() || input[p + 1] != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && c() != -1 && hex_value(static_cast<char>(c())) >= 0) {
      value = value * 0x10 + hex_value(static_cast<char>(c()));
      ++p;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (c() < '0' || c() > '9') return std::nullopt;
        while (c() >= '0' && c() <= '9') {
          int number = c() - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c() == ':') {
      ++p;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  out.assign(1, '[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[4];
    int n = 0;
    std::uint16_t v = address[i];
    do {
      buf[n++] = digits[v & 0xF];
      v >>= 4;
    } while (v);
    while (n) out += buf[--n];
    if (i != 7) out += ':';
  }
  out += ']';
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 && hex_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

bool is_ascii(std::string_view s) {
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

#ifdef _WIN32
// Windows has no ICU we can link here; the system's IDN conversion follows IDNA2008
// with UTS #46 mapping, close to but not exactly the web's processing.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  int wide_len = MultiByteToWideChar(CP_UTF8, 0, domain.data(), static_cast<int>(domain.size()), nullptr, 0);
  if (wide_len <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, domain.data(), static_cast<int>(domain.size()), wide.data(), wide_len);
  wchar_t out[512];
  const DWORD flags = IDN_ALLOW_UNASSIGNED | (be_strict ? IDN_USE_STD3_ASCII_RULES : 0);
  int n = IdnToAscii(flags, wide.c_str(), wide_len, out, 512);
  if (n <= 0) return std::nullopt;
  std::string result;
  for (int i = 0; i < n; ++i) {
    if (out[i] >= 0x80) return std::nullopt;
    result += static_cast<char>(out[i]);
  }
  for (char& ch : result) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return result;
}
#else
// The web's options: CheckBidi, CheckJoiners, nontransitional processing; strict adds
// UseSTD3ASCIIRules (CheckHyphens and VerifyDnsLength are read from the errors below).
const UIDNA* uts46(bool be_strict) {
  static const auto open = [](uint32_t extra) -> const UIDNA* {
    UErrorCode error = U_ZERO_ERROR;
    const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                            UIDNA_NONTRANSITIONAL_TO_UNICODE | extra,
                                        &error);
    return U_FAILURE(error) ? nullptr : idna;
  };
  static const UIDNA* lenient = open(0);
  static const UIDNA* strict = open(UIDNA_USE_STD3_RULES);
  return be_strict ? strict : lenient;
}

// ICU's ToASCII, with one output buffer for all the pieces of a name.
class IcuToAscii {
 public:
  explicit IcuToAscii(const UIDNA* idna) : idna_(idna) {}

  // Converts `name`, appending the result to `out`: the UTS #46 errors found, or nothing
  // when ICU could not run.
  std::optional<uint32_t> convert(std::string_view name, std::string& out) {
    return run(uidna_nameToASCII_UTF8, name, out);
  }

  // Whether ICU finds a Bidi Rule error in `piece` with `label` after it. ToUnicode
  // checks each label as ToASCII does, without the Punycode encoding, which is most of
  // the cost of a long label.
  bool bidi_error_with(std::string_view piece, std::string_view label) {
    name_.assign(piece);
    name_ += '.';
    name_ += label;
    unicode_.clear();
    const auto errors = run(uidna_nameToUnicodeUTF8, name_, unicode_);
    return errors && (*errors & UIDNA_ERROR_BIDI);
  }

 private:
  using Conversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

  std::optional<uint32_t> run(Conversion conversion, std::string_view name, std::string& out) {
    if (scratch_.size() < name.size() * 4 + 64) scratch_.resize(name.size() * 4 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode error = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t n = conversion(idna_, name.data(), static_cast<int32_t>(name.size()), scratch_.data(),
                                   static_cast<int32_t>(scratch_.size()), &info, &error);
      if (error == U_BUFFER_OVERFLOW_ERROR) {
        scratch_.resize(static_cast<std::size_t>(n) + 1);
        continue;
      }
      if (U_FAILURE(error)) return std::nullopt;
      out.append(scratch_.data(), static_cast<std::size_t>(n));
      return info.errors;
    }
    return std::nullopt;
  }

  const UIDNA* idna_;
  std::vector<char> scratch_;
  std::string name_, unicode_;
};

// The pieces of a long name that ICU converts one at a time: cut at dots, each about
// kPieceBytes long or one label longer than that. No piece is empty unless the name is.
constexpr std::size_t kPieceBytes = 1024;

std::vector<std::string_view> pieces_of(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (name.size() - start > kPieceBytes) {
    std::size_t dot = name.rfind('.', start + kPieceBytes);
    if (dot == std::string_view::npos || dot <= start) dot = name.find('.', start + kPieceBytes);
    if (dot == std::string_view::npos || dot + 1 == name.size()) break;
    pieces.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
  pieces.push_back(name.substr(start));
  return pieces;
}

// Unicode ToASCII; CheckHyphens and VerifyDnsLength are on only when strict.
//
// ICU rewrites its copy of the whole name at each label it converts, which costs the
// name's length per label. A long name is handed to it in pieces instead, cut at dots:
// UTS #46 maps, normalizes and converts each label on its own (no mapping or composition
// reaches across a full stop), but for one rule: with CheckBidi, when any label of the
// name is right-to-left, every label must satisfy the Bidi Rule. Each piece is asked that
// with one label added: "0", which is not right-to-left and never satisfies the rule, shows
// whether the piece has a right-to-left label; "\u05D0", right-to-left and satisfying it,
// whether all of the piece's labels satisfy the rule. Strict processing also bounds the
// whole name's length, so it keeps the one call.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (!idna) return std::nullopt;
  constexpr uint32_t hyphen_and_length_errors =
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
      UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  const uint32_t ignored = be_strict ? 0 : hyphen_and_length_errors;
  const std::vector<std::string_view> pieces =
      be_strict ? std::vector<std::string_view>{domain} : pieces_of(domain);
  IcuToAscii icu(idna);
  std::string out;
  out.reserve(domain.size() + 64);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '.';
    const auto errors = icu.convert(pieces[i], out);
    if (!errors || (*errors & ~ignored)) return std::nullopt;
  }
  if (pieces.size() > 1) {
    static constexpr std::string_view kNeverSatisfiesTheRule = "0";
    static constexpr std::string_view kRightToLeft = "\xD7\x90";
    bool right_to_left = false;
    for (std::string_view piece : pieces) {
      if ((right_to_left = icu.bidi_error_with(piece, kNeverSatisfiesTheRule))) break;
    }
    if (right_to_left) {
      for (std::string_view piece : pieces) {
        if (icu.bidi_error_with(piece, kRightToLeft)) return std::nullopt;
      }
    }
  }
  return out;
}
#endif

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  if (be_strict) return unicode_to_ascii(domain, true);
  std::optional<std::string> result;
  if (is_ascii(domain)) {
    // ASCII input is lowercased whatever ToASCII says, for compatibility with the web;
    // one pass lowercases and checks for forbidden code points.
    if (domain.empty()) return std::nullopt;
    result.emplace(domain.size(), '\0');
    char* out = result->data();
    for (std::size_t i = 0; i < domain.size(); ++i) {
      auto c = static_cast<unsigned char>(domain[i]);
      if (is_forbidden_domain_code_point(c)) return std::nullopt;
      out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return result;
  }
  result = unicode_to_ascii(domain, false);
  if (!result || result->empty()) return std::nullopt;
  for (char ch : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(ch))) return std::nullopt;
  }
  return result;
}

bool detail::parse_host_into(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return false;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return false;
    serialize_ipv6(*address, out);
    return true;
  }
  if (is_opaque) {
    for (char ch : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(ch))) return false;
    }
    out.clear();
    out.reserve(input.size());
    detail::percent_encode_append(out, input, detail::kC0ControlSet);
    return true;
  }
  if (input.empty()) return false;
  // An ASCII domain without percent-encoded bytes is the input lowercased: one pass
  // lowercases, checks for forbidden code points and finds the last two dots; the rest
  // go the long way. (A forbidden code point only fails an ASCII domain: mapping can
  // make others out of non-ASCII text, as "<" and U+0338 compose to U+226E.)
  out.resize(input.size());
  bool plain = true, forbidden = false;
  std::size_t last_dot = std::string_view::npos, dot_before = std::string_view::npos;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const unsigned char v = kDomainByte[static_cast<unsigned char>(input[i])];
    if (v <= kForbidden) {
      if (v == kNeedsMapping) {
        plain = false;
        break;
      }
      forbidden = true;
    }
    if (v == '.') {
      dot_before = last_dot;
      last_dot = i;
    }
    out[i] = static_cast<char>(v);
  }
  std::string_view last;
  if (plain) {
    if (forbidden) return false;
    // The ends-in-a-number checker's last part: after the last dot, or the one before
    // it when the domain ends in a dot.
    std::size_t from = last_dot;
    std::size_t to = out.size();
    if (last_dot != std::string_view::npos && last_dot + 1 == out.size()) {
      from = dot_before;
      to = last_dot;
    }
    from = from == std::string_view::npos ? 0 : from + 1;
    last = std::string_view(out).substr(from, to - from);
  } else {
    std::string decoded = percent_decode(input);
    // Percent-decoding can produce bytes that are not UTF-8: those become U+FFFD, on
    // which the domain parser fails.
    if (!is_ascii(decoded)) decoded = detail::to_scalar_values(decoded);
    auto ascii_domain = domain_to_ascii(decoded, false);
    if (!ascii_domain) return false;
    out = std::move(*ascii_domain);
    last = last_part(out);
  }
  // Only a last part that starts with a digit can be a number ("0x" included).
  if (!last.empty() && last[0] >= '0' && last[0] <= '9' && ends_in_a_number(out)) {
    std::string domain = std::move(out);
    return parse_ipv4(domain, out);
  }
  return true;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  std::string out;
  if (!detail::parse_host_into(input, is_opaque, out)) return std::nullopt;
  return out;
}

}  // namespace stashwell::url
