#include <windows.h>

#include <algorithm>

#include "os/whole_file.h"
#include "os/whole_file_platform.h"

namespace stashwell::os {
namespace fs = std::filesystem;
namespace {
// ReadFile and WriteFile take 32-bit counts.
constexpr DWORD CHUNK = 1u << 30;
}  // namespace

Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return Error{whole_file_platform::failure("cannot open", path, static_cast<int>(code))};
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD code = GetLastError();
      CloseHandle(h);
      return Error{whole_file_platform::failure("cannot read", path, static_cast<int>(code))};
    }
    if (n == 0) break;
    text.append(buffer, n);
  }
  CloseHandle(h);
  return std::optional<std::string>(std::move(text));
}

namespace whole_file_platform {

// Windows files carry no permission bits of this kind, so `like` is not needed here.
Result<NewFile> write_new_file(const fs::path& temp, std::string_view content, const fs::path&) {
  HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return NewFile::NameTaken;
    return Error{failure("cannot create", temp, static_cast<int>(code))};
  }
  auto fail = [&](std::string_view what) -> Result<NewFile> {
    const DWORD code = GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    DeleteFileW(temp.c_str());
    return Error{failure(what, temp, static_cast<int>(code))};
  };
  std::size_t done = 0;
  while (done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, CHUNK));
    DWORD written = 0;
    if (!WriteFile(h, content.data() + done, chunk, &written, nullptr)) return fail("cannot write");
    done += written;
  }
  if (!FlushFileBuffers(h)) return fail("cannot flush");
  HANDLE closing = h;
  h = INVALID_HANDLE_VALUE;
  if (!CloseHandle(closing)) return fail("cannot close");
  return NewFile::Written;
}

// MOVEFILE_WRITE_THROUGH returns only once the move is on the disk, which is what
// flushing the folder does on Linux.
Result<void> rename_over(const fs::path& temp, const fs::path& target) {
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(temp.c_str());
    return Error{failure("cannot replace", target, static_cast<int>(code))};
  }
  return ok();
}

}  // namespace whole_file_platform
}  // namespace stashwell::os
