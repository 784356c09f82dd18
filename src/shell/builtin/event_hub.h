// Page listeners of events, as "plugin:event|listen" registers them. Delivery to pages
// is the shell's: emit_event hands an event to every page's injected script, which
// calls the listeners it holds.
#pragma once

#include <cstdint>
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

class EventHub {
 public:
  std::uint64_t listen(std::string event, std::optional<std::string> target, std::string webview_label,
                       std::uint64_t handler);
  bool unlisten(std::string_view event, std::uint64_t id);
  // The listeners of `event`; with a target, those of pages with that label and those
  // that asked for that target.
  std::vector<PageListener> listeners(std::string_view event, const std::optional<std::string>& target) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<PageListener> listeners_;
};

// The application's hub, made by the "event" plug-in's set-up.
std::shared_ptr<EventHub> event_hub(const ShellHandle& app);

// Event names are letters, digits, "-", "/", ":" and "_", as page script spells them.
bool valid_event_name(std::string_view name);

}  // namespace stashwell::shell::builtin
