// URL patterns: init processing, creation, the component matchers and matching.
#include "lib/urlpattern/urlpattern.h"

#include <charconv>

#include "lib/urlpattern/detail.h"

namespace stashwell::urlpattern {
namespace detail {
namespace {

// The schemes that matcher_matches_special_scheme tries a protocol matcher against. If the
// protocol pattern accepts any one of them, create compiles the pathname with pathname options and
// canonicalize_pathname.
constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};

// What ECMAScript's "." refuses: LF, CR, U+2028 and U+2029.
bool starts_line_terminator(std::string_view s, std::size_t i);

// Scans byte by byte. The direct shapes Any, Prefix and Suffix use it to reject a captured run
// that holds a terminator, as a "." based regex would.
bool has_line_terminator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (starts_line_terminator(s, i)) return true;
  }
  return false;
}

// Looks only at the byte at i and, for the three-byte form, the two bytes after it. A lead byte
// too close to the end to hold the whole sequence does not count.
bool starts_line_terminator(std::string_view s, std::size_t i) {
  const char c = s[i];
  return c == '\n' || c == '\r' ||
         (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' &&
          (s[i + 2] == '\xA8' || s[i + 2] == '\xA9'));
}

// UTF-8 continuation bytes have 10 as their top two bits. Wildcards never end a capture on one, so
// every capture covers whole code points.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Backtracking over literals and wildcards in the order ECMAScript's matcher tries them:
// "*" greedy and a named segment lazy. Failed (element, position) pairs are remembered,
// which bounds the work by elements x positions x positions.
class GeneralMatch {
 public:
  // groups may be null when only a yes or no answer is wanted. failed_ holds one flag per
  // (element, position) pair, with positions running from 0 through the input size.
  GeneralMatch(const std::vector<Matcher::Element>& elements, std::string_view input,
               std::vector<std::optional<std::string_view>>* groups)
      : elements_(elements),
        input_(input),
        groups_(groups),
        failed_(elements.size() * (input.size() + 1), false) {
    // group_of_ maps each element to the index of a capture: a wildcard gets its own index and a
    // literal gets the index of the next wildcard. Example: Literal "a", FullWildcard, Literal
    // "b", SegmentWildcard give 0, 0, 1, 1.
    std::size_t g = 0;
    group_of_.resize(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      group_of_[i] = g;
      if (elements[i].kind != Matcher::Element::Kind::Literal) ++g;
    }
  }

  bool run() { return match(0, 0); }

 private:
  // Returns whether elements i onward match input_ from pos exactly to its end. Only failures are
  // memoized, because a success returns straight up the whole call chain.
  bool match(std::size_t i, std::size_t pos) {
    if (i == elements_.size()) return pos == input_.size();
    // Row-major index into failed_. The row width is the input size + 1 because pos may equal the
    // input size.
    const std::size_t key = i * (input_.size() + 1) + pos;
    if (failed_[key]) return false;
    const auto& e = elements_[i];
    switch (e.kind) {
      case Matcher::Element::Kind::Literal:
        // starts_with on substr(pos) simply fails when the literal is longer than what remains.
        if (input_.substr(pos).starts_with(e.text) && match(i + 1, pos + e.text.size())) {
          return true;
        }
        break;
      case Matcher::Element::Kind::FullWildcard: {
        // "." stops at a line terminator: the run cannot reach past the first one.
        std::size_t max = pos;
        while (max < input_.size() && !starts_line_terminator(input_, max)) ++max;
        // Tries end from max down to pos, longest first, which makes "*" greedy. end == pos allows
        // an empty capture. Written with end-- so the loop stops without wrapping when pos is 0.
        // Example: pos 0 and max 3 try 3, 2, 1, 0.
        for (std::size_t end = max + 1; end-- > pos;) {
          // Skips any end that would split a multi-byte character. An end equal to the input size
          // is always allowed.
          if (end < input_.size() && is_continuation_byte(input_[end])) continue;
          if (match(i + 1, end)) {
            // The group is set only after the rest has matched, so branches that fail write
            // nothing.
            set_group(i, pos, end);
            return true;
          }
        }
        break;
      }
      // Lazy: tries the shortest non-empty run first and grows it one code point at a time,
      // stopping before the delimiter byte. A delimiter of 0 means there is none. An empty capture
      // is never tried, so a segment wildcard needs at least one code point that is not the
      // delimiter.
      case Matcher::Element::Kind::SegmentWildcard: {
        std::size_t p = pos;
        while (p < input_.size() && !(e.delimiter && input_[p] == e.delimiter)) {
          ++p;
          while (p < input_.size() && is_continuation_byte(input_[p])) ++p;
          if (match(i + 1, p)) {
            set_group(i, pos, p);
            return true;
          }
        }
        break;
      }
    }
    // Reached only when every alternative failed. The pair is marked so that another path reaching
    // the same element and position returns at once.
    failed_[key] = true;
    return false;
  }

