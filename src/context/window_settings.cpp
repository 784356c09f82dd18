/*
 * Turns a JSON object into WindowSettings by looking each member name up in FIELDS, a table that
 * pairs up to three accepted spellings of a key with a setter bound to one WindowSettings member.
 * Each setter runs a reader that checks the JSON type and range of one value. The reader then
 * either yields the value or an Error whose message names the key as spelled, with nested keys
 * joined by dots. window_settings_from_json starts from the struct's defaults, skips unknown
 * names, and stops at the first error or at a key given under two spellings.
 * window_settings_from_json_text first parses with a callback that catches member names repeated
 * verbatim in one object, then hands the value on.
 */
#include "context/window_settings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace stashwell::context {
namespace {

using nlohmann::json;

// Describes the JSON type of a value for the "found ..." part of error messages. Signed and
// unsigned integers read alike, and any other type, such as binary, falls to the default.
std::string_view found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number with a fraction";
    default: return "an unsupported value";
  }
}

// Builds the message for a value of the wrong type. For example, key "width" holding "wide" gives:
// window settings: "width": expected a number, found a string.
Error invalid(std::string_view key, std::string_view expected, const json& v) {
  std::string m = "window settings: \"";
  m.append(key);
  m += "\": expected ";
  m.append(expected);
  m += ", found ";
  m.append(found(v));
  return Error{std::move(m)};
}

// Builds the message for a value of an acceptable type whose content is rejected; `why` is
// appended as given.
Error invalid_value(std::string_view key, std::string_view why) {
  std::string m = "window settings: \"";
  m.append(key);
  m += "\": ";
  m.append(why);
  return Error{std::move(m)};
}

// Value readers: each reads one JSON value for `key`.

Result<bool> read_flag(const json& v, std::string_view key) {
  if (!v.is_boolean()) return invalid(key, "a boolean", v);
  return v.get<bool>();
}

Result<std::string> read_text(const json& v, std::string_view key) {
  if (!v.is_string()) return invalid(key, "a string", v);
  return v.get<std::string>();
}

Result<double> read_float(const json& v, std::string_view key) {
  // is_number accepts integers too, so 800 reads as 800.0; no range is checked.
  if (!v.is_number()) return invalid(key, "a number", v);
  return v.get<double>();
}

Result<std::uint32_t> read_u32(const json& v, std::string_view key) {
  constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  // The JSON value may hold its integer as unsigned or signed 64-bit, so both kinds are
  // range-checked before narrowing. 4294967296 and -1 are rejected and 4294967295 is kept; 1.5
  // fails both tests.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max)
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  return invalid(key, "an integer from 0 to 4294967295", v);
}

Result<std::uint8_t> read_u8(const json& v, std::string_view key) {
  // Same idea as read_u32 with the range 0 to 255. Both branches have already bounded the value,
  // so reading it through int64 loses nothing.
  if ((v.is_number_unsigned() && v.get<std::uint64_t>() <= 255) ||
      (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 255))
    return static_cast<std::uint8_t>(v.get<std::int64_t>());
  return invalid(key, "an integer from 0 to 255", v);
}

// Copies the bytes into a u8string so std::filesystem::path takes them as UTF-8 rather than in the
// platform's narrow encoding.
std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Pairs a JSON spelling with an enumerator, for read_enum's lookup tables.
template <class E>
struct Named {
  std::string_view name;
  E value;
};

// Matches the string exactly and case-sensitively against the table in order. A string with no
// match and a non-string give different errors, both listing `expected`.
template <class E, std::size_t N>
Result<E> read_enum(const json& v, std::string_view key, const std::array<Named<E>, N>& names,
                    std::string_view expected) {
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    for (const auto& n : names)
      if (n.name == text) return n.value;
    return invalid_value(key, std::string("unknown value \"") + text + "\", expected " + std::string(expected));
  }
  return invalid(key, expected, v);
}

