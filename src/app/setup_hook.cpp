/*
 * Runs once at application set-up. It takes the deep-link plug-in's intake state, registers the
 * link schemes, and sends each start-up link through route_deep_link into the window "main". Every
 * failure along the way is dropped, so set-up reports success; only a missing plug-in state ends
 * the process.
 */
#include "app/setup_hook.h"

#include <cstdio>
#include <cstdlib>

#include "app/link_routing.h"
#include "lib/url/url.h"
#include "plugins/deep_link/deep_link_plugin.h"

namespace stashwell::app {
namespace {

constexpr std::string_view kMainWindow = "main";

std::shared_ptr<plugins::deep_link::LinkIntakeState> intake_state(shell::ShellApp& app) {
  auto state = plugins::deep_link::deep_link_plugin_state(app);
  if (!state) {
    // The plug-in's set-up stores it while the application is built; without it the
    // program was put together wrongly.
    std::fputs("state not managed for field `LinkIntakeState` of the deep-link plug-in\n", stderr);
    std::exit(101);
  }
  return state;
}

}  // namespace

Result<void> on_app_setup(shell::ShellApp& app) {
  (void)plugins::deep_link::register_link_schemes(*intake_state(app));
  // With no start-up links there is nothing to do; several links each navigate the same window,
  // one after another, in the order given.
  auto links = plugins::deep_link::current_start_links(*intake_state(app));
  if (!links) return ok();
  for (const auto& link : *links) {
    if (auto address = route_deep_link(link.href())) focus_and_navigate_main(app, *address);
  }
  return ok();
}

void focus_and_navigate_main(shell::ShellApp& app, std::string_view target) {
  if (auto window = shell::find_webview_window(app, kMainWindow)) {
    (void)shell::send_window_command(*window, shell::WindowCommand::Unminimize);
    (void)shell::send_window_command(*window, shell::WindowCommand::Show);
    (void)shell::send_window_command(*window, shell::WindowCommand::Focus);
  }
  // Navigation needs both the window and a target that parses; if either is missing, the function
  // returns and the page is left as it was.
  auto window = shell::find_webview_window(app, kMainWindow);
  if (!window) return;
  auto address = url::parse(target);
  if (!address) return;
  (void)shell::navigate_webview(*window, std::move(*address));
}

}  // namespace stashwell::app
