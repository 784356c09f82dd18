/*
 * Converts between UTF-16 and UTF-8 by decoding to code points and encoding them again. decode16
 * walks the UTF-16 side and leaves each unpaired surrogate to a callback, which either substitutes
 * or stops. next_utf8 decodes and checks one UTF-8 sequence at a time, serving both the reverse
 * conversion and validation.
 */
#include "os/utf16.h"

#include <cstdint>

namespace stashwell::os {
namespace {

void append_utf8(std::string& out, char32_t c) {
  // One to four bytes by code point range; U+20AC, below 0x10000, takes three: E2 82 AC.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks the units; `bad` is called for each unpaired surrogate and may stop the walk.
template <class Bad>
bool decode16(std::u16string_view units, std::string& out, Bad bad) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // A high surrogate followed by a low one is a pair; D83D DE00 gives 0x1F600.
    if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
      char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else if (is_high(u) || is_low(u)) {
      // A high surrogate at the end or before a non-low unit, and any lone low surrogate, land
      // here.
      if (!bad(out)) return false;
    } else {
      append_utf8(out, u);
    }
  }
  return true;
}

// Decodes one UTF-8 sequence at `i`; nothing when it is invalid.
std::optional<char32_t> next_utf8(std::string_view s, std::size_t& i) {
  // The callers keep i below the size, so s[i] exists.
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len;
  char32_t c, min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + len > s.size()) return std::nullopt;
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  // i moves only past a valid sequence.
  i += len;
  return c;
}

}  // namespace

std::string utf16_to_utf8_lossy(std::u16string_view units) {
  std::string out;
  // Each unit yields at least one byte, so the input size is a lower bound.
  out.reserve(units.size());
  decode16(units, out, [](std::string& o) {
    // The three UTF-8 bytes of U+FFFD; returning true keeps the walk going.
    o += "\xEF\xBF\xBD";
    return true;
  });
  return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  // Returning false at the first unpaired surrogate ends the walk and the conversion.
  if (!decode16(units, out, [](std::string&) { return false; })) return std::nullopt;
  return out;
}

bool is_valid_utf16(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (is_high(units[i]) && i + 1 < units.size() && is_low(units[i + 1])) {
      ++i;
    } else if (is_high(units[i]) || is_low(units[i])) {
      return false;
    }
  }
  return true;
}

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto c = next_utf8(text, i);
    if (!c) return std::nullopt;
    if (*c >= 0x10000) {
      // 0x1F600 becomes D83D DE00.
      out += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(*c);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!next_utf8(text, i)) return false;
  }
  return true;
}

}  // namespace stashwell::os
