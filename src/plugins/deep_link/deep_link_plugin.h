// The link-scheme plug-in "deep-link" as a window-shell plug-in: its set-up takes the
// start-up link and stores the LinkIntakeState among the managed states; its page
// commands are "get_current", "register", "unregister" and "is_registered".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/deep_link/link_intake.h"
#include "shell/shell.h"

namespace stashwell::plugins::deep_link {

inline constexpr std::string_view kPluginName = "deep-link";

// What the plug-in takes from the system; each empty member means the real one.
struct DeepLinkOptions {
  std::function<std::vector<os::CommandLineArg>()> read_args;     // the command line
  std::shared_ptr<LinkSchemeRegistrar> registrar;                 // registry / XDG
  std::optional<std::string> application_identifier;              // the configuration's
};

// The plug-in with no options, as the program registers it.
std::unique_ptr<shell::ShellPlugin> build_deep_link_plugin();
std::unique_ptr<shell::ShellPlugin> build_deep_link_plugin(DeepLinkOptions options);

// The plug-in's state; present once its set-up has run.
std::shared_ptr<LinkIntakeState> deep_link_plugin_state(const shell::ShellHandle& app);

}  // namespace stashwell::plugins::deep_link
