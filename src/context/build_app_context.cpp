#include "context/build_app_context.h"

#include <string>
#include <utility>

#include "config/build_config.h"
#include "context/default_window_icon.h"
#include "context/unwrap.h"
#include "lib/semver/semver.h"
#include "lib/url/url.h"
#include "permissions/command_grants.h"
#include "permissions/permission_catalogue.h"

namespace stashwell::context {
namespace {

constexpr std::string_view PRODUCT_NAME = "Stashwell";
constexpr std::string_view VERSION_TEXT = "0.1.9";
constexpr std::string_view DASHBOARD_PATH = "/dashboard";
constexpr std::string_view FRONTEND_DIST = "frontend-dist";
constexpr std::string_view LINK_SCHEME = "stashwell";

// Borrowed by the package identity, never copied.
constexpr std::string_view PACKAGE_AUTHORS = "The Stashwell team";
constexpr std::string_view PACKAGE_DESCRIPTION = "Stashwell desktop app for macOS and Windows";
constexpr std::string_view PACKAGE_NAME = "stashwell-desktop";

Result<url::Url> parse_address(std::string_view text) {
  if (auto parsed = url::parse(text)) return std::move(*parsed);
  return Error{"\"" + std::string(text) + "\" is not an absolute URL"};
}

std::string dashboard_address() {
  std::string text(SERVICE_ORIGIN);
  text += DASHBOARD_PATH;
  return text;
}

}  // namespace

// Straight-line, in a fixed order: the order decides which failure, if any, is met
// first. Every piece is moved into place.
ApplicationContext build_app_context(AssetTable table) {
  // 1. Identity texts.
  std::optional<std::string> product_name{std::string(PRODUCT_NAME)};
  std::optional<std::string> version_text{std::string(VERSION_TEXT)};
  std::string identifier(APPLICATION_IDENTIFIER);

  // 2. The window "main": the nine values of this program, every other setting at its
  // default.
  WindowSettings main_window;
  main_window.label = "main";
  main_window.url = ExternalUrl{unwrap(parse_address(dashboard_address()))};
  main_window.drag_drop_enabled = false;
  main_window.center = true;
  main_window.width = 1280;
  main_window.height = 840;
  main_window.min_width = 390;
  main_window.min_height = 700;
  main_window.title = std::string(PRODUCT_NAME);
  std::vector<WindowSettings> windows;
  windows.push_back(std::move(main_window));

  // 3. Security: the two capability sets, by name; no content-security policy.
  SecuritySettings security;
  security.capabilities.emplace_back(CapabilityReference{"default"});
  security.capabilities.emplace_back(CapabilityReference{"desktop"});

  // 4. Build settings: the development address is parsed a second time.
  BuildSettings build;
  build.dev_url = unwrap(parse_address(dashboard_address()));
  build.frontend_dist = std::filesystem::path(std::string(FRONTEND_DIST));

  // 5. Packaging: the icon files, in their fixed order, and the packaging defaults.
  BundleSettings bundle;
  bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                 "icons/icon.ico"};

  // 6. Plug-in settings, from the inside out: {"desktop": {"schemes": ["stashwell"]}}.
  nlohmann::json schemes = nlohmann::json::array({std::string(LINK_SCHEME)});
  nlohmann::json desktop = nlohmann::json::object();
  desktop["schemes"] = std::move(schemes);
  nlohmann::json deep_link = nlohmann::json::object();
  deep_link["desktop"] = std::move(desktop);
  PluginSettings plugins;
  plugins.insert_or_assign("deep-link", std::move(deep_link));

  // 7. The configuration.
  ApplicationConfiguration config;
  config.product_name = std::move(product_name);
  config.version_text = std::move(version_text);
  config.identifier = std::move(identifier);
  config.app.windows = std::move(windows);
  config.app.security = std::move(security);
  config.build = std::move(build);
  config.bundle = std::move(bundle);
  config.plugins = std::move(plugins);

  // 8. The asset table, moved into a block of its own behind the provider.
  std::unique_ptr<AssetProvider> assets = std::make_unique<EmbeddedAssetProvider>(std::move(table));

  // 9. The package identity; the version is parsed from a temporary copy of its text.
  PackageIdentity package;
  package.name = std::string(PRODUCT_NAME);
  {
    const std::string version(VERSION_TEXT);
    package.version = unwrap(semver::parse_semver(version));
  }
  package.authors = PACKAGE_AUTHORS;
  package.description = PACKAGE_DESCRIPTION;
  package.package_name = PACKAGE_NAME;

  // 10 to 12. The catalogue, the grants and the authority made from them.
  PermissionManifestTable catalogue = build_permission_catalogue();
  CommandGrantTable grants = build_command_grants();
  ResolvedAccessTables resolved;
  resolved.allowed = std::move(grants);
  CommandAuthority authority = build_command_authority(std::move(catalogue), std::move(resolved));

  // 13. The record.
  ApplicationContext context;
  context.config = std::move(config);
  context.package = std::move(package);
  context.app_icon = std::nullopt;
  context.default_window_icon =
      WindowIcon{std::span<const std::uint8_t>(DEFAULT_WINDOW_ICON_RGBA), DEFAULT_WINDOW_ICON_SIZE,
                 DEFAULT_WINDOW_ICON_SIZE};
  context.authority = std::move(authority);
  context.assets = std::move(assets);
  context.global_api_scripts = std::nullopt;
  return context;
}

}  // namespace stashwell::context
