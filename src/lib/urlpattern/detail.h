// The URL pattern library's internals: the tokenizer, the pattern parser and its part
// list, regular-expression and pattern-string generation, the encoding callbacks and the
// component matchers. Not part of the library's interface; the unit tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result/result.h"
#include "lib/urlpattern/urlpattern.h"

namespace stashwell::urlpattern::detail {

// ---- UTF-8 ------------------------------------------------------------------------

// Decodes UTF-8 into code points; an ill-formed sequence becomes U+FFFD, as the
// conversion to a scalar value string would give.
std::u32string to_code_points(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);
bool is_valid_utf8(std::string_view text);
// `text` itself when it is well-formed UTF-8, else its repaired copy in `storage`.
std::string_view as_scalar_values(std::string_view text, std::string& storage);

// The constructor-string parser's state machine alone, without the shortcut that
// parse_constructor_string takes for plain texts; for the tests.
Result<UrlPatternInit> parse_constructor_string_by_states(std::string_view input);

// ---- Tokens -----------------------------------------------------------------------

enum class TokenType {
  Open,
  Close,
  Regexp,
  Name,
  Char,
  EscapedChar,
  OtherModifier,
  Asterisk,
  End,
  InvalidChar,
};

enum class TokenizePolicy { Strict, Lenient };

struct Token {
  TokenType type = TokenType::InvalidChar;
  std::size_t index = 0;   // code point position in the input
  std::size_t offset = 0;  // byte position in the input
  std::string_view value;  // a view of the input
};

// `input` must be well-formed UTF-8 (see as_scalar_values) and outlive the tokens.
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// IdentifierStart / IdentifierPart, as the tokenizer's name rule uses them.
bool is_valid_name_code_point(char32_t cp, bool first);

// ---- Parts ------------------------------------------------------------------------

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
  bool operator==(const Part&) const = default;
};

struct Options {
  std::string_view delimiter_code_point;  // "" or one ASCII character (a literal)
  std::string_view prefix_code_point;     // "" or one ASCII character (a literal)
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

// An encoding callback: validates and encodes a fixed-text piece of a pattern string.
using EncodingCallback = Result<std::string> (*)(std::string_view);

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encoding_callback);

// The part list of one component's pattern string into `parts`; with `use_shortcuts`
// the common shapes ("", "*", fixed text, "*" and text) skip the tokenizer and parser,
// with the same result.
Result<void> parse_component_parts(std::string_view input, EncodingCallback encoding_callback,
                                   const Options& options, std::vector<Part>& parts,
                                   bool use_shortcuts);

struct RegexAndNames {
  std::string regex;  // ECMAScript source, with the Standard's "^" and "$"
  std::vector<std::string> names;
};
RegexAndNames generate_regular_expression_and_name_list(const std::vector<Part>& parts,
                                                        const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);
std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);

// ---- Canonicalisation (encoding callbacks) -----------------------------------------

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value);
Result<std::string> canonicalize_port_for(std::string_view value,
                                          std::optional<std::string_view> protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

bool hostname_pattern_is_ipv6_address(std::string_view input);

// ---- Regular expressions ----------------------------------------------------------

// A compiled ECMAScript regular expression ('v' flag, optionally 'i').
class Regex {
 public:
  virtual ~Regex() = default;
  // Full match semantics come from the source's own "^...$". Fills `groups` (1-based
  // groups 1..n, absent when unset). An error means the engine gave up (limits).
  virtual Result<bool> exec(std::string_view input,
                            std::vector<std::optional<std::string_view>>* groups) const = 0;
};

Result<std::unique_ptr<Regex>> compile_regex(std::string_view ecmascript_source, bool ignore_case);

// Translates ECMAScript ('v' flag) syntax to PCRE2 syntax; errors for what ECMAScript
// rejects. Exposed for the tests.
Result<std::string> translate_regex_to_pcre2(std::string_view ecmascript_source);

// ---- Components -------------------------------------------------------------------

// A matcher for the parts of one component.
class Matcher {
 public:
  // Groups in name-list order, absent when unmatched; `groups` may be null.
  Result<bool> exec(std::string_view input,
                    std::vector<std::optional<std::string_view>>* groups) const;

  // Builds a direct matcher when the parts allow one, else compiles the regular
  // expression. Errors are regular-expression errors.
  static Result<Matcher> create(const std::vector<Part>& parts, const Options& options);

  bool uses_regex() const { return regex_ != nullptr; }
  // A direct matcher's answer without groups; such a matcher never fails.
  bool test_direct(std::string_view input) const { return direct_exec(input, nullptr); }

  struct Element {
    enum class Kind : std::uint8_t { Literal, FullWildcard, SegmentWildcard } kind;
    std::string text;  // Literal
    char delimiter;    // SegmentWildcard; 0 when there is none
  };

 private:
  bool direct_exec(std::string_view input,
                   std::vector<std::optional<std::string_view>>* groups) const;

  enum class Shape : std::uint8_t { Exact, Any, Prefix, Suffix, General };
  Shape shape_ = Shape::General;
  std::vector<Element> elements_;  // General
  std::string literal_;            // Exact, Prefix, Suffix
  std::shared_ptr<const Regex> regex_;
  std::size_t group_count_ = 0;
};

}  // namespace stashwell::urlpattern::detail

namespace stashwell::urlpattern {

struct UrlPattern::Components {
  struct One {
    std::string pattern_string;
    std::string group_names;  // the group name list, each name followed by '\0'
    std::size_t group_count = 0;
    bool has_regexp_groups = false;
    detail::Matcher matcher;
  };
  std::array<One, kComponentCount> c;
};

}  // namespace stashwell::urlpattern
