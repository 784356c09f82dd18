// The plug-in in the shell: its set-up stores the state, its page commands answer.
#include <gtest/gtest.h>

#include "plugins/deep_link/deep_link_plugin.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"

namespace stashwell::plugins::deep_link {
namespace {

// Keeps schemes in memory. The scheme "broken" makes registering and querying fail, so the tests
// can see the registrar's error text reach the caller.
class MemoryRegistrar : public LinkSchemeRegistrar {
 public:
  std::vector<std::string> schemes;
  Result<void> register_scheme(std::string_view, std::string_view scheme) override {
    if (scheme == "broken") return Error{"RegSetValueExW failed: HRESULT 0x80070005"};
    schemes.emplace_back(scheme);
    return ok();
  }
  Result<void> unregister_scheme(std::string_view scheme) override {
    // Removes every matching entry; a scheme that is absent is still a success.
    std::erase(schemes, std::string(scheme));
    return ok();
  }
  Result<bool> is_registered(std::string_view scheme) override {
    if (scheme == "broken") return Error{"RegQueryValueExW failed: HRESULT 0x80070005"};
    return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
  }
};

// The plugin's ownership moves into the builder, so plugin stays valid only while headless holds
// the app. registrar is shared so tests can inspect its schemes.
struct Built {
  shell::headless::HeadlessApp headless;
  shell::ShellPlugin* plugin;
  std::shared_ptr<MemoryRegistrar> registrar;
};

// args is captured by value into the options' supplier. Null settings leave no "deep-link" entry
// in plugin_settings.
Built build(std::vector<os::CommandLineArg> args, Json settings) {
  auto registrar = std::make_shared<MemoryRegistrar>();
  DeepLinkOptions options{[args] { return args; }, registrar, "com.stashwell.test"};
  auto plugin = build_deep_link_plugin(std::move(options));
  shell::ShellPlugin* raw = plugin.get();
  EXPECT_EQ(raw->name(), "deep-link");
  auto builder = shell::new_app_builder();
  shell::register_plugin(builder, std::move(plugin));
  shell::AppSpec spec;
  spec.windows.push_back(shell::headless::main_window_spec());
  if (!settings.is_null()) spec.plugin_settings["deep-link"] = settings;
  auto headless = shell::headless::build_headless_app(std::move(builder), std::move(spec));
  // ASSERT needs a void function, so a failed build is recorded and the run is aborted.
  if (!headless) {
    ADD_FAILURE() << headless.error().message;
    std::abort();
  }
  return Built{std::move(*headless), raw, registrar};
}

const Json kSettings = Json::parse(R"({"desktop":{"schemes":["stashwell"]}})");

// An empty answer from handle_command means the plugin has no such command; it becomes an error
// with a marker text that the case table can expect.
shell::CommandResult call(Built& b, std::string command, Json args = nullptr) {
  shell::InvokeRequest request{std::move(command), std::move(args), "main", "main", nullptr};
  auto result = b.plugin->handle_command(b.headless.app, request);
  if (!result) return Error{"<no such command>"};
  return std::move(*result);
}

TEST(DeepLinkPlugin, SetupStoresTheStateWithTheStartLink) {
  // The second argument is the start link, and get_current returns it in an array.
  auto b = build({"/opt/stashwell", "stashwell://save?id=7"}, kSettings);
  auto state = deep_link_plugin_state(b.headless.app);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->application_identifier, "com.stashwell.test");
  EXPECT_EQ(call(b, "get_current").value(), Json::array({"stashwell://save?id=7"}));
}

TEST(DeepLinkPlugin, WithoutSettingsNothingIsTaken) {
  // Without settings the start link is not taken, and registering schemes registers nothing.
  auto b = build({"/opt/stashwell", "stashwell://save?id=7"}, nullptr);
  ASSERT_TRUE(deep_link_plugin_state(b.headless.app));
  EXPECT_EQ(call(b, "get_current").value(), Json(nullptr));
  EXPECT_TRUE(register_link_schemes(*deep_link_plugin_state(b.headless.app)));
  EXPECT_TRUE(b.registrar->schemes.empty());
}

TEST(DeepLinkPlugin, MalformedSettingsFailTheSetup) {
  auto registrar = std::make_shared<MemoryRegistrar>();
  auto builder = shell::new_app_builder();
  shell::register_plugin(builder, build_deep_link_plugin({[] { return std::vector<os::CommandLineArg>{}; }, registrar, "id"}));
  shell::AppSpec spec;
  // schemes given as a string, not an array, makes the app build fail.
  spec.plugin_settings["deep-link"] = Json::parse(R"({"desktop":{"schemes":"stashwell"}})");
  EXPECT_FALSE(shell::headless::build_headless_app(std::move(builder), std::move(spec)));
}

struct CommandCase {
  std::string name;
  std::string command;
  Json args;
  // error_contains is matched as a substring of the message.
  std::optional<Json> result;   // nothing: the command fails
  std::string error_contains;
};

// Only the case name is printed, which keeps failure output short.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class DeepLinkCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(DeepLinkCommands, Answer) {
  const auto& c = GetParam();
  auto b = build({"/opt/stashwell"}, kSettings);
  // Seeds a registered scheme for the unregister and is_registered-true cases.
  b.registrar->schemes = {"already"};
  auto r = call(b, c.command, c.args);
  if (c.result) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r.value(), *c.result);
  } else {
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.error_contains), std::string::npos) << r.error().message;
  }
}

