// Semantic Versioning 2.0.0: the version record and its parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::semver {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers without the leading "-" / "+"; empty when absent.
  std::string pre_release;
  std::string build;

  // The text form: "1.2.3", "1.2.3-rc.1+build.5".
  std::string to_string() const;

  bool operator==(const SemanticVersion&) const = default;
};

// Parses the whole text as one version, with no prefix ("v") and no surrounding
// whitespace. Numeric parts (and numeric pre-release identifiers) have no leading
// zeros and fit 64 bits; identifiers are non-empty and made of [0-9A-Za-z-].
Result<SemanticVersion> parse_semver(std::string_view text);

}  // namespace stashwell::semver
