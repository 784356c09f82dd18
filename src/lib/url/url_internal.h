// Pieces shared by the parser's translation units: the percent-encode sets and the
// scalar-value conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace stashwell::url::detail {

// A percent-encode set over bytes: every byte of 0x80 and above is in every set, so
// UTF-8 encoding a code point and testing each byte gives the standard's result.
struct EncodeSet {
  std::array<std::uint64_t, 4> bits{};
  constexpr bool contains(unsigned char c) const { return (bits[c >> 6] >> (c & 63)) & 1; }
  constexpr EncodeSet with(std::string_view chars) const {
    EncodeSet s = *this;
    for (char ch : chars) {
      auto c = static_cast<unsigned char>(ch);
      s.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    return s;
  }
};

constexpr EncodeSet make_c0_control_set() {
  EncodeSet s;
  for (unsigned c = 0; c < 256; ++c) {
    if (c <= 0x1F || c > 0x7E) s.bits[c >> 6] |= std::uint64_t{1} << (c & 63);
  }
  return s;
}

inline constexpr EncodeSet kC0ControlSet = make_c0_control_set();
inline constexpr EncodeSet kFragmentSet = kC0ControlSet.with(" \"<>`");
inline constexpr EncodeSet kQuerySet = kC0ControlSet.with(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = kQuerySet.with("'");
inline constexpr EncodeSet kPathSet = kQuerySet.with("?^`{}");
inline constexpr EncodeSet kUserinfoSet = kPathSet.with("/:;=@[\\]|");

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

inline void percent_encode_byte(std::string& out, unsigned char c) {
  const char escape[] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
  out.append(escape, 3);
}

// Appends `input` with every byte of `set` percent-encoded. Up to the first byte to
// encode the input goes in whole, which keeps the common, clean component cheap; the rest
// is measured first, so that `out` grows once however much it expands, and written in
// chunks.
inline void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set) {
  std::size_t first = 0;
  while (first < input.size() && !set.contains(static_cast<unsigned char>(input[first]))) ++first;
  out.append(input.data(), first);
  if (first == input.size()) return;
  const std::string_view rest = input.substr(first);
  std::size_t escapes = 0;
  for (char ch : rest) escapes += set.contains(static_cast<unsigned char>(ch));
  out.reserve(out.size() + rest.size() + 2 * escapes);
  char chunk[512];
  std::size_t n = 0;
  for (char ch : rest) {
    if (n + 3 > sizeof chunk) {
      out.append(chunk, n);
      n = 0;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (set.contains(c)) {
      chunk[n++] = '%';
      chunk[n++] = kHexDigits[c >> 4];
      chunk[n++] = kHexDigits[c & 0xF];
    } else {
      chunk[n++] = ch;
    }
  }
  out.append(chunk, n);
}

// The host parser, writing the serialized host into `out` (which it overwrites); false
// on failure, when `out` is unspecified.
bool parse_host_into(std::string_view input, bool is_opaque, std::string& out);

// The text as a string of scalar values in UTF-8: every ill-formed sequence becomes
// U+FFFD, as decoding with replacement does.
std::string to_scalar_values(std::string_view input);
bool is_valid_utf8(std::string_view input);

}  // namespace stashwell::url::detail
