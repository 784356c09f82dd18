/*
 * Tests admit_request, the per-request gate that sorts each request into Dropped (wrong invocation
 * key), Answered with an error text, or Dispatch with the plug-in and command names. It checks
 * against an authority built once from the compiled-in grants and catalogue. A table of
 * hand-picked requests fixes exact outcomes, and a seeded random run compares the gate with the
 * reference model from request_model.h. Smaller tests cover splitting "plugin:name|command" texts,
 * escaping unprintable bytes in refusal messages, and key comparison.
 */
#include "permissions/command_admission.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "request_model.h"

#include "config/build_config.h"

namespace stashwell::context {
namespace {

// The key every admitted request must carry; the cases one byte short of it or one byte longer are
// dropped.
constexpr std::string_view kKey = "k3y-0f-this-process";

// Builds the authority on the first call only and pairs it with a function-local mutex; the
// statics last for the whole run, so all tests share one instance and the build cost is paid once.
const LockedAuthority& locked() {
  static const CommandAuthority authority = [] {
    ResolvedAccessTables t;
    t.allowed = build_command_grants();
    return build_command_authority(build_permission_catalogue(), std::move(t));
  }();
  static std::mutex mutex;
  static const LockedAuthority l(mutex, authority);
  return l;
}

// The custom schemes treated as the local front end; kSettings names the same scheme and host, so
// the local page classifies as local.
constexpr std::string_view kProtocols[] = {"stashwell-app"};
// The last field names a command that dispatches for any page and any window, and carries no
// grants, as the "plugin:__channel__|fetch" case checks.
const AdmissionSettings kSettings{kKey, "stashwell-app", "localhost", kProtocols, "plugin:__channel__|fetch"};

TEST(CommandAdmission, AnswersPerRequest) {
  const std::string local = "stashwell-app://localhost/index.html";
  const std::string service = std::string(SERVICE_ORIGIN) + "/dashboard";
  const std::string domain = "https://" + std::string(SERVICE_DOMAIN) + "/";
  const std::string supabase = "https://" + std::string(SUPABASE_DOMAIN) + "/";
  const std::string plain_http = "http://" + std::string(SERVICE_DOMAIN) + "/";
  using K = Admission::Kind;
  // For Dispatch cases, error holds the expected "plugin/command" pair; for Dropped cases it is
  // empty and not checked.
  struct Case {
    std::string command, key, page, window;
    K kind;
    std::string error;  // Answered: the text; Dispatch: "plugin/command"
  };
  const std::string save = "plugin:window-state|save_window_state";
  // Origin decides as much as the command: save_window_state dispatches from the local page but is
  // refused from the service page. "greet" is "not found" locally but "not allowed by ACL"
  // remotely. Plain http, a wrong window name and extra "|" parts are all refused.
  const Case cases[] = {
      {"plugin:window|title", std::string(kKey), service, "main", K::Dispatch, "window/title"},
      {"plugin:window|title", std::string(kKey), domain, "main", K::Dispatch, "window/title"},
      {save, std::string(kKey), local, "main", K::Dispatch, "window-state/save_window_state"},
      {save, std::string(kKey), service, "main", K::Answered, "Command " + save + " not allowed by ACL"},
      {"plugin:window|set_title", std::string(kKey), local, "main", K::Answered,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:log|log", std::string(kKey), service, "main", K::Answered, "Command plugin:log|log not allowed by ACL"},
      {"plugin:nothing|x", std::string(kKey), local, "main", K::Answered,
       "Command plugin:nothing|x not allowed by ACL"},
      {"plugin:window|title", std::string(kKey), plain_http, "main", K::Answered,
       "Command plugin:window|title not allowed by ACL"},
      {"plugin:window|title", std::string(kKey), supabase, "main", K::Answered,
       "Command plugin:window|title not allowed by ACL"},
      {"plugin:window|title", std::string(kKey), service, "other", K::Answered,
       "Command plugin:window|title not allowed by ACL"},
      {"plugin:window|title|x", std::string(kKey), service, "main", K::Answered,
       "Command plugin:window|title|x not allowed by ACL"},
      {"plugin:window", std::string(kKey), local, "main", K::Answered, "Command plugin:window not allowed by ACL"},
      {"plugin:tray|new", std::string(kKey), service, "main", K::Dispatch, "tray/new"},
      {"greet", std::string(kKey), local, "main", K::Answered, "Command greet not found"},
      {"greet", std::string(kKey), service, "main", K::Answered, "Command greet not allowed by ACL"},
      {"plugin:__channel__|fetch", std::string(kKey), "https://anywhere.example/", "any", K::Dispatch,
       "__channel__/fetch"},
      {"plugin:window|title", "", service, "main", K::Dropped, ""},
      {"plugin:window|title", "k3y-0f-this-proces", service, "main", K::Dropped, ""},
      {"plugin:window|title", "k3y-0f-this-process!", service, "main", K::Dropped, ""},
      {"greet", "wrong", local, "main", K::Dropped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.page + " " + c.window + " key=" + c.key);
    // The window string fills both of the last two request fields.
    const Admission a = admit_request(locked(), kSettings, {c.command, c.key, c.page, c.window, c.window});
    // ASSERT ends the test on a wrong kind, because the checks below read fields meaningful only
    // for the expected kind.
    ASSERT_EQ(a.kind, c.kind);
    if (a.kind == K::Answered) {
      EXPECT_EQ(a.error, c.error);
    }
    if (a.kind == K::Dispatch) {
      EXPECT_EQ(std::string(a.plugin_name) + "/" + std::string(a.command_name), c.error);
      // Only the ungranted command dispatches with an empty grant list; every other dispatched
      // case must carry the grants that admitted it.
      EXPECT_EQ(a.grants.empty(), c.command == kSettings.ungranted_command);
    }
  }
}

// Random requests against the plain model of what page script is answered.
TEST(CommandAdmission, AgreesWithTheModel) {
  // The pool starts from every key the model resolves as granted, so most draws can be admitted,
  // and near misses are added below.
  const auto keys = testing::resolve_granted_keys(build_permission_catalogue());
  std::vector<std::string> commands(keys.begin(), keys.end());
  for (const char* c : {"plugin:window|set_title", "plugin:log|log", "greet", "", "plugin:", "plugin:window",
                        "plugin:__channel__|fetch", "plugin:__channel__|fetch|x", "plugin:nothing|x"}) {
    commands.push_back(c);
  }
  // Texts with what no key holds: a NUL, a lone surrogate, a stray byte.
  for (std::string c : {std::string("plugin:app|version\0x", 20), std::string("greet\xED\xA0\x80"),
                        std::string("plugin:window|title\xFF")}) {
    // These are built with explicit lengths or escape bytes, so the NUL stays inside the first
    // text instead of ending it.
    commands.push_back(std::move(c));
  }
  const std::string www = std::string(SERVICE_ORIGIN);
  // Local-scheme variants, the service origin with its default and another port, plain http, the
  // other build-time hosts, an unrelated host and malformed pages.
  const std::vector<std::string> pages = {
      "stashwell-app://localhost/index.html", "stashwell-app://stashwell-app.localhost/", "stashwell-app://x/",
      www + "/dashboard", www + ":443/", www + ":8443/", "https://" + std::string(SERVICE_DOMAIN) + "/",
      "http://" + std::string(SERVICE_DOMAIN) + "/", "https://a." + std::string(SUPABASE_DOMAIN) + "/",
      "https://" + std::string(POLAR_DOMAIN) + "/", "https://elsewhere.example/", "", "::",
  };
  // Window names are compared exactly, so "Main" and "" act as near misses of "main".
  const std::vector<std::string> windows = {"main", "other", "Main", ""};
  // Every plug-in of the shell and the program but "tray".
  const std::set<std::string> installed = {"path", "event", "window", "webview", "app", "resources", "image",
                                           "menu", "__channel__", "window-state", "deep-link"};
  // A fixed seed makes the 5000 requests the same on every run, so a failure reproduces.
  std::mt19937_64 rng(7);
  // Each call advances the shared generator, so the order of the picks below fixes the sequence.
  auto pick = [&](const auto& v) -> const auto& { return v[rng() % v.size()]; };
  for (int i = 0; i < 5000; ++i) {
    std::string command = pick(commands);
    // One command in four gets an extra "|x" part, which makes a different key that no grant
    // names.
    if (rng() % 4 == 0) command += "|x";
    const std::string& page = pick(pages);
    const std::string& window = pick(windows);
    const Admission a = admit_request(locked(), kSettings, {command, kKey, page, window, window});
    const auto want = testing::model_refusal(keys, installed, command, page, window);
    const std::string what = command + " " + page + " " + window;
    // Refusals the model words with "plugin " come from the plug-in lookup, which admit_request
    // does not perform. Those requests, like the ones the model accepts, must come out as
    // Dispatch.
    if (want && want->rfind("plugin ", 0) != 0) {
      ASSERT_EQ(a.kind, Admission::Kind::Answered) << what;
      EXPECT_EQ(a.error, *want) << what;
    } else {
      ASSERT_EQ(a.kind, Admission::Kind::Dispatch) << what;  // the plug-in lookup comes after
    }
  }
}

// Only the exact lowercase "plugin:" prefix marks a plug-in command. The name ends at the first
// "|" and the command at the next one; either part may be empty.
TEST(CommandAdmission, PluginCommandParts) {
  struct Case {
    const char* text;
    bool plugin;
    const char* name;
    const char* command;
  };
  const Case cases[] = {
      {"plugin:window|title", true, "window", "title"},
      {"plugin:window|title|more", true, "window", "title"},
      {"plugin:window", true, "window", ""},
      {"plugin:|x", true, "", "x"},
      {"plugin:", true, "", ""},
      {"Plugin:window|title", false, "", ""},
      {"window|title", false, "", ""},
  };
  for (const Case& c : cases) {
    const auto p = parse_plugin_command(c.text);
    ASSERT_EQ(p.has_value(), c.plugin) << c.text;
    if (p) {
      EXPECT_EQ(p->plugin_name, c.name) << c.text;
      EXPECT_EQ(p->command_name, c.command) << c.text;
    }
  }
}

TEST(CommandAdmission, RefusalsShowWhatTextCannot) {
  struct Case {
    std::string command, shown;
  };
  const Case cases[] = {
      {"plugin:window|title", "plugin:window|title"},
      {"a\\u0000b \n\xF0\x9F\x98\x80 \xC3\xA9", "a\\u0000b \n\xF0\x9F\x98\x80 \xC3\xA9"},  // ordinary text, as it is
      {std::string("a\0b", 3), "a\\u0000b"},
      {"\xED\xA0\x80\xED\xB0\x80", "\\ud800\\udc00"},  // a pair sent as two lone halves stays two
      {"\xC0\x80", "\\xc0\\x80"},                          // an overlong NUL is no character
      {"x\xE2\x82", "x\\xe2\\x82"},                        // cut short
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},      // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(visible_command_text(c.command), c.shown) << c.shown;
}

// Keys must match in length and in every byte, and two empty keys never compare equal.
TEST(CommandAdmission, KeyComparison) {
  EXPECT_TRUE(invocation_keys_equal("abc", "abc"));
  EXPECT_FALSE(invocation_keys_equal("abd", "abc"));
  EXPECT_FALSE(invocation_keys_equal("ab", "abc"));
  EXPECT_FALSE(invocation_keys_equal("abcd", "abc"));
  EXPECT_FALSE(invocation_keys_equal("", ""));
}

}  // namespace
}  // namespace stashwell::context
