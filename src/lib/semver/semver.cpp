/*
 * Parses a Semantic Versioning string into a SemanticVersion and turns one back into text.
 * parse_semver cuts the text at its first "+" and then at the first "-" before that. It splits the
 * core at two dots into major, minor and patch for parse_number. It then hands the pre-release and
 * build parts to check_identifiers. Every failure goes through fail, which quotes the whole input
 * text and gives the reason. to_string writes the fields back out, adding the "-" and "+" parts
 * only when they are not empty.
 */
#include "lib/semver/semver.h"

#include <limits>
#include <utility>

namespace stashwell::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

Error fail(std::string_view text, std::string_view why) {
  std::string message = "invalid semantic version \"";
  message.append(text);
  message += "\": ";
  message.append(why);
  return Error{std::move(message)};
}

// One of major, minor, patch: digits, no leading zero, at most 2^64 - 1.
Result<std::uint64_t> parse_number(std::string_view whole, std::string_view part, std::string_view name) {
  if (part.empty()) return fail(whole, std::string(name) + " number is missing");
  std::uint64_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return fail(whole, std::string(name) + " number has a character other than a digit");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before the multiply so it cannot wrap: with the value at 1844674407370955161, digit
    // 5 still fits (the result is 2^64 - 1), but digit 6 fails.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return fail(whole, std::string(name) + " number does not fit 64 bits");
    value = value * 10 + digit;
  }
  // Checked only after every digit is read, so "0x" is reported as a bad character, not a leading
  // zero; a lone "0" is allowed.
  if (part.size() > 1 && part[0] == '0') return fail(whole, std::string(name) + " number has a leading zero");
  return value;
}

// Dot-separated identifiers; in a pre-release, an all-digit identifier is a number
// and may not have a leading zero (build metadata may).
Result<void> check_identifiers(std::string_view whole, std::string_view part, bool pre_release) {
  const std::string_view what = pre_release ? "pre-release" : "build metadata";
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    // The last identifier runs to the end of the part. A trailing dot, as in "rc.", leaves an
    // empty last identifier, and an empty part fails too.
    const std::string_view id = part.substr(start, dot == std::string_view::npos ? part.size() - start : dot - start);
    if (id.empty()) return fail(whole, std::string(what) + " has an empty identifier");
    bool numeric = true;
    for (char c : id) {
      if (!is_identifier_char(c)) return fail(whole, std::string(what) + " has a character outside [0-9A-Za-z-]");
      numeric = numeric && is_digit(c);
    }
    if (pre_release && numeric && id.size() > 1 && id[0] == '0')
      return fail(whole, "numeric pre-release identifier has a leading zero");
    if (dot == std::string_view::npos) return ok();
    start = dot + 1;
  }
}

}  // namespace

std::string SemanticVersion::to_string() const {
  std::string out = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  if (!pre_release.empty()) out += '-' + pre_release;
  if (!build.empty()) out += '+' + build;
  return out;
}

Result<SemanticVersion> parse_semver(std::string_view text) {
  // The core ends at the first "-" or "+"; the build metadata starts at the first "+".
  const std::size_t plus = text.find('+');
  const std::string_view before_build = text.substr(0, plus);
  // The dash is looked for only before the build, so "1.0.0+a-b" has no pre-release.
  const std::size_t dash = before_build.find('-');
  const std::string_view core = before_build.substr(0, dash);

  const std::size_t dot1 = core.find('.');
  if (dot1 == std::string_view::npos) return fail(text, "expected major.minor.patch");
  const std::size_t dot2 = core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return fail(text, "expected major.minor.patch");

  SemanticVersion v;
  auto major = parse_number(text, core.substr(0, dot1), "major");
  if (!major) return std::move(major).error();
  auto minor = parse_number(text, core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return std::move(minor).error();
  auto patch = parse_number(text, core.substr(dot2 + 1), "patch");
  if (!patch) return std::move(patch).error();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;

  if (dash != std::string_view::npos) {
    const std::string_view pre = before_build.substr(dash + 1);
    if (auto checked = check_identifiers(text, pre, true); !checked) return std::move(checked).error();
    v.pre_release = std::string(pre);
  }
  if (plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (auto checked = check_identifiers(text, build, false); !checked) return std::move(checked).error();
    v.build = std::string(build);
  }
  return v;
}

}  // namespace stashwell::semver
