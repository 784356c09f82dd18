#include "permissions/command_admission.h"

namespace stashwell::context {

namespace {

std::string text(std::string_view before, std::string_view value, std::string_view after) {
  std::string m;
  m.reserve(before.size() + value.size() + after.size());
  m.append(before).append(value).append(after);
  return m;
}

}  // namespace

std::optional<PluginCommand> parse_plugin_command(std::string_view text) {
  constexpr std::string_view prefix = "plugin:";
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = text.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  const std::string_view command = rest.substr(bar + 1);
  return PluginCommand{rest.substr(0, bar), command.substr(0, command.find('|'))};
}

bool invocation_keys_equal(std::string_view given, std::string_view expected) {
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0 && !expected.empty();
}

Admission admit_request(const LockedAuthority& authority, const AdmissionSettings& settings,
                        const AdmissionRequest& request) {
  Admission a;
  if (!invocation_keys_equal(request.key, settings.invocation_key)) return a;  // Dropped

  const RequestOrigin origin = classify_request_origin(request.page_url, settings.local_scheme, settings.local_host, settings.custom_protocols);
  const bool local = std::holds_alternative<LocalRequest>(origin);
  LockedAuthority::Lookup found =
      authority.lookup(request.command, request.window_label, request.webview_label, origin);

  const std::optional<PluginCommand> plugin = parse_plugin_command(request.command);
  // From local content an application command goes unchecked unless the application
  // has a manifest of its own.
  const bool checked = plugin || !local || found.has_app_manifest;
  if (checked && !found.grants && request.command != settings.ungranted_command) {
    a.kind = Admission::Kind::Answered;
    a.error = text("Command ", request.command, " not allowed by ACL");
    return a;
  }
  if (!plugin) {
    // The application defines no commands of its own.
    a.kind = Admission::Kind::Answered;
    a.error = text("Command ", request.command, " not found");
    return a;
  }
  a.kind = Admission::Kind::Dispatch;
  a.plugin_name = plugin->plugin_name;
  a.command_name = plugin->command_name;
  if (found.grants) a.grants = std::move(*found.grants);
  return a;
}

}  // namespace stashwell::context
