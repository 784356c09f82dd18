// The pattern parser (pattern string to part list) and the two generators that turn a
// part list back into a regular expression and into a normalised pattern string.
#include "lib/urlpattern/detail.h"

namespace stashwell::urlpattern::detail {
namespace {

// The regexp text a "*" token stands for; add_part compares group regexps with it to recognise a
// full wildcard, and the generators write it back for FullWildcard parts, whose stored value is
// empty.
constexpr std::string_view kFullWildcardRegexpValue = ".*";

// Lazily matches one or more characters other than the delimiter. With pathname options ("/") this
// gives "[^\/]+?". With an empty delimiter (default options) it gives "[^]+?", which matches any
// character.
std::string generate_segment_wildcard_regexp(const Options& options) {
  std::string result = "[^";
  result += escape_regexp_string(options.delimiter_code_point);
  result += "]+?";
  return result;
}

// Wording for consume_required_token's error message, which names both the token found and the
// token expected.
const char* token_description(TokenType type) {
  switch (type) {
    case TokenType::Open: return "\"{\"";
    case TokenType::Close: return "\"}\"";
    case TokenType::Regexp: return "a regular expression";
    case TokenType::Name: return "a group name";
    case TokenType::Char: return "a character";
    case TokenType::EscapedChar: return "an escaped character";
    case TokenType::OtherModifier: return "a modifier";
    case TokenType::Asterisk: return "\"*\"";
    case TokenType::End: return "the end";
    case TokenType::InvalidChar: return "an invalid character";
  }
  return "a token";
}

// Quantifier text that both generators append after a group or a wrapped fixed text; None gives
// the empty string.
std::string modifier_to_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::ZeroOrMore: return "*";
    case Modifier::Optional: return "?";
    case Modifier::OneOrMore: return "+";
    case Modifier::None: break;
  }
  return "";
}