  // Overwrites a slot rather than appending. exec sizes the vector to group_count_ beforehand.
  void set_group(std::size_t i, std::size_t begin, std::size_t end) {
    if (groups_) (*groups_)[group_of_[i]] = input_.substr(begin, end - begin);
  }

  const std::vector<Matcher::Element>& elements_;
  std::string_view input_;
  std::vector<std::optional<std::string_view>>* groups_;
  std::vector<bool> failed_;
  std::vector<std::size_t> group_of_;
};

}  // namespace

// Any custom regexp part, any modifier, or ignoreCase sends the parts through
// generate_regular_expression_and_name_list to a compiled regex. Otherwise the parts become one of
// the direct shapes below. Example: [FixedText "/a", FullWildcard with prefix "/"] gives Prefix
// with literal "/a/".
Result<Matcher> Matcher::create(const std::vector<Part>& parts, const Options& options) {
  Matcher m;
  bool direct = !options.ignore_case;
  for (const Part& p : parts) {
    if (p.type == PartType::Regexp || p.modifier != Modifier::None) direct = false;
  }
  if (!direct) {
    const RegexAndNames rn = generate_regular_expression_and_name_list(parts, options);
    auto regex = compile_regex(rn.regex, options.ignore_case);
    // A compile failure becomes the error of create.
    if (!regex) return std::move(regex).error();
    m.regex_ = std::shared_ptr<const Regex>(std::move(regex.value()));
    // group_count_ follows the name list, not the regex's own group count. exec relies on this to
    // drop any extra groups.
    m.group_count_ = rn.names.size();
    return m;
  }
  // Only the first byte of the delimiter code point is kept. An empty delimiter gives 0, which
  // GeneralMatch treats as no delimiter.
  const char delimiter = options.delimiter_code_point.empty() ? 0 : options.delimiter_code_point[0];
  // The common shapes need no element list: fixed text, "*", text "*" and "*" text.
  auto is_plain_full = [](const Part& p) {
    return p.type == PartType::FullWildcard;
  };
  // With no parts the shape is Exact with an empty literal, so only the empty string matches.
  if (parts.empty()) {
    m.shape_ = Shape::Exact;
    return m;
  }
  // A single fixed part matches by plain string equality.
  if (parts.size() == 1 && parts[0].type == PartType::FixedText) {
    m.shape_ = Shape::Exact;
    m.literal_ = parts[0].value;
    return m;
  }
  // Catches a lone full wildcard, or fixed text next to one. is_plain_full rejects segment
  // wildcards, and two fixed parts or two wildcards leave wild without a full wildcard.
  if (parts.size() <= 2) {
    const Part* fixed_before = parts.size() == 2 && parts[0].type == PartType::FixedText ? &parts[0] : nullptr;
    const Part* fixed_after = parts.size() == 2 && parts[1].type == PartType::FixedText ? &parts[1] : nullptr;
    const Part* wild = parts.size() == 1 ? &parts[0] : fixed_before ? &parts[1] : fixed_after ? &parts[0] : nullptr;
    if (wild && is_plain_full(*wild)) {
      // The wildcard's own prefix and suffix are required literals when there is no modifier, so
      // they fold into the neighbouring fixed text.
      std::string before = (fixed_before ? fixed_before->value : std::string()) + wild->prefix;
      std::string after = wild->suffix + (fixed_after ? fixed_after->value : std::string());
      m.group_count_ = 1;
      // Example: "*" alone gives Any with one group.
      if (before.empty() && after.empty()) {
        m.shape_ = Shape::Any;
        return m;
      }
      if (after.empty()) {
        m.shape_ = Shape::Prefix;
        m.literal_ = std::move(before);
        return m;
      }
      if (before.empty()) {
        m.shape_ = Shape::Suffix;
        m.literal_ = std::move(after);
        return m;
      }
      // Text on both sides fits no shape. The count is reset because the general path below counts
      // groups again from zero.
      m.group_count_ = 0;
    }
  }
  // Empty texts are dropped and adjacent literals are merged. So a wildcard prefix that directly
  // follows fixed text forms one element with it.
  auto add_literal = [&](const std::string& text) {
    if (text.empty()) return;
    if (!m.elements_.empty() && m.elements_.back().kind == Element::Kind::Literal) {
      m.elements_.back().text += text;
    } else {
      m.elements_.push_back({Element::Kind::Literal, text, 0});
    }
  };
  for (const Part& p : parts) {
    if (p.type == PartType::FixedText) {
      add_literal(p.value);
      continue;
    }
    add_literal(p.prefix);
    // Regexp parts have already gone to the regex branch. FullWildcard keeps its kind and every
    // other non-fixed part becomes a delimiter-bounded segment.
    m.elements_.push_back({p.type == PartType::FullWildcard ? Element::Kind::FullWildcard
                                                            : Element::Kind::SegmentWildcard,
                           std::string(), delimiter});
    // One group per wildcard, in part order. This agrees with group_of_ in GeneralMatch and with
    // the order of group names in compile_parts.
    ++m.group_count_;
    add_literal(p.suffix);
  }
  m.shape_ = Shape::General;
  return m;
}

