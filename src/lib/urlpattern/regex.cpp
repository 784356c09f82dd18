// Regular expressions of URL patterns. The Standard compiles each component to an
// ECMAScript RegExp with the 'v' flag (and 'i' for ignoreCase). We parse that syntax,
// reject what ECMAScript rejects, and write the same expression for the engine we have:
// PCRE2 in UTF mode (with JIT) everywhere but Windows; there, Debian offers no PCRE2
// for MinGW-w64 and std::regex (ECMAScript grammar, bytes, no Unicode) takes over for
// the components that truly need a regular expression. Its limits there: no lookbehind,
// no Unicode property escapes, non-ASCII characters only as literals outside classes,
// and case folding for ASCII only.
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "lib/urlpattern/detail.h"

#if defined(STASHWELL_URLPATTERN_STD_REGEX)
#include <regex>
#else
// PCRE2 requires the code unit width before its header is included; 8 selects the UTF-8 library
// functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#endif

namespace stashwell::urlpattern::detail {
namespace {

// Chooses the output syntax. Lookbehind, named references, case modifiers, property escapes and
// non-ASCII ranges are rejected for StdRegex.
enum class Target { Pcre2, StdRegex };

// ECMAScript's WhiteSpace and LineTerminator code points, which \s stands for.
constexpr std::pair<char32_t, char32_t> kWhitespace[] = {
    {0x09, 0x0D}, {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
    {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF},
};

// Long General_Category names, which PCRE2 does not know, to the short ones it does.
const std::map<std::string, std::string, std::less<>>& general_category_aliases() {
  // Built once on first use; a function-local static is initialised thread-safely. Names not in
  // the map, such as "L" or "Lu", pass through unchanged.
  static const std::map<std::string, std::string, std::less<>> m = {
      {"Cased_Letter", "L&"}, {"Close_Punctuation", "Pe"}, {"Combining_Mark", "M"},
      {"Connector_Punctuation", "Pc"}, {"Control", "Cc"}, {"Currency_Symbol", "Sc"},
      {"Dash_Punctuation", "Pd"}, {"Decimal_Number", "Nd"}, {"Enclosing_Mark", "Me"},
      {"Final_Punctuation", "Pf"}, {"Format", "Cf"}, {"Initial_Punctuation", "Pi"},
      {"LC", "L&"}, {"Letter", "L"}, {"Letter_Number", "Nl"}, {"Line_Separator", "Zl"},
      {"Lowercase_Letter", "Ll"}, {"Mark", "M"}, {"Math_Symbol", "Sm"},
      {"Modifier_Letter", "Lm"}, {"Modifier_Symbol", "Sk"}, {"Nonspacing_Mark", "Mn"},
      {"Number", "N"}, {"Open_Punctuation", "Ps"}, {"Other", "C"}, {"Other_Letter", "Lo"},
      {"Other_Number", "No"}, {"Other_Punctuation", "Po"}, {"Other_Symbol", "So"},
      {"Paragraph_Separator", "Zp"}, {"Private_Use", "Co"}, {"Punctuation", "P"},
      {"Separator", "Z"}, {"Space_Separator", "Zs"}, {"Spacing_Mark", "Mc"},
      {"Surrogate", "Cs"}, {"Symbol", "S"}, {"Titlecase_Letter", "Lt"},
      {"Unassigned", "Cn"}, {"Uppercase_Letter", "Lu"}, {"cntrl", "Cc"}, {"digit", "Nd"},
      {"punct", "P"},
  };
  return m;
}

// Uppercase hex digits without leading zeros: hex(0) is "0" because the loop runs once, and
// hex(0x2028) is "2028".
std::string hex(char32_t cp) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), digits[cp & 0xF]);
    cp >>= 4;
  } while (cp);
  return s;
}

bool is_syntax_character(char32_t c) {
  // The 0 test matters because strchr would find the string's terminator for code point 0.
  return c != 0 && std::strchr("^$\\.*+?()[]{}|", static_cast<int>(c)) != nullptr;
}