// Turns one component's pattern string into a part list in a single left-to-right pass over the
// token list. Fixed text is buffered in pending_fixed_value_ and becomes one encoded FixedText
// part when a group or the end token is reached. An instance is used for one run() only, because
// the token index, buffer and name counter are never reset.
class PatternParser {
 public:
  // The segment wildcard regexp is built once here because add_part compares every group's regexp
  // with it.
  PatternParser(std::string_view input, const Options& options, EncodingCallback callback)
      : input_(input),
        options_(options),
        encoding_callback_(callback),
        segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run() {
    // as_scalar_values may write a repaired copy into storage_, so the tokens can view either
    // input_ or storage_. Both live as long as token_list_.
    auto tokens = tokenize(as_scalar_values(input_, storage_), TokenizePolicy::Strict);
    if (!tokens) return std::move(tokens).error();
    token_list_ = std::move(tokens.value());

    while (index_ < token_list_.size()) {
      // The order is: an optional char, an optional name, then a regexp (or "*" only when there is
      // no name). For example, "/:id(\\d+)" gives char "/", name "id" and regexp "\\d+".
      const Token* char_token = try_consume_token(TokenType::Char);
      const Token* name_token = try_consume_token(TokenType::Name);
      const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
      if (name_token || regexp_or_wildcard_token) {
        std::string prefix;
        if (char_token) prefix = std::string(char_token->value);
        // Only the options' prefix code point may become a group's prefix; any other character
        // joins the preceding fixed text. With pathname options, "/:id" keeps "/" as the prefix,
        // while "-:id" moves "-" into pending_fixed_value_.
        if (!prefix.empty() && prefix != options_.prefix_code_point) {
          pending_fixed_value_ += prefix;
          prefix.clear();
        }
        // The buffered text is flushed before the group part so the parts keep the pattern's
        // order.
        if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::move(r).error();
        const Token* modifier_token = try_consume_modifier_token();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token);
            !r) {
          return std::move(r).error();
        }
        continue;
      }
      // A char that no group follows, or an escaped char, is only buffered, so runs of text merge
      // into one FixedText part.
      const Token* fixed_token = char_token;
      if (!fixed_token) fixed_token = try_consume_token(TokenType::EscapedChar);
      if (fixed_token) {
        pending_fixed_value_.append(fixed_token->value);
        continue;
      }
      // A braced group is text, an optional name and regexp, text, a required "}", then an
      // optional modifier. For example, "{/:id}?" gives prefix "/", name "id", empty suffix and
      // Optional.
      const Token* open_token = try_consume_token(TokenType::Open);
      if (open_token) {
        std::string prefix = consume_text();
        name_token = try_consume_token(TokenType::Name);
        regexp_or_wildcard_token = try_consume_regexp_or_wildcard_token(name_token);
        std::string suffix = consume_text();
        if (auto r = consume_required_token(TokenType::Close); !r) return std::move(r).error();
        const Token* modifier_token = try_consume_modifier_token();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token);
            !r) {
          return std::move(r).error();
        }
        continue;
      }
      // Any other token flushes the buffer and must be the end token. A stray "}" or modifier
      // therefore fails here, with its position in the message.
      if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return std::move(r).error();
      if (auto r = consume_required_token(TokenType::End); !r) return std::move(r).error();
    }
    return std::move(part_list_);
  }

 private:
  // Advances only when the type matches. The pointer refers into token_list_, which is not changed
  // after run() fills it.
  const Token* try_consume_token(TokenType type) {
    const Token& next = token_list_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }

  // After a group, "*" is a modifier; in front of a group, try_consume_regexp_or_wildcard_token
  // reads it as a full wildcard.
  const Token* try_consume_modifier_token() {
    if (const Token* t = try_consume_token(TokenType::OtherModifier)) return t;
    return try_consume_token(TokenType::Asterisk);
  }

  // After a name only a regexp may follow, so ":name*" leaves "*" for the modifier. Without a
  // name, "*" becomes a full wildcard group.
  const Token* try_consume_regexp_or_wildcard_token(const Token* name_token) {
    const Token* token = try_consume_token(TokenType::Regexp);
    if (!name_token && !token) token = try_consume_token(TokenType::Asterisk);
    return token;
  }

  Result<void> consume_required_token(TokenType type) {
    if (try_consume_token(type)) return ok();
    const Token& next = token_list_[index_];
    // The error reports the found token's code point index, not its byte offset.
    return Error{"invalid pattern \"" + std::string(input_) + "\": " +
                 token_description(next.type) + " where " + token_description(type) +
                 " was expected at character position " + std::to_string(next.index)};
  }

  // Collects consecutive Char and EscapedChar token values; it returns an empty string when the
  // next token is neither.
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume_token(TokenType::Char);
      if (!token) token = try_consume_token(TokenType::EscapedChar);
      if (!token) break;
      result.append(token->value);
    }
    return result;
  }

  // The buffer is cleared only after the callback succeeds; on an error the whole parse fails, so
  // the leftover text is never used.
  Result<void> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) return ok();
    auto encoded = encoding_callback_(pending_fixed_value_);
    if (!encoded) return std::move(encoded).error();
    pending_fixed_value_.clear();
    Part part;
    part.type = PartType::FixedText;
    part.value = std::move(encoded.value());
    part.modifier = Modifier::None;
    part_list_.push_back(std::move(part));
    return ok();
  }

  Result<void> add_part(const std::string& prefix, const Token* name_token,
                        const Token* regexp_or_wildcard_token, const std::string& suffix,
                        const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      if (modifier_token->value == "?") {
        modifier = Modifier::Optional;
      } else if (modifier_token->value == "*") {
        modifier = Modifier::ZeroOrMore;
      } else if (modifier_token->value == "+") {
        modifier = Modifier::OneOrMore;
      }
    }
    // A braced text without modifier is plain text: "a{b}c" ends as a single FixedText part "abc".
    if (!name_token && !regexp_or_wildcard_token && modifier == Modifier::None) {
      pending_fixed_value_ += prefix;
      return ok();
    }
    if (auto r = maybe_add_part_from_pending_fixed_value(); !r) return r;
    // A modified braced text such as "{abc}?" becomes one FixedText part carrying the modifier.
    // Its suffix is always empty here, because the prefix's consume_text already took every char.
    // "{}?" adds nothing.
    if (!name_token && !regexp_or_wildcard_token) {
      if (prefix.empty()) return ok();
      auto encoded = encoding_callback_(prefix);
      if (!encoded) return std::move(encoded).error();
      Part part;
      part.type = PartType::FixedText;
      part.value = std::move(encoded.value());
      part.modifier = modifier;
      part_list_.push_back(std::move(part));
      return ok();
    }
    // A name alone means a segment wildcard, "*" means ".*", and otherwise the regexp token's text
    // is used.
    std::string regexp_value;
    if (!regexp_or_wildcard_token) {
      regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
      regexp_value = std::string(kFullWildcardRegexpValue);
    } else {
      regexp_value = regexp_or_wildcard_token->value;
    }
    // A written regexp equal to a generated one gets the wildcard type too. With pathname options,
    // ":a([^\/]+?)" parses to the same part as ":a", with an empty value.
    PartType type = PartType::Regexp;
    if (regexp_value == segment_wildcard_regexp_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexpValue) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    // Unnamed groups are named "0", "1", … in order of appearance; only they advance the counter.
    std::string name;
    if (name_token) {
      name = std::string(name_token->value);
    } else if (regexp_or_wildcard_token) {
      name = std::to_string(next_numeric_name_);
      ++next_numeric_name_;
    }
    // The linear scan over earlier parts rejects a repeated name, for example ":a/:a".
    for (const Part& part : part_list_) {
      if (part.name == name) {
        return Error{"invalid pattern \"" + std::string(input_) + "\": the group name \"" + name +
                     "\" is used twice"};
      }
    }
    // Prefix and suffix go through the callback separately, even when empty, so the callback must
    // accept "".
    auto encoded_prefix = encoding_callback_(prefix);
    if (!encoded_prefix) return std::move(encoded_prefix).error();
    auto encoded_suffix = encoding_callback_(suffix);
    if (!encoded_suffix) return std::move(encoded_suffix).error();
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(encoded_prefix.value());
    part.suffix = std::move(encoded_suffix.value());
    part_list_.push_back(std::move(part));
    return ok();
  }

  std::string_view input_;
  std::string storage_;  // the input repaired, when it is not well-formed UTF-8
  // A reference: the caller's Options must outlive run(). parse_pattern_string's argument does.
  const Options& options_;
  EncodingCallback encoding_callback_;
  std::string segment_wildcard_regexp_;
  std::vector<Token> token_list_;
  std::vector<Part> part_list_;
  // Raw fixed text awaiting the encoding callback.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