// groups, when given, must already hold group_count_ slots, which exec arranges.
bool Matcher::direct_exec(std::string_view input,
                          std::vector<std::optional<std::string_view>>* groups) const {
  switch (shape_) {
    case Shape::Exact:
      // Exact writes no groups; its group_count_ stays 0.
      return input == literal_;
    case Shape::Any:
      // The captured text must hold no line terminator, which is what the regex form of "*" would
      // accept.
      if (has_line_terminator(input)) return false;
      if (groups) (*groups)[0] = input;
      return true;
    case Shape::Prefix: {
      if (!input.starts_with(literal_)) return false;
      const std::string_view rest = input.substr(literal_.size());
      if (has_line_terminator(rest)) return false;
      if (groups) (*groups)[0] = rest;
      return true;
    }
    case Shape::Suffix: {
      if (!input.ends_with(literal_)) return false;
      // ends_with above guarantees literal_ fits, so the size subtraction cannot wrap.
      const std::string_view head = input.substr(0, input.size() - literal_.size());
      if (has_line_terminator(head)) return false;
      if (groups) (*groups)[0] = head;
      return true;
    }
    case Shape::General:
      return GeneralMatch(elements_, input, groups).run();
  }
  // Reached only if shape_ holds none of the values handled above.
  return false;
}

// groups is reset first to group_count_ empty slots, so a non-match or an unmatched group leaves
// nullopt. Without a regex the call goes to direct_exec; with a regex and no groups wanted,
// capture is skipped.
Result<bool> Matcher::exec(std::string_view input,
                           std::vector<std::optional<std::string_view>>* groups) const {
  if (groups) groups->assign(group_count_, std::nullopt);
  if (!regex_) return direct_exec(input, groups);
  if (!groups) return regex_->exec(input, nullptr);
  std::vector<std::optional<std::string_view>> all;
  auto r = regex_->exec(input, &all);
  // An error or a non-match is returned as is, and groups then stay empty.
  if (!r || !r.value()) return r;
  // Groups of the regular expression beyond the name list (named groups inside a
  // custom regular expression) are not reported, as in the Standard.
  for (std::size_t i = 0; i < group_count_ && i < all.size(); ++i) (*groups)[i] = all[i];
  return true;
}

namespace {

// Bytes that the tokenizer treats as syntax; every other code point is a "char" token.
bool is_plain(std::string_view text) {
  for (char c : text) {
    switch (c) {
      // Only these ASCII bytes are tested, so multi-byte UTF-8 text always counts as plain.
      case '*': case '+': case '?': case '\\': case '{': case '}': case ':': case '(':
        return false;
      default:
        break;
    }
  }
  return true;
}

// The part lists of the most common pattern strings, built without the tokenizer and
// the parser; each is exactly what the parser gives. Nothing when the text has another
// shape; else success, or the encoding callback's error.
std::optional<Result<void>> parse_common_pattern_string(std::string_view input,
                                                        const Options& options,
                                                        EncodingCallback encoding_callback,
                                                        std::vector<Part>& parts) {
  // Passes the text through the encoding callback and appends a FixedText part. A callback error
  // ends the shortcut with that error.
  auto fixed = [&](std::string_view text) -> Result<void> {
    auto encoded = encoding_callback(text);
    if (!encoded) return std::move(encoded).error();
    Part& p = parts.emplace_back();
    p.value = std::move(encoded.value());
    return ok();
  };
  // Gives the single unnamed wildcard built by this shortcut the name "0".
  auto wildcard = [&](std::string prefix) {
    Part& p = parts.emplace_back();
    p.type = PartType::FullWildcard;
    p.name = "0";
    p.prefix = std::move(prefix);
  };
  // Example: "/foo" gives one fixed part, and "" gives no parts at all.
  if (is_plain(input)) {  // fixed text, or nothing
    if (input.empty()) return ok();
    return fixed(input);
  }
  if (input == "*") {
    wildcard("");
    return ok();
  }
  // Example: "*.html" gives a wildcard with an empty prefix, followed by fixed ".html".
  if (input.size() > 1 && input.front() == '*' && is_plain(input.substr(1))) {  // "*" text
    wildcard("");
    return fixed(input.substr(1));
  }
  // The byte before "*" must be ASCII, so taking it alone as the last character never splits a
  // multi-byte sequence.
  if (input.size() > 1 && input.back() == '*' && is_plain(input.substr(0, input.size() - 1)) &&
      static_cast<unsigned char>(input[input.size() - 2]) < 0x80) {  // text "*"
    // The character before "*" is the group's prefix when it is the prefix code point;
    // otherwise it stays with the fixed text.
    const std::string_view head = input.substr(0, input.size() - 2);
    const std::string_view last = input.substr(input.size() - 2, 1);
    if (last == options.prefix_code_point) {
      if (!head.empty()) {
        if (auto r = fixed(head); !r) return r;
      }
      auto prefix = encoding_callback(last);
      if (!prefix) return Result<void>(std::move(prefix).error());
      wildcard(std::move(prefix.value()));
      return ok();
    }
    if (auto r = fixed(input.substr(0, input.size() - 1)); !r) return r;
    wildcard("");
    return ok();
  }
  // Any other text falls back to the full tokenizer and parser.
  return std::nullopt;
}

}  // namespace

