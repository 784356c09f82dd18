// Link-scheme registration on freedesktop systems: a desktop entry for this program
// under $XDG_DATA_HOME/applications, made the default handler of the scheme's MIME type
// "x-scheme-handler/<scheme>" in $XDG_CONFIG_HOME/mimeapps.list. Everything goes into
// files; nothing passes through a shell.
#pragma once

#include <filesystem>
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

// "x-scheme-handler/<scheme>"
std::string scheme_handler_mime_type(std::string_view scheme);
// "stashwell-<scheme>-handler.desktop"
std::string scheme_handler_entry_id(std::string_view scheme);
// The Exec value that starts `program_file` with the link: the program, quoted by the
// Desktop Entry rules when it holds a reserved character, then %u. An error when the
// path cannot be written into a desktop entry (control characters, invalid UTF-8).
Result<std::string> scheme_handler_exec(std::string_view program_file);
Result<std::string> scheme_handler_entry(std::string_view program_file, std::string_view scheme);
// An error naming a scheme that is not one.
Error invalid_scheme(std::string_view scheme);

// The files themselves, on Linux (xdg_scheme_handler_linux.cpp).
//
// Writes the entry and makes it the default handler (os/mimeapps_list.h). Both files
// are left alone when mimeapps.list cannot be read whole, or cannot be edited so that
// GLib and xdg-mime both name the entry: an entry no reader names would be litter.
// mimeapps.list is edited by edit_file_atomically, so a change another program makes
// to it meanwhile is merged, not lost; each file is replaced only when it would change,
// and new folders get the owner of the folder they are made in.
Result<void> install_scheme_handler(const XdgDirs& dirs, std::string_view scheme,
                                    std::string_view program_file);
// Removes the entry and our default-handler lines.
Result<void> remove_scheme_handler(const XdgDirs& dirs, std::string_view scheme);
// True when both readers of mimeapps.list name our entry and the entry starts
// `program_file`.
Result<bool> is_scheme_handler_installed(const XdgDirs& dirs, std::string_view scheme,
                                         std::string_view program_file);

}  // namespace stashwell::os
