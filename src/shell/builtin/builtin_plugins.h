// The shell's built-in plug-ins, which answer the shell's own page commands, and the
// channel plug-in through which the shell streams data to page script.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace stashwell::shell {

// "path", "event", "window", "webview", "app", "resources", "image", "menu", in the
// order in which the shell sets them up.
std::vector<std::unique_ptr<ShellPlugin>> make_builtin_plugins();

// The channel plug-in, set up after the built-in ones. Its data-fetch command passes
// the command check without a grant.
std::unique_ptr<ShellPlugin> make_channel_plugin();

inline constexpr std::string_view CHANNEL_PLUGIN_NAME = "__channel__";
// The whole command text of the channel's data fetch, as page script sends it.
inline constexpr std::string_view CHANNEL_FETCH_COMMAND = "plugin:__channel__|fetch";

// The shell's own version, as "plugin:app|orlam_version" reports it.
inline constexpr std::string_view SHELL_VERSION = "0.1.9";

}  // namespace stashwell::shell
