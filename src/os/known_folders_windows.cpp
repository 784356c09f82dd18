/*
 * Asks the shell for the RoamingAppData known folder, copies the path and frees the shell's buffer
 * on success and on failure.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>

#include "os/known_folders.h"

namespace stashwell::os {

Result<std::filesystem::path> roaming_app_data_folder() {
  PWSTR found = nullptr;
  HRESULT status = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &found);
  if (FAILED(status)) {
    // The caller frees the buffer even on failure.
    CoTaskMemFree(found);
    char text[64];
    // The status comes out as eight upper-case hex digits, and the whole message fits in the 64
    // bytes.
    std::snprintf(text, sizeof text, "SHGetKnownFolderPath(RoamingAppData) failed: 0x%08lX",
                  static_cast<unsigned long>(status));
    return Error{text};
  }
  std::filesystem::path folder(found);
  CoTaskMemFree(found);
  return folder;
}

}  // namespace stashwell::os
