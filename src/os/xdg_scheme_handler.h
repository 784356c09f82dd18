// Link-scheme registration on freedesktop systems: a desktop entry for this program
// under $XDG_DATA_HOME/applications, made the default handler of the scheme's MIME type
// "x-scheme-handler/<scheme>" in $XDG_CONFIG_HOME/mimeapps.list. Everything goes into
// files; nothing passes through a shell.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::os {

// A URI scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-", ".".
bool is_uri_scheme(std::string_view scheme);

struct XdgDirs {
  std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
};

// The folders as the Base Directory rules give them: a variable that is unset, empty or
// not an absolute path is ignored in favour of the default under $HOME.
Result<XdgDirs> xdg_dirs_from_environment();

// "stashwell-<scheme>-handler.desktop"
std::string scheme_handler_entry_id(std::string_view scheme);
// The Exec value that starts `program_file` with the link: the program, quoted by the
// Desktop Entry rules when it holds a reserved character, then %u. An error when the
// path cannot be written into a desktop entry (control characters, invalid UTF-8).
Result<std::string> scheme_handler_exec(std::string_view program_file);
Result<std::string> scheme_handler_entry(std::string_view program_file, std::string_view scheme);

// mimeapps.list texts. Every line and group but the one changed stays as it was.
// Puts `entry_id` first in the [Default Applications] list of `mime_type`, keeping the
// other entries after it.
std::string set_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                std::string_view entry_id);
// Takes `entry_id` out of that list; the line goes when nothing is left on it.
std::string remove_default_handler(std::string_view mimeapps, std::string_view mime_type,
                                   std::string_view entry_id);
// The first entry of that list, or nothing.
std::optional<std::string> default_handler(std::string_view mimeapps, std::string_view mime_type);

// Writes the entry and makes it the default handler. mimeapps.list is read first and
// whole: when it cannot be, nothing is written. Each file is replaced by
// write_file_atomically, so a file that would not change is not written.
Result<void> install_scheme_handler(const XdgDirs& dirs, std::string_view scheme,
                                    std::string_view program_file);
// Removes the entry and our default-handler line.
Result<void> remove_scheme_handler(const XdgDirs& dirs, std::string_view scheme);
// True when the default handler is our entry and the entry starts `program_file`.
Result<bool> is_scheme_handler_installed(const XdgDirs& dirs, std::string_view scheme,
                                         std::string_view program_file);

}  // namespace stashwell::os