bool is_decimal_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char32_t c) {
  return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Callers check is_hex_digit first; any other character would fall through to the letter formula.
int hex_value(char32_t c) {
  if (is_decimal_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// One operand of a character class, already written for the target as a matcher of
// exactly one character (or, for \q{...}, of one of several strings).
struct ClassItem {
  // Simple items can sit inside a target class "[...]": `in_class` holds that text.
  bool simple = false;
  // Text usable between the brackets of an enclosing target class, for example "a-z" or "\d".
  std::string in_class;
  // Every item can stand alone as a one-character matcher.
  std::string standalone;
  // Set for \q{...} and the classes built from it, which may match several characters; a negated
  // class cannot contain such an item.
  bool has_strings = false;
};

// A recursive-descent parser over code points that writes target syntax while it reads. Each
// method consumes its construct and appends to `out`, and an error names the whole source. The s
// and m modifiers are tracked here and emitted through any_char and the "^"/"$" translation,
// because the target never sees those flags.
class Translator {
 public:
  Translator(std::u32string_view source, Target target) : s_(source), target_(target) {}

  Result<std::string> run() {
    // Groups are counted before parsing so that "\2" may refer to a later group. Named references
    // are checked after the parse for the same reason.
    count_groups();
    std::string out;
    if (auto r = disjunction(out); !r) return std::move(r).error();
    // At top level disjunction stops only at the end or at ")", so anything left over is an
    // unmatched ")".
    if (pos_ != s_.size()) return fail("unmatched \")\"");
    for (const auto& name : backreference_names_) {
      if (!group_names_.count(name)) return fail("a reference to the unknown group \"" + name + "\"");
    }
    return out;
  }

 private:
  Error fail(const std::string& what) const {
    return Error{"invalid regular expression /" + to_utf8(s_) + "/: " + what};
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Returns 0 past the end. eat also checks at_end, so a real U+0000 in the source is not confused
  // with the end.
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : 0;
  }
  bool eat(char32_t c) {
    if (peek() == c && !at_end()) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Capturing groups are counted first: a back-reference may point forwards.
  void count_groups() {
    bool in_class = false;
    for (std::size_t i = 0; i < s_.size(); ++i) {
      const char32_t c = s_[i];
      if (c == '\\') {
        // Skipping the escaped character keeps "\(" from counting.
        ++i;
        continue;
      }
      if (in_class) {
        if (c == ']') in_class = false;  // nested classes do not hold groups either
        continue;
      }
      if (c == '[') {
        in_class = true;
        continue;
      }
      if (c == '(') {
        if (i + 1 < s_.size() && s_[i + 1] == '?') {
          if (i + 2 < s_.size() && s_[i + 2] == '<' && i + 3 < s_.size() && s_[i + 3] != '=' &&
              s_[i + 3] != '!') {
            ++group_count_;
          }
        } else {
          ++group_count_;
        }
      }
    }
  }

  // Letters and digits stay as they are; everything else is hex-escaped so no character can read
  // as syntax. For "/", PCRE2 gets "\x{2F}" and std::regex "\x2F". For std::regex a non-ASCII
  // character becomes its UTF-8 bytes: U+00E9 gives "(?:\xC3\xA9)".
  std::string literal(char32_t cp) const {
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) {
      return std::string(1, static_cast<char>(cp));
    }
    if (target_ == Target::Pcre2) return "\\x{" + hex(cp) + "}";
    if (cp < 0x80) {
      std::string h = hex(cp);
      if (h.size() < 2) h.insert(h.begin(), '0');
      return "\\x" + h;
    }
    // std::regex sees bytes: a non-ASCII character is its UTF-8 sequence.
    std::string bytes;
    append_utf8(bytes, cp);
    std::string out = "(?:";
    for (unsigned char b : bytes) {
      std::string h = hex(b);
      out += "\\x" + h;
    }
    return out + ")";
  }

  std::string any_char(bool dot_all) const {
    // ECMAScript's "." excludes the four line terminators, so an explicit class is written instead
    // of the target's own dot. dotAll gives "[\s\S]".
    if (target_ == Target::Pcre2) return dot_all ? "[\\s\\S]" : "[^\\n\\r\\x{2028}\\x{2029}]";
    return dot_all ? "[\\s\\S]" : "[^\\n\\r]";
  }

  Result<void> disjunction(std::string& out) {
    if (auto r = alternative(out); !r) return r;
    while (eat('|')) {
      out += '|';
      if (auto r = alternative(out); !r) return r;
    }
    return ok();
  }

  Result<void> alternative(std::string& out) {
    // Stops before "|" or ")", leaving them to disjunction or group.
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (auto r = term(out); !r) return r;
    }
    return ok();
  }

  Result<void> term(std::string& out) {
    const char32_t c = peek();
    // Assertions, never quantified under the 'u' and 'v' flags.
    if (c == '^') {
      ++pos_;
      // Under the m modifier, "^" also matches after a line terminator, and "$" before one.
      out += multiline_ ? (target_ == Target::Pcre2 ? "(?:^|(?<=[\\n\\r\\x{2028}\\x{2029}]))"
                                                    : "(?:^|(?<=[\\n\\r]))")
                        : "^";
      return no_quantifier();
    }
    if (c == '$') {
      ++pos_;
      out += multiline_ ? (target_ == Target::Pcre2 ? "(?:$|(?=[\\n\\r\\x{2028}\\x{2029}]))"
                                                    : "(?:$|(?=[\\n\\r]))")
                        : "$";
      return no_quantifier();
    }
    // \b and \B are copied unchanged.
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      out += '\\';
      out += static_cast<char>(peek(1));
      pos_ += 2;
      return no_quantifier();
    }
    // Lookahead "(?=", "(?!" and lookbehind "(?<=", "(?<!": the marker is copied and the body is
    // translated recursively.
    if (c == '(' && peek(1) == '?' &&
        (peek(2) == '=' || peek(2) == '!' ||
         (peek(2) == '<' && (peek(3) == '=' || peek(3) == '!')))) {
      const bool behind = peek(2) == '<';
      if (behind && target_ == Target::StdRegex) return fail("lookbehind is not supported here");
      out += behind ? "(?<" : "(?";
      out += static_cast<char>(behind ? peek(3) : peek(2));
      pos_ += behind ? 4 : 3;
      if (auto r = disjunction(out); !r) return r;
      if (!eat(')')) return fail("unclosed group");
      out += ')';
      return no_quantifier();
    }
    std::string atom_text;
    // Reset so only a capturing group atom leaves a number; group() sets it after its body.
    last_atom_group_ = 0;
    if (auto r = atom(atom_text); !r) return r;
    const std::size_t group = last_atom_group_;
    std::string q;
    if (auto r = quantifier(q); !r) return r;
    // ECMAScript rejects an optional iteration that matches the empty string (it then
    // tries the next alternative, and at last skips the group, leaving it unset); PCRE2
    // would accept it. For a quantified capturing group a callout after the group fails
    // such an iteration: it compares the group's start with the current position.
    if (!q.empty() && min_zero_ && group > 0 && group <= 255 && target_ == Target::Pcre2) {
      out += "(?:" + atom_text + "(?C" + std::to_string(group) + "))" + q;
    } else {
      out += atom_text + q;
    }
    return ok();
  }

  Result<void> no_quantifier() {
    const char32_t c = peek();
    // ECMAScript does not allow an assertion to be quantified, so "^*" is an error.
    if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
    return ok();
  }

  // Reads "{n}", "{n,}" or "{n,m}" at the current position; false if it is not one.
  bool braced_quantifier(std::string& text) {
    // On false, pos_ is unchanged and the "{" is left to the caller.
    std::size_t p = pos_;
    if (p >= s_.size() || s_[p] != '{') return false;
    ++p;
    std::string lo, hi;
    while (p < s_.size() && is_decimal_digit(s_[p])) lo += static_cast<char>(s_[p++]);
    if (lo.empty()) return false;
    bool comma = false;
    if (p < s_.size() && s_[p] == ',') {
      comma = true;
      ++p;
      while (p < s_.size() && is_decimal_digit(s_[p])) hi += static_cast<char>(s_[p++]);
    }
    if (p >= s_.size() || s_[p] != '}') return false;
    ++p;
    pos_ = p;
    text = "{" + lo + (comma ? "," + hi : "") + "}";
    // Bounds longer than 18 digits are clamped to eighteen nines before stoull so it cannot
    // overflow; `text` still copies the digits as written. "{2,}" gives min 2 with no max, and
    // "{2,5}" gives has_max.
    bounds_ = {std::stoull(lo.size() > 18 ? std::string("999999999999999999") : lo),
               hi.empty() ? 0 : std::stoull(hi.size() > 18 ? std::string("999999999999999999") : hi),
               comma && !hi.empty()};
    return true;
  }

  Result<void> quantifier(std::string& out) {
    const char32_t c = peek();
    std::string q;
    if (c == '*' || c == '+' || c == '?') {
      q = static_cast<char>(c);
      min_zero_ = c != '+';
      ++pos_;
    } else if (c == '{') {
      if (!braced_quantifier(q)) return fail("a lone \"{\"");
      // "{5,2}" is rejected; "{5,}" has no max, so it passes.
      if (bounds_.has_max && bounds_.max < bounds_.min) return fail("numbers out of order in {}");
      min_zero_ = bounds_.min == 0;
    } else {
      return ok();
    }
    // A trailing "?" makes the quantifier lazy, as in "a*?".
    if (eat('?')) q += '?';
    out += q;
    const char32_t next = peek();
    // A second quantifier straight after, as in "a**" or "a?{2}", is an error.
    if (next == '*' || next == '+' || next == '?' || next == '{') return fail("nothing to repeat");
    return ok();
  }

  Result<void> atom(std::string& out) {
    const char32_t c = peek();
    if (c == '.') {
      ++pos_;
      out += any_char(dot_all_);
      return ok();
    }
    if (c == '(') return group(out);
    if (c == '[') {
      ClassItem item;
      if (auto r = character_class(item); !r) return r;
      out += item.standalone;
      return ok();
    }
    if (c == '\\') return atom_escape(out);
    if (c == '*' || c == '+' || c == '?') return fail("nothing to repeat");
    // A "{" that forms a quantifier with nothing before it is "nothing to repeat"; any other "{"
    // is an error too, because the 'v' flag forbids a lone brace.
    if (c == '{') {
      std::string ignored;
      const std::size_t save = pos_;
      if (braced_quantifier(ignored)) {
        pos_ = save;
        return fail("nothing to repeat");
      }
      return fail("a lone \"{\"");
    }
    if (c == '}' || c == ']') return fail("a lone \"" + to_utf8(std::u32string(1, c)) + "\"");
    if (c == ')') return fail("unmatched \")\"");
    ++pos_;
    out += literal(c);
    return ok();
  }

  Result<void> group(std::string& out) {
    ++pos_;  // "("
    bool saved_dot_all = dot_all_, saved_multiline = multiline_;
    std::size_t number = 0;
    // Plain "(" and "(?<name>" get the next number when their "(" is read, so numbers follow
    // source order just as count_groups counted them.
    if (!(peek() == '?' && peek(1) != '<')) number = ++groups_opened_;
    if (eat('?')) {
      if (eat(':')) {
        out += "(?:";
      } else if (peek() == '<') {
        ++pos_;
        std::string name;
        if (auto r = group_name(name); !r) return r;
        // group_names_ also serves run()'s final check of \k references.
        if (!group_names_.insert(name).second) return fail("the group name \"" + name + "\" is used twice");
        if (target_ == Target::Pcre2) {
          out += "(?<" + name + ">";
        } else {
          // std::regex has no named groups; a plain capture keeps the group numbering.
          out += "(";
        }
      } else {
        // Modifiers: "(?ims-ims:".
        std::string add, remove;
        // Each of i, m and s may appear once across both halves. "(?:" was taken above, and "(?-:"
        // fails because both sets are empty.
        bool minus = false;
        while (!at_end() && peek() != ':') {
          const char32_t m = peek();
          if (m == '-' && !minus) {
            minus = true;
          } else if (m == 'i' || m == 'm' || m == 's') {
            std::string& set = minus ? remove : add;
            if (add.find(static_cast<char>(m)) != std::string::npos ||
                remove.find(static_cast<char>(m)) != std::string::npos) {
              return fail("a repeated modifier flag");
            }
            set += static_cast<char>(m);
          } else {
            return fail("invalid group");
          }
          ++pos_;
        }
        if (!eat(':') || (add.empty() && remove.empty())) return fail("invalid group");
        if (add.find('s') != std::string::npos) dot_all_ = true;
        if (remove.find('s') != std::string::npos) dot_all_ = false;
        if (add.find('m') != std::string::npos) multiline_ = true;
        if (remove.find('m') != std::string::npos) multiline_ = false;
        const bool i_on = add.find('i') != std::string::npos;
        const bool i_off = remove.find('i') != std::string::npos;
        if ((i_on || i_off) && target_ == Target::StdRegex) {
          return fail("case modifiers are not supported here");
        }
        // Only "i" reaches the target; s and m were applied to dot_all_ and multiline_ above and
        // are undone when the group closes.
        out += "(?";
        if (i_on) out += "i";
        if (i_off) out += "-i";
        out += ":";
      }
    } else {
      out += "(";
    }
    if (auto r = disjunction(out); !r) return r;
    if (!eat(')')) return fail("unclosed group");
    out += ')';
    dot_all_ = saved_dot_all;
    multiline_ = saved_multiline;
    last_atom_group_ = number;
    return ok();
  }

  Result<void> group_name(std::string& name) {
    while (!at_end() && peek() != '>') {
      const char32_t c = peek();
      // Group names follow identifier rules: the first code point is checked as a start, the rest
      // as parts.
      if (!is_valid_name_code_point(c, name.empty())) return fail("invalid group name");
      append_utf8(name, c);
      ++pos_;
    }
    if (name.empty() || !eat('>')) return fail("invalid group name");
    return ok();
  }

  // "\" in an atom (outside a class).
  Result<void> atom_escape(std::string& out) {
    ++pos_;  // "\"
    if (at_end()) return fail("\"\\\" at the end");
    const char32_t c = peek();
    // A decimal backreference. The value is clamped at 1000000 while reading so it cannot
    // overflow, then compared with count_groups' total.
    if (c >= '1' && c <= '9') {
      std::size_t n = 0;
      while (is_decimal_digit(peek())) {
        n = std::min<std::size_t>(n * 10 + (peek() - '0'), 1000000);
        ++pos_;
      }
      if (n > group_count_) return fail("a reference to a group that does not exist");
      if (target_ == Target::Pcre2) {
        // The braces and the wrapping group keep a following literal digit out of the number: "\1"
        // then "0" gives "(?:\g{1})0".
        out += "(?:\\g{" + std::to_string(n) + "})";
      } else {
        out += "(?:\\" + std::to_string(n) + ")";
      }
      return ok();
    }
    if (c == 'k') {
      ++pos_;
      if (!eat('<')) return fail("invalid named reference");
      std::string name;
      if (auto r = group_name(name); !r) return r;
      if (target_ == Target::StdRegex) return fail("named references are not supported here");
      backreference_names_.push_back(name);
      out += "\\k<" + name + ">";
      return ok();
    }
    ClassItem item;
    // Any other escape goes through class_escape outside a class, so "\b" never means backspace
    // here.
    if (auto r = class_escape(item, /*in_class=*/false); !r) return r;
    out += item.standalone;
    return ok();
  }

  ClassItem single(char32_t cp) const {
    ClassItem item;
    item.simple = true;
    item.in_class = literal(cp);
    item.standalone = literal(cp);
    return item;
  }

  // Builds ranges from kWhitespace; for std::regex, entries starting above ASCII are left out. A
  // negated \S is not simple, because "[^…]" cannot sit inside an enclosing class.
  ClassItem whitespace_item(bool negated) const {
    std::string body;
    for (const auto& [lo, hi] : kWhitespace) {
      if (target_ == Target::StdRegex && lo > 0x7F) continue;
      body += literal(lo);
      if (hi != lo) body += "-" + literal(hi);
    }
    ClassItem item;
    item.simple = !negated;
    item.in_class = body;
    item.standalone = std::string(negated ? "[^" : "[") + body + "]";
    return item;
  }

  // The escapes that stand for one character or a character class; shared by atoms and
  // classes. `\b` is a backspace in a class and an assertion elsewhere (handled above).
  Result<void> class_escape(ClassItem& item, bool in_class) {
    const char32_t c = peek();
    switch (c) {
      case 'd': case 'D': case 'w': case 'W': {
        ++pos_;
        const std::string e = std::string("\\") + static_cast<char>(c);
        item.simple = true;
        item.in_class = e;
        item.standalone = e;
        return ok();
      }
      case 's': ++pos_; item = whitespace_item(false); return ok();
      case 'S': ++pos_; item = whitespace_item(true); return ok();
      case 'p': case 'P': ++pos_; return property(item, c == 'P');
      default: break;
    }
    auto cp = character_escape(in_class);
    if (!cp) return std::move(cp).error();
    item = single(cp.value());
    return ok();
  }

  // An escape for one character, read after its "\".
  Result<char32_t> character_escape(bool in_class) {
    const char32_t c = peek();
    ++pos_;
    switch (c) {
      case 'f': return char32_t{0x0C};
      case 'n': return char32_t{0x0A};
      case 'r': return char32_t{0x0D};
      case 't': return char32_t{0x09};
      case 'v': return char32_t{0x0B};
      case 'c': {
        const char32_t l = peek();
        if (!((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z'))) return fail("invalid \\c escape");
        ++pos_;
        // The letter modulo 32: "\cJ" gives 'J' (74) % 32 = 10, a line feed.
        return static_cast<char32_t>(l % 32);
      }
      case '0':
        // "\0" followed by a digit would be an octal escape, which is rejected.
        if (is_decimal_digit(peek())) return fail("invalid decimal escape");
        return char32_t{0};
      case 'x': {
        if (!is_hex_digit(peek()) || !is_hex_digit(peek(1))) return fail("invalid \\x escape");
        const char32_t v = static_cast<char32_t>(hex_value(peek()) * 16 + hex_value(peek(1)));
        pos_ += 2;
        return v;
      }
      case 'u': {
        char32_t v = 0;
        if (auto r = unicode_escape(v); !r) return std::move(r).error();
        return v;
      }
      case 'b':
        if (in_class) return char32_t{0x08};
        break;
      default:
        break;
    }
    if (is_syntax_character(c) || c == '/') return c;
    // Under 'v', a class may also escape its reserved punctuators.
    if (in_class && c != 0 && std::strchr("&-!#%,:;<=>@`~", static_cast<int>(c)) != nullptr) {
      return c;
    }
    return fail("invalid escape \"\\" + to_utf8(std::u32string(1, c)) + "\"");
  }

  Result<void> unicode_escape(char32_t& v) {
    if (eat('{')) {
      v = 0;
      std::size_t digits = 0;
      while (is_hex_digit(peek())) {
        v = v * 16 + static_cast<char32_t>(hex_value(peek()));
        if (v > 0x10FFFF) return fail("invalid \\u escape");
        ++pos_;
        ++digits;
      }
      if (digits == 0 || !eat('}')) return fail("invalid \\u escape");
      return ok();
    }
    auto four = [&](char32_t& out) {
      for (int i = 0; i < 4; ++i) {
        if (!is_hex_digit(peek(i))) return false;
      }
      out = 0;
      for (int i = 0; i < 4; ++i) out = out * 16 + static_cast<char32_t>(hex_value(peek(i)));
      pos_ += 4;
      return true;
    };
    if (!four(v)) return fail("invalid \\u escape");
    // A surrogate pair written as two escapes is one code point.
    if (v >= 0xD800 && v <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
      const std::size_t save = pos_;
      pos_ += 2;
      char32_t low = 0;
      if (four(low) && low >= 0xDC00 && low <= 0xDFFF) {
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      } else {
        pos_ = save;
      }
    }
    return ok();
  }

  Result<void> property(ClassItem& item, bool negated) {
    if (target_ == Target::StdRegex) return fail("Unicode property escapes are not supported here");
    if (!eat('{')) return fail("invalid property escape");
    std::string text;
    while (!at_end() && peek() != '}') {
      const char32_t c = peek();
      // Only letters, digits, "_" and "=" are read. "gc=Letter" becomes "Letter" and then "L";
      // Script and Script_Extensions values become "sc:" and "scx:" names.
      const bool ok_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           is_decimal_digit(c) || c == '_' || c == '=';
      if (!ok_char) return fail("invalid property name");
      text += static_cast<char>(c);
      ++pos_;
    }
    if (text.empty() || !eat('}')) return fail("invalid property escape");
    std::string name = text;
    const auto eq = text.find('=');
    if (eq != std::string::npos) {
      const std::string key = text.substr(0, eq);
      const std::string value = text.substr(eq + 1);
      if (value.empty()) return fail("invalid property name");
      if (key == "General_Category" || key == "gc") {
        name = value;
      } else if (key == "Script" || key == "sc") {
        name = "sc:" + value;
      } else if (key == "Script_Extensions" || key == "scx") {
        name = "scx:" + value;
      } else {
        return fail("invalid property name");
      }
    }
    if (auto it = general_category_aliases().find(name); it != general_category_aliases().end()) {
      name = it->second;
    }
    const std::string e = std::string(negated ? "\\P{" : "\\p{") + name + "}";
    item.simple = true;
    item.in_class = e;
    item.standalone = e;
    return ok();
  }

  // ---- classes ('v' flag syntax) ------------------------------------------------------

  // A class character: a code point or an escape for one.
  Result<bool> class_set_character(char32_t& cp) {
    const char32_t c = peek();
    if (c == '\\') {
      const char32_t e = peek(1);
      // Escapes that stand for sets are operands, not characters.
      if (e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S' || e == 'p' ||
          e == 'P' || e == 'q') {
        return false;
      }
      ++pos_;
      auto v = character_escape(true);
      if (!v) return std::move(v).error();
      cp = v.value();
      return true;
    }
    if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
        c == '-' || c == '|') {
      return false;
    }
    if (c != 0 && std::strchr("&!#$%*+,.:;<=>?@^`~", static_cast<int>(c)) != nullptr &&
        peek(1) == c) {
      return fail("a reserved double punctuator in a class");
    }
    cp = c;
    ++pos_;
    return true;
  }

  // One kind of operator per class. Juxtaposition means union, and "&&" or "--" need an operand on
  // their left; "--" cannot follow "&&" and vice versa. Nested classes recurse through
  // class_operand.
  Result<void> character_class(ClassItem& result) {
    ++pos_;  // "["
    const bool negated = eat('^');
    std::vector<ClassItem> operands;
    enum class Op { Union, Intersection, Subtraction } op = Op::Union;
    bool first = true;
    while (true) {
      if (at_end()) return fail("unclosed class");
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (peek() == '&' && peek(1) == '&') {
        // "[&&a]" fails on `first`, and "[ab&&c]" fails because a union of two operands precedes
        // the "&&".
        if (first || (op != Op::Intersection && operands.size() > 1) || op == Op::Subtraction) {
          return fail("invalid set operation in a class");
        }
        op = Op::Intersection;
        pos_ += 2;
        // "&&&" is rejected.
        if (peek() == '&') return fail("invalid set operation in a class");
        ClassItem item;
        if (auto r = class_operand(item, false); !r) return r;
        operands.push_back(std::move(item));
        continue;
      }
      if (peek() == '-' && peek(1) == '-') {
        if (first || (op != Op::Subtraction && operands.size() > 1) || op == Op::Intersection) {
          return fail("invalid set operation in a class");
        }
        op = Op::Subtraction;
        pos_ += 2;
        ClassItem item;
        if (auto r = class_operand(item, false); !r) return r;
        operands.push_back(std::move(item));
        continue;
      }
      // After "&&" or "--", an operand without an operator is rejected, as in "[a&&bc]".
      if (op != Op::Union) return fail("mixed set operations in a class");
      ClassItem item;
      if (auto r = class_operand(item, true); !r) return r;
      operands.push_back(std::move(item));
      first = false;
    }
    bool strings = false;
    for (const auto& o : operands) strings = strings || o.has_strings;
    if (negated && strings) return fail("a negated class that may hold strings");

    const std::string any = target_ == Target::Pcre2 ? "[\\s\\S]" : "[\\s\\S]";
    ClassItem out;
    // The result holds strings if any operand does, except after a subtraction.
    out.has_strings = strings && op != Op::Subtraction;
    if (operands.empty()) {
      // "[]" becomes "(?!)", which never matches; "[^]" matches any one character.
      out.standalone = negated ? any : "(?!)";
      result = std::move(out);
      return ok();
    }
    if (op == Op::Union) {
      const bool all_simple = std::all_of(operands.begin(), operands.end(),
                                          [](const ClassItem& i) { return i.simple; });
      // An all-simple union becomes one target class. Unless negated, it stays simple, so an
      // enclosing class can inline its body.
      if (all_simple) {
        std::string body;
        for (const auto& o : operands) body += o.in_class;
        out.standalone = std::string(negated ? "[^" : "[") + body + "]";
        if (!negated) {
          out.simple = true;
          out.in_class = body;
        }
        result = std::move(out);
        return ok();
      }
      // Strings first, longest first, so the longest alternative wins as in ECMAScript.
      std::vector<const ClassItem*> order;
      for (const auto& o : operands) order.push_back(&o);
      // The stable sort puts operands with strings first and keeps source order otherwise.
      std::stable_sort(order.begin(), order.end(), [](const ClassItem* a, const ClassItem* b) {
        return a->has_strings && !b->has_strings;
      });
      std::string alt = "(?:";
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i) alt += "|";
        alt += order[i]->standalone;
      }
      alt += ")";
      // A negated union is one character at which no alternative matches: "(?:(?!alt)[\s\S])".
      out.standalone = negated ? "(?:(?!" + alt + ")" + any + ")" : alt;
      result = std::move(out);
      return ok();
    }
    std::string body = "(?:";
    if (op == Op::Intersection) {
      // Lookaheads test every operand but the last, which consumes the character: "[\w&&\d]" gives
      // "(?:(?=\w)\d)". Subtraction uses negative lookaheads before the first operand: "[\w--\d]"
      // gives "(?:(?!\d)\w)".
      for (std::size_t i = 0; i + 1 < operands.size(); ++i) body += "(?=" + operands[i].standalone + ")";
      body += operands.back().standalone;
    } else {
      for (std::size_t i = 1; i < operands.size(); ++i) body += "(?!" + operands[i].standalone + ")";
      body += operands.front().standalone;
    }
    body += ")";
    out.standalone = negated ? "(?:(?!" + body + ")" + any + ")" : body;
    result = std::move(out);
    return ok();
  }

  // A class operand: a nested class, \q{...}, a set escape, or a character (or, when
  // `allow_range`, a range "a-z").
  Result<void> class_operand(ClassItem& item, bool allow_range) {
    if (at_end()) return fail("unclosed class");
    if (peek() == '[') return character_class(item);
    if (peek() == '\\' && peek(1) == 'q') {
      pos_ += 2;
      return class_strings(item);
    }
    if (peek() == '\\') {
      const char32_t e = peek(1);
      if (e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 's' || e == 'S' || e == 'p' ||
          e == 'P') {
        ++pos_;
        return class_escape(item, true);
      }
    }
    char32_t lo = 0;
    auto got = class_set_character(lo);
    if (!got) return std::move(got).error();
    if (!got.value()) {
      return fail("a \"" + to_utf8(std::u32string(1, peek())) + "\" that must be escaped in a class");
    }
    // Ranges are allowed only in unions, and "--" is excluded so that a subtraction is not read as
    // a range.
    if (allow_range && peek() == '-' && peek(1) != '-') {
      ++pos_;
      char32_t hi = 0;
      auto got_hi = class_set_character(hi);
      if (!got_hi) return std::move(got_hi).error();
      if (!got_hi.value()) return fail("invalid range in a class");
      if (hi < lo) return fail("range out of order in a class");
      if (target_ == Target::StdRegex && hi > 0x7F) {
        return fail("non-ASCII ranges are not supported here");
      }
      item.simple = true;
      item.in_class = literal(lo) + "-" + literal(hi);
      item.standalone = "[" + item.in_class + "]";
      return ok();
    }
    // For std::regex a non-ASCII character is a byte group, which cannot sit inside a target
    // class, so it is not simple.
    if (target_ == Target::StdRegex && lo > 0x7F) {
      item.simple = false;
      item.standalone = literal(lo);
      return ok();
    }
    item = single(lo);
    item.standalone = "[" + item.in_class + "]";
    return ok();
  }

  // "\q{abc|d}" gives "(?:abc|d)". Alternatives are sorted by code point count, longest first,
  // with ties kept in order; "\q{}" gives "(?:)".
  Result<void> class_strings(ClassItem& item) {
    if (!eat('{')) return fail("invalid \\q escape");
    std::vector<std::string> alternatives(1);
    std::vector<std::size_t> lengths(1, 0);
    while (true) {
      if (at_end()) return fail("unclosed \\q{");
      if (eat('}')) break;
      if (eat('|')) {
        alternatives.emplace_back();
        lengths.push_back(0);
        continue;
      }
      char32_t cp = 0;
      auto got = class_set_character(cp);
      if (!got) return std::move(got).error();
      if (!got.value()) return fail("invalid character in \\q{}");
      alternatives.back() += literal(cp);
      ++lengths.back();
    }
    std::vector<std::size_t> order(alternatives.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lengths[a] > lengths[b]; });
    std::string alt = "(?:";
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i) alt += "|";
      alt += alternatives[order[i]].empty() ? "" : alternatives[order[i]];
    }
    alt += ")";
    item.simple = false;
    item.standalone = alt;
    item.has_strings = true;
    return ok();
  }

  std::u32string_view s_;
  Target target_;
  std::size_t pos_ = 0;
  // The total of capturing groups from count_groups, used to check numeric references.
  std::size_t group_count_ = 0;
  std::set<std::string> group_names_;
  std::vector<std::string> backreference_names_;
  bool dot_all_ = false;
  bool multiline_ = false;
  std::size_t groups_opened_ = 0;    // capturing groups opened so far: their numbers
  std::size_t last_atom_group_ = 0;  // the capturing group the last atom was, or 0
  bool min_zero_ = false;            // the last quantifier allows zero iterations
  // The bounds of the last braced quantifier; quantifier() reads them right after
  // braced_quantifier.
  struct Bounds {
    unsigned long long min = 0, max = 0;
    bool has_max = false;
  } bounds_;
};

