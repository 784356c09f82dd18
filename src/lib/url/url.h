// A URL parser that follows the WHATWG URL Standard: the URL record, the basic URL
// parser (with the optional url and state override arguments the standard gives it),
// the serializer and the URL API's component getters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::vector<std::string> path;      // used when !has_opaque_path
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
