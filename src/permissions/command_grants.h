// The resolved command grants: which page-script commands may be called, from which
// content (the local front end or a remote origin) and in which window; and the two
// pattern kinds a grant holds, window-label globs and remote-origin URL patterns.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/glob/glob.h"
#include "lib/result/result.h"
#include "lib/url/url.h"

namespace stashwell::urlpattern {
class UrlPattern;
}

namespace stashwell::context {

// A compiled glob over window or web-view labels; matches a whole label,
// case-sensitively.
struct WindowPattern {
  glob::GlobPattern glob;
  const std::string& source() const { return glob.source; }
};

// A remote page pattern: the text it came from and the compiled URL pattern, shared
// by every copy of its grant (atomic reference count); matching only reads it.
struct RemoteOriginPattern {
  std::string source;
  std::shared_ptr<const urlpattern::UrlPattern> compiled;
};

// The local front end, served by the shell itself.
struct LocalOrigin {};

using ExecutionOrigin = std::variant<LocalOrigin, RemoteOriginPattern>;

inline bool is_local(const ExecutionOrigin& origin) {
  return std::holds_alternative<LocalOrigin>(origin);
}
// The pattern of a remote origin; nothing for the local one.
inline const RemoteOriginPattern* remote_pattern(const ExecutionOrigin& origin) {
  return std::get_if<RemoteOriginPattern>(&origin);
}

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<WindowPattern> window_patterns;
  std::vector<WindowPattern> webview_patterns;
  ExecutionOrigin origin;
};

// Command key ("plugin:window|title") to its non-empty grant list, in byte order. The
// transparent comparator orders exactly as std::less<std::string> and lets a lookup
// search by the request's text without copying it.
using CommandGrantTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

// Inserts `grants` under `key` and hands back the list the key held before.
std::optional<std::vector<CommandGrant>> insert_command_grants(CommandGrantTable& table, std::string key,
                                                               std::vector<CommandGrant> grants);

Result<WindowPattern> compile_window_glob(std::string_view text);
bool window_pattern_matches(const WindowPattern& pattern, std::string_view label);

// Compiles a remote pattern from a URL Pattern constructor string without a base URL.
// A text without a protocol fails; an absent or empty search or hash, and an absent,
// empty or "/" pathname, are widened to "*".
Result<RemoteOriginPattern> parse_remote_origin_pattern(std::string_view text);

// Whether the page address matches all eight components; a matching error is no match.
bool remote_origin_matches(const RemoteOriginPattern& pattern, const url::Url& page);

// A page address's eight component texts, put together once for a request whose key has
// several remote grants to test.
class PageComponents {
 public:
  explicit PageComponents(const url::Url& page);
  PageComponents(const PageComponents&) = delete;
  PageComponents& operator=(const PageComponents&) = delete;

 private:
  friend bool remote_origin_matches(const RemoteOriginPattern& pattern, const PageComponents& page);
  const url::Url& page_;
  std::string path_;
  char port_text_[8] = {};
  std::string_view port_;
};
bool remote_origin_matches(const RemoteOriginPattern& pattern, const PageComponents& page);

// The pattern texts the grants are compiled from: the window label pattern and the
// five remote-origin patterns of the standard grant list, in list order.
struct GrantPatternTexts {
  std::string window;
  std::array<std::string, 5> remote;
};

// The texts made from the build-time settings: "main", SERVICE_ORIGIN + "/*",
// "https://" SERVICE_DOMAIN "/*", "https://*." SUPABASE_DOMAIN "/*",
// "https://" POLAR_DOMAIN "/*", "https://*." POLAR_DOMAIN "/*".
GrantPatternTexts default_grant_pattern_texts();

// The 96 command keys in key order, and whether a key carries the local-only list.
struct GrantKey {
  std::string_view key;
  bool local_only;
};
const std::array<GrantKey, 96>& granted_command_keys();

// The application's grant table. Every grant compiles its own patterns; a pattern that
// does not compile ends the context build (context::unwrap).
CommandGrantTable build_command_grants();
CommandGrantTable build_command_grants(const GrantPatternTexts& texts);

}  // namespace stashwell::context
