/*
 * Builds the shell's eight built-in plug-ins in a fixed order through factories declared locally
 * in builtin. Each factory gives its own plug-in, and the caller receives them as one vector of
 * owned pointers.
 */
#include "shell/builtin/builtin_plugins.h"

namespace stashwell::shell {

namespace builtin {
std::unique_ptr<ShellPlugin> make_path_plugin();
std::unique_ptr<ShellPlugin> make_event_plugin();
std::unique_ptr<ShellPlugin> make_window_plugin();
std::unique_ptr<ShellPlugin> make_webview_plugin();
std::unique_ptr<ShellPlugin> make_app_plugin();
std::unique_ptr<ShellPlugin> make_resources_plugin();
std::unique_ptr<ShellPlugin> make_image_plugin();
std::unique_ptr<ShellPlugin> make_menu_plugin();
}  // namespace builtin

std::vector<std::unique_ptr<ShellPlugin>> make_builtin_plugins() {
  std::vector<std::unique_ptr<ShellPlugin>> plugins;
  // The reservation matches the eight pushes below, so the vector never reallocates while it is
  // filled.
  plugins.reserve(8);
  plugins.push_back(builtin::make_path_plugin());
  plugins.push_back(builtin::make_event_plugin());
  plugins.push_back(builtin::make_window_plugin());
  plugins.push_back(builtin::make_webview_plugin());
  plugins.push_back(builtin::make_app_plugin());
  plugins.push_back(builtin::make_resources_plugin());
  plugins.push_back(builtin::make_image_plugin());
  plugins.push_back(builtin::make_menu_plugin());
  return plugins;
}

}  // namespace stashwell::shell
