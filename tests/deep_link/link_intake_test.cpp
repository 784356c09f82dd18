/*
 * Tests the deep link intake: parsing the plugin config into an ordered list of desktop schemes,
 * taking one start link from the command-line arguments into a shared LinkIntakeState, and
 * registering every configured scheme through a LinkSchemeRegistrar. take_start_link needs the
 * state's config set first; it records the link for current_start_links and emits it while the
 * state's lock is held. init_link_intake builds the state that register_link_schemes then walks in
 * config order, stopping at the first refusal.
 */
#include <gtest/gtest.h>

#include <thread>

#include "plugins/deep_link/link_intake.h"

namespace stashwell::plugins::deep_link {
namespace {

// Config with one desktop scheme, shared by the intake cases; `.value()` and the dereference
// assume parsing succeeds and yields a config rather than an empty optional.
DeepLinkConfig stashwell_config() {
  return *parse_deep_link_config(Json::parse(R"({"desktop":{"schemes":["stashwell"]}})")).value();
}

// "desktop" may be a single object or an array of objects, and the schemes are joined in order.
// Extra keys such as name, role, domains and a mobile section are accepted. Scheme lookup is
// case-sensitive. A null config parses to an empty optional, while an empty object gives a config
// with no schemes.
TEST(LinkSchemeConfig, OneProtocolOrAList) {
  auto one = parse_deep_link_config(Json::parse(R"({"desktop":{"schemes":["a","b"],"name":"n","role":"Viewer"}})"));
  ASSERT_TRUE(one);
  EXPECT_EQ(configured_link_schemes(**one), (std::vector<std::string>{"a", "b"}));

  auto list = parse_deep_link_config(Json::parse(
      R"({"mobile":[{"host":"x"}],"desktop":[{"schemes":["a"],"domains":[]},{"schemes":["b","c"]}]})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(configured_link_schemes(**list), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(contains_link_scheme(**list, "c"));
  EXPECT_FALSE(contains_link_scheme(**list, "C"));

  auto none = parse_deep_link_config(nullptr);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto no_desktop = parse_deep_link_config(Json::object());
  ASSERT_TRUE(no_desktop);
  EXPECT_TRUE(configured_link_schemes(**no_desktop).empty());
}

// Each text fails as a whole: not an object, desktop without schemes, schemes not a list, a
// non-string scheme, a non-object array element, or a name that is not a string.
TEST(LinkSchemeConfig, WrongFormsAreErrors) {
  for (const char* text : {R"([])", R"({"desktop":{}})", R"({"desktop":{"schemes":"x"}})",
                           R"({"desktop":{"schemes":[1]}})", R"({"desktop":[{"schemes":["a"]},3]})",
                           R"({"desktop":{"schemes":[],"name":7}})"}) {
    EXPECT_FALSE(parse_deep_link_config(Json::parse(text))) << text;
  }
}

// One call to the emitter, with whether the intake's lock was held during the call.
struct Emitted {
  std::string event;
  Json payload;
  bool lock_held;
};

// An args entry of nullopt stands for an argument that is not text.
struct IntakeCase {
  std::string name;
  std::vector<os::CommandLineArg> args;
  std::optional<std::string> link;  // the recorded link text; nothing: none taken
};

// Lets gtest print a case by its name instead of dumping its fields.
void PrintTo(const IntakeCase& c, std::ostream* os) { *os << c.name; }

class TakeStartLink : public ::testing::TestWithParam<IntakeCase> {};

TEST_P(TakeStartLink, TakesExactlyOneConfiguredLink) {
  const auto& c = GetParam();
  std::vector<Emitted> emitted;
  std::shared_ptr<LinkIntakeState> state;
  // The emitter returns an error for every event, so each case also shows that a failed emit still
  // leaves the link recorded.
  EventEmitter emit = [&](std::string_view event, const Json& payload) -> Result<void> {
    // Another thread cannot take the lock while the intake holds it.
    bool held = false;
    // The probe runs on a separate thread, so try_lock is never called on a mutex that the current
    // thread may already hold. If the probe does get the lock, it releases it at once.
    std::thread probe([&] {
      held = !state->lock.try_lock();
      if (!held) state->lock.unlock();
    });
    probe.join();
    emitted.push_back({std::string(event), payload, held});
    return Error{"nobody listens"};
  };
  // state is assigned after emit is built; the lambda captures it by reference, so calls see this
  // pointer.
  state = std::make_shared<LinkIntakeState>();
  state->config = stashwell_config();
  take_start_link(*state, c.args, emit);

  auto links = current_start_links(*state);
  // A case without an expected link must record nothing and emit nothing, and its links must
  // serialise to JSON null.
  if (!c.link) {
    EXPECT_FALSE(links.has_value());
    EXPECT_TRUE(emitted.empty());
    EXPECT_EQ(start_links_json(links), Json(nullptr));
    return;
  }
  ASSERT_TRUE(links.has_value());
  ASSERT_EQ(links->size(), 1u);
  EXPECT_EQ(links->front().href(), *c.link);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "deep-link://new-url");
  EXPECT_EQ(emitted[0].payload, Json::array({*c.link}));
  EXPECT_TRUE(emitted[0].lock_held);
  EXPECT_EQ(start_links_json(links), Json::array({*c.link}));
}

const std::string kProgram = "C:\\Apps\\app.exe";

// A link is taken only when it is the sole argument after the program path. A second argument, a
// flag before or after, a foreign scheme, a bare word, text that fails to parse as a URL, or a
// non-text argument gives none. A non-text program path is skipped, and an upper-case scheme is
// recorded lower-cased.
INSTANTIATE_TEST_SUITE_P(
    Args, TakeStartLink,
    ::testing::Values(
        IntakeCase{"one_link", {kProgram, "stashwell://save?id=7"}, "stashwell://save?id=7"},
        IntakeCase{"upper_case_scheme", {kProgram, "STASHWELL://settings"}, "stashwell://settings"},
        IntakeCase{"no_argument", {kProgram}, std::nullopt},
        IntakeCase{"no_program_path", {}, std::nullopt},
        IntakeCase{"flag_after", {kProgram, "stashwell://save?id=7", "--flag"}, std::nullopt},
        IntakeCase{"flag_before", {kProgram, "--flag", "stashwell://save?id=7"}, std::nullopt},
        IntakeCase{"many", {kProgram, "stashwell://a", "b", "c", std::nullopt}, std::nullopt},
        IntakeCase{"other_scheme", {kProgram, "other://save"}, std::nullopt},
        IntakeCase{"not_a_url", {kProgram, "save"}, std::nullopt},
        IntakeCase{"does_not_parse", {kProgram, "stashwell://a b"}, std::nullopt},
        IntakeCase{"not_text", {kProgram, std::nullopt}, std::nullopt},
        IntakeCase{"link_then_not_text", {kProgram, "stashwell://save", std::nullopt}, std::nullopt},
        IntakeCase{"program_not_text", {std::nullopt, "stashwell://save"}, "stashwell://save"}),
    [](const auto& info) { return info.param.name; });

// The emitter here would succeed, so the absence of a link and of any emit comes from the missing
// config alone.
TEST(TakeStartLink, NothingWithoutConfiguration) {
  LinkIntakeState state;
  int emitted = 0;
  take_start_link(state, {kProgram, "stashwell://save"}, [&](std::string_view, const Json&) {
    ++emitted;
    return ok();
  });
  EXPECT_FALSE(current_start_links(state));
  EXPECT_EQ(emitted, 0);
}

// The URL's scheme is lower-cased before lookup and lookup is case-sensitive, so a configured
// scheme with capitals can never match. The empty emitter is never called because nothing is
// taken.
TEST(TakeStartLink, ConfiguredSchemeWithCapitalsNeverMatches) {
  LinkIntakeState state;
  state.config = *parse_deep_link_config(Json::parse(R"({"desktop":{"schemes":["Stashwell"]}})")).value();
  take_start_link(state, {kProgram, "Stashwell://save"}, {});
  EXPECT_FALSE(current_start_links(state));
}

// Records the registrations asked for; fails the scheme named in `fail_on`.
class FakeRegistrar : public LinkSchemeRegistrar {
 public:
  std::vector<std::string> registered;
  std::string fail_on;
  // Records "id scheme" for each success, so the test sees both values and the order of the calls.
  Result<void> register_scheme(std::string_view id, std::string_view scheme) override {
    if (scheme == fail_on) return Error{"refused"};
    registered.push_back(std::string(id) + " " + std::string(scheme));
    return ok();
  }
  Result<void> unregister_scheme(std::string_view) override { return ok(); }
  Result<bool> is_registered(std::string_view) override { return true; }
};

// With "b" refused, only "a" is recorded: "c" is never tried, and the registrar's message is
// passed through unchanged.
TEST(RegisterLinkSchemes, EveryConfiguredSchemeInOrderUntilTheFirstFailure) {
  auto registrar = std::make_shared<FakeRegistrar>();
  auto config = *parse_deep_link_config(Json::parse(R"({"desktop":[{"schemes":["a","b"]},{"schemes":["c"]}]})")).value();
  auto state = init_link_intake("com.example.app", config, registrar, {kProgram}, {});
  EXPECT_TRUE(register_link_schemes(*state));
  EXPECT_EQ(registrar->registered,
            (std::vector<std::string>{"com.example.app a", "com.example.app b", "com.example.app c"}));

  registrar->registered.clear();
  registrar->fail_on = "b";
  auto r = register_link_schemes(*state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "refused");
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{"com.example.app a"}));
}

// With no config, nothing is registered and the start link in the arguments is not taken.
TEST(RegisterLinkSchemes, NothingWithoutConfiguration) {
  auto registrar = std::make_shared<FakeRegistrar>();
  auto state = init_link_intake("id", std::nullopt, registrar, {kProgram, "stashwell://x"}, {});
  EXPECT_TRUE(register_link_schemes(*state));
  EXPECT_TRUE(registrar->registered.empty());
  EXPECT_FALSE(current_start_links(*state));
}

}  // namespace
}  // namespace stashwell::plugins::deep_link