constexpr std::array<Named<Theme>, 2> THEMES{{{"light", Theme::Light}, {"dark", Theme::Dark}}};
constexpr std::array<Named<TitleBarStyle>, 3> TITLE_BAR_STYLES{{
    {"visible", TitleBarStyle::Visible},
    {"transparent", TitleBarStyle::Transparent},
    {"overlay", TitleBarStyle::Overlay},
}};
constexpr std::array<Named<BackgroundThrottling>, 3> THROTTLING{{
    {"disabled", BackgroundThrottling::Disabled},
    {"suspend", BackgroundThrottling::Suspend},
    {"throttle", BackgroundThrottling::Throttle},
}};
constexpr std::array<Named<ScrollBarStyle>, 2> SCROLL_BAR_STYLES{{
    {"default", ScrollBarStyle::Default},
    {"fluentOverlay", ScrollBarStyle::FluentOverlay},
}};
constexpr std::array<Named<WindowEffectState>, 3> EFFECT_STATES{{
    {"followsWindowActiveState", WindowEffectState::FollowsWindowActiveState},
    {"active", WindowEffectState::Active},
    {"inactive", WindowEffectState::Inactive},
}};
// Indexed by WindowEffect's underlying value, so the order here must follow the enum's declaration
// order. The size ties the count to WINDOW_EFFECT_COUNT, and listing more names than that fails to
// compile.
constexpr std::array<std::string_view, WINDOW_EFFECT_COUNT> EFFECT_NAMES{
    "appearanceBased", "light", "dark", "mediumLight", "ultraDark", "titlebar", "selection",
    "menu", "popover", "sidebar", "headerView", "sheet", "windowBackground", "hudWindow",
    "fullScreenUI", "tooltip", "contentBackground", "underWindowBackground", "underPageBackground",
    "mica", "micaDark", "micaLight", "tabbed", "tabbedDark", "tabbedLight", "blur", "acrylic",
};

// Value of one hex digit of either case, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<Rgba> read_colour(const json& v, std::string_view key) {
  constexpr std::string_view expected = "a colour: \"#RRGGBB\", \"#RRGGBBAA\", [r, g, b] or [r, g, b, a]";
  // Alpha starts at 255, so the six-digit and three-element forms come out opaque.
  std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
  if (v.is_string()) {
    const std::string& text = v.get_ref<const std::string&>();
    // Only "#" plus 6 or 8 more characters passes; "#fff" or "ff8000" is rejected before any digit
    // is read.
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
      return invalid_value(key, std::string("\"") + text + "\" is not " + std::string(expected));
    // Reads digit pairs after the "#": for 7 characters i runs 0 to 2, for 9 characters 0 to 3.
    // "#FF8000" gives channels 255, 128 and 0, with alpha left at 255.
    for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
      const int hi = hex_digit(text[1 + i * 2]), lo = hex_digit(text[2 + i * 2]);
      if (hi < 0 || lo < 0) return invalid_value(key, std::string("\"") + text + "\" is not " + std::string(expected));
      channels[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
  } else if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    // Each element goes through read_u8 under the same key, so the error for [300, 0, 0] names the
    // colour key, not an index.
    for (std::size_t i = 0; i < v.size(); ++i) {
      auto c = read_u8(v[i], key);
      if (!c) return std::move(c).error();
      channels[i] = *c;
    }
  } else {
    return invalid(key, expected, v);
  }
  return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

