// The program's setup hook: once the event loop is ready and the window "main" exists,
// register the link schemes and show each start-up link's page in that window.
#pragma once

#include <string_view>

#include "lib/result/result.h"
#include "shell/shell.h"

namespace stashwell::app {

// Always succeeds: a failed registration, no link, a link that routes nowhere, a
// missing window and failed window operations are all dropped without a word.
Result<void> on_app_setup(shell::ShellApp& app);

// Un-minimises, shows and focuses the window "main", then points its web view at
// `target`; every failure is dropped, and a target that does not parse leaves the page.
void focus_and_navigate_main(shell::ShellApp& app, std::string_view target);

}  // namespace stashwell::app
