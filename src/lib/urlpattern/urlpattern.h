// URL patterns after the WHATWG URL Pattern Standard: the constructor-string parser, the
// init processing, the pattern-string tokenizer and parser, canonicalisation of each
// component through our URL parser, compilation of each component and matching.
//
// A component whose parts need no regular expression (fixed text, "*" wildcards and
// plain named segments, without modifiers) is matched by a small direct matcher; only
// components with custom regular expressions or modifiers compile one (PCRE2 in UTF
// mode; std::regex on Windows, see urlpattern.cpp).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/result/result.h"
#include "lib/url/url.h"

namespace stashwell::urlpattern {

// The URLPatternInit dictionary: every member may be absent.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  bool operator==(const UrlPatternInit&) const = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

// One input of a match as it was given: a URL string or an init.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// A group's value is absent when its part did not take part in the match.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;  // in group order
};

struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search,
      hash;
};

// The eight components in the Standard's order.
enum class ComponentName { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::size_t kComponentCount = 8;

// "Parse a constructor string": the components the text reaches; the others stay absent.
// Tokenizer errors cannot happen here (the lenient policy turns them into tokens).
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

// "Process a URLPatternInit" with type "pattern" (for a pattern) or "url" (for an
// input), starting from empty results, as create() and match use it.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, bool for_pattern);

class UrlPattern {
 public:
  // The eight compiled components, shared by copies of the pattern.
  struct Components;

  // "Create" from a constructor string, with an optional base URL.
  static Result<UrlPattern> create(std::string_view constructor_string,
                                   std::optional<std::string_view> base_url = std::nullopt,
                                   UrlPatternOptions options = {});
  // "Create" from an init (its base_url member serves as the base URL).
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

  // The normalised pattern strings.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  const std::string& component(ComponentName name) const;

  bool has_regexp_groups() const;

  // test()/exec(). An error is what the Standard throws as a TypeError (an init together
  // with a base URL string); an input that does not parse is no match, not an error.
  Result<bool> test(std::string_view input,
                    std::optional<std::string_view> base_url = std::nullopt) const;
  Result<bool> test(const UrlPatternInit& input) const;
  Result<std::optional<UrlPatternResult>> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input) const;

  // Run-time matching of an already parsed URL: no allocation on the direct path. An
  // error while matching (a regular-expression resource limit) counts as no match.
  bool matches(const url::Url& input) const;
  // The same over the eight component texts in the Standard's order (protocol without
  // ":", search without "?", hash without "#"). An error is a matcher failure (resource
  // limit), never a plain mismatch.
  Result<bool> test_components(std::string_view protocol, std::string_view username,
                               std::string_view password, std::string_view hostname,
                               std::string_view port, std::string_view pathname,
                               std::string_view search, std::string_view hash) const;

  UrlPattern(const UrlPattern&) = default;
  UrlPattern(UrlPattern&&) noexcept = default;
  UrlPattern& operator=(const UrlPattern&) = default;
  UrlPattern& operator=(UrlPattern&&) noexcept = default;
  ~UrlPattern();

 private:
  UrlPattern() = default;
  std::shared_ptr<const Components> components_;
};

}  // namespace stashwell::urlpattern
