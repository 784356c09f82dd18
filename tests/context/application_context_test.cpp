/*
 * Checks that the context built from the embedded asset table carries this program's
 * configuration, package data, main window, security, build, bundle and plugin settings, window
 * icon, authority and asset provider. Most tests read one context built on first use through a
 * function-local static. A test that mutates the context, or compares two builds, builds its own.
 * The static asserts fix the context as move-only.
 */
#include "context/build_app_context.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "config/build_config.h"
#include "context/default_window_icon.h"

namespace stashwell::context {
namespace {

// The context can be moved but never copied, so tests hold it by reference or build a fresh one by
// value.
static_assert(std::is_nothrow_move_constructible_v<ApplicationContext>);
static_assert(std::is_move_assignable_v<ApplicationContext>);
static_assert(!std::is_copy_constructible_v<ApplicationContext>);
static_assert(!std::is_copy_assignable_v<ApplicationContext>);

// Built once, on the first call, and shared by every read-only test.
const ApplicationContext& context() {
  static const ApplicationContext c = build_app_context(embedded_asset_table());
  return c;
}

// The main window is expected to point at this origin followed by "/dashboard".
std::string dashboard() { return std::string(SERVICE_ORIGIN) + "/dashboard"; }

TEST(ApplicationContext, IdentityAndPackage) {
  const ApplicationContext& c = context();
  EXPECT_EQ(c.config.product_name, "Stashwell");
  EXPECT_EQ(c.config.version_text, "0.1.9");
  EXPECT_EQ(c.config.identifier, APPLICATION_IDENTIFIER);
  EXPECT_FALSE(c.config.schema_ref);
  EXPECT_FALSE(c.config.program_name);

  EXPECT_EQ(c.package.name, "Stashwell");
  EXPECT_EQ(c.package.version, (semver::SemanticVersion{0, 1, 9, "", ""}));
  EXPECT_FALSE(c.package.authors.empty());
  EXPECT_EQ(c.package.description, "Stashwell desktop app for macOS and Windows");
  EXPECT_EQ(c.package.package_name, "stashwell-desktop");

  EXPECT_FALSE(c.app_icon);
  EXPECT_FALSE(c.global_api_scripts);
  EXPECT_FALSE(c.config.app.macos_private_api);
  EXPECT_FALSE(c.config.app.with_global_api);
  EXPECT_FALSE(c.config.app.enable_gtk_app_id);
}

// Changing the product name and the package name after the build leaves the window title intact,
// so the three strings do not share storage.
TEST(ApplicationContext, TheProductNameIsThreeIndependentCopies) {
  ApplicationContext c = build_app_context(embedded_asset_table());
  c.config.product_name->assign("changed");
  c.package.name.clear();
  EXPECT_EQ(c.config.app.windows.at(0).title, "Stashwell");
}

TEST(ApplicationContext, TheMainWindow) {
  const auto& windows = context().config.app.windows;
  ASSERT_EQ(windows.size(), 1u);
  const WindowSettings& w = windows[0];

  const auto* external = std::get_if<ExternalUrl>(&w.url);
  ASSERT_NE(external, nullptr);
  // Both sides go through the URL parser, so the comparison is between normalized hrefs.
  EXPECT_EQ(external->url.href(), url::parse(dashboard())->href());
  EXPECT_EQ(external->url.pathname(), "/dashboard");

  // The nine values of this program; everything else is a default.
  WindowSettings expected;
  // The record starts from defaults and only these fields are set, so whole-record equality proves
  // that every other field is a default. url is copied because it was checked above.
  expected.label = "main";
  expected.url = w.url;
  expected.title = "Stashwell";
  expected.width = 1280;
  expected.height = 840;
  expected.min_width = 390;
  expected.min_height = 700;
  expected.center = true;
  expected.drag_drop_enabled = false;
  EXPECT_EQ(w, expected);

  // The defaults the shell relies on, and that a record read from "{}" has them too.
  auto from_json = window_settings_from_json_text("{}");
  ASSERT_TRUE(from_json.ok()) << from_json.error().message;
  // The cast gives the initializer list one element type.
  for (const WindowSettings* s : {&w, static_cast<const WindowSettings*>(&*from_json)}) {
    EXPECT_TRUE(s->create);
    for (bool flag : {s->resizable, s->maximizable, s->minimizable, s->closable, s->focus, s->focusable, s->visible,
                      s->decorations, s->shadow, s->allow_link_preview, s->general_autofill_enabled})
      EXPECT_TRUE(flag);
    EXPECT_FALSE(s->devtools);
    EXPECT_FALSE(s->theme);
    EXPECT_FALSE(s->background_throttling);
    EXPECT_FALSE(s->prevent_overflow);
    EXPECT_EQ(s->title_bar_style, TitleBarStyle::Visible);
    EXPECT_EQ(s->scroll_bar_style, ScrollBarStyle::Default);
  }
  // Where a "{}" record differs from this program's window: an index.html local path, 800x600,
  // drag-drop on and no centering.
  EXPECT_EQ(from_json->url, WindowContentUrl{LocalPath{"index.html"}});
  EXPECT_EQ(from_json->width, 800);
  EXPECT_EQ(from_json->height, 600);
  EXPECT_TRUE(from_json->drag_drop_enabled);
  EXPECT_FALSE(from_json->center);
}

TEST(ApplicationContext, SecurityBuildAndBundle) {
  const ApplicationConfiguration& c = context().config;
  const SecuritySettings& s = c.app.security;
  // Capabilities are referenced by name, and their order is part of the check.
  ASSERT_EQ(s.capabilities.size(), 2u);
  EXPECT_EQ(s.capabilities[0], CapabilityEntry{CapabilityReference{"default"}});
  EXPECT_EQ(s.capabilities[1], CapabilityEntry{CapabilityReference{"desktop"}});
  EXPECT_FALSE(s.csp);
  EXPECT_FALSE(s.dev_csp);
  EXPECT_FALSE(s.headers);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.dangerous_disable_asset_csp_modification);
  EXPECT_FALSE(s.asset_protocol.enabled);
  EXPECT_TRUE(s.asset_protocol.scope.empty());
  EXPECT_EQ(s.pattern, ScriptPattern::Brownfield);

