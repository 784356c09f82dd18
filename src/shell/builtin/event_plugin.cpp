// "event": page listeners and events sent by pages, to every listener or to one label.
// A listener is the calling document's own (page_events.h).
#include "shell/app_core.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/plugin_base.h"
#include "shell/page_events.h"

namespace stashwell::shell::builtin {

namespace {

Result<std::string> event_arg(const InvokeRequest& r) {
  auto event = event_name_arg(r);
  if (!event.ok()) return event;
  if (!valid_event_name(*event)) {
    return argument_error(r, "event", "an event name of letters, digits, \"-\", \"/\", \":\" and \"_\"");
  }
  return event;
}

CommandResult listen(ShellApp& app, const InvokeRequest& r) {
  auto event = event_arg(r);
  if (!event.ok()) return std::move(event).error();
  auto target = optional_string_arg(r, "target");
  if (!target.ok()) return std::move(target).error();
  auto handler = uint_arg(r, "handler", UINT32_MAX);
  if (!handler.ok()) return std::move(handler).error();
  return to_json(listen_to_event(app, r, std::move(*event), std::move(*target), *handler));
}

CommandResult unlisten(ShellApp& app, const InvokeRequest& r) {
  auto event = event_arg(r);
  if (!event.ok()) return std::move(event).error();
  auto id = uint_arg(r, "eventId", UINT64_MAX);
  if (!id.ok()) return std::move(id).error();
  (void)stop_listening(app, r, *event, *id);  // removing a listener twice is harmless
  return Json(nullptr);
}

// To every listener of the event.
CommandResult emit(ShellApp& app, const InvokeRequest& r) {
  auto event = event_arg(r);
  if (!event.ok()) return std::move(event).error();
  send_event(app, *event, arg(r, "payload"), std::nullopt, r.received);
  return Json(nullptr);
}

// To the listeners of the pages of one label, and those that asked for that label.
CommandResult emit_to(ShellApp& app, const InvokeRequest& r) {
  auto target = string_arg(r, "target");
  if (!target.ok()) return std::move(target).error();
  auto event = event_arg(r);
  if (!event.ok()) return std::move(event).error();
  if (!find_webview_window(app, *target)) return Error{"no window labelled " + *target};
  send_event(app, *event, arg(r, "payload"), *target, r.received);
  return Json(nullptr);
}

}  // namespace

std::unique_ptr<ShellPlugin> make_event_plugin() {
  return std::make_unique<TablePlugin>("event", std::vector<NamedCommand>{
                                                    {"emit", emit},
                                                    {"emit_to", emit_to},
                                                    {"listen", listen},
                                                    {"unlisten", unlisten},
                                                });
}

}  // namespace stashwell::shell::builtin
