#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/whole_file.h"
#include "os/whole_file_platform.h"

namespace stashwell::os {
namespace fs = std::filesystem;

Result<std::optional<std::string>> read_whole_file(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error{whole_file_platform::failure("cannot open", path, errno)};
  }
  std::string text;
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
  }
  close(fd);
  return std::optional<std::string>(std::move(text));
}

namespace whole_file_platform {

Result<NewFile> write_new_file(const fs::path& temp, std::string_view content, const fs::path& like) {
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
  // into one that others may.
  struct stat old {};
  if (stat(like.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0) return fail("cannot set the mode of");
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
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Error{failure("cannot open", folder, errno)};
  const bool flushed = fsync(dir) == 0;
  const int code = errno;
  close(dir);
  if (!flushed) return Error{failure("cannot flush", folder, code)};
  return ok();
}

}  // namespace whole_file_platform
}  // namespace stashwell::os
