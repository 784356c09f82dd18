/*
 * Builds the grant table for the fixed list of granted commands, and compiles and matches the
 * patterns those grants hold. build_command_grants walks the key list and makes one local grant
 * per key. Unless the key is local only, it then adds one grant per remote pattern text, each with
 * its own compiled window glob. insert_command_grants stores each list under its key. Remote
 * patterns are parsed from constructor strings and widened to whole origins, and PageComponents
 * prepares a parsed page address once so it can be tested against many patterns.
 */
#include "permissions/command_grants.h"

#include <charconv>
#include <utility>

#include "config/build_config.h"
#include "context/unwrap.h"
#include "lib/urlpattern/urlpattern.h"

namespace stashwell::context {

namespace {

// The 96 granted commands, in key order. The window-state plug-in's three commands are
// for the local front end only; every other key carries the standard list.
constexpr std::array<GrantKey, 96> kGrantKeys{{
    {"plugin:app|bundle_type", false},
    {"plugin:app|identifier", false},
    {"plugin:app|name", false},
    {"plugin:app|orlam_version", false},
    {"plugin:app|register_listener", false},
    {"plugin:app|remove_listener", false},
    {"plugin:app|supports_multiple_windows", false},
    {"plugin:app|version", false},
    {"plugin:deep-link|get_current", false},
    {"plugin:event|emit", false},
    {"plugin:event|emit_to", false},
    {"plugin:event|listen", false},
    {"plugin:event|unlisten", false},
    {"plugin:image|from_bytes", false},
    {"plugin:image|from_path", false},
    {"plugin:image|new", false},
    {"plugin:image|rgba", false},
    {"plugin:image|size", false},
    {"plugin:menu|append", false},
    {"plugin:menu|create_default", false},
    {"plugin:menu|get", false},
    {"plugin:menu|insert", false},
    {"plugin:menu|is_checked", false},
    {"plugin:menu|is_enabled", false},
    {"plugin:menu|items", false},
    {"plugin:menu|new", false},
    {"plugin:menu|popup", false},
    {"plugin:menu|prepend", false},
    {"plugin:menu|remove", false},
    {"plugin:menu|remove_at", false},
    {"plugin:menu|set_accelerator", false},
    {"plugin:menu|set_as_app_menu", false},
    {"plugin:menu|set_as_help_menu_for_nsapp", false},
    {"plugin:menu|set_as_window_menu", false},
    {"plugin:menu|set_as_windows_menu_for_nsapp", false},
    {"plugin:menu|set_checked", false},
    {"plugin:menu|set_enabled", false},
    {"plugin:menu|set_icon", false},
    {"plugin:menu|set_text", false},
    {"plugin:menu|text", false},
    {"plugin:path|basename", false},
    {"plugin:path|dirname", false},
    {"plugin:path|extname", false},
    {"plugin:path|is_absolute", false},
    {"plugin:path|join", false},
    {"plugin:path|normalize", false},
    {"plugin:path|resolve", false},
    {"plugin:path|resolve_directory", false},
    {"plugin:resources|close", false},
    {"plugin:tray|get_by_id", false},
    {"plugin:tray|new", false},
    {"plugin:tray|remove_by_id", false},
    {"plugin:tray|set_icon", false},
    {"plugin:tray|set_icon_as_template", false},
    {"plugin:tray|set_icon_with_as_template", false},
    {"plugin:tray|set_menu", false},
    {"plugin:tray|set_show_menu_on_left_click", false},
    {"plugin:tray|set_temp_dir_path", false},
    {"plugin:tray|set_title", false},
    {"plugin:tray|set_tooltip", false},
    {"plugin:tray|set_visible", false},
    {"plugin:webview|get_all_webviews", false},
    {"plugin:webview|internal_toggle_devtools", false},
    {"plugin:webview|webview_position", false},
    {"plugin:webview|webview_size", false},
    {"plugin:window-state|filename", true},
    {"plugin:window-state|restore_state", true},
    {"plugin:window-state|save_window_state", true},
    {"plugin:window|activity_name", false},
    {"plugin:window|available_monitors", false},
    {"plugin:window|current_monitor", false},
    {"plugin:window|cursor_position", false},
    {"plugin:window|get_all_windows", false},
    {"plugin:window|inner_position", false},
    {"plugin:window|inner_size", false},
    {"plugin:window|internal_toggle_maximize", false},
    {"plugin:window|is_always_on_top", false},
    {"plugin:window|is_closable", false},
    {"plugin:window|is_decorated", false},
    {"plugin:window|is_enabled", false},
    {"plugin:window|is_focused", false},
    {"plugin:window|is_fullscreen", false},
    {"plugin:window|is_maximizable", false},
    {"plugin:window|is_maximized", false},
    {"plugin:window|is_minimizable", false},
    {"plugin:window|is_minimized", false},
    {"plugin:window|is_resizable", false},
    {"plugin:window|is_visible", false},
    {"plugin:window|monitor_from_point", false},
    {"plugin:window|outer_position", false},
    {"plugin:window|outer_size", false},
    {"plugin:window|primary_monitor", false},
    {"plugin:window|scale_factor", false},
    {"plugin:window|scene_identifier", false},
    {"plugin:window|theme", false},
    {"plugin:window|title", false},}};

// Used only to reserve space: one local grant plus one for each of the five remote texts that
// default_grant_pattern_texts fills.
constexpr std::size_t kStandardListSize = 6;  // local, then the five remote patterns

// Joins up to three parts with a single reservation; c defaults to empty for two-part joins.
std::string concat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

// A null remote_text makes a local grant; otherwise the text is parsed as a remote origin pattern.
// Both compile results go through unwrap rather than being checked here.
CommandGrant make_grant(const GrantPatternTexts& texts, const std::string* remote_text) {
  CommandGrant grant;
  grant.window_patterns.reserve(1);
  grant.window_patterns.push_back(unwrap(compile_window_glob(texts.window)));
  if (remote_text) {
    grant.origin = unwrap(parse_remote_origin_pattern(*remote_text));
  } else {
    grant.origin = LocalOrigin{};
  }
  return grant;
}

}  // namespace

// Returns a reference to the static table, valid for the whole program.
const std::array<GrantKey, 96>& granted_command_keys() { return kGrantKeys; }

std::optional<std::vector<CommandGrant>> insert_command_grants(CommandGrantTable& table, std::string key,
                                                               std::vector<CommandGrant> grants) {
  // try_emplace moves key and grants only when it inserts. On a duplicate key they are left
  // intact, which is why grants can still be moved into the existing entry below.
  auto [it, inserted] = table.try_emplace(std::move(key), std::move(grants));
  if (inserted) return std::nullopt;
  // The replaced list goes back to the caller, who decides when it is released.
  std::optional<std::vector<CommandGrant>> old(std::move(it->second));
  it->second = std::move(grants);
  return old;
}

GrantPatternTexts default_grant_pattern_texts() {
  GrantPatternTexts t;
  t.window = "main";
  // Index 0 is the service origin itself with any path. Indices 2 and 4 use a "*." host, so they
  // match subdomains of their domain.
  t.remote[0] = concat(SERVICE_ORIGIN, "/*");
  t.remote[1] = concat("https://", SERVICE_DOMAIN, "/*");
  t.remote[2] = concat("https://*.", SUPABASE_DOMAIN, "/*");
  t.remote[3] = concat("https://", POLAR_DOMAIN, "/*");
  t.remote[4] = concat("https://*.", POLAR_DOMAIN, "/*");
  return t;
}

CommandGrantTable build_command_grants() { return build_command_grants(default_grant_pattern_texts()); }

CommandGrantTable build_command_grants(const GrantPatternTexts& texts) {
  CommandGrantTable table;
  for (const GrantKey& k : kGrantKeys) {
    std::vector<CommandGrant> grants;
    // Reserves one local grant, plus one per remote text when the key is not local only.
    grants.reserve(k.local_only ? 1 : kStandardListSize);
    // Every grant compiles its own patterns; nothing is shared while the table is made.
    grants.push_back(make_grant(texts, nullptr));
    if (!k.local_only) {
      for (const std::string& remote : texts.remote) grants.push_back(make_grant(texts, &remote));
    }
    // A replaced list (never the case: the keys are distinct) is released here.
    (void)insert_command_grants(table, std::string(k.key), std::move(grants));
  }
  return table;
}

// A glob that fails to compile passes its error straight through.
Result<WindowPattern> compile_window_glob(std::string_view text) {
  auto compiled = glob::compile_glob(text);
  if (!compiled.ok()) return std::move(compiled).error();
  return WindowPattern{std::move(*compiled)};
}

bool window_pattern_matches(const WindowPattern& pattern, std::string_view label) {
  return glob::glob_matches(pattern.glob, label);
}

Result<RemoteOriginPattern> parse_remote_origin_pattern(std::string_view text) {
  auto parsed = urlpattern::parse_constructor_string(text);
  if (!parsed.ok()) return std::move(parsed).error();
  urlpattern::UrlPatternInit init = std::move(*parsed);
  // Without a protocol the text would need a base URL, and a remote pattern has none.
  if (!init.protocol) {
    return Error{"a base URL is required for the relative pattern \"" + std::string(text) + "\""};
  }
  // A pattern names an origin: any query, any fragment and, when it gives no path of
  // its own, any path.
  if (!init.search || init.search->empty()) init.search = "*";
  if (!init.hash || init.hash->empty()) init.hash = "*";
  // A path of "/" counts as no path, so a text ending in the host and "/" widens to any path,
  // while a longer path is kept. Query and fragment become "*" when absent or empty, so only
  // explicit values narrow them.
  if (!init.pathname || init.pathname->empty() || *init.pathname == "/") init.pathname = "*";

  auto compiled = urlpattern::UrlPattern::create(init);
  if (!compiled.ok()) return std::move(compiled).error();
  RemoteOriginPattern pattern;
  // The source text is kept beside the compiled pattern. The compiled pattern sits behind a
  // shared_ptr, so copies of a grant refer to one compiled pattern.
  pattern.source = std::string(text);
  pattern.compiled = std::make_shared<const urlpattern::UrlPattern>(std::move(*compiled));
  return pattern;
}

// The path is computed once here. A present port is written in decimal into the object's own
// buffer, with port_ viewing it; with no port, port_ stays empty.
PageComponents::PageComponents(const url::Url& page) : page_(page), path_(page.pathname()) {
  if (page.port) {
    const auto [end, ec] = std::to_chars(port_text_, port_text_ + sizeof port_text_, *page.port);
    port_ = std::string_view(port_text_, static_cast<std::size_t>(end - port_text_));
  }
}

bool remote_origin_matches(const RemoteOriginPattern& pattern, const PageComponents& page) {
  // A pattern with no compiled matcher matches nothing.
  if (!pattern.compiled) return false;
  const url::Url& u = page.page_;
  // An absent host, query or fragment is passed as an empty view. The port text and path come from
  // the prepared components, and the rest from the parsed address.
  auto matched = pattern.compiled->test_components(
      u.scheme, u.username, u.password, u.host ? std::string_view(*u.host) : std::string_view(), page.port_,
      page.path_, u.query ? std::string_view(*u.query) : std::string_view(),
      u.fragment ? std::string_view(*u.fragment) : std::string_view());
  return matched && *matched;  // a matcher error is no match
}

// Tests the parsed address itself rather than prepared components; a missing matcher again matches
// nothing.
bool remote_origin_matches(const RemoteOriginPattern& pattern, const url::Url& page) {
  if (!pattern.compiled) return false;
  // The parsed address, never its text; matching only reads it, so no copy is made. A
  // matcher error counts as no match.
  return pattern.compiled->matches(page);
}

}  // namespace stashwell::context
