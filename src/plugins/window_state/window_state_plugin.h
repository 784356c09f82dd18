// The plug-in "window-state": loads the saved table at set-up, restores each window as
// the shell creates it, follows its moves and resizes, and writes the table at exit and
// when page script asks ("save_window_state", "restore_state", "filename").
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "lib/result/result.h"
#include "plugins/window_state/window_state.h"
#include "shell/shell.h"

namespace stashwell::plugins::window_state {

inline constexpr std::string_view WINDOW_STATE_PLUGIN_NAME = "window-state";

struct WindowStatePluginOptions {
  std::optional<std::string> filename;  // nothing: ".window-state.json"
  WindowStateKinds kinds = WindowStateKinds::all();
  std::unordered_set<std::string> denylist;  // keys never restored nor tracked
  std::unordered_set<std::string> skiplist;  // keys tracked but not restored at creation
  std::function<bool(std::string_view key)> filter;  // when set, keys it refuses are left alone
  LabelMapper label_mapper;                          // when set, makes table keys from labels
};

WindowStatePluginOptions window_state_plugin_defaults();
std::unique_ptr<shell::ShellPlugin> build_window_state_plugin(WindowStatePluginOptions options);

// The folder of the state file: the roaming application-data folder, then the
// application's identifier.
Result<std::filesystem::path> app_config_directory(const shell::ShellHandle& app);

// The window operations of a shell window.
class ShellWindowOps final : public WindowOps {
 public:
  explicit ShellWindowOps(shell::ShellWindow window) : window_(std::move(window)) {}
  Result<shell::PhysicalSize> inner_size() override;
  Result<shell::PhysicalPosition> outer_position() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<bool> is_fullscreen() override;
  Result<std::vector<shell::Monitor>> monitors() override;
  Result<std::optional<shell::PhysicalSize>> minimum_size() override;
  Result<void> set_decorations(bool decorated) override;
  Result<void> set_position(shell::PhysicalPosition position) override;
  Result<void> set_size(shell::PhysicalSize size) override;
  Result<void> maximize() override;
  Result<void> set_fullscreen(bool fullscreen) override;
  Result<void> show() override;
  Result<void> focus() override;

 private:
  shell::ShellWindow window_;
};

}  // namespace stashwell::plugins::window_state
