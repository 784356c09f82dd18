/*
 * Holds the plug-in state and does its work on it. init_link_intake fills a LinkIntakeState and at
 * once runs take_start_link, which writes start_links. current_start_links reads them, and both
 * hold the state's mutex while doing so. The registration functions forward to the state's
 * registrar and fail when it is missing.
 */
#include "plugins/deep_link/link_intake.h"

namespace stashwell::plugins::deep_link {

std::shared_ptr<LinkIntakeState> init_link_intake(std::string application_identifier,
                                                  std::optional<DeepLinkConfig> config,
                                                  std::shared_ptr<LinkSchemeRegistrar> registrar,
                                                  const std::vector<os::CommandLineArg>& args,
                                                  const EventEmitter& emit) {
  auto state = std::make_shared<LinkIntakeState>();
  state->application_identifier = std::move(application_identifier);
  state->config = std::move(config);
  state->registrar = std::move(registrar);
  take_start_link(*state, args, emit);
  return state;
}

void take_start_link(LinkIntakeState& state, const std::vector<os::CommandLineArg>& args,
                     const EventEmitter& emit) {
  if (!state.config) return;
  // args[0] is the program path; exactly one argument may follow it.
  if (args.size() != 2) return;
  // Example: the arguments [program path, "myscheme:open"] give the candidate "myscheme:open". It
  // becomes the link only if url::parse accepts it and its scheme equals a configured one.
  const os::CommandLineArg& candidate = args[1];
  if (!candidate) return;
  auto link = url::parse(*candidate);
  if (!link || !contains_link_scheme(*state.config, link->scheme)) return;

  std::lock_guard guard(state.lock);
  // The payload is built before the link is moved into start_links, because href() is read from
  // the link.
  Json payload = Json::array({link->href()});
  state.start_links = std::vector<url::Url>{std::move(*link)};
  // Nobody listens this early; the result does not matter, the link stays recorded.
  if (emit) (void)emit(kNewUrlEvent, payload);
}

StartLinks current_start_links(const LinkIntakeState& state) {
  std::lock_guard guard(state.lock);
  return state.start_links;
}

Result<void> register_link_schemes(const LinkIntakeState& state) {
  if (!state.config) return ok();
  for (const auto& scheme : configured_link_schemes(*state.config)) {
    auto r = register_link_scheme(state, scheme);
    // Schemes after the first failing one are not attempted.
    if (!r) return r;
  }
  return ok();
}

Result<void> register_link_scheme(const LinkIntakeState& state, std::string_view scheme) {
  if (!state.registrar) return Error{"no link-scheme registrar on this system"};
  // Only registration passes the application identifier; unregistering and the check go by scheme
  // alone.
  return state.registrar->register_scheme(state.application_identifier, scheme);
}

Result<void> unregister_link_scheme(const LinkIntakeState& state, std::string_view scheme) {
  if (!state.registrar) return Error{"no link-scheme registrar on this system"};
  return state.registrar->unregister_scheme(scheme);
}

Result<bool> is_link_scheme_registered(const LinkIntakeState& state, std::string_view scheme) {
  if (!state.registrar) return Error{"no link-scheme registrar on this system"};
  return state.registrar->is_registered(scheme);
}

Json start_links_json(const StartLinks& links) {
  // An absent list gives JSON null rather than an empty array.
  if (!links) return nullptr;
  Json out = Json::array();
  for (const auto& l : *links) out.push_back(l.href());
  return out;
}

}  // namespace stashwell::plugins::deep_link