// parts is always emptied first, so a reused buffer carries nothing over from an earlier call.
// When shortcuts are on, the shortcut's answer, success or error, is final. The general parser
// runs only when the shortcut declines.
Result<void> parse_component_parts(std::string_view input, EncodingCallback encoding_callback,
                                   const Options& options, std::vector<Part>& parts,
                                   bool use_shortcuts) {
  parts.clear();
  if (use_shortcuts) {
    if (auto r = parse_common_pattern_string(input, options, encoding_callback, parts)) return *r;
  }
  auto general = parse_pattern_string(input, options, encoding_callback);
  // On a parse error parts stays empty.
  if (!general) return std::move(general).error();
  parts = std::move(general.value());
  return ok();
}

namespace {

// Fills `parts` (a reused buffer) with the part list of `input`.
Result<void> parse_parts(std::string_view input, EncodingCallback encoding_callback,
                         const Options& options, std::vector<Part>& parts) {
  return parse_component_parts(input, encoding_callback, options, parts, true);
}

// Part lists are short-lived: one buffer per thread saves their allocations.
std::vector<Part>& parts_buffer() {
  // Each thread has its own buffer, so concurrent compiles never touch the same vector. The vector
  // keeps its capacity between calls.
  thread_local std::vector<Part> parts;
  return parts;
}

Result<void> compile_parts(std::string_view input, EncodingCallback encoding_callback,
                           const Options& options, UrlPattern::Components::One& out);

// "*" and "" are most components of most patterns; both compile the same way under every
// encoding callback and options without ignoreCase, so they are built once.
const UrlPattern::Components::One& constant_component(bool star) {
  // Built on first use under the language's rule for function-local statics. c[0] is the empty
  // pattern and c[1] is "*"; the compile results are discarded.
  static const std::array<UrlPattern::Components::One, 2> components = [] {
    std::array<UrlPattern::Components::One, 2> c;
    (void)compile_parts("", canonicalize_search, default_options(), c[0]);
    (void)compile_parts("*", canonicalize_search, default_options(), c[1]);
    return c;
  }();
  return components[star ? 1 : 0];
}

Result<void> compile_component(std::string_view input, EncodingCallback encoding_callback,
                               const Options& options, UrlPattern::Components::One& out) {
  // With ignoreCase, "" and "*" also go through the full compile, because Matcher::create then
  // takes the regex path.
  if (!options.ignore_case && (input.empty() || input == "*")) {
    // Copy-assigns the prebuilt component into out.
    out = constant_component(!input.empty());
    return ok();
  }
  return compile_parts(input, encoding_callback, options, out);
}

Result<void> compile_parts(std::string_view input, EncodingCallback encoding_callback,
                           const Options& options, UrlPattern::Components::One& out) {
  // The per-thread buffer is filled and read within this call, so nothing else may use it in
  // between.
  std::vector<Part>& parts = parts_buffer();
  if (auto r = parse_parts(input, encoding_callback, options, parts); !r) return r;
  auto matcher = Matcher::create(parts, options);
  if (!matcher) return std::move(matcher).error();
  // The pattern string is generated from the parts, so a component reports a normalized string
  // rather than its input text.
  out.pattern_string = generate_pattern_string(parts, options);
  // Group names are stored in group order as one string of NUL-terminated names. exec_texts walks
  // this string in step with group_count.
  for (const Part& p : parts) {
    if (p.type != PartType::FixedText) {
      out.group_names += p.name;
      out.group_names += '\0';
      ++out.group_count;
    }
    if (p.type == PartType::Regexp) out.has_regexp_groups = true;
  }
  out.matcher = std::move(matcher.value());
  return ok();
}

// A protocol pattern counts as special when its matcher accepts at least one listed scheme. An
// exec error counts as no match.
bool matcher_matches_special_scheme(const Matcher& protocol) {
  for (std::string_view scheme : kSpecialSchemes) {
    auto r = protocol.exec(scheme, nullptr);
    if (r && r.value()) return true;
  }
  return false;
}

}  // namespace