  ASSERT_TRUE(c.build.dev_url);
  // The dev URL must match the main window's external URL.
  EXPECT_EQ(c.build.dev_url->href(), std::get<ExternalUrl>(c.app.windows[0].url).url.href());
  EXPECT_EQ(c.build.frontend_dist, std::filesystem::path("frontend-dist"));
  EXPECT_FALSE(c.build.before_dev_command);
  EXPECT_FALSE(c.build.features);

  const BundleSettings& b = c.bundle;
  EXPECT_EQ(b.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                              "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_FALSE(std::holds_alternative<FixedRuntime>(b.windows.webview_install_mode));
  // Installs the webview by a silent download bootstrapper, not from a fixed runtime.
  EXPECT_EQ(b.windows.webview_install_mode, WebviewInstallMode{DownloadBootstrapper{.silent = true}});
  EXPECT_EQ(b.macos.minimum_system_version, "10.13");
  EXPECT_EQ(b.macos.dmg.window_size, (DmgSize{660, 400}));
  EXPECT_EQ(b.macos.dmg.app_position, (DmgPosition{180, 170}));
  EXPECT_EQ(b.macos.dmg.application_folder_position, (DmgPosition{480, 170}));
  EXPECT_TRUE(b.macos.files.empty());
  EXPECT_EQ(b.ios.minimum_system_version, "14.0");
  EXPECT_EQ(b.linux_settings.rpm.release, "1");
  EXPECT_TRUE(b.linux_settings.rpm.files.empty());
  EXPECT_EQ(b.linux_settings.deb, DebSettings{});
  EXPECT_EQ(b.linux_settings.appimage, AppImageSettings{});
}

TEST(ApplicationContext, PluginSettings) {
  const PluginSettings& p = context().config.plugins;
  ASSERT_EQ(p.size(), 1u);
  ASSERT_TRUE(p.contains("deep-link"));
  // The dump is compared as text, so key order and spacing matter. deep-link is the only plugin
  // entry.
  EXPECT_EQ(p.at("deep-link").dump(), R"({"desktop":{"schemes":["stashwell"]}})");
  EXPECT_FALSE(p.contains("window-state"));
}

TEST(ApplicationContext, WindowIconIsTheStaticImage) {
  const auto& icon = context().default_window_icon;
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32u);
  EXPECT_EQ(icon->height, 32u);
  EXPECT_EQ(icon->pixels.size(), 4096u);
  // 32 x 32 pixels x 4 bytes of RGBA is 4096. Equal data pointers show the icon views the static
  // array.
  EXPECT_EQ(icon->pixels.data(), DEFAULT_WINDOW_ICON_RGBA.data());  // borrowed, not copied
}

TEST(ApplicationContext, AuthorityAndAssets) {
  const ApplicationContext& c = context();
  // These counts are fixed by the embedded manifests of this build.
  EXPECT_EQ(c.authority.manifests.size(), 13u);
  EXPECT_EQ(c.authority.allowed.size(), 96u);
  EXPECT_TRUE(c.authority.denied.empty());
  EXPECT_FALSE(c.authority.has_app_manifest);

  // The provider answers exactly as the table handed in.
  ASSERT_NE(c.assets, nullptr);
  // A second provider over the same table is the reference. Names must come in the same order and
  // spans must point at the same bytes.
  const EmbeddedAssetProvider reference(embedded_asset_table());
  const auto listed = c.assets->iterate_assets();
  const auto reference_listed = reference.iterate_assets();
  ASSERT_EQ(listed.size(), reference_listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, reference_listed[i].first);
    EXPECT_EQ(listed[i].second.data(), reference_listed[i].second.data());
    EXPECT_EQ(listed[i].second.size(), reference_listed[i].second.size());
  }
  EXPECT_EQ(c.assets->get_asset("/index.html"), reference.get_asset("/index.html"));
  EXPECT_TRUE(c.assets->get_asset("/index.html"));
  EXPECT_FALSE(c.assets->get_asset("/missing.html"));
  const auto hashes = c.assets->page_csp_hashes("/index.html");
  const auto expected = reference.page_csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), expected.size());
  // Only the source of each hash entry is compared.
  for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i].source, expected[i].source);
}

TEST(ApplicationContext, TwoBuildsAreEqual) {
  const ApplicationContext a = build_app_context(embedded_asset_table());
  const ApplicationContext& b = context();
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.package.name, b.package.name);
  EXPECT_EQ(a.package.version, b.package.version);
  EXPECT_EQ(a.authority.manifests, b.authority.manifests);
  ASSERT_EQ(a.authority.allowed.size(), b.authority.allowed.size());
  // Both maps are walked in step; the sizes were asserted equal, so j never passes its end.
  // Entries are compared by key and size only.
  for (auto i = a.authority.allowed.begin(), j = b.authority.allowed.begin(); i != a.authority.allowed.end(); ++i, ++j) {
    EXPECT_EQ(i->first, j->first);
    EXPECT_EQ(i->second.size(), j->second.size());
  }
}

}  // namespace
}  // namespace stashwell::context
