// The builder's rules, the build's set-up order and the event loop's phases.
#include <gtest/gtest.h>

#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "shell/command_channel.h"
#include "test_plugins.h"

namespace stashwell::shell {
namespace {

using headless::HeadlessApp;
using testing::log;
using testing::RecordingPlugin;
using Lines = std::vector<std::string>;

// Logs how many windows exist when the hook runs; the phase test expects "hook windows=2", which
// proves the windows are created before the hook.
Result<void> logging_hook(ShellApp& app) {
  log().add("hook windows=" + std::to_string(webview_windows(app).size()));
  return ok();
}

// Its error text must come out on stderr as "Failed to setup app: the hook broke", followed by
// exit status 101.
Result<void> failing_hook(ShellApp&) {
  log().add("hook");
  return Error{"the hook broke"};
}

// log() is one process-wide static, so each test starts by clearing it to see only its own lines.
class ShellPhases : public ::testing::Test {
 protected:
  void SetUp() override { log().clear(); }

  // A spec with one main window and the recording assets, whose prepare step writes "prepare" for
  // the order checks.
  AppSpec spec_with_main() {
    AppSpec spec;
    spec.windows.push_back(headless::main_window_spec());
    spec.assets = &assets_;
    return spec;
  }

  testing::RecordingAssets assets_;
};

// The first "a" is set up to fail with "old". Registering "a" again drops it and appends the new
// one, so the order becomes b, a. The build succeeding shows the failing plugin is gone.
TEST_F(ShellPhases, RegisteringUnderATakenNameReplacesAndAppends) {
  ShellBuilder b = new_app_builder();
  register_plugin(b, std::make_unique<RecordingPlugin>("a", "old"));
  register_plugin(b, std::make_unique<RecordingPlugin>("b"));
  register_plugin(b, std::make_unique<RecordingPlugin>("a"));
  ASSERT_EQ(b.plugins().size(), 2u);
  EXPECT_EQ(b.plugins()[0]->name(), "b");
  EXPECT_EQ(b.plugins()[1]->name(), "a");
  // The newer "a" is the one kept: it sets up without the old one's failure.
  auto app = headless::build_headless_app(std::move(b), AppSpec{});
  ASSERT_TRUE(app) << app.error().message;
}

// An empty builder still has a non-null default hook, and running with no body returns status 0.
TEST_F(ShellPhases, DefaultBuilderHasNothingAndItsHookSucceeds) {
  ShellBuilder b = new_app_builder();
  EXPECT_TRUE(b.plugins().empty());
  EXPECT_TRUE(b.menu_event_listeners().empty());
  ASSERT_NE(b.setup_hook(), nullptr);
  auto app = headless::build_headless_app(std::move(b), spec_with_main());
  ASSERT_TRUE(app);
  EXPECT_EQ(headless::run_headless(*app), 0);
}

// Probe logs "missing X" for any built-in not yet installed when a registered plugin sets up. The
// expected log has no such line, so the built-ins, the channel included, are installed first. A
// plugin with no settings entry receives null, which is dumped as "null".
TEST_F(ShellPhases, BuiltInsFirstThenRegisteredInOrderWithTheirSettings) {
  struct Probe : RecordingPlugin {
    using RecordingPlugin::RecordingPlugin;
    Result<void> setup(ShellApp& app, const Json& config) override {
      for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu", "__channel__"}) {
        if (!find_installed_plugin(app, name)) log().add(std::string("missing ") + name);
      }
      return RecordingPlugin::setup(app, config);
    }
  };
  ShellBuilder b = new_app_builder();
  register_plugin(b, std::make_unique<Probe>("window-state"));
  register_plugin(b, std::make_unique<Probe>("deep-link"));
  AppSpec spec;
  spec.plugin_settings["deep-link"] = Json::parse(R"({"desktop":{"schemes":["stashwell"]}})");
  auto app = headless::build_headless_app(std::move(b), std::move(spec));
  ASSERT_TRUE(app) << app.error().message;
  EXPECT_EQ(log().lines(), (Lines{"setup window-state null", R"(setup deep-link {"desktop":{"schemes":["stashwell"]}})"}));
}

// "one" fails, so "two" is never set up (the log has a single line), and the build error contains
// the failing plugin's text.
TEST_F(ShellPhases, FirstSetupErrorIsTheBuildError) {
  ShellBuilder b = new_app_builder();
  register_plugin(b, std::make_unique<RecordingPlugin>("one", "no table"));
  register_plugin(b, std::make_unique<RecordingPlugin>("two"));
  auto app = headless::build_headless_app(std::move(b), AppSpec{});
  ASSERT_FALSE(app);
  EXPECT_NE(app.error().message.find("no table"), std::string::npos);
  EXPECT_EQ(log().lines(), (Lines{"setup one null"}));
}

// The third argument adjusts the backend before the build; making create_runtime fail turns into a
// failed build carrying "no display".
TEST_F(ShellPhases, RuntimeCreationFailureIsTheBuildError) {
  auto app = headless::build_headless_app(new_app_builder(), AppSpec{}, [](headless::HeadlessBackend& b) {
    b.fail("create_runtime", "no display");
  });
  ASSERT_FALSE(app);
  EXPECT_NE(app.error().message.find("no display"), std::string::npos);
}

// Expected order: window-ready per plugin for each window in spec order, then the asset prepare,
// then the hook (seeing both windows), then Ready, the body, and Exit with 0. The log is cleared
// after the build to drop the "setup p" line.
TEST_F(ShellPhases, ReadyCreatesWindowsThenPreparesThenHookOnceThenReady) {
  ShellBuilder b = new_app_builder();
  register_plugin(b, std::make_unique<RecordingPlugin>("p"));
  set_setup_hook(b, &logging_hook);
  AppSpec spec = spec_with_main();
  WindowSpec second = headless::main_window_spec();
  second.label = "second";
  spec.windows.push_back(second);
  auto app = headless::build_headless_app(std::move(b), std::move(spec));
  ASSERT_TRUE(app);
  log().clear();
  int status = headless::run_headless(*app, [](ShellApp&) { log().add("body"); });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log().lines(), (Lines{"window p main", "window p second", "prepare", "hook windows=2", "ready p", "body",
                                  "exit p 0"}));
  // The window was shown after its hooks, on its address.
  auto ops = app->backend->operation_texts(false);
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], "create_window main https://www.stashwell.example/dashboard");
  EXPECT_EQ(ops[1], "show_window main");
}

