// Glob patterns over window and web-view labels.
//
// Syntax: "?" any one character, "*" any run of characters within one path component,
// "**" any run across components (only as a whole component: at the start or end of the
// text or between separators), "[...]" a set and "[!...]" a negated set with inclusive
// ranges "a-z", every other character literal. "/" and "\" are separators and match
// each other. "*", "?" and sets never match a separator; "**" does. Characters are
// bytes of the UTF-8 text, except that "?" and sets take one whole UTF-8 character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result/result.h"

namespace stashwell::glob {

struct GlobRange {
  char32_t first;
  char32_t last;  // inclusive
  bool operator==(const GlobRange&) const = default;
};

struct GlobToken {
  enum class Kind : std::uint8_t {
    Literal,            // `literal`; a separator literal matches either separator
    AnyChar,            // "?"
    AnySequence,        // "*"
    RecursiveSequence,  // "**"
    CharSet,            // "[...]" / "[!...]": `ranges`, `negated`
  };
  Kind kind = Kind::Literal;
  char literal = 0;
  bool negated = false;
  std::vector<GlobRange> ranges;

  bool operator==(const GlobToken&) const = default;
};

struct GlobPattern {
  std::string source;
  std::vector<GlobToken> tokens;
  bool recursive = false;  // tokens hold a "**"
  bool wildcard = false;   // tokens hold anything other than literal characters
};

Result<GlobPattern> compile_glob(std::string_view pattern);

// Whether the whole label matches the whole pattern (case-sensitive). Linear in the
// label's length times the pattern's, never exponential.
bool glob_matches(const GlobPattern& pattern, std::string_view label);

}  // namespace stashwell::glob