// Compiles the protocol pattern on its own, with default options and canonicalize_protocol, and
// reports whether it can match a special scheme. Parse and compile errors are returned.
Result<bool> protocol_matches_special_scheme(std::string_view protocol_pattern) {
  const Options options = default_options();
  std::vector<Part>& parts = parts_buffer();
  if (auto r = parse_parts(protocol_pattern, canonicalize_protocol, options, parts); !r) {
    return std::move(r).error();
  }
  auto matcher = Matcher::create(parts, options);
  if (!matcher) return std::move(matcher).error();
  return matcher_matches_special_scheme(matcher.value());
}

}  // namespace detail

namespace {

using namespace detail;

// For a pattern, base URL values are escaped so they become literal pattern text. For an input
// they are used as they are.
std::string process_base_url_string(std::string_view input, bool for_pattern) {
  if (!for_pattern) return std::string(input);
  return escape_pattern_string(input);
}

// A pattern may also begin with an escaped slash or with a group that opens with a slash; both
// count as absolute.
bool is_absolute_pathname(std::string_view input, bool for_pattern) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (!for_pattern) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// "Process a URLPatternInit" with the given starting values (null for a pattern, empty
// strings for an input).
Result<UrlPatternInit> process_init_from(const UrlPatternInit& init, bool for_pattern,
                                         const UrlPatternInit& start) {
  // The start values decide what unset fields hold. For a pattern they are null and later become
  // "*"; for an input they are empty strings.
  UrlPatternInit result = start;
  std::optional<url::Url> base_url;
  // Each base field is inherited only when init gives no earlier field in the order protocol,
  // hostname, port, pathname, search, hash. Example: an init with only a pathname takes protocol,
  // hostname and port from the base, but not search or hash.
  if (init.base_url) {
    base_url = url::parse(*init.base_url);
    // An unparsable base URL is an error here, whereas exec turns that case into no match.
    if (!base_url) return Error{"invalid base URL \"" + *init.base_url + "\""};
    const url::Url& b = *base_url;
    if (!init.protocol) result.protocol = process_base_url_string(b.scheme, for_pattern);
    // Username and password come from the base only for inputs. A pattern leaves them null, so
    // create turns them into "*".
    if (!for_pattern && !init.protocol && !init.hostname && !init.port && !init.username) {
      result.username = process_base_url_string(b.username, for_pattern);
    }
    if (!for_pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password) {
      result.password = process_base_url_string(b.password, for_pattern);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(b.host.value_or(std::string()), for_pattern);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      // The port is digits only, so it is never escaped. A base without a port gives the empty
      // string.
      result.port = b.port ? std::to_string(*b.port) : std::string();
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(b.pathname(), for_pattern);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(b.query.value_or(std::string()), for_pattern);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(b.fragment.value_or(std::string()), for_pattern);
    }
  }
  // A pattern keeps the raw text because that text is parsed later as pattern syntax; an input is
  // canonicalized at once. An absent value leaves the inherited or start value in place.
  auto apply = [&](const std::optional<std::string>& value, std::optional<std::string>& out,
                   EncodingCallback canonicalize) -> Result<void> {
    if (!value) return ok();
    if (for_pattern) {
      out = *value;
      return ok();
    }
    auto c = canonicalize(*value);
    if (!c) return std::move(c).error();
    out = std::move(c.value());
    return ok();
  };
  // One trailing ":" is dropped, so "https:" and "https" give the same protocol.
  if (init.protocol) {
    std::string_view stripped = *init.protocol;
    if (stripped.ends_with(':')) stripped.remove_suffix(1);
    if (for_pattern) {
      result.protocol = std::string(stripped);
    } else {
      auto c = canonicalize_protocol(stripped);
      if (!c) return std::move(c).error();
      result.protocol = std::move(c.value());
    }
  }
  if (auto r = apply(init.username, result.username, canonicalize_username); !r) {
    return std::move(r).error();
  }
  if (auto r = apply(init.password, result.password, canonicalize_password); !r) {
    return std::move(r).error();
  }
  if (auto r = apply(init.hostname, result.hostname, canonicalize_hostname); !r) {
    return std::move(r).error();
  }
  // Read only after both the base and init protocol are applied, because the port and pathname
  // steps below depend on the final value.
  const std::string result_protocol = result.protocol.value_or(std::string());
  if (init.port) {
    if (for_pattern) {
      result.port = *init.port;
    } else {
      // canonicalize_port_for receives the final protocol along with the port text.
      auto c = canonicalize_port_for(*init.port, result_protocol);
      if (!c) return std::move(c).error();
      result.port = std::move(c.value());
    }
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname is resolved against the base: the base path up to and including its last
    // "/" is put in front. Example: base path "/a/b" and pathname "c" give "/a/c". An opaque base
    // path is never joined.
    if (base_url && !base_url->has_opaque_path &&
        !is_absolute_pathname(*result.pathname, for_pattern)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), for_pattern);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) {
        result.pathname = base_path.substr(0, slash + 1) + *result.pathname;
      }
    }
    if (!for_pattern) {
      // An empty protocol is treated as special, so a pathname with no protocol is canonicalized
      // as a hierarchical path.
      const bool special = result_protocol.empty() || url::is_special_scheme(result_protocol);
      auto c = special ? canonicalize_pathname(*result.pathname)
                       : canonicalize_opaque_pathname(*result.pathname);
      if (!c) return std::move(c).error();
      result.pathname = std::move(c.value());
    }
  }
  if (init.search) {
    std::string_view stripped = *init.search;
    if (stripped.starts_with('?')) stripped.remove_prefix(1);
    if (for_pattern) {
      result.search = std::string(stripped);
    } else {
      auto c = canonicalize_search(stripped);
      if (!c) return std::move(c).error();
      result.search = std::move(c.value());
    }
  }
  if (init.hash) {
    std::string_view stripped = *init.hash;
    // Only one leading "#" is removed, as with search.
    if (stripped.starts_with('#')) stripped.remove_prefix(1);
    if (for_pattern) {
      result.hash = std::string(stripped);
    } else {
      auto c = canonicalize_hash(stripped);
      if (!c) return std::move(c).error();
      result.hash = std::move(c.value());
    }
  }
  return result;
}

