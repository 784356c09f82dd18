// The link-scheme plug-in's settings: the "desktop" member of its plug-in settings
// entry, one protocol or a list of them, each with its schemes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/result/result.h"

namespace stashwell::plugins::deep_link {

using Json = nlohmann::json;

// One protocol. Only the schemes matter on the desktop; "domains", "name" and "role"
// are read and kept but change nothing here.
struct LinkProtocol {
  std::vector<std::string> schemes;
  Json domains;                     // null when not given
  std::optional<std::string> name;
  std::optional<std::string> role;
  bool operator==(const LinkProtocol&) const = default;
};

// Either one protocol or a list of protocols.
using LinkSchemeConfig = std::variant<LinkProtocol, std::vector<LinkProtocol>>;

// The whole settings entry. A missing "desktop" member configures no scheme; "mobile"
// has no effect on the desktop and is kept as given.
struct DeepLinkConfig {
  std::optional<LinkSchemeConfig> desktop;
  Json mobile;
  bool operator==(const DeepLinkConfig&) const = default;
};

// Reads the settings entry. Null gives nothing (no configuration: the plug-in then
// takes no link and registers nothing); a value of the wrong form is an error.
Result<std::optional<DeepLinkConfig>> parse_deep_link_config(const Json& entry);
Result<LinkSchemeConfig> parse_link_scheme_config(const Json& desktop);

// The configured schemes in order: the one protocol's, or every protocol's in list order.
std::vector<std::string> configured_link_schemes(const DeepLinkConfig& config);
// True when one configured scheme equals `scheme` byte for byte.
bool contains_link_scheme(const DeepLinkConfig& config, std::string_view scheme);

}  // namespace stashwell::plugins::deep_link
