// The shell's handling of one page command: admission (key, origin, grant lookup under
// the authority's lock, check), then the dispatch on a worker thread, without the lock.
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "context/application_context.h"
#include "permissions/command_admission.h"
#include "shell/app_core.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/command_channel.h"
#include "shell/shell.h"

namespace stashwell::shell {

namespace {

// A shell run without a context (tests) has no grants: every checked command is refused.
const context::CommandAuthority& authority_of(const detail::AppCore& core) {
  static const context::CommandAuthority none;
  return core.spec.context ? core.spec.context->authority : none;
}

ShellPlugin* find_installed_plugin(detail::AppCore& core, std::string_view name) {
  for (ShellPlugin* p : core.plugin_list()) {
    if (p->name() == name) return p;
  }
  return nullptr;
}

// A request without the key gets no answer at all. A web view may settle the page's
// promise by itself once the reply handle is released unanswered, so the handles of
// dropped requests are kept rather than released: the newest 256 of them, for as long
// as the application lives. A page that sends more than that sees its oldest settle
// (with nothing in it), which tells it no more than its own key check failing.
class DroppedReplies {
 public:
  void keep(PageReply reply) {
    PageReply released;  // released after the lock
    std::lock_guard lock(mutex_);
    kept_.push_back(std::move(reply));
    if (kept_.size() > kLimit) {
      released = std::move(kept_.front());
      kept_.pop_front();
    }
  }

 private:
  static constexpr std::size_t kLimit = 256;
  std::mutex mutex_;
  std::deque<PageReply> kept_;
};

void keep_unanswered(ShellApp& app, PageReply reply) {
  auto kept = app.state<DroppedReplies>();
  if (!kept) {
    // Made once per application, whichever request comes first.
    static std::mutex making;
    std::lock_guard lock(making);
    kept = app.state<DroppedReplies>();
    if (!kept) {
      kept = std::make_shared<DroppedReplies>();
      app.manage(kept);
    }
  }
  kept->keep(std::move(reply));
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
  ShellPlugin* plugin = find_installed_plugin(core_of(app), plugin_name);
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
  detail::AppCore& core = core_of(app);
  // The one custom protocol registered with the web view is the local content scheme.
  static constexpr std::string_view custom_protocols[] = {LOCAL_CONTENT_SCHEME};
  const context::AdmissionSettings settings{invocation_key(app), LOCAL_CONTENT_SCHEME, LOCAL_CONTENT_HOST,
                                            custom_protocols, CHANNEL_FETCH_COMMAND};
  // The shell's one lock around the authority, held inside admit_request for the lookup.
  const context::LockedAuthority locked(core.authority_mutex, authority_of(core));
  context::Admission admission =
      context::admit_request(locked, settings,
                             {request.command, request.key, request.page_url, request.window_label,
                              request.webview_label});
  switch (admission.kind) {
    case context::Admission::Kind::Dropped:
      keep_unanswered(app, std::move(reply));  // no answer at all
      return;
    case context::Admission::Kind::Answered:
      reply(Error{std::move(admission.error)});
      return;
    case context::Admission::Kind::Dispatch:
      break;
  }
  auto invoke = std::make_shared<InvokeRequest>();
  invoke->command = std::string(admission.command_name);
  invoke->args = std::move(request.args);
  invoke->window_label = std::move(request.window_label);
  invoke->webview_label = std::move(request.webview_label);
  invoke->grants = std::make_shared<const std::vector<context::CommandGrant>>(std::move(admission.grants));
  std::string plugin_name(admission.plugin_name);
  spawn_worker_task(app, [app, plugin_name = std::move(plugin_name), invoke, reply = std::move(reply)]() mutable {
    if (!dispatch_plugin_command(app, plugin_name, *invoke, reply)) {
      reply(text_error("plugin ", plugin_name, " not found"));
    }
  });
}

}  // namespace stashwell::shell
