// The local front end's page script in the real web view: the window "main" shows a
// page of the local content origin, the authority is the program's own (from the
// context) and the window-state plug-in is the program's. The page reports what its
// calls got through its title.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "context/build_app_context.h"
#include "plugins/window_state/window_state_plugin.h"
#include "shell/app_spec.h"
#include "shell/backend/gtk/gtk_backend.h"
#include "shell/command_channel.h"
#include "loop_with_safety_net.h"

namespace stashwell::shell {
namespace {

// The script awaits each call in turn and records its outcome as {ok: value} or {error: message},
// so one rejected call does not stop the rest. Only after the last call does it set the title,
// prefixed "done:", which is the one signal the test waits for.
constexpr std::string_view kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
(async function () {
  const D = window.stashwellDesktop;
  async function call(command, args) {
    try { return {ok: await D.invoke(command, args)}; } catch (e) { return {error: String(e)}; }
  }
  const out = {};
  out.title = await call("plugin:window|title");
  out.save = await call("plugin:window-state|save_window_state", {flags: 31});
  out.filename = await call("plugin:window-state|filename");
  out.bad_flags = await call("plugin:window-state|save_window_state", {flags: 64});
  out.app_command = await call("greet");
  out.set_title = await call("plugin:window|set_title", {value: "x"});
  document.title = "done:" + JSON.stringify(out);
})();
</script>)HTML";

// Serves the page script under the single key "/channel.html" and nothing else: every other key
// gets nullopt, and it lists no assets and no page hashes.
class LocalPages : public context::AssetProvider {
 public:
  void prepare(ShellApp&) const override {}
  std::optional<std::vector<std::uint8_t>> get_asset(std::string_view key) const override {
    if (key != "/channel.html") return std::nullopt;
    return std::vector<std::uint8_t>(kPage.begin(), kPage.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate_assets() const override { return {}; }
  std::vector<context::CspHashEntry> page_csp_hashes(std::string_view) const override { return {}; }
};

TEST(ChannelLocal, TheLocalFrontEndCallsTheWindowStateCommands) {
  // The process id in the name keeps parallel runs apart. Pointing HOME and XDG_CONFIG_HOME here
  // keeps whatever the window-state plug-in writes inside this scratch directory, which is removed
  // at the end.
  const auto home = std::filesystem::temp_directory_path() / ("stashwell-channel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);

  LocalPages pages;
  auto context = std::make_shared<const context::ApplicationContext>(
      context::build_app_context(context::embedded_asset_table()));
  AppSpec spec = app_spec_from_context(context);
  ASSERT_FALSE(spec.windows.empty());
  // Replaces the first window's address with the local content origin plus the page's key, so the
  // window loads the script through `pages`.
  spec.windows[0].url = std::string(LOCAL_CONTENT_SCHEME) + "://" + std::string(LOCAL_CONTENT_HOST) + "/channel.html";
  // spec.assets holds a plain pointer, and `pages` is declared before the app so it outlives it.
  spec.assets = &pages;
  auto builder = new_app_builder();
  register_plugin(builder, plugins::window_state::build_window_state_plugin(
                               plugins::window_state::window_state_plugin_defaults()));
  // The observer goes first: the web view may start loading while the app is built.
  std::string title;
  ShellHandle handle;
  gtk::GtkBackend::set_page_observer([&](const gtk::GtkBackend::PageEvent& e) {
    // Only the first title starting "done:" counts; substr(5) drops exactly those five characters
    // and leaves the JSON.
    if (!title.empty() || e.title.rfind("done:", 0) != 0) return;
    title = e.title.substr(5);
    handle.exit(0);
  });
  auto app = build_app_from_spec(std::move(builder), std::move(spec), std::make_unique<gtk::GtkBackend>());
  ASSERT_TRUE(app) << app.error().message;
  // The observer captures `handle` by reference, so assigning it here is what lets the callback
  // end the loop once the app exists.
  handle = *app;
  // A page that never reports makes the safety net end the loop with status 2 after 30 seconds,
  // which fails the status check below.
  const int status = run_event_loop_with_safety_net(*app, std::chrono::milliseconds(30000));
  // Clears the observer before the locals it captures go out of scope.
  gtk::GtkBackend::set_page_observer({});
  ASSERT_EQ(status, 0) << "the page never reported";

  const Json got = Json::parse(title);
  // The title is answered from the context, and flags 31 are saved with a null result. Flags 64
  // are refused with that number in the message. "greet" is not registered at all. set_title
  // exists but the program's grants leave it out.
  EXPECT_EQ(got["title"], Json({{"ok", "Stashwell"}}));
  EXPECT_EQ(got["save"], Json({{"ok", nullptr}}));
  EXPECT_EQ(got["filename"], Json({{"ok", ".window-state.json"}}));
  EXPECT_EQ(got["bad_flags"], Json({{"error", "Invalid state flags bits: 64"}}));
  EXPECT_EQ(got["app_command"], Json({{"error", "Command greet not found"}}));
  EXPECT_EQ(got["set_title"], Json({{"error", "Command plugin:window|set_title not allowed by ACL"}}));

  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace stashwell::shell
