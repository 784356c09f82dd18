/*
 * Decides, before anything runs, what becomes of one page-script request. admit_request compares
 * the invocation key, refuses an overlong page address, classifies the origin and looks up grants
 * under the authority's lock. It then either answers with an error text or returns a plug-in
 * command to dispatch. Refusal texts pass the command through visible_command_text, which keeps
 * valid UTF-8 as utf8_length sees it and escapes everything else. parse_plugin_command returns the
 * plug-in and command names as views into the request's own text.
 */
#include "permissions/command_admission.h"

#include <algorithm>

namespace stashwell::context {

namespace {

// Reserves the summed length first, so the three appends need no further growth.
std::string text(std::string_view before, std::string_view value, std::string_view after) {
  std::string m;
  m.reserve(before.size() + value.size() + after.size());
  m.append(before).append(value).append(after);
  return m;
}

// The length of the UTF-8 character at text[i], or 0 when none starts there. A NUL, an
// overlong form, a surrogate and a value past U+10FFFF are none.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  // A byte past the end reads as 0, which is never a continuation byte, so a sequence cut off at
  // the end of the text yields 0 and never reads out of range.
  const auto byte = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  const unsigned char b0 = byte(0);
  const auto tail = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  if (b0 >= 0x01 && b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return tail(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char b1 = byte(1);
    // E0 80 80 would be an overlong form of a three-byte value, and ED A0 80 would encode the
    // surrogate U+D800; both give 0 here.
    if ((b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) return 0;
    return tail(1) && tail(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char b1 = byte(1);
    if ((b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 >= 0x90)) return 0;
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// The command text of a refusal.
std::string refusal(std::string_view command, std::string_view after) {
  return text("Command ", visible_command_text(command), after);
}

}  // namespace

// A first pass measures the longest valid prefix. Only when that pass stops short does escaping
// begin, and the prefix is copied unchanged.
std::string visible_command_text(std::string_view command) {
  std::size_t i = 0;
  while (i < command.size()) {
    const std::size_t n = utf8_length(command, i);
    if (n == 0) break;
    i += n;
  }
  if (i == command.size()) return std::string(command);  // ordinary text, as it is
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(command.substr(0, i));
  while (i < command.size()) {
    if (const std::size_t n = utf8_length(command, i)) {
      out.append(command.substr(i, n));
      i += n;
      continue;
    }
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(command[i + k]); };
    // A NUL needs its own case because utf8_length counts it as no character.
    if (b(0) == 0) {
      out += "\\u0000";
      i += 1;
    } else if (b(0) == 0xED && i + 2 < command.size() && b(1) >= 0xA0 && b(1) <= 0xBF && (b(2) & 0xC0) == 0x80) {
      const unsigned unit = 0xD000u | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 0xF];
      i += 3;
    } else {
      out += "\\x";
      out += hex[b(0) >> 4];
      out += hex[b(0) & 0xF];
      i += 1;
    }
  }
  return out;
}

std::optional<PluginCommand> parse_plugin_command(std::string_view text) {
  constexpr std::string_view prefix = "plugin:";
  // Both names are views into `text`, so they last only as long as the caller's buffer. For
  // "plugin:a|b|c" the result is a and b. For "plugin:a" it is a with an empty command name.
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view rest = text.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return PluginCommand{rest, {}};
  const std::string_view command = rest.substr(bar + 1);
  return PluginCommand{rest.substr(0, bar), command.substr(0, command.find('|'))};
}

bool invocation_keys_equal(std::string_view given, std::string_view expected) {
  // A length mismatch sets a bit before the loop. The loop runs over the expected length whatever
  // the given one is, and reads a short given key as zeros past its end.
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0 && !expected.empty();
}

// The result's plugin_name and command_name are views into request.command, so that text must
// outlive the Admission.
Admission admit_request(const LockedAuthority& authority, const AdmissionSettings& settings,
                        const AdmissionRequest& request) {
  Admission a;
  if (!invocation_keys_equal(request.key, settings.invocation_key)) return a;  // Dropped
  // Checked before anything reads the address: reading it costs in its length.
  if (std::max(request.page_url.size(), request.page_url_length) > MAX_PAGE_ADDRESS_BYTES) {
    a.kind = Admission::Kind::Answered;
    a.error = refusal(request.command, " refused: its page's address is longer than " +
                                           std::to_string(MAX_PAGE_ADDRESS_BYTES) + " bytes");
    return a;
  }

  // Whether the origin is local decides below whether an application command is checked at all.
  const RequestOrigin origin = classify_request_origin(request.page_url, settings.local_scheme, settings.local_host, settings.custom_protocols);
  const bool local = std::holds_alternative<LocalRequest>(origin);
  LockedAuthority::Lookup found =
      authority.lookup(request.command, request.window_label, request.webview_label, origin);

  // When checked is false, the request is an application command from local content and no
  // application manifest exists. The grant result is then ignored, and the request falls through
  // to the not-found answer.
  const std::optional<PluginCommand> plugin = parse_plugin_command(request.command);
  // From local content an application command goes unchecked unless the application
  // has a manifest of its own.
  const bool checked = plugin || !local || found.has_app_manifest;
  // A command equal to settings.ungranted_command passes this check even without grants. If it is
  // a plug-in command, it is then dispatched with an empty grant list.
  if (checked && !found.grants && request.command != settings.ungranted_command) {
    a.kind = Admission::Kind::Answered;
    a.error = refusal(request.command, " not allowed by ACL");
    return a;
  }
  if (!plugin) {
    // The application defines no commands of its own.
    a.kind = Admission::Kind::Answered;
    a.error = refusal(request.command, " not found");
    return a;
  }
  a.kind = Admission::Kind::Dispatch;
  a.plugin_name = plugin->plugin_name;
  a.command_name = plugin->command_name;
  // Grants are copied only when the lookup found applying grants; an admitted ungranted command
  // keeps an empty vector.
  if (found.grants) a.grants = std::move(*found.grants);
  return a;
}

}  // namespace stashwell::context
