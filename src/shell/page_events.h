// Page listeners of events and the way of an event to them. A listener belongs to the
// document that asked for it (see page_documents.h); an event goes, by the program's own
// choice, to the documents whose listeners it is for, and each web view hands it only to
// the document it is addressed to, so a later document of the same view never sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace stashwell::shell {

// The longest event name, and the most listeners one document may have: far beyond what
// an honest page uses, and what a page could otherwise pile up in the program.
inline constexpr std::size_t MAX_EVENT_NAME_BYTES = 1024;
inline constexpr std::size_t MAX_LISTENERS_PER_DOCUMENT = 1024;

// Event names are letters, digits, "-", "/", ":" and "_", as page script spells them, at
// most MAX_EVENT_NAME_BYTES of them.
bool valid_event_name(std::string_view name);

// A listener of `event` for the document that sent `request`, calling the page's own
// listener numbered `handler`; with a target, it hears only events sent to that label.
// Gives the listener's id, which means something to that document only.
Result<std::uint64_t> listen_to_event(const ShellHandle& app, const InvokeRequest& request, std::string event,
                                      std::optional<std::string> target, std::uint64_t handler);
// Removes a listener of the document that sent `request`; false when it has none of that
// id and event.
bool stop_listening(const ShellHandle& app, const InvokeRequest& request, std::string_view event, std::uint64_t id);

// Sends an event to every listener of it whose listening was received before `received`;
// with a target, only to those of the pages labelled so and to those that asked for it.
// The payload is made into text here, on the caller's thread; the main thread only
// hands it to the web views.
void send_event(const ShellHandle& app, std::string_view event, const Json& payload,
                const std::optional<std::string>& target, std::uint64_t received);

}  // namespace stashwell::shell
