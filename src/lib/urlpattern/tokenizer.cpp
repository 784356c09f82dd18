// The pattern-string tokenizer, and the UTF-8 helpers the library works with.
#include <algorithm>

#include "lib/urlpattern/detail.h"
#include "lib/utf8/utf8.h"

namespace stashwell::urlpattern::detail {
namespace {

// An inclusive range of code points, first through last; in_table only gives correct answers when
// a table lists these sorted by first and without overlap.
struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "identifier_table.inc"

// Binary search: upper_bound finds the first range starting after cp, so the range just before it
// is the only one that can hold cp. With ranges [10,20] and [30,40], cp 25 lands before [30,40],
// steps back to [10,20] and fails because 25 > 20.
template <std::size_t N>
bool in_table(const CodePointRange (&table)[N], char32_t cp) {
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](char32_t c, const CodePointRange& r) { return c < r.first; });
  if (it == std::begin(table)) return false;
  --it;
  return cp <= it->last;
}

bool is_ascii(char32_t cp) { return cp <= 0x7F; }

// Decodes the code point at byte `pos` of valid UTF-8; sets its length in bytes.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  // The input is assumed valid, so the lead byte alone picks the length. For example, 0xC3 0xA9
  // gives need 1 and cp 0x03, then (0x03 << 6) | 0x29 = 0xE9 with length 2.
  std::size_t need = (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : 3;
  char32_t cp = need == 1 ? (b0 & 0x1F) : need == 2 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i <= need; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  length = need + 1;
  return cp;
}

// The tokenizer of the Standard. It walks the UTF-8 text by byte offsets (the values
// are views of the input) and reports positions in code points, as the Standard counts.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Tokenizes the whole input in one pass and must run only once per Tokenizer, since index_,
  // tokens_ and the code-point counter are never reset. Every branch either adds exactly one token
  // or returns an error.
  Result<std::vector<Token>> run() {
    // Every token moves index_ forward by at least one byte, so one token per byte plus End bounds
    // the count.
    tokens_.reserve(input_.size() + 1);
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == U'*') {
        add_token_with_default_position_and_length(TokenType::Asterisk);
        continue;
      }
      if (code_point_ == U'+' || code_point_ == U'?') {
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        continue;
      }
      if (code_point_ == U'\\') {
        // A trailing backslash has nothing to escape; in lenient mode it becomes an InvalidChar
        // token covering just the backslash.
        if (next_index_ == input_.size()) {  // the last code point
          if (auto r = process_tokenizing_error(next_index_, index_, "a \"\\\" ends the pattern");
              !r) {
            return std::move(r).error();
          }
          continue;
        }
        // The token starts at the backslash, but its value is only the escaped code point.
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == U'{') {
        add_token_with_default_position_and_length(TokenType::Open);
        continue;
      }
      if (code_point_ == U'}') {
        add_token_with_default_position_and_length(TokenType::Close);
        continue;
      }
      if (code_point_ == U':') {
        // Scans identifier code points after the colon. For ":foo/", name_start is 1, the scan
        // stops at "/" with name_position 4, and the Name value is "foo".
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_get_next_code_point(name_position);
          const bool first = name_position == name_start;
          if (!is_valid_name_code_point(code_point_, first)) break;
          name_position = next_index_;
        }
        // No valid code point followed the colon. In lenient mode the colon alone becomes
        // InvalidChar, and scanning resumes right after it.
        if (name_position <= name_start) {
          if (auto r = process_tokenizing_error(name_start, index_, "\":\" without a group name");
              !r) {
            return std::move(r).error();
          }
          continue;
        }
        add_token_with_default_length(TokenType::Name, name_position, name_start);
        continue;
      }
      if (code_point_ == U'(') {
        if (auto r = regexp(); !r) return std::move(r).error();
        continue;
      }
      add_token_with_default_position_and_length(TokenType::Char);
    }
    add_token_with_default_length(TokenType::End, index_, index_);
    return std::move(tokens_);
  }

 private:
  // Scans a parenthesised regular expression starting after "(" and tracks nesting in depth. On
  // any problem, in lenient mode it emits InvalidChar for the "(" alone and resumes at
  // regexp_start, so the body is tokenized again as ordinary characters.
  Result<void> regexp() {
    std::size_t depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    const char* problem = nullptr;
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (!is_ascii(code_point_)) {
        problem = "a regular expression holds a non-ASCII character";
        break;
      }
      // regexp_position equals regexp_start only on the first pass of the loop.
      if (regexp_position == regexp_start && code_point_ == U'?') {
        problem = "a regular expression starts with \"?\"";
        break;
      }
      if (code_point_ == U'\\') {
        if (next_index_ == input_.size()) {
          problem = "a regular expression ends with \"\\\"";
          break;
        }
        get_next_code_point();
        if (!is_ascii(code_point_)) {
          problem = "a regular expression holds a non-ASCII character";
          break;
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        --depth;
        if (depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        if (next_index_ == input_.size()) {
          problem = "a regular expression ends with \"(\"";
          break;
        }
        // Nested groups are allowed only when "(" is followed by "?".
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != U'?') {
          problem = "a capturing group inside a regular expression";
          break;
        }
        // Rewinds so that the "?" is read again as an ordinary body character on the next pass.
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (problem) return process_tokenizing_error(regexp_start, index_, problem);
    if (depth != 0) {
      return process_tokenizing_error(regexp_start, index_, "an unclosed \"(\"");
    }
    // The body is ASCII, so its length in bytes is its length in code points.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    // For "(ab)", regexp_start is 1 and regexp_position ends at 4 past ")", so the length is 4 - 1
    // - 1 = 2, giving "ab". An empty "()" gives 0.
    if (regexp_length == 0) {
      return process_tokenizing_error(regexp_start, index_, "an empty regular expression \"()\"");
    }
    add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
    return ok();
  }

  // Reads the code point at next_index_ and advances next_index_ past it, leaving index_
  // untouched.
  void get_next_code_point() {
    std::size_t length = 1;
    code_point_ = decode_at(input_, next_index_, length);
    next_index_ += length;
  }

  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }

  // The code point position of byte `offset`; offsets only grow between calls.
  std::size_t code_point_index(std::size_t offset) {
    while (counted_bytes_ < offset) {
      std::size_t length = 1;
      decode_at(input_, counted_bytes_, length);
      counted_bytes_ += length;
      ++counted_code_points_;
    }
    return counted_code_points_;
  }

  // Every token is positioned at index_, the start of the construct. index_ then jumps to
  // next_position, which may differ from where the value ends, as with Regexp skipping its closing
  // ")".
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    Token token;
    token.type = type;
    token.offset = index_;
    // Tokens are added with non-decreasing index_, which code_point_index relies on to count
    // forward only. For example, in "é*" the "*" is at byte 2 but position 1.
    token.index = code_point_index(index_);
    token.value = input_.substr(value_position, value_length);
    tokens_.push_back(token);
    index_ = next_position;
  }

  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }

  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }

  // In strict mode, fails with a message giving the code-point position of index_. Otherwise it
  // records the span as InvalidChar and continues from next_position.
  Result<void> process_tokenizing_error(std::size_t next_position, std::size_t value_position,
                                        const char* what) {
    if (policy_ == TokenizePolicy::Strict) {
      return Error{"invalid pattern \"" + std::string(input_) + "\": " + what +
                   " at character position " + std::to_string(code_point_index(index_))};
    }
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return ok();
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  // Byte offset of the start of the construct being tokenized.
  std::size_t index_ = 0;       // bytes
  // Byte offset just past code_point_.
  std::size_t next_index_ = 0;  // bytes
  char32_t code_point_ = 0;
  // A running cache for code_point_index: counted_bytes_ bytes of input_ hold counted_code_points_
  // code points.
  std::size_t counted_bytes_ = 0;
  std::size_t counted_code_points_ = 0;
};

}  // namespace

