// The shell's handling of one page command: the key check, the origin, the grant
// lookup under the authority's lock, the check, and the dispatch on a worker thread.
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "context/application_context.h"
#include "permissions/command_authority.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/command_channel.h"
#include "shell/shell.h"

namespace stashwell::shell {

namespace detail {
// The installed plug-in of that name (built-in and registered), or null.
ShellPlugin* find_installed_plugin(const ShellHandle& app, std::string_view name);
}  // namespace detail

namespace {

// Compares every byte whatever the first difference, so the time taken tells nothing
// about how much of a guessed key was right.
bool keys_equal(std::string_view given, std::string_view expected) {
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return diff == 0 && !expected.empty();
}

// The shell's one lock around the authority, kept as a managed state of the app.
std::shared_ptr<const context::LockedAuthority> locked_authority(ShellApp& app) {
  static std::mutex made;
  std::lock_guard lock(made);
  if (auto a = app.state<context::LockedAuthority>()) return a;
  auto a = std::make_shared<context::LockedAuthority>(app.context().authority);
  app.manage(a);
  return a;
}

struct ParsedCommand {
  bool plugin = false;
  std::string_view plugin_name;
  std::string_view command_name;
};

// "plugin:NAME|COMMAND": the name up to the first "|" (all of the rest without one),
// the command up to the next "|" (empty without a first "|").
ParsedCommand parse_command(std::string_view text) {
  constexpr std::string_view prefix = "plugin:";
  if (text.substr(0, prefix.size()) != prefix) return {};
  std::string_view rest = text.substr(prefix.size());
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  std::string_view command = rest.substr(bar + 1);
  return {true, rest.substr(0, bar), command.substr(0, command.find('|'))};
}

Error text_error(std::string_view before, std::string_view value, std::string_view after) {
  std::string m;
  m.reserve(before.size() + value.size() + after.size());
  m.append(before).append(value).append(after);
  return Error{std::move(m)};
}

}  // namespace

bool dispatch_plugin_command(ShellApp& app, std::string_view plugin_name, const InvokeRequest& request,
                             const PageReply& reply) {
  ShellPlugin* plugin = detail::find_installed_plugin(app, plugin_name);
  if (!plugin) return false;
  std::optional<CommandResult> result;
  try {
    result = plugin->handle_command(app, request);
  } catch (const std::exception& e) {
    // A plug-in's failure answers this call; it never ends a worker thread.
    result = CommandResult(text_error("Command " + request.command + " failed: ", e.what(), ""));
  }
  if (!result) {
    reply(text_error("Command ", request.command, " not found"));
  } else {
    reply(std::move(*result));
  }
  return true;
}

void handle_page_command(ShellApp& app, PageRequest request, PageReply reply) {
  // 1. Without this process's key there is no answer at all.
  if (!keys_equal(request.key, invocation_key(app))) return;

  // 2. The origin, from the page address the backend reported.
  const context::RequestOrigin origin =
      context::classify_request_origin(request.page_url, LOCAL_CONTENT_SCHEME, LOCAL_CONTENT_HOST);
  const bool local = std::holds_alternative<context::LocalRequest>(origin);

  // 3. The lookup and the flag read, under the authority's lock, and nothing else.
  context::LockedAuthority::Lookup found =
      locked_authority(app)->lookup(request.command, request.window_label, request.webview_label, origin);

  // 4. Plug-in command or application command.
  const ParsedCommand parsed = parse_command(request.command);

  // 5. The check.
  const bool checked = parsed.plugin || !local || found.has_app_manifest;
  if (checked && !found.grants && request.command != CHANNEL_FETCH_COMMAND) {
    reply(text_error("Command ", request.command, " not allowed by ACL"));
    return;
  }

  // 6. Dispatch. The application defines no commands of its own.
  if (!parsed.plugin) {
    reply(text_error("Command ", request.command, " not found"));
    return;
  }
  auto invoke = std::make_shared<InvokeRequest>();
  invoke->command = std::string(parsed.command_name);
  invoke->args = std::move(request.args);
  invoke->window_label = std::move(request.window_label);
  invoke->webview_label = std::move(request.webview_label);
  invoke->grants = std::make_shared<const std::vector<context::CommandGrant>>(
      found.grants ? std::move(*found.grants) : std::vector<context::CommandGrant>{});
  std::string plugin_name(parsed.plugin_name);
  spawn_worker_task(app, [app, plugin_name = std::move(plugin_name), invoke, reply = std::move(reply)]() mutable {
    if (!dispatch_plugin_command(app, plugin_name, *invoke, reply)) {
      reply(text_error("plugin ", plugin_name, " not found"));
    }
  });
}

}  // namespace stashwell::shell
