// What the shell takes from the application context, in the shell's own terms. The
// context adapter (context_adapter.cpp) makes it from an ApplicationContext; tests may
// make one by hand to run the shell without a context.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/backend/backend.h"
#include "shell/shell.h"

namespace stashwell::shell {

struct AppSpec {
  // The windows the shell creates at the ready event, in order (those with "create").
  std::vector<WindowSpec> windows;
  // Plug-in settings by plug-in name; a plug-in without an entry gets JSON null.
  std::unordered_map<std::string, Json> plugin_settings;
  // The embedded front end; may be null (nothing local is served then).
  const context::AssetProvider* assets = nullptr;
  // The fixed web-view runtime folder as configured, only in the fixed-runtime mode.
  std::optional<std::filesystem::path> fixed_runtime_path;
  // The context that all of the above borrows from; null in tests without one.
  std::shared_ptr<const context::ApplicationContext> context;
};

// The spec of a context: the windows with "create" set, the plug-in settings, the asset
// provider and the fixed-runtime folder; the spec keeps the context alive.
AppSpec app_spec_from_context(std::shared_ptr<const context::ApplicationContext> context);

// build_app without a context: the same inner steps from a ready-made spec.
Result<ShellApp> build_app_from_spec(ShellBuilder builder, AppSpec spec, std::unique_ptr<Backend> backend);

// The value of WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: the program's folder joined with the
// configured path; nothing without a configured path, a program path or its parent.
std::optional<std::filesystem::path> fixed_runtime_folder(const std::optional<std::filesystem::path>& configured,
                                                          const std::optional<std::filesystem::path>& program);

// Sets the variable from the rule above; a failure to set it is the only error.
Result<void> apply_fixed_runtime_folder(const std::optional<std::filesystem::path>& configured);

inline constexpr const char* FIXED_RUNTIME_VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

}  // namespace stashwell::shell