// A member of a nested object: absent and null are both "not given".
const json* member(const json& object, std::string_view name) {
  auto it = object.find(name);
  // Treating null as absent means "state": null equals leaving it out, and a required member such
  // as "x" given as null reports as missing.
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Joins key names for nested errors: ("trafficLightPosition", "x") gives "trafficLightPosition.x".
std::string nested_key(std::string_view key, std::string_view name) {
  return std::string(key) + "." + std::string(name);
}

Result<WindowContentUrl> read_content_url(const json& v, std::string_view key) {
  if (!v.is_string()) return invalid(key, "a string", v);
  const std::string& text = v.get_ref<const std::string&>();
  // Any text url::parse accepts becomes a URL; the scheme is compared exactly against "http" and
  // "https", and every other scheme counts as custom. Text it rejects is kept as a local path, so
  // a string never fails here.
  if (auto parsed = url::parse(text)) {
    if (parsed->scheme == "http" || parsed->scheme == "https") return WindowContentUrl{ExternalUrl{std::move(*parsed)}};
    return WindowContentUrl{CustomSchemeUrl{std::move(*parsed)}};
  }
  return WindowContentUrl{LocalPath{utf8_path(text)}};
}

// true or false is stored as the bool alternative. An object needs both "width" and "height" as
// integers from 0 to 4294967295 and becomes the margin alternative; other members of the object
// are ignored.
Result<PreventOverflow> read_prevent_overflow(const json& v, std::string_view key) {
  if (v.is_boolean()) return PreventOverflow{v.get<bool>()};
  if (!v.is_object()) return invalid(key, "a boolean or an object with \"width\" and \"height\"", v);
  PreventOverflowMargin margin;
  // Each pair binds a member name to the margin field it fills, so both members share one
  // missing/type check; the first failure ends the read.
  for (auto [name, out] : {std::pair{"width", &margin.width}, std::pair{"height", &margin.height}}) {
    const json* m = member(v, name);
    if (!m) return invalid_value(key, std::string("missing \"") + name + "\"");
    auto n = read_u32(*m, nested_key(key, name));
    if (!n) return std::move(n).error();
    *out = *n;
  }
  return PreventOverflow{margin};
}

// x and y may be any JSON numbers, integers included; other members of the object are ignored.
Result<LogicalPosition> read_position(const json& v, std::string_view key) {
  if (!v.is_object()) return invalid(key, "an object with \"x\" and \"y\"", v);
  LogicalPosition p;
  for (auto [name, out] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}}) {
    const json* m = member(v, name);
    if (!m) return invalid_value(key, std::string("missing \"") + name + "\"");
    auto n = read_float(*m, nested_key(key, name));
    if (!n) return std::move(n).error();
    *out = *n;
  }
  return p;
}

Result<WindowEffects> read_effects(const json& v, std::string_view key) {
  if (!v.is_object()) return invalid(key, "an object with \"effects\"", v);
  WindowEffects e;
  // An empty "effects" array is accepted, and duplicate names are kept as given. Each item must be
  // a name from EFFECT_NAMES, and one bad item fails the whole object.
  const json* list = member(v, "effects");
  if (!list) return invalid_value(key, "missing \"effects\"");
  const std::string list_key = nested_key(key, "effects");
  if (!list->is_array()) return invalid(list_key, "an array of effect names", *list);
  for (const json& item : *list) {
    if (!item.is_string()) return invalid(list_key, "an effect name", item);
    auto effect = window_effect_from_name(item.get_ref<const std::string&>());
    if (!effect) return invalid_value(list_key, "unknown effect \"" + item.get<std::string>() + "\"");
    e.effects.push_back(*effect);
  }
  // state, radius and color are read only when present and not null; otherwise their std::optional
  // stays empty.
  if (const json* m = member(v, "state")) {
    auto s = read_enum(*m, nested_key(key, "state"), EFFECT_STATES,
                       "\"followsWindowActiveState\", \"active\" or \"inactive\"");
    if (!s) return std::move(s).error();
    e.state = *s;
  }
  if (const json* m = member(v, "radius")) {
    auto r = read_float(*m, nested_key(key, "radius"));
    if (!r) return std::move(r).error();
    e.radius = *r;
  }
  if (const json* m = member(v, "color")) {
    auto c = read_colour(*m, nested_key(key, "color"));
    if (!c) return std::move(c).error();
    e.color = *c;
  }
  return e;
}

// Unlike read_content_url, a string that url::parse rejects is an error here.
Result<url::Url> read_url(const json& v, std::string_view key) {
  if (!v.is_string()) return invalid(key, "a URL string", v);
  auto parsed = url::parse(v.get_ref<const std::string&>());
  if (!parsed) return invalid_value(key, "\"" + v.get<std::string>() + "\" is not an absolute URL");
  return std::move(*parsed);
}

// Any string is accepted; nothing checks that the path exists.
Result<std::filesystem::path> read_path(const json& v, std::string_view key) {
  if (!v.is_string()) return invalid(key, "a path string", v);
  return utf8_path(v.get_ref<const std::string&>());
}

