// The settings of one window and its web view, and their JSON form.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result/result.h"
#include "lib/url/url.h"

namespace stashwell::context {

// What the web view shows. In JSON a string: an absolute URL with the scheme "http" or
// "https" is external, any other absolute URL a custom scheme, and anything else a
// path inside the embedded front end.
struct ExternalUrl {
  url::Url url;
  bool operator==(const ExternalUrl&) const = default;
};
struct LocalPath {
  std::filesystem::path path;
  bool operator==(const LocalPath&) const = default;
};
struct CustomSchemeUrl {
  url::Url url;
  bool operator==(const CustomSchemeUrl&) const = default;
};
using WindowContentUrl = std::variant<ExternalUrl, LocalPath, CustomSchemeUrl>;

// Keep the window inside the monitor's work area: a flag, or with a margin.
struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PreventOverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

// Enumerated values are written in JSON by the names in their comments.
enum class Theme { Light, Dark };                                    // "light", "dark"
enum class TitleBarStyle { Visible, Transparent, Overlay };          // "visible", "transparent", "overlay"
enum class BackgroundThrottling { Disabled, Suspend, Throttle };     // "disabled", "suspend", "throttle"
enum class ScrollBarStyle { Default, FluentOverlay };                // "default", "fluentOverlay"
enum class WindowEffectState { FollowsWindowActiveState, Active, Inactive };  // by these names, lower camel case

// The 27 effect names, in lower camel case in JSON ("appearanceBased", ..., "acrylic").
enum class WindowEffect {
  AppearanceBased, Light, Dark, MediumLight, UltraDark, Titlebar, Selection, Menu, Popover,
  Sidebar, HeaderView, Sheet, WindowBackground, HudWindow, FullScreenUi, Tooltip,
  ContentBackground, UnderWindowBackground, UnderPageBackground, Mica, MicaDark, MicaLight,
  Tabbed, TabbedDark, TabbedLight, Blur, Acrylic,
};
inline constexpr std::size_t WINDOW_EFFECT_COUNT = 27;
// The JSON name of an effect, and the effect of a name.
std::string_view window_effect_name(WindowEffect effect);
std::optional<WindowEffect> window_effect_from_name(std::string_view name);

// Four 8-bit channels, alpha not premultiplied. In JSON "#RRGGBB", "#RRGGBBAA" (hex
// digits of either case), [r, g, b] or [r, g, b, a] with integers 0-255; alpha 255
// when left out.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// In JSON {"effects": [...], "state": ..., "radius": ..., "color": ...}; "effects" is
// required, the rest optional.
struct WindowEffects {
  std::vector<WindowEffect> effects;
  std::optional<WindowEffectState> state;
  std::optional<double> radius;
  std::optional<Rgba> color;
  bool operator==(const WindowEffects&) const = default;
};

// The shell's title for a window whose settings give none.
inline constexpr std::string_view DEFAULT_WINDOW_TITLE = "Application window";

// Fields in the order of their configuration keys; the key is the camel-case form of
// the member name.
struct WindowSettings {
  std::string label = "main";
  bool create = true;
  WindowContentUrl url = LocalPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = std::string(DEFAULT_WINDOW_TITLE);
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<url::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Rgba> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::filesystem::path> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  bool operator==(const WindowSettings&) const = default;
};

// Reads the JSON form: an object whose members are the configuration keys, each under
// its camel-case name or its other accepted names (kebab case; windowClassname has
// only the one, disableInputAccessoryView also "disable_input_accessory_view"). A left
// out member takes its default; null leaves an optional member absent. Members with
// other names are ignored, so that settings written for a newer shell still load. A
// key given under two of its names, or a wrong type or value, is an error naming the
// key.
Result<WindowSettings> window_settings_from_json(const nlohmann::json& value);

// The same from JSON text, which also rejects a member name repeated verbatim in any
// object (a parsed JSON value cannot show those), and text that is not JSON.
Result<WindowSettings> window_settings_from_json_text(std::string_view text);

}  // namespace stashwell::context
