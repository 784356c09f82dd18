/*
 * Checks parsing of window settings from JSON text and from an already parsed value. It covers the
 * alternate key spellings and when they are rejected, duplicate keys, how the content URL is
 * classified, the accepted value forms, every effect name, and errors that name the offending key.
 * read and member keep each case to one short object.
 */
#include "context/window_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace stashwell::context {
namespace {

Result<WindowSettings> read(std::string_view text) { return window_settings_from_json_text(text); }

// value is inserted raw, so it must already be JSON text, with strings quoted.
std::string member(std::string_view key, std::string_view value) {
  return "{\"" + std::string(key) + "\":" + std::string(value) + "}";
}

// Every key with a second name, with a value that differs from its default: both
// names give the same record, and not the default one.
struct Spelling {
  // The camelCase key.
  std::string_view camel;
  // The other accepted key, kebab-case in all but one row, which is snake-case.
  std::string_view other;
  // Raw JSON text that differs from the default, so a key that is ignored shows up as a default
  // record.
  std::string_view value;
};
// disableInputAccessoryView appears twice because it accepts both a kebab-case and a snake-case
// form.
constexpr Spelling SPELLINGS[] = {
    {"userAgent", "user-agent", R"("agent/1")"},
    {"dragDropEnabled", "drag-drop-enabled", "false"},
    {"minWidth", "min-width", "390"},
    {"minHeight", "min-height", "700.5"},
    {"maxWidth", "max-width", "2000"},
    {"maxHeight", "max-height", "1500"},
    {"preventOverflow", "prevent-overflow", R"({"width":10,"height":20})"},
    {"alwaysOnBottom", "always-on-bottom", "true"},
    {"alwaysOnTop", "always-on-top", "true"},
    {"visibleOnAllWorkspaces", "visible-on-all-workspaces", "true"},
    {"contentProtected", "content-protected", "true"},
    {"skipTaskbar", "skip-taskbar", "true"},
    {"titleBarStyle", "title-bar-style", R"("overlay")"},
    {"trafficLightPosition", "traffic-light-position", R"({"x":1.5,"y":2})"},
    {"hiddenTitle", "hidden-title", "true"},
    {"acceptFirstMouse", "accept-first-mouse", "true"},
    {"tabbingIdentifier", "tabbing-identifier", R"("tabs")"},
    {"additionalBrowserArgs", "additional-browser-args", R"("--flag")"},
    {"windowEffects", "window-effects", R"({"effects":["mica","blur"],"state":"active","radius":4,"color":"#0a0b0c"})"},
    {"proxyUrl", "proxy-url", R"("http://proxy.example:8080")"},
    {"zoomHotkeysEnabled", "zoom-hotkeys-enabled", "true"},
    {"browserExtensionsEnabled", "browser-extensions-enabled", "true"},
    {"useHttpsScheme", "use-https-scheme", "true"},
    {"backgroundColor", "background-color", "[1,2,3,4]"},
    {"backgroundThrottling", "background-throttling", R"("suspend")"},
    {"javascriptDisabled", "javascript-disabled", "true"},
    {"allowLinkPreview", "allow-link-preview", "false"},
    {"disableInputAccessoryView", "disable-input-accessory-view", "true"},
    {"disableInputAccessoryView", "disable_input_accessory_view", "true"},
    {"dataDirectory", "data-directory", R"("profiles/one")"},
    {"dataStoreIdentifier", "data-store-identifier", "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,255]"},
    {"scrollBarStyle", "scroll-bar-style", R"("fluentOverlay")"},
    {"activityName", "activity-name", R"("main")"},
    {"createdByActivityName", "created-by-activity-name", R"("first")"},
    {"requestedBySceneIdentifier", "requested-by-scene-identifier", R"("scene")"},
    {"generalAutofillEnabled", "general-autofill-enabled", "false"},
};

TEST(WindowSettingsJson, BothSpellingsReadTheSameSetting) {
  const WindowSettings defaults;
  for (const Spelling& s : SPELLINGS) {
    SCOPED_TRACE(s.other);
    auto camel = read(member(s.camel, s.value));
    auto other = read(member(s.other, s.value));
    ASSERT_TRUE(camel.ok()) << camel.error().message;
    ASSERT_TRUE(other.ok()) << other.error().message;
    // The two spellings must give equal records, and the next line shows the value was actually
    // read.
    EXPECT_EQ(*camel, *other);
    EXPECT_NE(*camel, defaults);
  }
}

// Keys that are not recognized are ignored, not rejected. That covers the kebab form of
// windowClassname, a capitalized "Label" and the snake-case forms of other keys, so the whole
// record stays default.
TEST(WindowSettingsJson, KeysWithOneNameOnly) {
  // windowClassname has no kebab form: the kebab text is an unknown key, ignored.
  auto kebab = read(R"({"window-classname":"cls"})");
  ASSERT_TRUE(kebab.ok());
  EXPECT_FALSE(kebab->window_classname);
  auto camel = read(R"({"windowClassname":"cls"})");
  ASSERT_TRUE(camel.ok());
  EXPECT_EQ(camel->window_classname, "cls");
  // Nor has any key without a capital letter, nor the snake-case form of other keys.
  auto other = read(R"({"Label":"x","min_width":5,"always_on_top":true})");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(*other, WindowSettings{});
}

// A second occurrence is an error whatever its spelling or value. This holds inside the nested
// windowEffects object and for unknown keys too.
TEST(WindowSettingsJson, AKeyGivenTwiceIsAnError) {
  const std::string_view cases[] = {
      R"({"minWidth":1,"min-width":2})",
      R"({"min-width":1,"minWidth":1})",
      R"({"minWidth":1,"minWidth":2})",
      R"({"label":"a","label":"a"})",
      R"({"disableInputAccessoryView":true,"disable_input_accessory_view":true})",
      R"({"disable-input-accessory-view":true,"disable_input_accessory_view":false})",
      R"({"windowEffects":{"effects":[],"effects":["mica"]}})",
      R"({"unknownKey":1,"unknownKey":2})",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto r = read(text);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("twice"), std::string::npos);
  }
  // The parsed-value form sees two spellings of one key as well.
  auto parsed = window_settings_from_json(nlohmann::json::parse(R"({"always-on-top":true,"alwaysOnTop":true})"));
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().message.find("twice"), std::string::npos);
}

TEST(WindowSettingsJson, ContentUrlForms) {
  struct Case {
    std::string_view text;
    // Variant index 0 is external, 1 is local and 2 is a custom scheme.
    std::size_t form;  // variant index: external, local, custom scheme
    std::string_view shown;
  };
  // http(s) URLs are external and normalized: the scheme and host are lowercased and a root slash
  // is added. Any other scheme, data: included, is a custom scheme. Text with no scheme, even
  // empty text, is a local path.
  const Case cases[] = {
      {"https://www.stashwell.example/dashboard", 0, "https://www.stashwell.example/dashboard"},
      {"HTTP://Example.COM", 0, "http://example.com/"},
      {"stashwell://save?item=7", 2, "stashwell://save?item=7"},
      {"data:text/html,hi", 2, "data:text/html,hi"},
      {"index.html", 1, "index.html"},
      {"/nested/page.html", 1, "/nested/page.html"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read(member("url", "\"" + std::string(c.text) + "\""));
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->url.index(), c.form);
    std::string shown;
    // Exactly one of these matches, so shown is set once.
    if (const auto* e = std::get_if<ExternalUrl>(&r->url)) shown = e->url.href();
    if (const auto* l = std::get_if<LocalPath>(&r->url)) shown = l->path.generic_string();
    if (const auto* s = std::get_if<CustomSchemeUrl>(&r->url)) shown = s->url.href();
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(WindowSettingsJson, ValueForms) {
  auto r = read(R"({"preventOverflow":true,"backgroundColor":"#10203040","theme":"dark",
                   "windowEffects":{"effects":[]},"devtools":false,"x":-10,"y":2.5})");
  ASSERT_TRUE(r.ok()) << r.error().message;
  // true is the plain boolean form of preventOverflow, beside the size object.
  EXPECT_EQ(r->prevent_overflow, PreventOverflow{true});
  EXPECT_EQ(r->background_color, (Rgba{0x10, 0x20, 0x30, 0x40}));
  EXPECT_EQ(r->theme, Theme::Dark);
  EXPECT_EQ(r->window_effects, WindowEffects{});
  EXPECT_EQ(r->devtools, false);
  EXPECT_EQ(r->x, -10.0);
  EXPECT_EQ(r->y, 2.5);

  struct Colour {
    std::string_view text;
    Rgba value;
  };
  // Six hex digits or a three-element array get alpha 255, and hex is read case-insensitively. A
  // fourth element keeps its value, even 0.
  const Colour colours[] = {
      {R"("#a0B1c2")", {0xa0, 0xb1, 0xc2, 255}},
      {R"("#000000ff")", {0, 0, 0, 255}},
      {"[255,0,7]", {255, 0, 7, 255}},
      {"[1,2,3,0]", {1, 2, 3, 0}},
  };
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.text);
    auto colour = read(member("backgroundColor", c.text));
    ASSERT_TRUE(colour.ok()) << colour.error().message;
    EXPECT_EQ(colour->background_color, c.value);
  }

  // Null leaves an optional setting absent.
  auto nulls = read(R"({"theme":null,"minWidth":null,"windowEffects":null,"proxyUrl":null})");
  ASSERT_TRUE(nulls.ok()) << nulls.error().message;
  EXPECT_EQ(*nulls, WindowSettings{});
}

TEST(WindowSettingsJson, EveryEffectName) {
  // Each index below the count is cast to an effect. Its name must map back to that effect and
  // must parse inside windowEffects.
  for (std::size_t i = 0; i < WINDOW_EFFECT_COUNT; ++i) {
    const auto effect = static_cast<WindowEffect>(i);
    const std::string_view name = window_effect_name(effect);
    EXPECT_EQ(window_effect_from_name(name), effect);
    auto r = read(R"({"windowEffects":{"effects":[")" + std::string(name) + R"("]}})");
    ASSERT_TRUE(r.ok()) << name;
    EXPECT_EQ(r->window_effects->effects, std::vector<WindowEffect>{effect});
  }
  // Names are camelCase, and "UI" keeps its capitals.
  EXPECT_EQ(window_effect_name(WindowEffect::AppearanceBased), "appearanceBased");
  EXPECT_EQ(window_effect_name(WindowEffect::FullScreenUi), "fullScreenUI");
  EXPECT_EQ(window_effect_name(WindowEffect::Acrylic), "acrylic");
}

TEST(WindowSettingsJson, WrongTypesAndValues) {
  struct Case {
    std::string_view text;
    std::string_view named;  // the key the error names
  };
  // The message quotes the key as written, so "min-width" keeps its kebab form, and nested fields
  // get a dotted path. Overflow sizes must be whole, non-negative and fit 32 bits (4294967296 is
  // 2^32). Hex colours need "#" and six or eight digits. Arrays need 3 or 4 bytes.
  // dataStoreIdentifier must be an array of exactly 16 bytes. create is not optional, so null is
  // rejected, and 1 is not a boolean.
  const Case cases[] = {
      {R"({"label":5})", "\"label\""},
      {R"({"create":"yes"})", "\"create\""},
      {R"({"create":null})", "\"create\""},
      {R"({"width":"800"})", "\"width\""},
      {R"({"min-width":true})", "\"min-width\""},
      {R"({"url":7})", "\"url\""},
      {R"({"preventOverflow":5})", "\"preventOverflow\""},
      {R"({"preventOverflow":{"width":1}})", "\"preventOverflow\""},
      {R"({"preventOverflow":{"width":-1,"height":0}})", "\"preventOverflow.width\""},
      {R"({"preventOverflow":{"width":1,"height":4294967296}})", "\"preventOverflow.height\""},
      {R"({"preventOverflow":{"width":1.5,"height":0}})", "\"preventOverflow.width\""},
      {R"({"theme":"Dark"})", "\"theme\""},
      {R"({"titleBarStyle":"hidden"})", "\"titleBarStyle\""},
      {R"({"trafficLightPosition":{"x":1}})", "\"trafficLightPosition\""},
      {R"({"windowEffects":{}})", "\"windowEffects\""},
      {R"({"windowEffects":{"effects":["glass"]}})", "\"windowEffects.effects\""},
      {R"({"windowEffects":{"effects":[],"state":"on"}})", "\"windowEffects.state\""},
      {R"({"windowEffects":{"effects":[],"color":"#12"}})", "\"windowEffects.color\""},
      {R"({"proxyUrl":"proxy.example"})", "\"proxyUrl\""},
      {R"({"backgroundColor":"#12345"})", "\"backgroundColor\""},
      {R"({"backgroundColor":"#GG0000"})", "\"backgroundColor\""},
      {R"({"backgroundColor":"102030"})", "\"backgroundColor\""},
      {R"({"backgroundColor":[256,0,0]})", "\"backgroundColor\""},
      {R"({"backgroundColor":[1,2]})", "\"backgroundColor\""},
      {R"({"backgroundColor":[1,2,3,4,5]})", "\"backgroundColor\""},
      {R"({"backgroundThrottling":"off"})", "\"backgroundThrottling\""},
      {R"({"dataStoreIdentifier":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14]})", "\"dataStoreIdentifier\""},
      {R"({"dataStoreIdentifier":[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,256]})", "\"dataStoreIdentifier\""},
      {R"({"dataStoreIdentifier":"0123456789abcdef"})", "\"dataStoreIdentifier\""},
      {R"({"scrollBarStyle":"fluent"})", "\"scrollBarStyle\""},
      {R"({"devtools":1})", "\"devtools\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.named), std::string::npos) << r.error().message;
  }
}

TEST(WindowSettingsJson, NotAnObjectOrNotJson) {
  // Non-object JSON, empty or truncated text, a trailing comma, two top-level values and a stray
  // non-UTF-8 byte all fail.
  for (std::string_view text : {"[]", "null", "\"main\"", "", "{", R"({"label":"main",})", "{} {}", "\xff"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read(text).ok());
  }
}

}  // namespace
}  // namespace stashwell::context