#if !defined(STASHWELL_URLPATTERN_STD_REGEX)

// Limits against catastrophic backtracking: past them a match reports an error, which
// callers count as no match.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

// The callout after a quantified capturing group (see Translator::term): fails an
// iteration in which group N matched the empty string.
int empty_iteration_callout(pcre2_callout_block* block, void*) {
  // A positive return makes PCRE2 fail at this point and backtrack. The group must be below
  // capture_top to have been set.
  const std::uint32_t n = block->callout_number;
  if (n == 0 || n >= block->capture_top) return 0;
  const PCRE2_SIZE start = block->offset_vector[2 * n];
  // The group started where the match now stands after it, so this iteration matched the empty
  // string.
  return start != PCRE2_UNSET && start == block->current_position ? 1 : 0;
}

// Per-thread match resources: compiled patterns are shared between threads, match data
// and the JIT stack are not.
struct MatchResources {
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  std::uint32_t data_pairs = 0;
  MatchResources() {
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_callout(context, empty_iteration_callout, nullptr);
    // A JIT stack of 32 KiB that can grow to 1 MiB. If creation fails, none is assigned and JIT
    // matching uses its default stack.
    jit_stack = pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr);
    if (jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~MatchResources() {
    if (data) pcre2_match_data_free(data);
    if (jit_stack) pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  // Reuses the match data, replacing it only when a regex needs more pairs, so each thread keeps
  // one block at the largest size seen.
  pcre2_match_data* data_for(std::uint32_t pairs) {
    if (!data || data_pairs < pairs) {
      if (data) pcre2_match_data_free(data);
      data = pcre2_match_data_create(pairs, nullptr);
      data_pairs = pairs;
    }
    return data;
  }
};

MatchResources& match_resources() {
  // One set per thread, created on first use and freed when the thread exits.
  thread_local MatchResources resources;
  return resources;
}

class Pcre2Regex final : public Regex {
 public:
  explicit Pcre2Regex(pcre2_code* code) : code_(code) {
    // The number of capturing groups, read once, sizes the match data and the groups vector.
    pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &capture_count_);
  }
  ~Pcre2Regex() override { pcre2_code_free(code_); }

  Result<bool> exec(std::string_view input,
                    std::vector<std::optional<std::string_view>>* groups) const override {
    MatchResources& res = match_resources();
    // One pair more than the captures, for the whole match.
    pcre2_match_data* data = res.data_for(capture_count_ + 1);
    if (!data) return Error{"out of memory for a regular-expression match"};
    // Matching starts at offset 0 with no match options; full-match behaviour comes from the
    // source's own "^" and "$".
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0,
                               0, data, res.context);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) {
      PCRE2_UCHAR buffer[256];
      pcre2_get_error_message(rc, buffer, sizeof buffer);
      return Error{std::string("regular-expression match failed: ") +
                   reinterpret_cast<const char*>(buffer)};
    }
    if (groups) {
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
      groups->assign(capture_count_, std::nullopt);
      for (std::uint32_t i = 1; i <= capture_count_; ++i) {
        // rc is one more than the highest group set, so later groups, and unset groups, stay
        // absent.
        if (static_cast<std::uint32_t>(rc) <= i || ov[2 * i] == PCRE2_UNSET) continue;
        (*groups)[i - 1] = input.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
      }
    }
    return true;
  }

 private:
  pcre2_code* code_;
  std::uint32_t capture_count_ = 0;
};

