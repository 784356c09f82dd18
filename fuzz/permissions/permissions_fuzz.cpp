// Whole request messages through the admission: never a crash, and never a plug-in
// command admitted without a grant by the plain rule of request_model.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "permissions/command_admission.h"
#include "request_model.h"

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

}  // namespace

// The input is a JSON message {"cmd", "args", "key", "url", "window", "webview"}; any
// member may be missing or of another type, and text that is no JSON at all is taken
// as the command with the granted page and window.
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
    const std::string want = "Command " + command + (plugin || !local ? " not allowed by ACL" : " not found");
    if (a.error != want) __builtin_trap();
  }
  return 0;
}
