// The constructor-string parser: splits a shorthand pattern such as
// "https://*.example.com/*" into the components of an init.
#include "lib/urlpattern/detail.h"

namespace stashwell::urlpattern {
namespace detail {

// Defined with the components (urlpattern.cpp).
Result<bool> protocol_matches_special_scheme(std::string_view protocol_pattern);

}  // namespace detail

namespace {

using detail::Token;
using detail::TokenType;

// Constructor-string parser states: one for each init component, Init before any ":" has been
// seen, Authority after "//" while it is still unknown whether userinfo follows, and Done once the
// end token is reached.
enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname,
                   Search, Hash, Done };

// Walks the token list once, with rewinds. component_start_ marks the first token of the component
// being read. When a delimiter appears, change_state copies the input text from that token's
// offset up to the delimiter's offset into the matching init field. Rewinding returns to
// component_start_ so the same tokens are read again under a different state.
class ConstructorStringParser {
 public:
  // storage_ is declared before input_, so it is already constructed when as_scalar_values may
  // fill it and input_ may view into it.
  explicit ConstructorStringParser(std::string_view input)
      : input_(detail::as_scalar_values(input, storage_)) {}

  Result<UrlPatternInit> run() {
    // Tokens that are neither Char nor EscapedChar can still act as delimiters below if they are
    // InvalidChar tokens.
    auto tokens = detail::tokenize(input_, detail::TokenizePolicy::Lenient);
    if (!tokens) return std::move(tokens).error();
    token_list_ = std::move(tokens.value());

    while (token_index_ < token_list_.size()) {
      // change_state and rewind set this to 0, so the index they leave is not advanced at the
      // bottom of the loop.
      token_increment_ = 1;
      // Reaching the end in Init means no protocol ":" was found outside a group. The whole input
      // is then read again from token 0 as a relative pattern: a hash if it starts with "#", a
      // search if it starts with "?", otherwise a pathname. For example, "/a?b" gives pathname
      // "/a" and search "b".
      if (token_list_[token_index_].type == TokenType::End) {
        if (state_ == State::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else {
            change_state(State::Pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        // "//host" with no "@", "/", "?" or "#" after it: the authority text is re-read as the
        // hostname.
        if (state_ == State::Authority) {
          rewind_and_set_state(State::Hostname);
          token_index_ += token_increment_;
          continue;
        }
        // Stores the last component's text; no implied empty components are added on the way to
        // Done.
        change_state(State::Done, 0);
        break;
      }
      // Inside "{...}" every token is skipped, so delimiters there never split components. The
      // open token is not given to the state switch, but a closing token is, once the depth has
      // been lowered.
      if (is_group_open()) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (is_group_close()) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::Init:
          // The first ":" outside a group ends the protocol. Rewinding (component_start_ is still
          // 0) makes Protocol re-read from the start and store the text before the ":".
          if (is_protocol_suffix()) rewind_and_set_state(State::Protocol);
          break;
        case State::Protocol:
          if (is_protocol_suffix()) {
            // Compiling the protocol text can fail; that error ends the whole parse.
            if (auto r = compute_protocol_matches_special_scheme_flag(); !r) {
              return std::move(r).error();
            }
            State next_state = State::Pathname;
            std::size_t skip = 1;
            if (next_is_authority_slashes()) {
              next_state = State::Authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_flag_) {
              next_state = State::Authority;
            }
            change_state(next_state, skip);
          }
          break;
        case State::Authority:
          // An "@" before any "/", "?" or "#" shows that userinfo is present. Either way the
          // authority is re-read from its start, as Username or as Hostname.
          if (is_identity_terminator()) {
            rewind_and_set_state(State::Username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::Hostname);
          }
          break;
        case State::Username:
          if (is_password_prefix()) {
            change_state(State::Password, 1);
          } else if (is_identity_terminator()) {
            // "@" with no ":" goes straight to Hostname, so the password stays unset rather than
            // empty.
            change_state(State::Hostname, 1);
          }
          break;
        case State::Password:
          if (is_identity_terminator()) change_state(State::Hostname, 1);
          break;
        case State::Hostname:
          // Brackets are counted so that the ":" characters inside "[::1]:8080" are not taken as
          // the port prefix; only the ":" at depth 0 is.
          if (is_ipv6_open()) {
            ++hostname_ipv6_bracket_depth_;
          } else if (is_ipv6_close()) {
            --hostname_ipv6_bracket_depth_;
          } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
            change_state(State::Port, 1);
          } else if (is_pathname_start()) {
            // Skip 0: the "/" belongs to the pathname.
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Port:
          if (is_pathname_start()) {
            change_state(State::Pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Pathname:
          if (is_search_prefix()) {
            change_state(State::Search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::Hash, 1);
          }
          break;
        case State::Search:
          if (is_hash_prefix()) change_state(State::Hash, 1);
          break;
        case State::Hash:
        case State::Done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A hostname without a port means the default port, not any port.
    if (result_.hostname && !result_.port) result_.port = std::string();
    return std::move(result_);
  }

 private:
  // Init, Authority and Done have no field; change_state never dereferences the result for them.
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::Protocol: return &result_.protocol;
      case State::Username: return &result_.username;
      case State::Password: return &result_.password;
      case State::Hostname: return &result_.hostname;
      case State::Port: return &result_.port;
      case State::Pathname: return &result_.pathname;
      case State::Search: return &result_.search;
      case State::Hash: return &result_.hash;
      default: return nullptr;
    }
  }

  void change_state(State new_state, std::size_t skip) {
    if (state_ != State::Init && state_ != State::Authority && state_ != State::Done) {
      *field(state_) = make_component_string();
    }
    if (state_ != State::Init && new_state != State::Done) {
      const bool before_host = state_ == State::Protocol || state_ == State::Authority ||
                               state_ == State::Username || state_ == State::Password;
      const bool before_path = before_host || state_ == State::Hostname || state_ == State::Port;
      if (before_host &&
          (new_state == State::Port || new_state == State::Pathname ||
           new_state == State::Search || new_state == State::Hash) &&
          !result_.hostname) {
        result_.hostname = std::string();
      }
      if (before_path && (new_state == State::Search || new_state == State::Hash) &&
          !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_flag_ ? "/" : "";
      }
      if ((before_path || state_ == State::Pathname) && new_state == State::Hash &&
          !result_.search) {
        result_.search = std::string();
      }
    }
    state_ = new_state;
    // skip moves past delimiter tokens (":", "//", "?", "#"). The new component then starts at the
    // token after them.
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  // The next iteration reads the component's first token again, now under whatever state the
  // caller sets.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  // Lookahead such as next_is_authority_slashes may run past the list. It then gets the end token,
  // which matches no delimiter.
  const Token& get_safe_token(std::size_t index) const {
    if (index < token_list_.size()) return token_list_[index];
    return token_list_.back();  // the end token
  }

  // Only literal character tokens count as delimiters. A Name, Regexp or other pattern token never
  // counts, even if its value matches.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = get_safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // A "?" that is not a plain character still starts a search, unless it follows a name, regexp,
  // group close or asterisk; it is then left to that token.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (token_list_[token_index_].value != "?") return false;
    if (token_index_ == 0) return true;
    const Token& previous = get_safe_token(token_index_ - 1);
    return !(previous.type == TokenType::Name || previous.type == TokenType::Regexp ||
             previous.type == TokenType::Close || previous.type == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return token_list_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return token_list_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // component_start_ may sit at the end token after a skip, so it is read through get_safe_token.
  // The text runs up to, but not including, the current token.
  std::string make_component_string() const {
    const Token& token = token_list_[token_index_];
    const std::size_t start = get_safe_token(component_start_).offset;
    const std::size_t end = token.offset;
    return std::string(input_.substr(start, end - start));
  }

  // The flag is only ever set, never cleared.
  Result<void> compute_protocol_matches_special_scheme_flag() {
    auto matches = detail::protocol_matches_special_scheme(make_component_string());
    if (!matches) return std::move(matches).error();
    if (matches.value()) protocol_matches_special_scheme_flag_ = true;
    return ok();
  }

  std::string storage_;  // the input repaired, when it is not well-formed UTF-8
  std::string_view input_;
  std::vector<Token> token_list_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  // Signed, so a stray "]" drives it below zero instead of wrapping; a ":" after it is then not a
  // port prefix.
  std::ptrdiff_t hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_flag_ = false;
  State state_ = State::Init;
};

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }

// The plain shape "scheme://host" or "scheme://host/path", where the scheme is letters,
// digits, "." and "-" (starting with a letter), the host is those and "*", and the path
// holds none of the characters that start a group, a name, an escape, a search, a hash
// or a modifier. For such a text the parser's states only split it at "://" and at the
// first "/" after it, and the scheme always compiles: the result is known without it.
std::optional<UrlPatternInit> parse_plain_constructor_string(std::string_view input) {
  // A missing "://", an empty scheme or a first character that is not a letter all fall back to
  // the full parser.
  const auto sep = input.find("://");
  if (sep == std::string_view::npos || sep == 0 || !is_ascii_alpha(input[0])) return std::nullopt;
  const std::string_view scheme = input.substr(0, sep);
  for (char c : scheme) {
    if (!is_ascii_alnum(c) && c != '.' && c != '-') return std::nullopt;
  }
  const std::string_view rest = input.substr(sep + 3);
  const auto slash = rest.find('/');
  // With no "/", substr(0, npos) takes the whole rest as the host.
  const std::string_view host = rest.substr(0, slash);
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (!is_ascii_alnum(c) && c != '.' && c != '-' && c != '*') return std::nullopt;
  }
  UrlPatternInit init;
  if (slash != std::string_view::npos) {
    const std::string_view path = rest.substr(slash);
    for (char c : path) {
      const bool ok = is_ascii_alnum(c) || c == '/' || c == '.' || c == '-' || c == '_' ||
                      c == '~' || c == '*' || c == '%';
      if (!ok) return std::nullopt;
    }
    init.pathname = std::string(path);
  }
  init.protocol = std::string(scheme);
  init.hostname = std::string(host);
  // Matches the state parser's rule that a hostname without a port means the default port.
  init.port = std::string();
  return init;
}

}  // namespace

namespace detail {

// Always runs the state parser, without the plain-shape shortcut.
Result<UrlPatternInit> parse_constructor_string_by_states(std::string_view input) {
  return ConstructorStringParser(input).run();
}

}  // namespace detail

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  // The shortcut is tried first; any input it rejects goes through the full state parser, which
  // gives the same kind of init.
  if (auto plain = parse_plain_constructor_string(input)) return std::move(*plain);
  return ConstructorStringParser(input).run();
}

}  // namespace stashwell::urlpattern