#else

class StdRegex final : public Regex {
 public:
  explicit StdRegex(std::regex re) : re_(std::move(re)) {}
  Result<bool> exec(std::string_view input,
                    std::vector<std::optional<std::string_view>>* groups) const override {
    try {
      std::match_results<std::string_view::const_iterator> m;
      // regex_search is enough because the translated source is anchored by "^" and "$".
      if (!std::regex_search(input.begin(), input.end(), m, re_)) return false;
      if (groups) {
        groups->assign(re_.mark_count(), std::nullopt);
        for (std::size_t i = 1; i <= re_.mark_count() && i < m.size(); ++i) {
          if (!m[i].matched) continue;
          (*groups)[i - 1] = input.substr(static_cast<std::size_t>(m[i].first - input.begin()),
                                          static_cast<std::size_t>(m[i].length()));
        }
      }
      return true;
    } catch (const std::regex_error& e) {
      return Error{std::string("regular-expression match failed: ") + e.what()};
    }
  }

 private:
  std::regex re_;
};

#endif

}  // namespace

Result<std::string> translate_regex_to_pcre2(std::string_view ecmascript_source) {
  const std::u32string cps = to_code_points(ecmascript_source);
  return Translator(cps, Target::Pcre2).run();
}

Result<std::unique_ptr<Regex>> compile_regex(std::string_view ecmascript_source,
                                             bool ignore_case) {
  const std::u32string cps = to_code_points(ecmascript_source);
#if !defined(STASHWELL_URLPATTERN_STD_REGEX)
  auto translated = Translator(cps, Target::Pcre2).run();
  if (!translated) return std::move(translated).error();
  // UTF mode; MATCH_INVALID_UTF lets ill-formed input be matched instead of rejected;
  // DOLLAR_ENDONLY keeps "$" from matching before a final newline, as in ECMAScript;
  // NEVER_BACKSLASH_C forbids "\C", which could split a character.
  std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY |
                          PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  const std::string& text = translated.value();
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                                   options, &error, &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    return Error{"invalid regular expression /" + std::string(ecmascript_source) + "/: " +
                 reinterpret_cast<const char*>(buffer)};
  }
  // JIT is an optimisation: without it (or if it fails) the interpreter runs.
  (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  // The Pcre2Regex takes ownership of `code` and frees it in its destructor.
  return std::unique_ptr<Regex>(std::make_unique<Pcre2Regex>(code));
#else
  auto translated = Translator(cps, Target::StdRegex).run();
  if (!translated) return std::move(translated).error();
  try {
    auto flags = std::regex::ECMAScript;
    if (ignore_case) flags |= std::regex::icase;
    // A std::regex constructor error is caught and returned as an invalid-expression error.
    return std::unique_ptr<Regex>(std::make_unique<StdRegex>(std::regex(translated.value(), flags)));
  } catch (const std::regex_error& e) {
    return Error{"invalid regular expression /" + std::string(ecmascript_source) + "/: " +
                 e.what()};
  }
#endif
}

}  // namespace stashwell::urlpattern::detail
