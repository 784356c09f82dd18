// The link-scheme plug-in's state and logic, apart from the window shell: the start-up
// link taken from the command line, and the registration of the configured schemes
// with the system.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result/result.h"
#include "lib/url/url.h"
#include "os/command_line.h"
#include "plugins/deep_link/link_scheme_config.h"

namespace stashwell::plugins::deep_link {

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The start-up links: absent until the intake takes one, then a list of that one link.
using StartLinks = std::optional<std::vector<url::Url>>;

// Registers a scheme with the system so that opening a link of it starts this program
// file with the link as its only argument.
class LinkSchemeRegistrar {
 public:
  virtual ~LinkSchemeRegistrar() = default;
  virtual Result<void> register_scheme(std::string_view application_identifier,
                                       std::string_view scheme) = 0;
  virtual Result<void> unregister_scheme(std::string_view scheme) = 0;
  // True when the system starts this program file for the scheme.
  virtual Result<bool> is_registered(std::string_view scheme) = 0;
};

// The system's registrar: the per-user registry on Windows, a desktop entry and the
// default handler in mimeapps.list on Linux.
std::shared_ptr<LinkSchemeRegistrar> system_link_scheme_registrar();

// How the intake reaches the running application: the event it emits.
using EventEmitter = std::function<Result<void>(std::string_view event, const Json& payload)>;

struct LinkIntakeState {
  std::string application_identifier;
  std::optional<DeepLinkConfig> config;
  std::shared_ptr<LinkSchemeRegistrar> registrar;

  mutable std::mutex lock;
  StartLinks start_links;  // guarded by lock
};

// Creates the state (no start links yet) and runs take_start_link.
std::shared_ptr<LinkIntakeState> init_link_intake(std::string application_identifier,
                                                  std::optional<DeepLinkConfig> config,
                                                  std::shared_ptr<LinkSchemeRegistrar> registrar,
                                                  const std::vector<os::CommandLineArg>& args,
                                                  const EventEmitter& emit);

// Takes the link when exactly one argument follows the program path, parses as a URL
// and has a configured scheme; then records it and, under the lock, emits
// "deep-link://new-url" with the JSON array of its text. Only the first three
// arguments are looked at; one that is not valid text never becomes the link.
void take_start_link(LinkIntakeState& state, const std::vector<os::CommandLineArg>& args,
                     const EventEmitter& emit);

// A copy of the start links, taken under the lock.
StartLinks current_start_links(const LinkIntakeState& state);

// Registers every configured scheme in order; the first failure stops and is returned.
Result<void> register_link_schemes(const LinkIntakeState& state);
Result<void> register_link_scheme(const LinkIntakeState& state, std::string_view scheme);
Result<void> unregister_link_scheme(const LinkIntakeState& state, std::string_view scheme);
Result<bool> is_link_scheme_registered(const LinkIntakeState& state, std::string_view scheme);

// The start links as page script sees them: null, or an array of link texts.
Json start_links_json(const StartLinks& links);

}  // namespace stashwell::plugins::deep_link