// Every field gets the empty string. So every field of a processed input holds a value, and the
// dereferences in exec and test are valid.
UrlPatternInit empty_strings() {
  UrlPatternInit i;
  i.protocol = i.username = i.password = i.hostname = i.port = i.pathname = i.search = i.hash =
      std::string();
  return i;
}

// out is cleared first because matches passes a reused thread-local buffer. An opaque path is
// copied whole; otherwise each segment gets a leading "/", and an empty segment list gives "".
void serialize_path(const url::Url& u, std::string& out) {
  out.clear();
  if (u.has_opaque_path) {
    out = u.opaque_path;
    return;
  }
  for (const auto& segment : u.path) {
    out += '/';
    out += segment;
  }
}

}  // namespace

Result<UrlPatternInit> process_init(const UrlPatternInit& init, bool for_pattern) {
  return process_init_from(init, for_pattern, for_pattern ? UrlPatternInit{} : empty_strings());
}

UrlPattern::~UrlPattern() = default;

Result<UrlPattern> UrlPattern::create(std::string_view constructor_string,
                                      std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  // The base URL, if given, is stored in the parsed init, and the init form of create does the
  // rest.
  auto init = parse_constructor_string(constructor_string);
  if (!init) return std::move(init).error();
  // A string without a protocol needs a base URL to supply one.
  if (!base_url && !init->protocol) {
    return Error{"the pattern \"" + std::string(constructor_string) +
                 "\" has no scheme and no base URL was given"};
  }
  if (base_url) init->base_url = std::string(*base_url);
  return create(init.value(), options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed_result = process_init(init, /*for_pattern=*/true);
  if (!processed_result) return std::move(processed_result).error();
  UrlPatternInit& p = processed_result.value();
  // Every component still null after processing becomes "*", so the dereferences of these fields
  // below always have a value.
  for (auto* field : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                      &p.search, &p.hash}) {
    if (!*field) *field = "*";
  }
  // A parsed URL carries no port when it equals its scheme's default port, so a pattern port equal
  // to that default is made empty. Example: protocol "https" with port "443" gives "".
  if (url::is_special_scheme(*p.protocol)) {
    const auto port = url::default_port(*p.protocol);
    if (port && *p.port == std::to_string(*port)) p.port = std::string();
  }

  // The compiled components are held by shared pointer inside the pattern.
  auto components = std::make_shared<Components>();
  auto& c = components->c;
  auto set = [&](ComponentName name, std::string_view input, EncodingCallback cb,
                 const Options& o) -> Result<void> {
    return compile_component(input, cb, o, c[static_cast<std::size_t>(name)]);
  };
  if (auto r = set(ComponentName::Protocol, *p.protocol, canonicalize_protocol, default_options());
      !r) {
    return std::move(r).error();
  }
  if (auto r = set(ComponentName::Username, *p.username, canonicalize_username, default_options());
      !r) {
    return std::move(r).error();
  }
  if (auto r = set(ComponentName::Password, *p.password, canonicalize_password, default_options());
      !r) {
    return std::move(r).error();
  }
  // A hostname pattern recognized as an IPv6 address gets the IPv6 canonicalizer.
  const EncodingCallback host_cb = hostname_pattern_is_ipv6_address(*p.hostname)
                                       ? canonicalize_ipv6_hostname
                                       : canonicalize_hostname;
  if (auto r = set(ComponentName::Hostname, *p.hostname, host_cb, hostname_options()); !r) {
    return std::move(r).error();
  }
  if (auto r = set(ComponentName::Port, *p.port, canonicalize_port, default_options()); !r) {
    return std::move(r).error();
  }
  // Only pathname, search and hash honour ignoreCase. Protocol, username, password, hostname and
  // port use fixed options.
  Options compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  // Must run after the protocol component is compiled, because that matcher decides the pathname's
  // options and canonicalizer.
  if (matcher_matches_special_scheme(c[static_cast<std::size_t>(ComponentName::Protocol)].matcher)) {
    Options path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;
    if (auto r = set(ComponentName::Pathname, *p.pathname, canonicalize_pathname, path_options);
        !r) {
      return std::move(r).error();
    }
  } else if (auto r = set(ComponentName::Pathname, *p.pathname, canonicalize_opaque_pathname,
                          compile_options);
             !r) {
    return std::move(r).error();
  }
  if (auto r = set(ComponentName::Search, *p.search, canonicalize_search, compile_options); !r) {
    return std::move(r).error();
  }
  if (auto r = set(ComponentName::Hash, *p.hash, canonicalize_hash, compile_options); !r) {
    return std::move(r).error();
  }
  // The pattern is built only after all eight components compiled, so an error never yields a
  // partly built pattern.
  UrlPattern pattern;
  pattern.components_ = std::move(components);
  return pattern;
}

