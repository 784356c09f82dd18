// The messages between the program and its web-process extension, which gives each
// top-level document the page API. Shared by both sides; nothing here links GTK.
//
// Page to program:
//   DOCUMENT (t)       a new top-level document has the API: its id, unique in the run
//   INVOKE   (sssst)   key, command, arguments as JSON text, the sending document's own
//                      address, its id; answered with REPLY, or not at all
// Program to page:
//   EVENT    (ss)      event name, payload as JSON text
//   REPLY    (bs)      true and the result as JSON text, or false and the error text
// Initialisation data of the extension: INIT (s), the invocation key.
#pragma once

namespace stashwell::shell::gtk::page_channel {

inline constexpr const char* DOCUMENT = "stashwell:document";
inline constexpr const char* DOCUMENT_FORMAT = "(t)";
inline constexpr const char* INVOKE = "stashwell:invoke";
inline constexpr const char* INVOKE_FORMAT = "(sssst)";
inline constexpr const char* EVENT = "stashwell:event";
inline constexpr const char* EVENT_FORMAT = "(ss)";
inline constexpr const char* REPLY = "stashwell:reply";
inline constexpr const char* REPLY_FORMAT = "(bs)";
inline constexpr const char* INIT_FORMAT = "(s)";

// The folder beside the program that holds the extension, and nothing else: WebKit loads
// every module in it.
inline constexpr const char* EXTENSION_FOLDER = "web-extensions";
inline constexpr const char* EXTENSION_FILE = "libstashwell-page-api.so";

}  // namespace stashwell::shell::gtk::page_channel
