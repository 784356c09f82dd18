// The command channel between page script and the program: what a backend hands over
// for each message a page posts, and the shell's handling of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/backend/backend.h"
#include "shell/shell.h"

namespace stashwell::shell {

// One command request as the backend received it. The page address, the document and
// both labels come from the backend (the document that sent the message, the web view and
// the window that received it), never from the message itself.
struct PageRequest {
  PageMessage message;  // command, arguments (read only once admitted), key, page address
  std::string window_label;
  std::string webview_label;
  // Its place among the requests the program received and the events it emitted: an
  // event reaches only listeners whose listening was received before it.
  std::uint64_t received = 0;
};

// Arguments nested deeper than this are refused before anything reads them.
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 256;
// Admitted commands one window may have waiting for their answers; the ones beyond
// are refused until earlier ones are answered.
inline constexpr std::size_t MAX_COMMANDS_IN_FLIGHT = 1024;

// A request's argument text as JSON, nested at most MAX_ARGUMENT_DEPTH levels. Reading
// stops, with an error, as soon as `stop` holds: a page's text may take seconds to read,
// and the program does not wait for that to end.
Result<Json> read_command_arguments(std::string_view text, const std::atomic<bool>* stop = nullptr);

// Answers a request once: the command's result, or an error whose message page script
// receives as the rejection.
using PageReply = std::function<void(CommandResult)>;

// The shell's handling of one request, all of it off the main thread: the key check (a
// request without this process's invocation key gets no reply at all), the page's
// address, the origin, the grant lookup under the authority's lock, the check, the page's
// navigation, the arguments and the window's commands in flight on the shell's reader
// threads, then the dispatch on a worker thread. The caller, the main thread, only hands
// the request over.
void handle_page_command(ShellApp& app, PageRequest request, PageReply reply);

// Hands an admitted plug-in command to the installed plug-in of that name; false when no
// installed plug-in answered it.
bool dispatch_plugin_command(ShellApp& app, std::string_view plugin_name, const InvokeRequest& request,
                             const PageReply& reply);

// This process's invocation key: made once from the system's secure random source and
// given only to top-level documents by the injected script.
const std::string& invocation_key(const ShellHandle& app);

// Runs `task` on one of the shell's worker threads.
void spawn_worker_task(const ShellHandle& app, std::function<void()> task);

// The plug-in of that name among the installed ones (built-in, channel, registered);
// null when there is none. Plug-ins stay installed until the process ends, so the
// pointer may be used outside the plug-in list's lock.
ShellPlugin* find_installed_plugin(const ShellHandle& app, std::string_view name);

// The one lock around the context's command authority: hold it only for the grant
// lookup, never across a command.
std::mutex& command_authority_lock(const ShellHandle& app);

// The shell's own local content origin (the embedded front end is served from it).
// The scheme registered with the web view, and the host under it.
inline constexpr std::string_view LOCAL_CONTENT_SCHEME = "stashwell-app";
inline constexpr std::string_view LOCAL_CONTENT_HOST = "localhost";

}  // namespace stashwell::shell