// Returns the normalized pattern string generated in compile_parts.
const std::string& UrlPattern::component(ComponentName name) const {
  return components_->c[static_cast<std::size_t>(name)].pattern_string;
}
const std::string& UrlPattern::protocol() const { return component(ComponentName::Protocol); }
const std::string& UrlPattern::username() const { return component(ComponentName::Username); }
const std::string& UrlPattern::password() const { return component(ComponentName::Password); }
const std::string& UrlPattern::hostname() const { return component(ComponentName::Hostname); }
const std::string& UrlPattern::port() const { return component(ComponentName::Port); }
const std::string& UrlPattern::pathname() const { return component(ComponentName::Pathname); }
const std::string& UrlPattern::search() const { return component(ComponentName::Search); }
const std::string& UrlPattern::hash() const { return component(ComponentName::Hash); }

// True when any of the eight components contains a custom regexp part.
bool UrlPattern::has_regexp_groups() const {
  for (const auto& c : components_->c) {
    if (c.has_regexp_groups) return true;
  }
  return false;
}

namespace {

// The eight texts a match runs on, in the Standard's order.
struct ComponentTexts {
  std::array<std::string, kComponentCount> text;
};

// Absent host, port, query and fragment become empty strings. The port is written in decimal.
ComponentTexts texts_of(const url::Url& u) {
  ComponentTexts t;
  t.text[0] = u.scheme;
  t.text[1] = u.username;
  t.text[2] = u.password;
  t.text[3] = u.host.value_or(std::string());
  t.text[4] = u.port ? std::to_string(*u.port) : std::string();
  serialize_path(u, t.text[5]);
  t.text[6] = u.query.value_or(std::string());
  t.text[7] = u.fragment.value_or(std::string());
  return t;
}

// Matches the components in order and stops at the first non-match, returning an empty optional; a
// regex error is returned as an error. For each matched component it records the text and pairs
// every group name with its capture.
Result<std::optional<UrlPatternResult>> exec_texts(
    const UrlPattern::Components& components,
    const ComponentTexts& texts, std::vector<UrlPatternInput> inputs) {
  UrlPatternResult result;
  result.inputs = std::move(inputs);
  UrlPatternComponentResult* outs[kComponentCount] = {
      &result.protocol, &result.username, &result.password, &result.hostname,
      &result.port,     &result.pathname, &result.search,   &result.hash};
  // One vector serves every component; Matcher::exec resets it to each component's group count.
  std::vector<std::optional<std::string_view>> groups;
  for (std::size_t i = 0; i < kComponentCount; ++i) {
    const auto& component = components.c[i];
    auto r = component.matcher.exec(texts.text[i], &groups);
    if (!r) return std::move(r).error();
    if (!r.value()) return std::optional<UrlPatternResult>();
    UrlPatternComponentResult& out = *outs[i];
    out.input = texts.text[i];
    std::string_view names = component.group_names;
    // Example: group_names "0\0id\0" with group_count 2 yields the names "0" and then "id".
    for (std::size_t g = 0; g < component.group_count; ++g) {
      const auto end = names.find('\0');
      std::optional<std::string> value;
      // A missing or unmatched group stays nullopt.
      if (g < groups.size() && groups[g]) value = std::string(*groups[g]);
      out.groups.emplace_back(std::string(names.substr(0, end)), std::move(value));
      names.remove_prefix(end + 1);
    }
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

}  // namespace

// The input and the base, if any, are recorded as given. An unparsable base or input gives no
// match rather than an error.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view input,
                                                        std::optional<std::string_view> base_url) const {
  std::vector<UrlPatternInput> inputs;
  inputs.emplace_back(std::string(input));
  std::optional<url::Url> base;
  if (base_url) {
    base = url::parse(*base_url);
    if (!base) return std::optional<UrlPatternResult>();
    inputs.emplace_back(std::string(*base_url));
  }
  // A relative input is resolved against the parsed base, when there is one.
  auto parsed = url::parse(input, base ? &*base : nullptr);
  if (!parsed) return std::optional<UrlPatternResult>();
  return exec_texts(*components_, texts_of(*parsed), std::move(inputs));
}

// An init that fails processing gives no match rather than an error.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  std::vector<UrlPatternInput> inputs;
  inputs.emplace_back(input);
  auto applied = process_init(input, /*for_pattern=*/false);
  if (!applied) return std::optional<UrlPatternResult>();
  ComponentTexts t;
  const UrlPatternInit& a = applied.value();
  // process_init for an input starts from empty strings, so each of these fields holds a value.
  t.text = {*a.protocol, *a.username, *a.password, *a.hostname,
            *a.port,     *a.pathname, *a.search,   *a.hash};
  return exec_texts(*components_, t, std::move(inputs));
}

