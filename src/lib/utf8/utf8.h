// Decoding one UTF-8 character, shared by the libraries that walk text by code point.
#pragma once

#include <cstddef>
#include <string_view>

namespace stashwell::utf8 {

struct Decoded {
  char32_t code_point;  // meaningful only when valid
  std::size_t length;   // bytes taken: the character's, or, when invalid, the lead byte
                        // and the continuation bytes that followed it (at least 1)
  bool valid;
};

// Decodes the character that starts at text[pos] (pos < text.size()). Overlong forms,
// surrogates and values past U+10FFFF are invalid.
inline Decoded decode(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t need = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 1, false};
  }
  std::size_t j = 1;
  for (; j <= need && pos + j < text.size(); ++j) {
    const auto b = static_cast<unsigned char>(text[pos + j]);
    if ((b & 0xC0) != 0x80) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, j, false};
  return {cp, need + 1, true};
}

}  // namespace stashwell::utf8
