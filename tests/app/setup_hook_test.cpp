// The setup hook and the main-window navigation on the headless backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/setup_hook.h"
#include "config/build_config.h"
#include "plugins/deep_link/deep_link_plugin.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"

namespace stashwell::app {
namespace {

using shell::headless::HeadlessApp;
using shell::headless::HeadlessBackend;
using Lines = std::vector<std::string>;
namespace dl = plugins::deep_link;

// Registers nothing; notes each call with the window operations seen so far, so the
// test can tell that registration came before any window command.
class FakeRegistrar : public dl::LinkSchemeRegistrar {
 public:
  HeadlessBackend* backend = nullptr;
  bool fail = false;
  std::vector<std::string> calls;
  Result<void> register_scheme(std::string_view id, std::string_view scheme) override {
    calls.push_back(std::string(id) + " " + std::string(scheme) + " after " +
                    std::to_string(backend ? backend->operation_texts(false).size() : 0) + " ops");
    if (fail) return Error{"RegCreateKeyExW failed: HRESULT 0x80070005"};
    return ok();
  }
  Result<void> unregister_scheme(std::string_view) override { return ok(); }
  Result<bool> is_registered(std::string_view) override { return false; }
};

const std::string kDashboard = std::string(SERVICE_ORIGIN) + "/dashboard";

struct Started {
  HeadlessApp headless;
  std::shared_ptr<FakeRegistrar> registrar;
};

Started start(std::vector<os::CommandLineArg> args, bool with_main = true, bool fail_registration = false,
              bool hook_in_builder = false) {
  auto registrar = std::make_shared<FakeRegistrar>();
  registrar->fail = fail_registration;
  dl::DeepLinkOptions options;
  options.read_args = [args] { return args; };
  options.registrar = registrar;
  options.application_identifier = "com.stashwell.test";
  auto builder = shell::new_app_builder();
  shell::register_plugin(builder, dl::build_deep_link_plugin(std::move(options)));
  if (hook_in_builder) shell::set_setup_hook(builder, on_app_setup);

  shell::AppSpec spec;
  auto window = shell::headless::main_window_spec(kDashboard);
  if (!with_main) window.label = "other";
  spec.windows.push_back(window);
  spec.plugin_settings["deep-link"] = shell::Json::parse(R"({"desktop":{"schemes":["stashwell"]}})");
  auto headless = shell::headless::build_headless_app(std::move(builder), std::move(spec),
                                                      [&](HeadlessBackend& b) { registrar->backend = &b; });
  if (!headless) {
    ADD_FAILURE() << headless.error().message;
    std::abort();
  }
  return Started{std::move(*headless), registrar};
}

// Runs the hook on the main thread after the ready phase; gives the window operations
// (no queries) that the hook caused.
Lines run_hook(Started& s, const std::function<void(shell::ShellApp&)>& body = {}) {
  std::size_t before = 0;
  shell::headless::run_headless(s.headless, [&](shell::ShellApp& app) {
    before = s.headless.backend->operation_texts(false).size();
    if (body) {
      body(app);
    } else {
      EXPECT_TRUE(on_app_setup(app));
    }
  });
  auto ops = s.headless.backend->operation_texts(false);
  return Lines(ops.begin() + static_cast<std::ptrdiff_t>(before), ops.end());
}

struct HookCase {
  std::string name;
  std::vector<os::CommandLineArg> args;
  bool fail_registration;
  Lines ops;  // after the ready phase
};

void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }

const std::string kProgram = "/opt/stashwell/stashwell";
const Lines kBroughtForward = {"unminimize_window main", "show_window main", "focus_window main"};

Lines forward_then(const std::string& address) {
  Lines l = kBroughtForward;
  l.push_back("navigate_webview main " + address);
  return l;
}

class SetupHook : public ::testing::TestWithParam<HookCase> {};

TEST_P(SetupHook, RegistersThenShowsTheRoutedPage) {
  const auto& c = GetParam();
  auto s = start(c.args, true, c.fail_registration);
  EXPECT_EQ(run_hook(s), c.ops);
  // Registration ran once, before any window command.
  ASSERT_EQ(s.registrar->calls.size(), 1u);
  EXPECT_TRUE(s.registrar->calls[0].starts_with("com.stashwell.test stashwell after "));
  auto ops = s.headless.backend->operation_texts(false);
  auto at = std::stoul(s.registrar->calls[0].substr(std::string("com.stashwell.test stashwell after ").size()));
  for (std::size_t i = 0; i < at; ++i) EXPECT_FALSE(ops[i].starts_with("unminimize_window")) << ops[i];
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SetupHook,
    ::testing::Values(
        HookCase{"no_argument", {kProgram}, false, {}},
        HookCase{"one_link", {kProgram, "stashwell://save?item=7"}, false,
                 forward_then(std::string(SERVICE_ORIGIN) + "/save?item=7&source=desktop")},
        HookCase{"upper_case_link", {kProgram, "STASHWELL://settings"}, false,
                 forward_then(std::string(SERVICE_ORIGIN) + "/settings")},
        HookCase{"other_scheme", {kProgram, "other://save"}, false, {}},
        HookCase{"two_arguments", {kProgram, "stashwell://save", "--flag"}, false, {}},
        HookCase{"failed_registration", {kProgram, "stashwell://download"}, true,
                 forward_then(std::string(SERVICE_ORIGIN) + "/download")}),
    [](const auto& info) { return info.param.name; });

TEST(SetupHookWiring, RunsAsTheBuildersHookAtTheReadyEvent) {
  auto s = start({kProgram, "stashwell://save?item=7"}, true, false, /*hook_in_builder=*/true);
  shell::headless::run_headless(s.headless);
  auto state = s.headless.backend->window_state("main");
  ASSERT_TRUE(state);
  EXPECT_EQ(state->url, std::string(SERVICE_ORIGIN) + "/save?item=7&source=desktop");
  EXPECT_EQ(s.registrar->calls.size(), 1u);
}

TEST(FocusAndNavigateMain, RestoresShowsAndFocusesAMinimisedWindow) {
  auto s = start({kProgram});
  run_hook(s, [&](shell::ShellApp& app) {
    s.headless.backend->update_window_state("main", [](auto& w) {
      w.minimized = true;
      w.visible = false;
      w.focused = false;
    });
    focus_and_navigate_main(app, "https://www.stashwell.example/x");
  });
  auto w = s.headless.backend->window_state("main").value();
  EXPECT_FALSE(w.minimized);
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_EQ(w.url, "https://www.stashwell.example/x");
}

TEST(FocusAndNavigateMain, WindowAlreadyInFrontStillNavigates) {
  auto s = start({kProgram});
  shell::headless::HeadlessWindowState before;
  auto ops = run_hook(s, [&](shell::ShellApp& app) {
    s.headless.backend->update_window_state("main", [](auto& w) {
      w.minimized = false;
      w.visible = true;
      w.focused = true;
    });
    before = s.headless.backend->window_state("main").value();
    focus_and_navigate_main(app, kDashboard + "?again");
  });
  EXPECT_EQ(ops, forward_then(kDashboard + "?again"));
  auto after = s.headless.backend->window_state("main").value();
  EXPECT_EQ(after.visible, before.visible);
  EXPECT_EQ(after.minimized, before.minimized);
  EXPECT_EQ(after.focused, before.focused);
}

TEST(FocusAndNavigateMain, TargetThatDoesNotParseKeepsThePage) {
  auto s = start({kProgram});
  auto ops = run_hook(s, [](shell::ShellApp& app) { focus_and_navigate_main(app, "https://a b/"); });
  EXPECT_EQ(ops, kBroughtForward);
  EXPECT_EQ(s.headless.backend->window_state("main")->url, kDashboard);
}

TEST(FocusAndNavigateMain, FailedCommandsDoNotStopTheRest) {
  auto s = start({kProgram, "stashwell://settings"});
  s.headless.backend->fail("unminimize_window");
  s.headless.backend->fail("focus_window");
  EXPECT_EQ(run_hook(s), forward_then(std::string(SERVICE_ORIGIN) + "/settings"));
  EXPECT_EQ(s.headless.backend->window_state("main")->url, std::string(SERVICE_ORIGIN) + "/settings");
}

TEST(FocusAndNavigateMain, FailedNavigationIsDropped) {
  auto s = start({kProgram, "stashwell://settings"});
  s.headless.backend->fail("navigate_webview");
  EXPECT_EQ(run_hook(s), forward_then(std::string(SERVICE_ORIGIN) + "/settings"));
}

TEST(FocusAndNavigateMain, NoWindowMainNothingHappens) {
  auto s = start({kProgram, "stashwell://save?item=7"}, /*with_main=*/false);
  EXPECT_EQ(run_hook(s), Lines{});
  EXPECT_EQ(s.headless.backend->window_state("other")->url, kDashboard);
  EXPECT_EQ(s.registrar->calls.size(), 1u);
}

}  // namespace
}  // namespace stashwell::app
