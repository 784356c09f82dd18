// The admission of one page-script request, before anything runs: the key check, the
// origin, the grant lookup under the authority's lock and the check. What is left for
// the shell is the dispatch of an admitted plug-in command.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "permissions/command_authority.h"
#include "permissions/page_address_limit.h"

namespace stashwell::context {

struct AdmissionRequest {
  std::string_view command;  // the whole text page script sent, any bytes
  std::string_view key;      // the invocation key the page sent
  std::string_view page_url;
  std::string_view window_label;
  std::string_view webview_label;
  // The address's length where its text was left out for being too long; 0: page_url is
  // the whole address.
  std::size_t page_url_length = 0;
};

// Where the shell serves its own content, and the one command that needs no grant.
struct AdmissionSettings {
  std::string_view invocation_key;
  std::string_view local_scheme;
  std::string_view local_host;
  std::span<const std::string_view> custom_protocols;  // registered with the shell
  std::string_view ungranted_command;                  // the channel's data fetch
};

struct Admission {
  enum class Kind {
    Dropped,   // wrong or missing key: no answer at all
    Answered,  // refused or unknown: `error` is the answer
    Dispatch,  // an admitted plug-in command
  };
  Kind kind = Kind::Dropped;
  std::string error;
  std::string_view plugin_name;   // Dispatch: views into the request's command text
  std::string_view command_name;
  std::vector<CommandGrant> grants;  // Dispatch: the grants that admitted it
};

// The plug-in name and command name of "plugin:NAME|COMMAND[|...]"; nothing for an
// application command.
struct PluginCommand {
  std::string_view plugin_name;
  std::string_view command_name;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view text);

// The command text as a refusal names it: the text itself when it is valid UTF-8 without
// a NUL; otherwise each NUL as "\u0000", each lone surrogate (the three bytes a string
// of the page gives for it) as "\udXXX" and any other byte that is not UTF-8 as "\xNN".
std::string visible_command_text(std::string_view command);

// Compares every byte, so the time taken says nothing about a guessed key's prefix. An
// empty expected key matches nothing.
bool invocation_keys_equal(std::string_view given, std::string_view expected);

Admission admit_request(const LockedAuthority& authority, const AdmissionSettings& settings,
                        const AdmissionRequest& request);

}  // namespace stashwell::context
