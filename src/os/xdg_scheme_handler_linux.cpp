/*
 * Puts a link-scheme registration into the user's files and reads it back: a desktop entry under
 * data_home/applications and a default-handler line in config_home/mimeapps.list, whose text edits
 * come from os/mimeapps_list.h. Installing writes the entry before mimeapps.list, and removing
 * edits mimeapps.list before it deletes the entry. A failure between the two steps therefore
 * leaves an entry in place, never a default naming a missing file. The check reads both files and
 * compares the entry's Exec text with what scheme_handler_exec would write now.
 */
#include <glib.h>

#include <system_error>

#include "os/mimeapps_list.h"
#include "os/whole_file.h"
#include "os/xdg_scheme_handler.h"

namespace stashwell::os {
namespace fs = std::filesystem;
namespace {

fs::path mimeapps_path(const XdgDirs& dirs) { return dirs.config_home / "mimeapps.list"; }
fs::path entry_path(const XdgDirs& dirs, std::string_view scheme) {
  return dirs.data_home / "applications" / scheme_handler_entry_id(scheme);
}

// The entry's Exec value as it stands in the file, read as GLib reads the entry.
std::optional<std::string> exec_of(std::string_view entry) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> exec;
  // An entry GLib cannot parse, or one without Exec, gives nothing, which never equals an Exec
  // value, so the check reports the handler as not installed.
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* value = g_key_file_get_value(file, "Desktop Entry", "Exec", nullptr)) {
      exec = value;
      g_free(value);
    }
  }
  g_key_file_free(file);
  return exec;
}

}  // namespace

Result<void> install_scheme_handler(const XdgDirs& dirs, std::string_view scheme, std::string_view program_file) {
  auto entry = scheme_handler_entry(program_file, scheme);
  if (!entry) return std::move(entry).error();
  const std::string mime_type = scheme_handler_mime_type(scheme);
  const std::string entry_id = scheme_handler_entry_id(scheme);
  // A missing mimeapps.list is edited as empty text. mime_type and entry_id are captured by
  // reference, and they outlive every call of edit because it runs only within this function.
  const FileEdit edit = [&](const std::optional<std::string>& current) {
    return set_default_handler(current.value_or(""), mime_type, entry_id);
  };
  // Tried once before anything is written, so that a file that cannot be read or
  // edited leaves the entry unwritten too.
  auto current = read_whole_file(mimeapps_path(dirs));
  if (!current) return std::move(current).error();
  if (auto edited = edit(*current); !edited) return std::move(edited).error();
  for (const fs::path& folder : {entry_path(dirs, scheme).parent_path(), mimeapps_path(dirs).parent_path()}) {
    if (auto made = create_folders(folder); !made) return made;
  }
  if (auto r = write_file_atomically(entry_path(dirs, scheme), *entry); !r) return r;
  return edit_file_atomically(mimeapps_path(dirs), edit);
}

Result<void> remove_scheme_handler(const XdgDirs& dirs, std::string_view scheme) {
  if (!is_uri_scheme(scheme)) return invalid_scheme(scheme);
  const std::string mime_type = scheme_handler_mime_type(scheme);
  const std::string entry_id = scheme_handler_entry_id(scheme);
  const FileEdit edit = [&](const std::optional<std::string>& current) -> Result<std::string> {
    // The file can vanish between the read above and this edit; empty text then leaves it absent.
    if (!current) return std::string();
    return remove_default_handler(*current, mime_type, entry_id);
  };
  auto current = read_whole_file(mimeapps_path(dirs));
  if (!current) return std::move(current).error();
  // No file stays no file.
  if (*current) {
    if (auto r = edit_file_atomically(mimeapps_path(dirs), edit); !r) return r;
  }
  std::error_code ec;
  // fs::remove reports no error for an entry that is already gone, so removing twice succeeds.
  fs::remove(entry_path(dirs, scheme), ec);
  if (ec) return Error{"cannot remove " + path_text(entry_path(dirs, scheme)) + ": " + ec.message()};
  return ok();
}

Result<bool> is_scheme_handler_installed(const XdgDirs& dirs, std::string_view scheme,
                                         std::string_view program_file) {
  if (!is_uri_scheme(scheme)) return invalid_scheme(scheme);
  auto mimeapps = read_whole_file(mimeapps_path(dirs));
  if (!mimeapps) return std::move(mimeapps).error();
  if (!*mimeapps || default_handler(**mimeapps, scheme_handler_mime_type(scheme)) != scheme_handler_entry_id(scheme)) {
    return false;
  }
  auto entry = read_whole_file(entry_path(dirs, scheme));
  if (!entry) return std::move(entry).error();
  if (!*entry) return false;
  auto exec = scheme_handler_exec(program_file);
  // A program path that cannot be written into an entry yields false, not an error.
  return exec && exec_of(**entry) == *exec;
}

}  // namespace stashwell::os