// Numeric names mark unnamed groups. The generator uses the first character to tell them from
// custom names.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// First code point of a UTF-8 string (the strings here are never empty when asked).
char32_t first_code_point(std::string_view s) {
  // At most four bytes are decoded (the longest UTF-8 sequence), so the cost does not depend on
  // the string's length; the result is 0 if nothing decodes.
  const auto cps = to_code_points(s.substr(0, std::min<std::size_t>(4, s.size())));
  return cps.empty() ? 0 : cps[0];
}

}  // namespace

Options default_options() { return Options{"", "", false}; }
// The "." delimiter keeps a hostname segment wildcard inside one label.
Options hostname_options() { return Options{".", "", false}; }
// "/" serves as both delimiter and prefix, so "/:id" makes "/" the group's prefix.
Options pathname_options() { return Options{"/", "/", false}; }

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encoding_callback) {
  // A fresh parser for each call, because a PatternParser serves one run.
  return PatternParser(input, options, encoding_callback).run();
}

namespace {

// Escapes byte by byte. Every escaped byte is ASCII and UTF-8 continuation bytes are 0x80 or
// above, so multibyte characters pass unchanged.
void append_escaped_regexp(std::string& result, std::string_view input) {
  for (char c : input) {
    switch (c) {
      case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}':
      case '(': case ')': case '[': case ']': case '|': case '/': case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
}

// Only pattern-syntax characters are escaped; "/" and "." stay as they are.
void append_escaped_pattern(std::string& result, std::string_view input) {
  for (char c : input) {
    switch (c) {
      case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
        result.push_back('\\');
        break;
      default:
        break;
    }
    result.push_back(c);
  }
}

}  // namespace

std::string escape_regexp_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  append_escaped_regexp(result, input);
  return result;
}

std::string escape_pattern_string(std::string_view input) {
  std::string result;
  result.reserve(input.size());
  append_escaped_pattern(result, input);
  return result;
}