// Parses the same way as exec but builds no group results.
Result<bool> UrlPattern::test(std::string_view input,
                              std::optional<std::string_view> base_url) const {
  std::optional<url::Url> base;
  if (base_url) {
    base = url::parse(*base_url);
    if (!base) return false;
  }
  auto parsed = url::parse(input, base ? &*base : nullptr);
  if (!parsed) return false;
  const ComponentTexts t = texts_of(*parsed);
  return test_components(t.text[0], t.text[1], t.text[2], t.text[3], t.text[4], t.text[5],
                         t.text[6], t.text[7]);
}

Result<bool> UrlPattern::test(const UrlPatternInit& input) const {
  auto applied = process_init(input, /*for_pattern=*/false);
  if (!applied) return false;
  const UrlPatternInit& a = applied.value();
  return test_components(*a.protocol, *a.username, *a.password, *a.hostname, *a.port,
                         *a.pathname, *a.search, *a.hash);
}

// Stops at the first component that fails. Direct matchers use test_direct; regex matchers go
// through exec without groups, and their errors are returned.
Result<bool> UrlPattern::test_components(std::string_view protocol, std::string_view username,
                                         std::string_view password, std::string_view hostname,
                                         std::string_view port, std::string_view pathname,
                                         std::string_view search, std::string_view hash) const {
  const std::string_view texts[kComponentCount] = {protocol, username, password, hostname,
                                                   port,     pathname, search,   hash};
  // Every component must match, so the order of the tests does not change the answer;
  // the hostname goes first because it is the one that tells most addresses apart.
  static constexpr std::size_t kOrder[kComponentCount] = {3, 0, 4, 5, 1, 2, 6, 7};
  for (std::size_t i : kOrder) {
    const detail::Matcher& matcher = components_->c[i].matcher;
    if (!matcher.uses_regex()) {
      if (!matcher.test_direct(texts[i])) return false;
      continue;
    }
    auto r = matcher.exec(texts[i], nullptr);
    // Returns a false result or an error as is.
    if (!r || !r.value()) return r;
  }
  return true;
}

// Views into input are used for every text except the path and the port digits, which are built
// locally. An error from a regex matcher counts as no match.
bool UrlPattern::matches(const url::Url& input) const {
  // The path is the only text that has to be put together; the buffer is reused.
  thread_local std::string path;
  serialize_path(input, path);
  char port_buffer[8];
  std::string_view port;
  if (input.port) {
    // to_chars writes the decimal digits with no terminator; end marks where they stop.
    const auto [end, ec] = std::to_chars(port_buffer, port_buffer + sizeof port_buffer, *input.port);
    port = std::string_view(port_buffer, static_cast<std::size_t>(end - port_buffer));
  }
  // Absent host, query and fragment become empty views, as in texts_of.
  const std::string_view host = input.host ? std::string_view(*input.host) : std::string_view();
  const std::string_view query = input.query ? std::string_view(*input.query) : std::string_view();
  const std::string_view fragment =
      input.fragment ? std::string_view(*input.fragment) : std::string_view();
  auto r = test_components(input.scheme, input.username, input.password, host, port, path, query,
                           fragment);
  return r && r.value();
}

}  // namespace stashwell::urlpattern
