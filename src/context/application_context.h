// The application context: the one record that the shell needs before it can build
// the application. Built once per process on the context thread (build_app_context),
// moved to the main thread at the join and from there into the shell. Move-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "assets/embedded_assets.h"
#include "context/application_configuration.h"
#include "context/package_identity.h"
#include "permissions/command_authority.h"

namespace stashwell::context {

// An uncompressed RGBA image: four bytes per pixel (red, green, blue, alpha; alpha not
// premultiplied), rows from the top. The pixels are borrowed static data.
struct WindowIcon {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  ApplicationConfiguration config;
  PackageIdentity package;
  // An encoded icon image for the application; this program has none.
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<WindowIcon> default_window_icon;
  CommandAuthority authority;
  std::unique_ptr<AssetProvider> assets;
  // Static script texts of the plug-ins for every page; this program has none.
  std::optional<std::vector<std::string_view>> global_api_scripts;

  ApplicationContext() = default;
  ApplicationContext(ApplicationContext&&) noexcept = default;
  ApplicationContext& operator=(ApplicationContext&&) noexcept = default;
  ApplicationContext(const ApplicationContext&) = delete;
  ApplicationContext& operator=(const ApplicationContext&) = delete;
  ~ApplicationContext() = default;
};

}  // namespace stashwell::context