// Both a failing hook and a failing create_window abort before Ready. Each prints its message on
// stderr, gives status 101, and never logs ready, exit or the body.
TEST_F(ShellPhases, FatalReadyFailuresEndWith101WithoutReadyOrExit) {
  struct Case {
    const char* name;
    SetupHook hook;
    const char* fail_op;
    const char* message;
  };
  for (const Case& c : {Case{"hook", &failing_hook, nullptr, "Failed to setup app: the hook broke\n"},
                        Case{"window", &logging_hook, "create_window", "Failed to setup app: failed to create window main: no gpu\n"}}) {
    SCOPED_TRACE(c.name);
    log().clear();
    ShellBuilder b = new_app_builder();
    register_plugin(b, std::make_unique<RecordingPlugin>("p"));
    set_setup_hook(b, c.hook);
    auto app = headless::build_headless_app(std::move(b), spec_with_main(), [&](headless::HeadlessBackend& backend) {
      if (c.fail_op) backend.fail(c.fail_op, "no gpu");
    });
    ASSERT_TRUE(app);
    ::testing::internal::CaptureStderr();
    int status = headless::run_headless(*app, [](ShellApp&) { log().add("body"); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, 101);
    for (const auto& line : log().lines()) {
      // rfind(x, 0) can only match at position 0, so these are starts-with checks.
      EXPECT_NE(line.rfind("ready", 0), 0u) << line;
      EXPECT_NE(line.rfind("exit", 0), 0u) << line;
      EXPECT_NE(line, "body");
    }
  }
}

// post queues the callback to run inside the loop. exit(7) makes the loop return 7, and closing
// the only window makes it return 0. In both cases the plugin's last log line is the Exit event
// with that same status.
TEST_F(ShellPhases, ExitEventAlwaysRunsWithTheLoopStatus) {
  struct Case {
    const char* name;
    std::function<void(HeadlessApp&)> end;
    int status;
  };
  std::vector<Case> cases{
      {"exit requested", [](HeadlessApp& h) { h.app.exit(7); }, 7},
      {"last window closed",
       [](HeadlessApp& h) { h.backend->inject_window_event("main", {WindowEventKind::CloseRequested, {}, {}}); }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    log().clear();
    ShellBuilder b = new_app_builder();
    register_plugin(b, std::make_unique<RecordingPlugin>("p"));
    auto app = headless::build_headless_app(std::move(b), spec_with_main());
    ASSERT_TRUE(app);
    HeadlessApp& h = *app;
    h.backend->post([&] { c.end(h); });
    EXPECT_EQ(run_event_loop_returning(h.app), c.status);
    EXPECT_EQ(log().lines().back(), "exit p " + std::to_string(c.status));
  }
}

// The handler sees CloseRequested while the window still has a title, then Destroyed. Because
// "main" is the last window, its closing requests exit with 0. Afterwards both the lookup and the
// kept handle fail.
TEST_F(ShellPhases, CloseRequestReachesHandlersBeforeTheWindowGoes) {
  auto app = headless::build_headless_app(new_app_builder(), spec_with_main());
  ASSERT_TRUE(app);
  HeadlessApp& h = *app;
  std::vector<std::string> seen;
  int status = headless::run_headless(h, [&](ShellApp& a) {
    auto w = find_webview_window(a, "main");
    ASSERT_TRUE(w);
    // The handle is captured by value so it can still be queried inside the handler.
    on_window_event(*w, [&, w = *w](const WindowEvent& e) {
      if (e.kind == WindowEventKind::CloseRequested) seen.push_back(window_title(w) ? "close, still open" : "close, gone");
      if (e.kind == WindowEventKind::Destroyed) seen.push_back("destroyed");
    });
    h.backend->inject_window_event("main", {WindowEventKind::CloseRequested, {}, {}});
    // Wait until the backend records the exit request that closing the last window produces.
    h.backend->pump_until([&] { return h.backend->requested_exit().has_value(); });
    EXPECT_FALSE(find_webview_window(a, "main"));
    EXPECT_FALSE(window_title(*w));
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"close, still open", "destroyed"}));
}

// A relative configured path is joined to the program's folder: "sub/rt" with
// "/opt/stashwell/stashwell" gives "/opt/stashwell/sub/rt". There is no result without a
// configured path, without a program path, or when the program path is "/" or a bare name with no
// folder.
TEST_F(ShellPhases, FixedRuntimeFolderOnlyWithAConfiguredPathAndAProgramFolder) {
  using P = std::optional<std::filesystem::path>;
  struct Case {
    P configured, program, expected;
  };
  for (const Case& c : {Case{std::nullopt, "/opt/stashwell/stashwell", std::nullopt},
                        Case{"runtime", "/opt/stashwell/stashwell", "/opt/stashwell/runtime"},
                        Case{"sub/rt", "/opt/stashwell/stashwell", "/opt/stashwell/sub/rt"},
                        Case{"runtime", std::nullopt, std::nullopt},
                        Case{"runtime", "/", std::nullopt},
                        Case{"runtime", "stashwell", std::nullopt}}) {
    EXPECT_EQ(fixed_runtime_folder(c.configured, c.program), c.expected)
        << c.configured.value_or("-") << " " << c.program.value_or("-");
  }
}

// nullopt leaves the variable untouched, while a path sets it to a value ending in "rt". The
// variable is unset at the end so later tests don't inherit it.
TEST_F(ShellPhases, WithoutAFixedRuntimeTheVariableIsLeftAsItWas) {
  setenv(FIXED_RUNTIME_VARIABLE, "given", 1);
  ASSERT_TRUE(apply_fixed_runtime_folder(std::nullopt));
  EXPECT_STREQ(getenv(FIXED_RUNTIME_VARIABLE), "given");
  ASSERT_TRUE(apply_fixed_runtime_folder(std::filesystem::path("rt")));
  EXPECT_EQ(std::filesystem::path(getenv(FIXED_RUNTIME_VARIABLE)).filename(), "rt");
  unsetenv(FIXED_RUNTIME_VARIABLE);
}

}  // namespace
}  // namespace stashwell::shell
