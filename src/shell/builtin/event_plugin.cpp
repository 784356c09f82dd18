// "event": page listeners and events sent by pages, to every listener or to one label.
#include "shell/app_core.h"
#include "shell/builtin/builtin_plugins.h"
#include "shell/builtin/command_args.h"
#include "shell/builtin/event_hub.h"
#include "shell/builtin/plugin_base.h"

namespace stashwell::shell::builtin {

std::uint64_t EventHub::listen(std::string event, std::optional<std::string> target, std::string webview_label,
                               std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  listeners_.push_back(PageListener{id, std::move(event), std::move(target), std::move(webview_label), handler});
  return id;
}

bool EventHub::unlisten(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->id == id && it->event == event) {
      listeners_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<PageListener> EventHub::listeners(std::string_view event, const std::optional<std::string>& target) const {
  std::lock_guard lock(mutex_);
  std::vector<PageListener> out;
  for (const PageListener& l : listeners_) {
    if (l.event != event) continue;
    if (target && l.webview_label != *target && l.target != target) continue;
    out.push_back(l);
  }
  return out;
}

std::shared_ptr<EventHub> event_hub(const ShellHandle& app) { return app.state<EventHub>(); }

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

Result<std::string> event_arg(const InvokeRequest& r) {
  auto event = string_arg(r, "event");
  if (!event.ok()) return event;
  if (!valid_event_name(*event)) {
    return argument_error(r, "event", "an event name of letters, digits, \"-\", \"/\", \":\" and \"_\"");
  }
  return event;
}

class EventPlugin : public TablePlugin {
 public:
  EventPlugin()
      : TablePlugin("event", {
                                 {"emit", emit},
                                 {"emit_to", emit_to},
                                 {"listen", listen},
                                 {"unlisten", unlisten},
                             }) {}

  Result<void> setup(ShellApp& app, const Json&) override {
    if (!event_hub(app)) app.manage(std::make_shared<EventHub>());
    return ok();
  }

 private:
  static CommandResult listen(ShellApp& app, const InvokeRequest& r) {
    auto event = event_arg(r);
    if (!event.ok()) return std::move(event).error();
    auto target = optional_string_arg(r, "target");
    if (!target.ok()) return std::move(target).error();
    auto handler = uint_arg(r, "handler", UINT32_MAX);
    if (!handler.ok()) return std::move(handler).error();
    auto hub = event_hub(app);
    if (!hub) return Error{"events are not set up"};
    return Json(hub->listen(std::move(*event), std::move(*target), r.webview_label, *handler));
  }

  static CommandResult unlisten(ShellApp& app, const InvokeRequest& r) {
    auto event = event_arg(r);
    if (!event.ok()) return std::move(event).error();
    auto id = uint_arg(r, "eventId", UINT64_MAX);
    if (!id.ok()) return std::move(id).error();
    auto hub = event_hub(app);
    if (!hub) return Error{"events are not set up"};
    (void)hub->unlisten(*event, *id);  // removing a listener twice is harmless
    return Json(nullptr);
  }

  // To every listener, the program's and the pages', through the shell.
  static CommandResult emit(ShellApp& app, const InvokeRequest& r) {
    auto event = event_arg(r);
    if (!event.ok()) return std::move(event).error();
    return to_json(emit_event(app, *event, arg(r, "payload")));
  }

  // To the pages of one label only.
  static CommandResult emit_to(ShellApp& app, const InvokeRequest& r) {
    auto target = string_arg(r, "target");
    if (!target.ok()) return std::move(target).error();
    auto event = event_arg(r);
    if (!event.ok()) return std::move(event).error();
    // Only the page of that window; posted to the main thread, which owns the web views.
    detail::AppCore& core = core_of(app);
    std::function<Result<void>()> deliver = [&core, target = std::move(*target), event = std::move(*event),
                                            payload = arg(r, "payload")] {
      return core.backend->deliver_event(target, event, payload);
    };
    return to_json(detail::call_on_main<void>(core, std::move(deliver)));
  }
};

}  // namespace

std::unique_ptr<ShellPlugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace stashwell::shell::builtin
