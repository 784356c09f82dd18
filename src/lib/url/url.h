// A URL parser that follows the WHATWG URL Standard: the URL record, the basic URL
// parser (with the optional url and state override arguments the standard gives it),
// the serializer and the URL API's component getters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace stashwell::url {

// The basic URL parser's states, named as the standard names them.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// A URL's path when it is a list of URL path segments. The list is kept as its URL path
// serialization, "/" before each segment: a path of a million short segments is one
// string rather than a million, and serializing it is one copy. No segment holds "/" (the
// path state ends a segment there), so the text alone tells where each one begins.
class PathSegments {
 public:
  // Walks the segments in order, each a view into the list's text.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const { return text_.substr(at_ + 1, next() - at_ - 1); }
    const_iterator& operator++() {
      at_ = next();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    friend class PathSegments;
    const_iterator(std::string_view text, std::size_t at) : text_(text), at_(at) {}
    std::size_t next() const {
      const std::size_t slash = text_.find('/', at_ + 1);
      return slash == std::string_view::npos ? text_.size() : slash;
    }
    std::string_view text_;
    std::size_t at_ = 0;  // the "/" before the segment; the text's size at the end
  };

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  const_iterator begin() const { return {text_, 0}; }
  const_iterator end() const { return {text_, text_.size()}; }
  // The first segment; the list must not be empty.
  std::string_view front() const { return *begin(); }

  // Appends `segment`, which holds no "/".
  void push_back(std::string_view segment);
  // Appends `count` segments given as one text, joined by "/"; with
  // `backslash_separates` by "\\" as well, as a special URL's may be (its segments hold
  // none, and the serialization has "/" there).
  void append_joined(std::string_view joined, std::size_t count, bool backslash_separates = false);
  // Appends the segment that `write` appends to the string it is given (no "/" in it): a
  // long segment is then written once, in place.
  template <class Write>
  void push_back_written(Write&& write) {
    text_ += '/';
    write(text_);
    ++count_;
  }
  // Removes the last segment, if any. Its cost is the segment's length, which its
  // appending paid already: shortening stays linear over a parse.
  void pop_back();
  void clear() {
    text_.clear();
    count_ = 0;
  }

  // The URL path serializer's output: "/" and the segment, for each segment.
  const std::string& serialization() const { return text_; }

  bool operator==(const PathSegments&) const = default;

 private:
  std::string text_;
  std::size_t count_ = 0;
};

// The URL record. Fields are those of the standard; `host` holds the serialized host
// (null when absent, "" for the empty host) and the path is either a list of segments
// or an opaque path.
struct Url {
  // Provided, so that a new record is built member by member and not zeroed first.
  Url() noexcept {}

  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  PathSegments path;                  // used when !has_opaque_path
  std::string opaque_path;            // used when has_opaque_path
  bool has_opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  // The URL serializer; exclude_fragment as in the standard.
  std::string serialize(bool exclude_fragment = false) const;
  std::string href() const { return serialize(); }

  // The URL API's getters.
  std::string protocol() const;   // scheme + ":"
  std::string host_getter() const;  // host, and ":" port when there is one ("host")
  std::string hostname() const;   // host or ""
  std::string port_getter() const;  // port in decimal or ""
  std::string pathname() const;   // the URL path serializer
  std::string search() const;     // "" or "?" + query (empty query gives "")
  std::string hash() const;       // "" or "#" + fragment (empty fragment gives "")
  std::string origin() const;     // ASCII serialization of the origin, "null" when opaque

  bool operator==(const Url&) const = default;
};

// The basic URL parser. Without `url`, it returns a new URL or nothing (failure).
// With `url` and `state_override` it changes *url in place as the standard's setters
// and the URL Pattern Standard's canonicalisation use it; the result then tells
// success (a value) or failure (nothing); on success the returned value is unspecified
// and the caller reads *url.
std::optional<Url> basic_url_parse(std::string_view input, const Url* base = nullptr,
                                   Url* url = nullptr,
                                   std::optional<State> state_override = std::nullopt);

// The standard's URL parser (basic parser without url or state override).
inline std::optional<Url> parse(std::string_view input, const Url* base = nullptr) {
  return basic_url_parse(input, base);
}

// Parses `input` against the text `base` (which must itself parse); nothing when
// either fails.
std::optional<Url> parse(std::string_view input, std::string_view base);

// Host parsing and serialization, and domain to ASCII (UTS #46), as the standard
// defines them; exposed for the URL Pattern Standard's hostname canonicalisation.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

// Default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace stashwell::url