Result<std::array<std::uint8_t, 16>> read_identifier(const json& v, std::string_view key) {
  // Exactly 16 elements, each 0 to 255. An array of 15 or 17 fails with the type message before
  // any element is read.
  if (!v.is_array() || v.size() != 16) return invalid(key, "an array of 16 integers from 0 to 255", v);
  std::array<std::uint8_t, 16> id{};
  for (std::size_t i = 0; i < 16; ++i) {
    // A bad byte reports under the bare key, without its index.
    auto b = read_u8(v[i], key);
    if (!b) return std::move(b).error();
    id[i] = *b;
  }
  return id;
}

Result<Theme> read_theme(const json& v, std::string_view key) {
  return read_enum(v, key, THEMES, "\"light\" or \"dark\"");
}
Result<TitleBarStyle> read_title_bar_style(const json& v, std::string_view key) {
  return read_enum(v, key, TITLE_BAR_STYLES, "\"visible\", \"transparent\" or \"overlay\"");
}
Result<BackgroundThrottling> read_throttling(const json& v, std::string_view key) {
  return read_enum(v, key, THROTTLING, "\"disabled\", \"suspend\" or \"throttle\"");
}
Result<ScrollBarStyle> read_scroll_bar_style(const json& v, std::string_view key) {
  return read_enum(v, key, SCROLL_BAR_STYLES, "\"default\" or \"fluentOverlay\"");
}

// Binds a reader to a member. An optional member takes null as absent; a plain member
// needs a value.
template <auto Member, auto Read>
Result<void> set(WindowSettings& s, const json& v, std::string_view key) {
  // Member is a pointer to a WindowSettings member and Read a reader whose result must assign to
  // it. The member is written only after the read succeeds.
  auto r = Read(v, key);
  if (!r) return std::move(r).error();
  s.*Member = std::move(*r);
  return ok();
}

template <auto Member, auto Read>
Result<void> set_optional(WindowSettings& s, const json& v, std::string_view key) {
  // Null clears the member, so "backgroundColor": null yields no colour. Plain members pass null
  // on to their reader, which reports "found null".
  if (v.is_null()) {
    (s.*Member).reset();
    return ok();
  }
  return set<Member, Read>(s, v, key);
}

using Reader = Result<void> (*)(WindowSettings&, const json&, std::string_view);

// One accepted key: its spellings and the setter that reads it into WindowSettings.
struct Field {
  std::array<std::string_view, 3> names;  // camel case first; unused names empty
  Reader read;
};

// Shorthands for the common member/reader pairs, undefined again right after the table.
#define FLAG(m) set<&WindowSettings::m, read_flag>
#define OPT_FLAG(m) set_optional<&WindowSettings::m, read_flag>
#define TEXT(m) set<&WindowSettings::m, read_text>
#define OPT_TEXT(m) set_optional<&WindowSettings::m, read_text>
#define FLOAT(m) set<&WindowSettings::m, read_float>
#define OPT_FLOAT(m) set_optional<&WindowSettings::m, read_float>

