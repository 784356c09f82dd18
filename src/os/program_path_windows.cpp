/*
 * Finds the program path in two steps: first the module's file name, then the final name of a
 * handle opened on that file. The first success is kept in a mutex-guarded static, so later calls
 * make no system calls.
 */
#include <windows.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "os/program_path.h"

namespace stashwell::os {
namespace {

Error io_error(const char* what, DWORD code) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (os error %lu)", what, static_cast<unsigned long>(code));
  return Error{buf};
}

Result<std::u16string> find_program_path() {
  // The module's own file name, in a buffer that grows until the name fits.
  std::wstring name(MAX_PATH, L'\0');
  while (true) {
    DWORD len = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (len == 0) return io_error("GetModuleFileNameW", GetLastError());
    // GetModuleFileNameW returns the buffer size when it cut the name short, so only a shorter
    // length proves that the whole name fit.
    if (len < name.size()) {
      name.resize(len);
      break;
    }
    // Past 32768 units the loop stops with an error instead of doubling again.
    if (name.size() >= 32768) return io_error("GetModuleFileNameW", ERROR_INSUFFICIENT_BUFFER);
    name.resize(name.size() * 2);
  }
  // Opening the file and asking for its final name resolves every link on the way.
  HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return io_error("CreateFileW", GetLastError());
  std::wstring final_name(MAX_PATH, L'\0');
  DWORD len = GetFinalPathNameByHandleW(file, final_name.data(), static_cast<DWORD>(final_name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // When the buffer is too small, the call returns the size it needs, so the buffer grows to that
  // size and the call is made once more.
  if (len >= final_name.size()) {
    final_name.resize(len + 1);
    len = GetFinalPathNameByHandleW(file, final_name.data(), static_cast<DWORD>(final_name.size()),
                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  // Read before CloseHandle, which can overwrite the last error.
  DWORD err = GetLastError();
  CloseHandle(file);
  if (len == 0 || len >= final_name.size()) return io_error("GetFinalPathNameByHandleW", err);
  final_name.resize(len);
  return std::u16string(final_name.begin(), final_name.end());
}

}  // namespace

Result<std::u16string> current_program_path() {
  static std::mutex lock;
  static std::optional<std::u16string> found;
  std::lock_guard guard(lock);
  if (found) return *found;
  auto path = find_program_path();
  if (path) found = *path;
  return path;
}

}  // namespace stashwell::os
