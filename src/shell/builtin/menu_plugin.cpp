// "menu": this shell makes no native menus, so every menu command is answered as an
// unknown command of the plug-in.
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

std::unique_ptr<ShellPlugin> make_menu_plugin() {
  return std::make_unique<TablePlugin>("menu", std::vector<NamedCommand>{});
}

}  // namespace stashwell::shell::builtin
