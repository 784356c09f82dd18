/*
 * Turns the plug-in's JSON settings entry into a DeepLinkConfig and answers scheme questions about
 * it. parse_deep_link_config reads the entry and hands its "desktop" member to
 * parse_link_scheme_config. That function parses one protocol object, or an array of them, through
 * parse_protocol. configured_link_schemes flattens the result into one scheme list, which
 * contains_link_scheme searches. Every error text starts with "invalid deep-link settings: ".
 */
#include "plugins/deep_link/link_scheme_config.h"

namespace stashwell::plugins::deep_link {
namespace {

Error config_error(std::string what) { return Error{"invalid deep-link settings: " + what}; }

Result<std::optional<std::string>> optional_text(const Json& object, const char* member) {
  auto it = object.find(member);
  // An absent or null member gives no value, not an error. A wrong type does fail: "name": 5 gives
  // an error saying "name" must be a text.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return config_error(std::string("\"") + member + "\" must be a text");
  return std::optional<std::string>(it->get<std::string>());
}

Result<LinkProtocol> parse_protocol(const Json& value) {
  if (!value.is_object()) return config_error("a protocol must be an object");
  LinkProtocol protocol;
  auto schemes = value.find("schemes");
  // An empty "schemes" array is accepted and gives a protocol with no schemes.
  if (schemes == value.end() || !schemes->is_array()) {
    return config_error("a protocol needs \"schemes\", a list of texts");
  }
  for (const auto& s : *schemes) {
    if (!s.is_string()) return config_error("\"schemes\" must hold texts only");
    protocol.schemes.push_back(s.get<std::string>());
  }
  // "domains" is copied as any JSON value, without checks.
  if (auto d = value.find("domains"); d != value.end()) protocol.domains = *d;
  auto name = optional_text(value, "name");
  if (!name) return std::move(name).error();
  protocol.name = std::move(*name);
  auto role = optional_text(value, "role");
  if (!role) return std::move(role).error();
  protocol.role = std::move(*role);
  return protocol;
}

}  // namespace

Result<LinkSchemeConfig> parse_link_scheme_config(const Json& desktop) {
  // An array is read as a list of protocols, and the first bad element ends the parse. Any other
  // value is read as one protocol, so a non-object fails in parse_protocol.
  if (desktop.is_array()) {
    std::vector<LinkProtocol> list;
    for (const auto& p : desktop) {
      auto protocol = parse_protocol(p);
      if (!protocol) return std::move(protocol).error();
      list.push_back(std::move(*protocol));
    }
    return LinkSchemeConfig(std::move(list));
  }
  auto protocol = parse_protocol(desktop);
  if (!protocol) return std::move(protocol).error();
  return LinkSchemeConfig(std::move(*protocol));
}

Result<std::optional<DeepLinkConfig>> parse_deep_link_config(const Json& entry) {
  if (entry.is_null()) return std::optional<DeepLinkConfig>();
  if (!entry.is_object()) return config_error("the entry must be an object");
  DeepLinkConfig config;
  // A null "desktop" counts as absent.
  if (auto d = entry.find("desktop"); d != entry.end() && !d->is_null()) {
    auto desktop = parse_link_scheme_config(*d);
    if (!desktop) return std::move(desktop).error();
    config.desktop = std::move(*desktop);
  }
  // "mobile" is kept whatever its type; when it is absent it stays null.
  if (auto m = entry.find("mobile"); m != entry.end()) config.mobile = *m;
  return std::optional<DeepLinkConfig>(std::move(config));
}

std::vector<std::string> configured_link_schemes(const DeepLinkConfig& config) {
  std::vector<std::string> out;
  if (!config.desktop) return out;
  // One protocol returns a copy of its schemes. A list is concatenated in order, so [{schemes: [a,
  // b]}, {schemes: [c]}] gives a, b, c, with duplicates kept.
  if (const auto* one = std::get_if<LinkProtocol>(&*config.desktop)) return one->schemes;
  for (const auto& p : std::get<std::vector<LinkProtocol>>(*config.desktop)) {
    out.insert(out.end(), p.schemes.begin(), p.schemes.end());
  }
  return out;
}

bool contains_link_scheme(const DeepLinkConfig& config, std::string_view scheme) {
  for (const auto& s : configured_link_schemes(config)) {
    if (s == scheme) return true;
  }
  return false;
}

}  // namespace stashwell::plugins::deep_link
