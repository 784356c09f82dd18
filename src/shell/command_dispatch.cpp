// The shell's handling of one page command, on the worker threads: admission (key, the
// page's address, origin, grant lookup under the authority's lock, check), its arguments
// and the window's commands in flight, then the dispatch, without the lock.
#include <atomic>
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

Error text_error(std::string_view before, std::string_view value, std::string_view after) {
  std::string m;
  m.reserve(before.size() + value.size() + after.size());
  m.append(before).append(value).append(after);
  return Error{std::move(m)};
}

// One admitted command of a window, counted from its admission until its task is done.
class InFlightSlot {
 public:
  static std::shared_ptr<InFlightSlot> take(detail::AppCore& core, const std::string& window) {
    std::lock_guard lock(core.in_flight_mutex);
    std::size_t& n = core.in_flight[window];
    if (n >= MAX_COMMANDS_IN_FLIGHT) return nullptr;
    ++n;
    return std::shared_ptr<InFlightSlot>(new InFlightSlot(core.shared_from_this(), window));
  }

  ~InFlightSlot() {
    std::lock_guard lock(core_->in_flight_mutex);
    auto it = core_->in_flight.find(window_);
    if (it != core_->in_flight.end() && --it->second == 0) core_->in_flight.erase(it);
  }

 private:
  InFlightSlot(std::shared_ptr<detail::AppCore> core, std::string window)
      : core_(std::move(core)), window_(std::move(window)) {}
  std::shared_ptr<detail::AppCore> core_;
  std::string window_;
};

// The library's own reader of JSON into a value, which gives up at its next step once
// `stop` holds.
class StoppableReader {
 public:
  StoppableReader(Json& value, const std::atomic<bool>* stop) : dom_(value), stop_(stop) {}

  bool null() { return go_on() && dom_.null(); }
  bool boolean(bool v) { return go_on() && dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return go_on() && dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return go_on() && dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return go_on() && dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return go_on() && dom_.string(v); }
  bool binary(Json::binary_t& v) { return go_on() && dom_.binary(v); }
  bool start_object(std::size_t n) { return go_on() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return go_on() && dom_.key(v); }
  bool end_object() { return go_on() && dom_.end_object(); }
  bool start_array(std::size_t n) { return go_on() && dom_.start_array(n); }
  bool end_array() { return go_on() && dom_.end_array(); }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);  // throws e
  }

 private:
  bool go_on() const { return !stop_ || !stop_->load(std::memory_order_relaxed); }
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  const std::atomic<bool>* stop_;
};

// Whether arrays and objects in JSON text nest deeper than `limit`, told without
// reading the text as JSON.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> read_command_arguments(std::string_view text, const std::atomic<bool>* stop) {
  if (nested_deeper_than(text, MAX_ARGUMENT_DEPTH)) {
    return Error{"its arguments are nested deeper than " + std::to_string(MAX_ARGUMENT_DEPTH) + " levels"};
  }
  Json value;
  StoppableReader reader(value, stop);
  try {
    if (!Json::sax_parse(text, &reader)) return Error{"the program is ending"};
  } catch (const Json::exception& e) {
    // The library's own text, without its "[json.exception...] " prefix.
    std::string_view what = e.what();
    if (const auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
      what.remove_prefix(end + 2);
    }
    return Error{"its arguments are not valid JSON: " + std::string(what)};
  }
  return value;
}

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

namespace {

// Everything of one request that reads what the page sent, on a worker thread.
void admit_page_command(ShellApp& app, const PageRequest& request, const PageReply& reply) {
  detail::AppCore& core = core_of(app);
  if (core.loop_ended.load()) return;  // the program is ending: nobody waits for the answer
  const PageMessage& message = request.message;
  // The one custom protocol registered with the web view is the local content scheme.
  static constexpr std::string_view custom_protocols[] = {LOCAL_CONTENT_SCHEME};
  const context::AdmissionSettings settings{invocation_key(app), LOCAL_CONTENT_SCHEME, LOCAL_CONTENT_HOST,
                                            custom_protocols, CHANNEL_FETCH_COMMAND};
  // The shell's one lock around the authority, held inside admit_request for the lookup.
  const context::LockedAuthority locked(core.authority_mutex, authority_of(core));
  context::Admission admission =
      context::admit_request(locked, settings,
                             {message.command, message.key, message.page_url, request.window_label,
                              request.webview_label, message.page_url_length});
  switch (admission.kind) {
    case context::Admission::Kind::Dropped:
      return;  // no answer at all
    case context::Admission::Kind::Answered:
      return reply(Error{std::move(admission.error)});
    case context::Admission::Kind::Dispatch:
      break;
  }
  // A page that is being replaced gets nothing run for it any more, but it is told so:
  // the navigation may yet fail and leave it where it was.
  if (message.navigating) {
    return reply(text_error("Command ", message.command, " refused: its page is navigating away"));
  }
  auto args = read_command_arguments(message.args, &core.loop_ended);
  if (!args) return reply(text_error("Command ", message.command, " refused: " + args.error().message));
  auto slot = InFlightSlot::take(core, request.window_label);
  if (!slot) {
    return reply(text_error("Command ", message.command,
                            " refused: " + std::to_string(MAX_COMMANDS_IN_FLIGHT) +
                                " commands of this window are waiting for their answers"));
  }
  auto invoke = std::make_shared<InvokeRequest>();
  invoke->command = std::string(admission.command_name);
  invoke->args = std::move(*args);
  invoke->window_label = request.window_label;
  invoke->webview_label = request.webview_label;
  invoke->grants = std::make_shared<const std::vector<context::CommandGrant>>(std::move(admission.grants));
  invoke->document = message.document;
  invoke->received = request.received;
  std::string plugin_name(admission.plugin_name);
  // It is counted in flight until it is done.
  auto dispatch = [app, plugin_name = std::move(plugin_name), invoke, reply, slot = std::move(slot)]() mutable {
    if (core_of(app).loop_ended.load()) return;  // nobody waits for the answer any more
    if (!dispatch_plugin_command(app, plugin_name, *invoke, reply)) {
      reply(text_error("plugin ", plugin_name, " not found"));
    }
  };
  // A command may wait for the main thread, so it goes to the workers while other
  // requests wait to be read; with none waiting it runs here, a thread hop sooner.
  if (core.readers->has_waiting_tasks()) {
    spawn_worker_task(app, std::move(dispatch));
  } else {
    dispatch();
  }
}

}  // namespace

void handle_page_command(ShellApp& app, PageRequest request, PageReply reply) {
  detail::AppCore& core = core_of(app);
  if (!core.readers) return;
  core.readers->spawn([app, request = std::move(request), reply = std::move(reply)]() mutable {
    admit_page_command(app, request, reply);
  });
}

}  // namespace stashwell::shell