// Builds "^...$" in one walk over the parts. Each non-fixed part pushes its name in part order, so
// the k-th name belongs to the k-th capturing group that this function writes.
RegexAndNames generate_regular_expression_and_name_list(const std::vector<Part>& parts,
                                                        const Options& options) {
  RegexAndNames out;
  std::string& result = out.regex;
  result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:";
        result += escape_regexp_string(part.value);
        result += ")";
        result += modifier_to_string(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    // Wildcard parts store an empty value, so their regexp is rebuilt from the options.
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = generate_segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = std::string(kFullWildcardRegexpValue);
    }
    if (part.prefix.empty() && part.suffix.empty()) {
      // "(re)?" for None and Optional. "*" and "+" sit inside the capture as "((?:re)*)", so the
      // group captures all repetitions instead of the last one.
      if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
        result += "(";
        result += regexp_value;
        result += ")";
        result += modifier_to_string(part.modifier);
      } else {
        result += "((?:";
        result += regexp_value;
        result += ")";
        result += modifier_to_string(part.modifier);
        result += ")";
      }
      continue;
    }
    if (part.modifier == Modifier::None || part.modifier == Modifier::Optional) {
      result += "(?:";
      result += escape_regexp_string(part.prefix);
      result += "(";
      result += regexp_value;
      result += ")";
      result += escape_regexp_string(part.suffix);
      result += ")";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // Repeated group with a prefix or suffix. The separators between repetitions are captured,
    // while the outer prefix and suffix are not. Pathname ":id+" gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", so "/a/b" captures "a/b". ZeroOrMore adds a
    // trailing "?".
    result += "(?:";
    result += escape_regexp_string(part.prefix);
    result += "((?:";
    result += regexp_value;
    result += ")(?:";
    result += escape_regexp_string(part.suffix);
    result += escape_regexp_string(part.prefix);
    result += "(?:";
    result += regexp_value;
    result += "))*)";
    result += escape_regexp_string(part.suffix);
    result += ")";
    if (part.modifier == Modifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return out;
}

// Writes parts back as a pattern string. Braces, a ":name", a "(regexp)" or a backslash are added
// only where the shorter form would parse into different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous_part = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next_part = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        append_escaped_pattern(result, part.value);
        continue;
      }
      result += "{";
      append_escaped_pattern(result, part.value);
      result += "}";
      result += modifier_to_string(part.modifier);
      continue;
    }
    // Numeric names come from unnamed groups, so those are written without ":name".
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // A suffix, or a prefix other than the prefix code point, can only be written inside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // An unbraced ":a" would absorb what follows it. Fixed text "b" would give ":ab"; an unnamed
    // "(…)" would become a's regexp; an unnamed "*" would become a's modifier. Braces give "{:a}b"
    // instead.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next_part && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::FixedText) {
        needs_grouping = !next_part->value.empty() &&
                         is_valid_name_code_point(first_code_point(next_part->value), false);
      } else {
        needs_grouping = !next_part->name.empty() && is_ascii_digit(next_part->name[0]);
      }
    }
    // With pathname options, fixed text ending in "/" followed by a group without prefix would
    // reparse with "/" as that group's prefix; braces keep it out, as "/{:a}".
    if (!needs_grouping && part.prefix.empty() && previous_part &&
        previous_part->type == PartType::FixedText && !previous_part->value.empty() &&
        options.prefix_code_point.size() == 1 &&
        previous_part->value.back() == options.prefix_code_point[0]) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    append_escaped_pattern(result, part.prefix);
    if (custom_name) {
      result += ":";
      result += part.name;
    }
    if (part.type == PartType::Regexp) {
      result += "(";
      result += part.value;
      result += ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(";
      result += generate_segment_wildcard_regexp(options);
      result += ")";
    } else if (part.type == PartType::FullWildcard) {
      // An unnamed full wildcard becomes "*" unless it directly follows a group without modifier,
      // outside braces and prefix. There a "*" would be read as that group's modifier, so "(.*)"
      // is written instead.
      if (!custom_name &&
          (!previous_part || previous_part->type == PartType::FixedText ||
           previous_part->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // A suffix beginning with a name character right after ":name" would extend the name. Its
    // first character gets a backslash, so suffix "b" gives "{:a\b}".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    append_escaped_pattern(result, part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_to_string(part.modifier);
  }
  return result;
}

}  // namespace stashwell::urlpattern::detail
