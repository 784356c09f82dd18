// Page listeners of events, as "plugin:event|listen" registers them, and their delivery.
// The shell installs the sink that runs a page's callback in its web view; its
// emit_event reaches the pages through deliver_page_event, as "emit_to" does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace stashwell::shell::builtin {

struct PageListener {
  std::uint64_t id = 0;
  std::string event;
  // The label the listener restricted itself to ("listen" with a target), or any.
  std::optional<std::string> target;
  std::string webview_label;  // the page that listens
  std::uint64_t handler = 0;  // the page's callback id
};

// Runs `listener`'s callback in its page with the event's name and payload.
using PageEventSink = std::function<void(const PageListener& listener, std::string_view event, const Json& payload)>;

class EventHub {
 public:
  std::uint64_t listen(std::string event, std::optional<std::string> target, std::string webview_label,
                       std::uint64_t handler);
  bool unlisten(std::string_view event, std::uint64_t id);
  // The listeners of `event`; with a target, those of pages with that label and those
  // that asked for that target.
  std::vector<PageListener> listeners(std::string_view event, const std::optional<std::string>& target) const;
  void set_sink(PageEventSink sink);
  PageEventSink sink() const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<PageListener> listeners_;
  PageEventSink sink_;
};

// The application's hub, made by the "event" plug-in's set-up.
std::shared_ptr<EventHub> event_hub(const ShellHandle& app);

// Delivers an event to the page listeners (all of them, or a target's); a no-op until
// the shell has installed its sink.
void deliver_page_event(const ShellHandle& app, const std::optional<std::string>& target, std::string_view event,
                        const Json& payload);

// Event names are letters, digits, "-", "/", ":" and "_", as page script spells them.
bool valid_event_name(std::string_view name);

}  // namespace stashwell::shell::builtin
