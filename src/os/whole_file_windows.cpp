// Windows has no FIFOs, sockets or device nodes among a folder's files, and no owner a
// program run as another user would take away (a new file's permissions come from its
// folder), so here only a regular file is read, and only up to the bound, and what is
// replaced keeps its place; owners and modes are not copied.
#include <windows.h>

#include <algorithm>

#include "os/whole_file.h"
#include "os/whole_file_platform.h"

namespace stashwell::os {
namespace fs = std::filesystem;
namespace {
// ReadFile and WriteFile take 32-bit counts.
constexpr DWORD CHUNK = 1u << 30;
// The longest name NTFS and FAT keep, in UTF-16 units.
constexpr std::size_t NAME_ROOM = 255;
// The extended-length form of a path lifts MAX_PATH to the system's own limit.
constexpr std::size_t EXTENDED_PATH_ROOM = 32767;
}  // namespace

Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  if (auto refused = whole_file_platform::refusal_to_read(path)) return std::move(*refused);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::optional<std::string>();
    return Error{whole_file_platform::failure("cannot open", path, static_cast<int>(code))};
  }
  // A name such as NUL or COM1, or a pipe, opens as something other than a disk file.
  LARGE_INTEGER size{};
  const bool disk_file = GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size);
  if (auto refused = whole_file_platform::refusal_of_opened(
          path, disk_file ? fs::file_type::regular : fs::file_type::character,
          disk_file ? static_cast<std::uintmax_t>(size.QuadPart) : 0)) {
    CloseHandle(h);
    return std::move(*refused);
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(size.QuadPart));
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
    if (text.size() > WHOLE_FILE_LIMIT) {
      CloseHandle(h);
      return std::move(*whole_file_platform::refusal_of_opened(path, fs::file_type::regular, text.size()));
    }
  }
  CloseHandle(h);
  return std::optional<std::string>(std::move(text));
}

Result<void> create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error{"cannot create " + path_text(folder) + ": " + ec.message()};
  return ok();
}

namespace whole_file_platform {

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

std::size_t room_for_name(const fs::path& folder) {
  const std::wstring& text = folder.native();
  const std::size_t limit = text.rfind(L"\\\\?\\", 0) == 0 ? EXTENDED_PATH_ROOM : MAX_PATH;
  // The limit counts the terminating zero; the folder needs a separator after it.
  const std::size_t used = text.empty() ? 0 : text.size() + 1;
  return std::min(NAME_ROOM, used < limit - 1 ? limit - 1 - used : 0);
}

}  // namespace whole_file_platform
}  // namespace stashwell::os
