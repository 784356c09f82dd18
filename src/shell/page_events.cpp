/*
 * Keeps an ordered list of event listeners for each document, stored as a DocumentListeners state
 * through page_documents, and routes events to those listeners. listen_to_event appends a listener
 * with an id that is local to the document, and stop_listening erases a listener by id and event
 * name. send_event walks every document's list and gathers the matching handler numbers for each
 * document. It then turns the payload into text once, shares that text across all deliveries, and
 * hands them to the backend on the main thread. Each listener records the request number at which
 * it was made, so an event reaches only listeners made by earlier requests.
 */
#include "shell/page_events.h"

#include <memory>
#include <vector>

#include "shell/app_core.h"
#include "shell/page_documents.h"

namespace stashwell::shell {

namespace {

struct Listener {
  std::uint64_t id = 0;
  std::string event;
  std::optional<std::string> target;
  std::uint64_t handler = 0;  // the page's own number for it
  // The request number that created this listener; send_event skips the listener for any event
  // whose number is not above it.
  std::uint64_t received = 0;
};

// The listeners of one document, in the order they were made.
struct DocumentListeners {
  std::vector<Listener> list;
  // Ids start at 1 and only ever increase, so within a document an id that was stopped is never
  // handed out again.
  std::uint64_t next_id = 1;
};

}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_EVENT_NAME_BYTES) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::uint64_t> listen_to_event(const ShellHandle& app, const InvokeRequest& request, std::string event,
                                      std::optional<std::string> target, std::uint64_t handler) {
  auto made = page_documents(app).with<DocumentListeners>(
      document_of(request), [&](DocumentListeners& mine) -> Result<std::uint64_t> {
        // Checked before the id is taken, so a refused request does not use up a number.
        if (mine.list.size() >= MAX_LISTENERS_PER_DOCUMENT) {
          return Error{"this page has " + std::to_string(MAX_LISTENERS_PER_DOCUMENT) +
                       " event listeners already, the most a page may have"};
        }
        const std::uint64_t id = mine.next_id++;
        mine.list.push_back(Listener{id, std::move(event), std::move(target), handler, request.received});
        return id;
      });
  // An empty result from with means the request's document has no state to hold listeners, which
  // is reported as a gone page.
  if (!made) return Error{"its page is gone"};
  return std::move(*made);
}

bool stop_listening(const ShellHandle& app, const InvokeRequest& request, std::string_view event, std::uint64_t id) {
  auto removed = page_documents(app).with<DocumentListeners>(document_of(request), [&](DocumentListeners& mine) {
    // Both id and event must match, so stopping an id under a different event name removes nothing
    // and returns false.
    return std::erase_if(mine.list, [&](const Listener& l) { return l.id == id && l.event == event; }) > 0;
  });
  // No state for the document also yields false.
  return removed.value_or(false);
}

void send_event(const ShellHandle& app, std::string_view event, const Json& payload,
                const std::optional<std::string>& target, std::uint64_t received) {
  struct Addressed {
    std::string window;
    EventDelivery delivery;
  };
  std::vector<Addressed> out;
  page_documents(app).for_each<DocumentListeners>([&](const DocumentKey& key, const DocumentListeners& mine) {
    std::vector<std::uint64_t> handlers;
    for (const Listener& l : mine.list) {
      // Example: a listener made by request 7 hears an event numbered 8, but not one numbered 7 or
      // lower.
      if (l.event != event || l.received >= received) continue;
      // With a target, a listener still passes if its document's window has that label, or if the
      // listener asked for that same target.
      if (target && key.window != *target && l.target != target) continue;
      handlers.push_back(l.handler);
    }
    if (!handlers.empty()) {
      out.push_back(Addressed{std::string(key.window), EventDelivery{key.document, std::string(event), nullptr,
                                                                     std::move(handlers)}});
    }
  });
  if (out.empty()) return;
  // Invalid UTF-8 is replaced rather than thrown on; the one string is shared by every delivery.
  auto text = std::make_shared<const std::string>(payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  for (Addressed& a : out) a.delivery.payload = text;
  detail::AppCore& core = core_of(app);
  // out is moved into the task because the task may run after this function returns.
  auto deliver = [&core, out = std::move(out)] {
    for (const Addressed& a : out) (void)core.backend->deliver_event(a.window, a.delivery);
  };
  if (core.backend->on_main_thread()) {
    deliver();
  } else {
    // Posted before the emitting command's answer is: a page hears its own event before
    // its call resolves.
    core.backend->post(std::move(deliver));
  }
}

}  // namespace stashwell::shell
