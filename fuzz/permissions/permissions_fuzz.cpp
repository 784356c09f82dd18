// Whole request messages through the admission: never a crash, and never a plug-in
// command admitted without a grant by the plain rule of request_model.h. Where the shell
// is built, the same message then goes through the shell's own handling on the headless
// backend, with the program's context, so that the built-in plug-ins run on whatever
// arguments it carries: the shell's answer must agree with the admission.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "permissions/command_admission.h"
#include "request_model.h"

#ifdef STASHWELL_FUZZ_SHELL
#include <thread>

#include "context/build_app_context.h"
#include "shell/app_spec.h"
#include "shell/backend/headless/headless_backend.h"
#include "shell/command_channel.h"
#endif

namespace {

using namespace stashwell;

struct Fixture {
  context::CommandAuthority authority;
  std::mutex mutex;
  context::LockedAuthority locked{mutex, authority};
  std::set<std::string> keys;
  Fixture() {
    context::ResolvedAccessTables t;
    t.allowed = context::build_command_grants();
    authority = context::build_command_authority(context::build_permission_catalogue(), std::move(t));
    keys = testing::resolve_granted_keys(authority.manifests);
  }
};

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

#ifdef STASHWELL_FUZZ_SHELL
// The program's shell with windows "main" and "other", its loop running on a thread of
// its own for the whole run.
struct Shell {
  shell::headless::HeadlessApp app;
  std::string key;
  std::thread loop;
  Shell() {
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    loop = std::thread([&] {
      auto context = std::make_shared<const context::ApplicationContext>(
          context::build_app_context(context::embedded_asset_table()));
      shell::AppSpec spec = shell::app_spec_from_context(context);
      spec.windows.push_back(shell::headless::main_window_spec());
      spec.windows.back().label = "other";
      auto built = shell::headless::build_headless_app(shell::new_app_builder(), std::move(spec));
      if (!built) __builtin_trap();
      app = std::move(*built);
      key = shell::invocation_key(app.app);
      app.backend->post([&] {
        std::lock_guard lock(m);
        ready = true;
        cv.notify_all();
      });
      shell::run_event_loop_returning(app.app);  // runs until the process ends
    });
    loop.detach();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ready; });
  }
  // The shell's answer to one message; nothing when it gave none. A message without the
  // key is followed by one with it: the answer to the second means the first was handled.
  std::optional<shell::CommandResult> answer(shell::headless::TestPageMessage m, const std::string& window) {
    const bool own_key = m.key == key;
    const auto id = app.backend->send_page_message(window, std::move(m));
    auto replied = [&](std::uint64_t i) { return app.backend->reply(i).has_value(); };
    if (!own_key) {
      const auto probe = app.backend->send_page_message("main", {"plugin:app|version", "null", key, ""});
      if (!app.backend->wait_until([&] { return replied(probe); }, std::chrono::seconds(60))) __builtin_trap();
    } else if (!app.backend->wait_until([&] { return replied(id); }, std::chrono::seconds(60))) {
      __builtin_trap();  // every request with the key is answered
    }
    // The backend records every window operation; a long run needs none of them.
    app.backend->clear_operations();
    return app.backend->reply(id);
  }
};
#endif

}  // namespace

// The input is a JSON message {"cmd", "args", "key", "url", "window", "webview"}; any
// member may be missing or of another type, and text that is no JSON at all is taken
// as the command with the granted page and window. "args" as a string is the
// arguments' text itself, as a page sends it; any other value is sent as its JSON.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto message = nlohmann::json::parse(input, nullptr, false);
  auto member = [&](const char* name, std::string fallback) {
    if (message.is_object() && message.contains(name) && message[name].is_string()) {
      return message[name].get<std::string>();
    }
    return fallback;
  };
  const std::string command = member("cmd", message.is_discarded() ? input : "");
  const std::string key = member("key", std::string(kKey));
  const std::string page = member("url", std::string(SERVICE_ORIGIN) + "/dashboard");
  const std::string window = member("window", "main");
  const std::string webview = member("webview", window);

  static constexpr std::string_view protocols[] = {"stashwell-app"};
  const context::AdmissionSettings settings{kKey, "stashwell-app", "localhost", protocols,
                                            "plugin:__channel__|fetch"};
  const context::Admission a = context::admit_request(f.locked, settings, {command, key, page, window, webview});

#ifdef STASHWELL_FUZZ_SHELL
  // The same message through the shell, with the shell's own key in place of the
  // fixture's (a wrong key stays wrong).
  static Shell* sh = new Shell;  // lives until the process ends, with its loop
  // Only where the shell's request is the same one: a window it has (whose web view has
  // the same label) and a page address of its own (an empty one stands for the window's).
  if ((window == "main" || window == "other") && webview == window && !page.empty()) {
    const nlohmann::json args = message.is_object() && message.contains("args") ? message["args"] : nlohmann::json();
    std::string args_text = args.is_string() ? args.get<std::string>() : args.dump();
    const auto answer = sh->answer({command, std::move(args_text), key == kKey ? sh->key : key, page}, window);
    if ((key == kKey) != answer.has_value()) __builtin_trap();
    if (answer && a.kind == context::Admission::Kind::Answered &&
        (answer->ok() || answer->error().message != a.error)) {
      __builtin_trap();
    }
  }
#endif
  if (key != kKey) {
    if (a.kind != context::Admission::Kind::Dropped) __builtin_trap();
    return 0;
  }
  if (a.kind == context::Admission::Kind::Dropped) __builtin_trap();
  const bool granted = !testing::model_grants(f.keys, command, page, window).empty();
  if (a.kind == context::Admission::Kind::Dispatch) {
    if (!granted && command != settings.ungranted_command) __builtin_trap();
    if (granted && a.grants.empty()) __builtin_trap();
  } else {
    if (granted) __builtin_trap();
    const bool local = testing::model_is_local(page);
    const bool plugin = command.rfind("plugin:", 0) == 0;
    const std::string want =
        "Command " + testing::model_visible(command) + (plugin || !local ? " not allowed by ACL" : " not found");
    if (a.error != want) __builtin_trap();
  }
  return 0;
}