// Lookup scans every spelling of every entry in order, so a spelling listed twice only ever
// reaches its first entry. The 61 must count the entries: more fail to compile, and fewer leave
// trailing entries with no names, which find_field skips.
const std::array<Field, 61> FIELDS{{
    {{"label"}, TEXT(label)},
    {{"create"}, FLAG(create)},
    {{"url"}, set<&WindowSettings::url, read_content_url>},
    {{"userAgent", "user-agent"}, OPT_TEXT(user_agent)},
    {{"dragDropEnabled", "drag-drop-enabled"}, FLAG(drag_drop_enabled)},
    {{"center"}, FLAG(center)},
    {{"x"}, OPT_FLOAT(x)},
    {{"y"}, OPT_FLOAT(y)},
    {{"width"}, FLOAT(width)},
    {{"height"}, FLOAT(height)},
    {{"minWidth", "min-width"}, OPT_FLOAT(min_width)},
    {{"minHeight", "min-height"}, OPT_FLOAT(min_height)},
    {{"maxWidth", "max-width"}, OPT_FLOAT(max_width)},
    {{"maxHeight", "max-height"}, OPT_FLOAT(max_height)},
    {{"preventOverflow", "prevent-overflow"}, set_optional<&WindowSettings::prevent_overflow, read_prevent_overflow>},
    {{"resizable"}, FLAG(resizable)},
    {{"maximizable"}, FLAG(maximizable)},
    {{"minimizable"}, FLAG(minimizable)},
    {{"closable"}, FLAG(closable)},
    {{"title"}, TEXT(title)},
    {{"fullscreen"}, FLAG(fullscreen)},
    {{"focus"}, FLAG(focus)},
    {{"focusable"}, FLAG(focusable)},
    {{"transparent"}, FLAG(transparent)},
    {{"maximized"}, FLAG(maximized)},
    {{"visible"}, FLAG(visible)},
    {{"decorations"}, FLAG(decorations)},
    {{"alwaysOnBottom", "always-on-bottom"}, FLAG(always_on_bottom)},
    {{"alwaysOnTop", "always-on-top"}, FLAG(always_on_top)},
    {{"visibleOnAllWorkspaces", "visible-on-all-workspaces"}, FLAG(visible_on_all_workspaces)},
    {{"contentProtected", "content-protected"}, FLAG(content_protected)},
    {{"skipTaskbar", "skip-taskbar"}, FLAG(skip_taskbar)},
    {{"windowClassname"}, OPT_TEXT(window_classname)},
    {{"theme"}, set_optional<&WindowSettings::theme, read_theme>},
    {{"titleBarStyle", "title-bar-style"}, set<&WindowSettings::title_bar_style, read_title_bar_style>},
    {{"trafficLightPosition", "traffic-light-position"},
     set_optional<&WindowSettings::traffic_light_position, read_position>},
    {{"hiddenTitle", "hidden-title"}, FLAG(hidden_title)},
    {{"acceptFirstMouse", "accept-first-mouse"}, FLAG(accept_first_mouse)},
    {{"tabbingIdentifier", "tabbing-identifier"}, OPT_TEXT(tabbing_identifier)},
    {{"additionalBrowserArgs", "additional-browser-args"}, OPT_TEXT(additional_browser_args)},
    {{"shadow"}, FLAG(shadow)},
    {{"windowEffects", "window-effects"}, set_optional<&WindowSettings::window_effects, read_effects>},
    {{"incognito"}, FLAG(incognito)},
    {{"parent"}, OPT_TEXT(parent)},
    {{"proxyUrl", "proxy-url"}, set_optional<&WindowSettings::proxy_url, read_url>},
    {{"zoomHotkeysEnabled", "zoom-hotkeys-enabled"}, FLAG(zoom_hotkeys_enabled)},
    {{"browserExtensionsEnabled", "browser-extensions-enabled"}, FLAG(browser_extensions_enabled)},
    {{"useHttpsScheme", "use-https-scheme"}, FLAG(use_https_scheme)},
    {{"devtools"}, OPT_FLAG(devtools)},
    {{"backgroundColor", "background-color"}, set_optional<&WindowSettings::background_color, read_colour>},
    {{"backgroundThrottling", "background-throttling"},
     set_optional<&WindowSettings::background_throttling, read_throttling>},
    {{"javascriptDisabled", "javascript-disabled"}, FLAG(javascript_disabled)},
    {{"allowLinkPreview", "allow-link-preview"}, FLAG(allow_link_preview)},
    {{"disableInputAccessoryView", "disable-input-accessory-view", "disable_input_accessory_view"},
     FLAG(disable_input_accessory_view)},
    {{"dataDirectory", "data-directory"}, set_optional<&WindowSettings::data_directory, read_path>},
    {{"dataStoreIdentifier", "data-store-identifier"},
     set_optional<&WindowSettings::data_store_identifier, read_identifier>},
    {{"scrollBarStyle", "scroll-bar-style"}, set<&WindowSettings::scroll_bar_style, read_scroll_bar_style>},
    {{"activityName", "activity-name"}, OPT_TEXT(activity_name)},
    {{"createdByActivityName", "created-by-activity-name"}, OPT_TEXT(created_by_activity_name)},
    {{"requestedBySceneIdentifier", "requested-by-scene-identifier"}, OPT_TEXT(requested_by_scene_identifier)},
    {{"generalAutofillEnabled", "general-autofill-enabled"}, FLAG(general_autofill_enabled)},
}};

