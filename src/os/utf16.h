// Conversions between UTF-8 text and UTF-16 units, for the Windows interfaces that take
// and give UTF-16 (registry values, the command line, program paths).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stashwell::os {

// UTF-16 to UTF-8; every unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view units);
// UTF-16 to UTF-8; nothing when the units hold an unpaired surrogate.
std::optional<std::string> utf16_to_utf8(std::u16string_view units);
// UTF-8 to UTF-16; nothing when the bytes are not valid UTF-8 (overlong forms,
// surrogates and values above U+10FFFF are invalid).
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
// True when the UTF-16 units hold no unpaired surrogate.
bool is_valid_utf16(std::u16string_view units);
// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace stashwell::os
