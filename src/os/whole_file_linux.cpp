#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "os/whole_file.h"
#include "os/whole_file_platform.h"

namespace stashwell::os {
namespace fs = std::filesystem;
namespace {

fs::file_type type_of(mode_t mode) {
  if (S_ISREG(mode)) return fs::file_type::regular;
  if (S_ISDIR(mode)) return fs::file_type::directory;
  if (S_ISFIFO(mode)) return fs::file_type::fifo;
  if (S_ISSOCK(mode)) return fs::file_type::socket;
  if (S_ISCHR(mode)) return fs::file_type::character;
  if (S_ISBLK(mode)) return fs::file_type::block;
  return fs::file_type::unknown;
}

fs::path folder_of(const fs::path& file) {
  fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// Gives the open file `fd` the owner `uid` (or keeps its own for -1) and group `gid`.
// A refusal still counts as done when the file has them already, as on a file system
// whose owners are fixed by its mount.
bool give_owner(int fd, uid_t uid, gid_t gid) {
  if (fchown(fd, uid, gid) == 0) return true;
  struct stat now {};
  return fstat(fd, &now) == 0 && (uid == static_cast<uid_t>(-1) || now.st_uid == uid) && now.st_gid == gid;
}

}  // namespace

Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  // Looked at before the open, because opening is itself an act on a device or a FIFO:
  // it can wait for a writer, or start a tape.
  if (auto refused = whole_file_platform::refusal_to_read(path)) return std::move(*refused);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error{whole_file_platform::failure("cannot open", path, errno)};
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    const int code = errno;
    close(fd);
    return Error{whole_file_platform::failure("cannot look at", path, code)};
  }
  if (auto refused = whole_file_platform::refusal_of_opened(path, type_of(opened.st_mode),
                                                           static_cast<std::uintmax_t>(opened.st_size))) {
    close(fd);
    return std::move(*refused);
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(opened.st_size));
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      close(fd);
      return Error{whole_file_platform::failure("cannot read", path, code)};
    }
    text.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same bound.
    if (text.size() > WHOLE_FILE_LIMIT) {
      close(fd);
      return std::move(*whole_file_platform::refusal_of_opened(path, fs::file_type::regular, text.size()));
    }
  }
  close(fd);
  return std::optional<std::string>(std::move(text));
}

Result<void> create_folders(const fs::path& folder) {
  // The missing folders, deepest first, down from the deepest one that exists.
  fs::path wanted = folder.has_filename() ? folder : folder.parent_path();
  std::vector<fs::path> missing;
  struct stat existing {};
  for (fs::path at = wanted;; at = at.parent_path()) {
    const fs::path look = at.empty() ? fs::path(".") : at;
    if (stat(look.c_str(), &existing) == 0) {
      if (!S_ISDIR(existing.st_mode)) return Error{"cannot create " + path_text(folder) + ": " + path_text(look) + " is not a folder"};
      break;
    }
    if (errno != ENOENT) return Error{whole_file_platform::failure("cannot create", look, errno)};
    missing.push_back(at);
    if (at.parent_path() == at || at.empty()) return Error{whole_file_platform::failure("cannot create", folder, ENOENT)};
  }
  const bool as_root = geteuid() == 0;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) != 0) {
      const int code = errno;
      struct stat now {};
      // Another process made it meanwhile: what counts is that it is a folder now.
      if (code == EEXIST && stat(it->c_str(), &now) == 0 && S_ISDIR(now.st_mode)) continue;
      return Error{whole_file_platform::failure("cannot create", *it, code)};
    }
    if (!as_root) continue;
    // Through the folder itself, never a link put in its place since the mkdir.
    const int fd = open(it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool owned = fd >= 0 && give_owner(fd, existing.st_uid, existing.st_gid);
    const int code = errno;
    if (fd >= 0) close(fd);
    if (!owned) return Error{whole_file_platform::failure("cannot give its folder's owner to", *it, code)};
  }
  return ok();
}

namespace whole_file_platform {

Result<NewFile> write_new_file(const fs::path& temp, std::string_view content, const fs::path& target) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return NewFile::NameTaken;
    return Error{failure("cannot create", temp, errno)};
  }
  auto fail = [&](std::string_view what) -> Result<NewFile> {
    const int code = errno;
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return Error{failure(what, temp, code)};
  };
  // Before any byte is written, so a file only its owner may read is never copied
  // into one that others may. Owner first: a change of owner clears set-id bits.
  struct stat old {};
  if (lstat(target.c_str(), &old) == 0) {
    const uid_t me = geteuid();
    if (me == 0) {
      if (!give_owner(fd, old.st_uid, old.st_gid)) return fail("cannot give the old file's owner to");
    } else if (me == old.st_uid) {
      // The owner may give the file only a group of its own; otherwise it gets the
      // process's, as any file the user makes.
      (void)give_owner(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(fd, old.st_mode & 07777) != 0) return fail("cannot set the mode of");
  } else if (geteuid() == 0) {
    struct stat folder {};
    if (stat(folder_of(target).c_str(), &folder) == 0 && !give_owner(fd, folder.st_uid, folder.st_gid)) {
      return fail("cannot give its folder's owner to");
    }
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return fail("cannot flush");
  const int closing = fd;
  fd = -1;
  if (close(closing) != 0) return fail("cannot close");
  return NewFile::Written;
}

Result<void> rename_over(const fs::path& temp, const fs::path& target) {
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    unlink(temp.c_str());
    return Error{failure("cannot replace", target, code)};
  }
  const fs::path folder = folder_of(target);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Error{failure("cannot open", folder, errno)};
  const bool flushed = fsync(dir) == 0;
  const int code = errno;
  close(dir);
  if (!flushed) return Error{failure("cannot flush", folder, code)};
  return ok();
}

std::size_t room_for_name(const fs::path& folder) {
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  const long name_max = pathconf(where.c_str(), _PC_NAME_MAX);
  const std::size_t name_room = name_max > 0 ? static_cast<std::size_t>(name_max) : NAME_MAX;
  // PATH_MAX counts the terminating zero; the folder needs a separator after it.
  const std::size_t used = folder.empty() ? 0 : folder.native().size() + 1;
  const std::size_t path_room = used < PATH_MAX - 1 ? PATH_MAX - 1 - used : 0;
  return std::min(name_room, path_room);
}

}  // namespace whole_file_platform
}  // namespace stashwell::os
