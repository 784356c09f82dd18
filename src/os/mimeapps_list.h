// mimeapps.list as the programs that open links read it, and edited so that they all
// find the same default handler.
//
// Two readers matter. GLib (g_app_info_get_default_for_uri_scheme: gio open, GTK and
// GNOME programs) reads the file with GKeyFile, which merges groups of one name and
// takes the last of a repeated key, and ignores the whole file when one line breaks its
// rules. xdg-mime (xdg-open on desktops without a tool of their own) takes the first
// line that begins with the type and "=" in a section whose header begins with
// "[Default Applications]", and the first entry on it. A file with the key twice, or
// with spaces around "=", can so name one handler to one reader and another to the
// other.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result/result.h"

namespace stashwell::os {

// The default handlers of `mime_type` in their order, as GLib reads them (GKeyFile
// itself decides). An error when GLib cannot read the file, and so ignores all of it,
// or would misread it (a NUL byte in it).
Result<std::vector<std::string>> glib_default_handlers(std::string_view mimeapps, std::string_view mime_type);

// The handler that xdg-mime names, by its own reading; nothing when it finds no line.
std::optional<std::string> xdg_mime_default_handler(std::string_view mimeapps, std::string_view mime_type);

// Makes `entry_id` the default handler of `mime_type` for both readers: every line that
// either of them takes for that type's default gets `entry_id` first, with the entries
// it had after it, written as both read it ("type=a;b;"). When a reader finds no such
// line, one is added at the end of the first [Default Applications] group both read,
// or in a new group at the end of the file. Every other line stays byte for byte. An
// error, and no text to write, when GLib cannot read the file, or when its shape is one
// the edit cannot make both readers agree on.
Result<std::string> set_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                        std::string_view entry_id);

// Takes `entry_id` out of those lines; a line left with no entry goes.
std::string remove_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                   std::string_view entry_id);

// The handler both readers name, or nothing when they name none or different ones.
std::optional<std::string> default_handler(std::string_view mimeapps, std::string_view mime_type);

}  // namespace stashwell::os
