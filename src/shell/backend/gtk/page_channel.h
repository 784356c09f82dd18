// The messages between the program and its web-process extension, which gives each
// top-level document the page API. Shared by both sides; nothing here links GTK.
//
// Page to program:
//   DOCUMENT (t)       a new top-level document has the API: its id, unique in the run
//   INVOKE   (saysstt) key, command, arguments as JSON text, the sending document's own
//                      address and its length, the document's id; answered with REPLY, or
//                      not at all. The command is the page's text exactly: its UTF-16 code
//                      units as UTF-8, a lone surrogate as its three-byte form, NULs kept.
//                      An address longer than the program reads is not sent, only its
//                      length: the program refuses the request without it.
// Program to page:
//   EVENT    (tssat)   the document it is for, event name, payload as JSON text, and the
//                      page's own numbers of the listeners it is for
//   REPLY    (bs)      true and the result as JSON text, or false and the error text
// Initialisation data of the extension: INIT (s), the invocation key.
#pragma once

#include <cstddef>

#include "permissions/page_address_limit.h"

namespace stashwell::shell::gtk::page_channel {

inline constexpr const char* DOCUMENT = "stashwell:document";
inline constexpr const char* DOCUMENT_FORMAT = "(t)";
inline constexpr const char* INVOKE = "stashwell:invoke";
inline constexpr const char* INVOKE_FORMAT = "(saysstt)";
inline constexpr const char* EVENT = "stashwell:event";
inline constexpr const char* EVENT_FORMAT = "(tssat)";
inline constexpr const char* REPLY = "stashwell:reply";
inline constexpr const char* REPLY_FORMAT = "(bs)";
inline constexpr const char* INIT_FORMAT = "(s)";

// The longest address that is sent.
inline constexpr std::size_t ADDRESS_SENT_AT_MOST = context::MAX_PAGE_ADDRESS_BYTES;

// The folder beside the program that holds the extension, and nothing else: WebKit loads
// every module in it.
inline constexpr const char* EXTENSION_FOLDER = "web-extensions";
inline constexpr const char* EXTENSION_FILE = "libstashwell-page-api.so";

}  // namespace stashwell::shell::gtk::page_channel