// ASCII is handled inline; other code points use the included identifier tables. 0x200C and 0x200D
// are accepted only after the first code point.
bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp < 0x80) {
    const bool alpha = (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z');
    if (alpha || cp == U'$' || cp == U'_') return true;
    return !first && cp >= U'0' && cp <= U'9';
  }
  if (first) return in_table(kIdStart, cp);
  return cp == 0x200C || cp == 0x200D || in_table(kIdContinue, cp);
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

// Strict UTF-8 check. It rejects stray continuation bytes, lead bytes from 0xF8 up, truncated
// sequences, overlong forms, surrogates and values above 0x10FFFF. For example, 0xC0 0x80 decodes
// to 0, which is below min 0x80, so it is rejected.
bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t need = 0;
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
      need = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      need = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      need = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // The sequence needs bytes i through i + need, so i + need must be a valid index.
    if (i + need >= text.size()) return false;
    for (std::size_t j = 1; j <= need; ++j) {
      const auto b = static_cast<unsigned char>(text[i + j]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

// Returns text unchanged when it is valid. Otherwise it returns a view of storage holding the
// repaired text, so storage must outlive the returned view.
std::string_view as_scalar_values(std::string_view text, std::string& storage) {
  if (is_valid_utf8(text)) return text;
  storage = to_utf8(to_code_points(text));
  return storage;
}

// Each invalid sequence becomes one U+FFFD. Code points never outnumber bytes, so the reserve is
// an upper bound.
std::u32string to_code_points(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    out.push_back(d.valid ? d.code_point : U'\uFFFD');
    i += d.length;  // when invalid: the lead byte and the continuation bytes that fitted
  }
  return out;
}

// Encodes cp into one to four bytes depending on its range. For example, 0xE9 becomes 0xC3, then
// 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  // Each code point takes at least one byte, so this reserve is only a lower bound.
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

}  // namespace stashwell::urlpattern::detail