#undef FLAG
#undef OPT_FLAG
#undef TEXT
#undef OPT_TEXT
#undef FLOAT
#undef OPT_FLOAT

// Linear search over the entries and their up to three spellings. Empty slots are skipped, so
// unused names never match.
const Field* find_field(std::string_view name) {
  for (const Field& f : FIELDS)
    for (std::string_view n : f.names)
      if (!n.empty() && n == name) return &f;
  return nullptr;
}

}  // namespace

// Precondition: effect is one of the declared enumerators, since its cast value indexes
// EFFECT_NAMES without a check.
std::string_view window_effect_name(WindowEffect effect) {
  return EFFECT_NAMES[static_cast<std::size_t>(effect)];
}

// Linear, case-sensitive search; the position found is cast back, which relies on EFFECT_NAMES
// following the enum order.
std::optional<WindowEffect> window_effect_from_name(std::string_view name) {
  for (std::size_t i = 0; i < EFFECT_NAMES.size(); ++i)
    if (EFFECT_NAMES[i] == name) return static_cast<WindowEffect>(i);
  return std::nullopt;
}

Result<WindowSettings> window_settings_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return Error{"window settings: expected an object, found " + std::string(found(value))};
  WindowSettings settings;
  // For each FIELDS entry, the spelling that set it, with empty meaning not yet given. Indexing by
  // entry rather than by name is what catches "userAgent" and "user-agent" in one object.
  std::array<std::string_view, FIELDS.size()> given{};
  // Members are handled in the object's iteration order. Reading stops at the first error, and the
  // partly filled settings are dropped.
  for (const auto& [name, member] : value.items()) {
    const Field* field = find_field(name);
    if (!field) continue;  // a setting this shell does not know
    // Pointer difference gives the entry's position in FIELDS.
    std::string_view& seen = given[static_cast<std::size_t>(field - FIELDS.data())];
    if (!seen.empty())
      return Error{"window settings: \"" + std::string(seen) + "\" and \"" + name + "\" give the same setting twice"};
    seen = name;
    // The setter gets the name as spelled in the JSON, so an error quotes the user's spelling,
    // such as "min-width".
    if (auto r = field->read(settings, member, name); !r) return std::move(r).error();
  }
  // Keys never mentioned keep the defaults from WindowSettings' member initializers.
  return settings;
}

Result<WindowSettings> window_settings_from_json_text(std::string_view text) {
  // A parsed value keeps only the last of two equal member names, so repeated names are
  // caught while parsing: one list of seen names per open object.
  std::vector<std::vector<std::string>> open_objects;
  std::optional<std::string> repeated;
  // Called by the parser for each event; on key events the last argument holds the member name.
  json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      // Each object, nested ones included, gets its own list, so "x" may appear in two different
      // objects without complaint.
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        if (open_objects.empty()) break;
        auto& names = open_objects.back();
        const std::string& name = parsed.get_ref<const std::string&>();
        // Linear search per key, so an object with k members costs on the order of k squared
        // comparisons.
        if (std::find(names.begin(), names.end(), name) != names.end()) {
          // Only the first repeat is kept for the message. Parsing goes on, so a syntax error
          // later in the text is still reported first.
          if (!repeated) repeated = name;
        } else {
          names.push_back(name);
        }
        break;
      }
      default: break;
    }
    // Returning true keeps every value, so the parsed result is complete.
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  json value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return Error{"window settings: the text is not valid JSON"};
  // Checked after validity, so text that is both invalid and repeated reports as invalid.
  if (repeated) return Error{"window settings: \"" + *repeated + "\" is given twice"};
  // The value still goes through the per-entry check, which catches "userAgent" beside
  // "user-agent"; these differ verbatim, so the callback lets them through.
  return window_settings_from_json(value);
}

}  // namespace stashwell::context