// Null arguments fail like a missing key. Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(
    Commands, DeepLinkCommands,
    ::testing::Values(
        CommandCase{"get_current_none", "get_current", nullptr, Json(nullptr), ""},
        CommandCase{"register", "register", {{"protocol", "other"}}, Json(nullptr), ""},
        CommandCase{"register_fails", "register", {{"protocol", "broken"}}, std::nullopt, "HRESULT 0x80070005"},
        CommandCase{"register_missing", "register", Json::object(), std::nullopt, "missing required key protocol"},
        CommandCase{"register_no_args", "register", nullptr, std::nullopt, "missing required key protocol"},
        CommandCase{"register_wrong_type", "register", {{"protocol", 7}}, std::nullopt, "protocol must be a string"},
        CommandCase{"unregister", "unregister", {{"protocol", "already"}}, Json(nullptr), ""},
        CommandCase{"unregister_wrong_type", "unregister", {{"protocol", nullptr}}, std::nullopt, "must be a string"},
        CommandCase{"is_registered_true", "is_registered", {{"protocol", "already"}}, Json(true), ""},
        CommandCase{"is_registered_false", "is_registered", {{"protocol", "stashwell"}}, Json(false), ""},
        CommandCase{"is_registered_fails", "is_registered", {{"protocol", "broken"}}, std::nullopt, "HRESULT"},
        CommandCase{"is_registered_missing", "is_registered", Json::object(), std::nullopt, "missing"},
        CommandCase{"unknown", "open_url", nullptr, std::nullopt, "<no such command>"}),
    [](const auto& info) { return info.param.name; });

// register and unregister go through the same registrar, so is_registered follows each step.
TEST(DeepLinkPlugin, RegisterThenIsRegistered) {
  auto b = build({"/opt/stashwell"}, kSettings);
  EXPECT_EQ(call(b, "is_registered", {{"protocol", "stashwell"}}).value(), Json(false));
  EXPECT_TRUE(call(b, "register", {{"protocol", "stashwell"}}));
  EXPECT_EQ(call(b, "is_registered", {{"protocol", "stashwell"}}).value(), Json(true));
  EXPECT_TRUE(call(b, "unregister", {{"protocol", "stashwell"}}));
  EXPECT_EQ(call(b, "is_registered", {{"protocol", "stashwell"}}).value(), Json(false));
}

}  // namespace
}  // namespace stashwell::plugins::deep_link
