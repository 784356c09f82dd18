// The application's build-time configuration: identity, the window list, security,
// build, packaging and plug-in settings. All of it is written into the program; nothing
// is read from a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/window_settings.h"
#include "lib/url/url.h"

namespace stashwell::context {

// The name of a capability set, resolved into command grants when the program is
// built.
struct CapabilityReference {
  std::string name;
  bool operator==(const CapabilityReference&) const = default;
};

// A capability set written out in full in the configuration.
struct CapabilitySet {
  std::string identifier;
  std::string description;
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
  std::optional<std::vector<std::string>> remote_urls;
  std::optional<std::vector<std::string>> platforms;
  bool operator==(const CapabilitySet&) const = default;
};

using CapabilityEntry = std::variant<CapabilityReference, CapabilitySet>;

struct AssetProtocolSettings {
  bool enabled = false;
  std::vector<std::string> scope;  // allowed paths
  bool operator==(const AssetProtocolSettings&) const = default;
};

// How page script reaches the command channel. Only the plain pattern is supported;
// pages see it as "brownfield".
enum class ScriptPattern { Brownfield };

struct SecuritySettings {
  std::vector<CapabilityEntry> capabilities;
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  // Extra HTTP response headers for served content.
  std::optional<std::map<std::string, std::string>> headers;
  bool freeze_prototype = false;
  // When set, the shell leaves served pages' content-security policy as it is.
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocolSettings asset_protocol;
  ScriptPattern pattern = ScriptPattern::Brownfield;
  bool operator==(const SecuritySettings&) const = default;
};

struct AppSettings {
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  // Use of private macOS window interfaces.
  bool macos_private_api = false;
  // A global script object exposing the shell's page-script interface to every page.
  bool with_global_api = false;
  // Give the window toolkit the application identifier as its application id (Linux).
  bool enable_gtk_app_id = false;
  bool operator==(const AppSettings&) const = default;
};

// Settings of the build tool; they do not act on the running program.
struct BuildSettings {
  std::optional<std::filesystem::path> frontend_dist;
  std::optional<url::Url> dev_url;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::optional<std::string> runner;
  bool operator==(const BuildSettings&) const = default;
};

// How the Windows installer provides the web-view runtime.
struct WebviewInstallSkip {
  bool operator==(const WebviewInstallSkip&) const = default;
};
struct DownloadBootstrapper {
  bool silent = true;
  bool operator==(const DownloadBootstrapper&) const = default;
};
struct EmbedBootstrapper {
  bool silent = true;
  bool operator==(const EmbedBootstrapper&) const = default;
};
struct OfflineInstaller {
  bool silent = true;
  bool operator==(const OfflineInstaller&) const = default;
};
// A runtime shipped in a folder of its own; start-up points the web view at it.
struct FixedRuntime {
  std::filesystem::path path;
  bool operator==(const FixedRuntime&) const = default;
};
using WebviewInstallMode =
    std::variant<DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime, WebviewInstallSkip>;

struct WindowsBundleSettings {
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;
  bool tsp = false;
  std::optional<std::string> sign_command;
  WebviewInstallMode webview_install_mode = DownloadBootstrapper{.silent = true};
  bool operator==(const WindowsBundleSettings&) const = default;
};

struct DmgSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const DmgSize&) const = default;
};
struct DmgPosition {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  bool operator==(const DmgPosition&) const = default;
};
struct DmgSettings {
  std::optional<std::filesystem::path> background;
  std::optional<DmgPosition> window_position;
  DmgSize window_size{660, 400};
  DmgPosition app_position{180, 170};
  DmgPosition application_folder_position{480, 170};
  bool operator==(const DmgSettings&) const = default;
};

struct MacOsBundleSettings {
  std::optional<std::string> minimum_system_version = "10.13";
  // Extra files: destination inside the bundle to source path.
  std::unordered_map<std::string, std::filesystem::path> files;
  std::optional<std::string> signing_identity;
  DmgSettings dmg;
  bool operator==(const MacOsBundleSettings&) const = default;
};

struct IosBundleSettings {
  std::string minimum_system_version = "14.0";
  std::optional<std::string> development_team;
  bool operator==(const IosBundleSettings&) const = default;
};

struct DebSettings {
  std::optional<std::vector<std::string>> depends;
  std::optional<std::string> section;
  bool operator==(const DebSettings&) const = default;
};
struct AppImageSettings {
  bool bundle_media_framework = false;
  bool operator==(const AppImageSettings&) const = default;
};
struct RpmSettings {
  std::string release = "1";
  std::optional<std::vector<std::string>> depends;
  std::optional<std::filesystem::path> pre_install_script;
  std::optional<std::filesystem::path> post_install_script;
  // Extra files: destination in the package to source path.
  std::unordered_map<std::string, std::filesystem::path> files;
  bool operator==(const RpmSettings&) const = default;
};
struct LinuxBundleSettings {
  DebSettings deb;
  AppImageSettings appimage;
  RpmSettings rpm;
  bool operator==(const LinuxBundleSettings&) const = default;
};

// Packaging settings; beyond the web-view install mode, which start-up reads, they
// concern only the packaging tool.
struct BundleSettings {
  std::vector<std::string> icon;
  std::optional<std::vector<std::string>> resources;
  WindowsBundleSettings windows;
  MacOsBundleSettings macos;
  IosBundleSettings ios;
  // Not `linux`: GNU dialects of C++ define that name as a macro.
  LinuxBundleSettings linux_settings;
  bool operator==(const BundleSettings&) const = default;
};

// Plug-in name to its settings; a plug-in without an entry is set up with JSON null.
using PluginSettings = std::unordered_map<std::string, nlohmann::json>;

struct ApplicationConfiguration {
  std::optional<std::string> product_name;
  std::optional<std::string> version_text;
  std::string identifier;
  std::optional<std::string> schema_ref;
  std::optional<std::string> program_name;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  PluginSettings plugins;

  bool operator==(const ApplicationConfiguration&) const = default;
};

}  // namespace stashwell::context
