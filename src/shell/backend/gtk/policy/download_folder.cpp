/*
 * Picks the download folder, turns a suggested name into a file name, and stages each download in
 * a new private subfolder until it is published. Staging::open makes the folder, clears stale
 * leftovers, creates a randomly named subfolder and holds an exclusive flock on it through
 * staging_fd_. path() then points inside that subfolder. publish moves the file out without
 * replacing anything, trying numbered names, and then discards the subfolder; discard and the
 * destructor remove it too. mutex_ serializes space, publish and discard, and staging_fd_ at -1
 * marks a staging that has ended.
 */
#include "shell/backend/gtk/policy/download_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "lib/utf8/utf8.h"

namespace stashwell::shell::gtk::downloads {

namespace {

constexpr std::size_t MAX_NAME_BYTES = 200;  // room for " (9999)" under the usual 255
constexpr std::size_t MAX_EXTENSION_BYTES = 20;
constexpr unsigned MAX_ALTERNATIVES = 9999;
constexpr std::time_t LEFTOVER_AGE_SECONDS = 60;

// Reads errno when called, so it must come before any other call that could change errno; open
// builds its error before its unlinkat for this reason.
Error system_error(const std::string& what) { return Error{what + ": " + std::strerror(errno)}; }

// Keeps a lone root: "///" becomes "/", and "/a//" becomes "/a".
std::string without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// Compares device and inode, so two spellings of one folder, such as through a symlink, count as
// the same; false when either stat fails.
bool same_folder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Characters that are not text: C0 and C1 controls, and the marks and overrides that turn
// the order of the text around ("exe.txt" shown as "txt.exe").
bool harmful(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Strips dots and blanks from both ends: " .a.txt. " gives "a.txt", and "..  " gives "".
std::string trimmed(std::string_view name) {
  const auto first = name.find_first_not_of(". ");
  if (first == std::string_view::npos) return {};
  const auto last = name.find_last_not_of(". ");
  return std::string(name.substr(first, last - first + 1));
}

// At most `bytes` bytes of `text`, cut before a character, never inside one.
std::string_view cut_at(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// Where the extension starts, or npos: a dot that is not the first character, with a
// short extension after it.
std::size_t extension_at(std::string_view name) {
  const auto dot = name.rfind('.');
  // "a.tar.gz" gives 5 (".gz"); ".bashrc" gives npos; so does any extension longer than 20 bytes
  // after its dot.
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > MAX_EXTENSION_BYTES + 1) {
    return std::string_view::npos;
  }
  return dot;
}

// Retries on EINTR and on short reads until all 8 bytes are filled, then prints them as 16
// lowercase hex digits, the shape is_staging_name checks for.
std::string random_hex() {
  std::uint64_t bits = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&bits);
  while (got < sizeof bits) {
    const ssize_t n = getrandom(bytes + got, sizeof bits - got, 0);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

bool is_staging_name(std::string_view name) {
  if (name.size() != STAGING_PREFIX.size() + 16 || name.substr(0, STAGING_PREFIX.size()) != STAGING_PREFIX) return false;
  return std::all_of(name.begin() + STAGING_PREFIX.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The names in the folder open as `fd` (without "." and "..").
std::vector<std::string> entries_of(int fd) {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate keeps
  // the caller's fd open; the duplicate shares the file offset, hence the rewind.
  const int copy = ::dup(fd);
  if (copy < 0) return names;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return names;
  }
  ::rewinddir(dir);
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  return names;
}

// Removes the private folder `name` in `folder_fd`, open as `fd`, when it holds nothing but
// files (or nothing); with `only_files` false, whatever it holds that is not a folder.
void remove_private_folder(int folder_fd, int fd, const std::string& name, bool only_files) {
  // With only_files, one entry that is not a regular file, or cannot be stat'ed, leaves the whole
  // folder untouched.
  const std::vector<std::string> inside = entries_of(fd);
  if (only_files) {
    for (const std::string& entry : inside) {
      struct stat st;
      if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    }
  }
  // unlinkat with no flags removes no subfolder, so a subfolder left inside makes the rmdir below
  // fail.
  for (const std::string& entry : inside) ::unlinkat(fd, entry.c_str(), 0);
  if (::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno == ENOTEMPTY) {
    // Written to while being emptied: the writer has been told to stop by now.
    for (const std::string& entry : entries_of(fd)) ::unlinkat(fd, entry.c_str(), 0);
    ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

// Example: home "/home/u/" gives "/home/u/Downloads" and home "/" gives "/Downloads"; a relative
// or missing XDG folder also falls back.
std::string choose_download_folder(const char* xdg_download_dir, std::string_view home) {
  const std::string home_folder = without_trailing_slashes(home);
  std::string fallback = home_folder == "/" ? "/Downloads" : home_folder + "/Downloads";
  if (!xdg_download_dir || xdg_download_dir[0] != '/') return fallback;
  const std::string folder = without_trailing_slashes(xdg_download_dir);
  if (folder == "/" || folder == home_folder || same_folder(folder, home_folder)) return fallback;
  return folder;
}

std::string safe_file_name(std::string_view suggested) {
  // Both kinds of slash count, so "a\b/report.pdf" becomes "report.pdf".
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string clean;
  clean.reserve(suggested.size());
  for (std::size_t i = 0; i < suggested.size();) {
    const utf8::Decoded d = utf8::decode(suggested, i);
    if (!d.valid || harmful(d.code_point)) {
      clean += '_';
    } else {
      clean.append(suggested.substr(i, d.length));
    }
    i += d.length;
  }
  std::string name = trimmed(clean);
  // Keeps the extension and cuts only the stem, trimming it again so no dot or blank is left
  // before the extension.
  if (name.size() > MAX_NAME_BYTES) {
    const auto dot = extension_at(name);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string_view stem(name.data(), name.size() - extension.size());
    name = trimmed(cut_at(stem, MAX_NAME_BYTES - extension.size())) + extension;
  }
  // Trimming leaves no leading dot, but a stem cut down to nothing leaves just ".ext", which
  // becomes "download.ext".
  if (name.empty() || name.front() == '.') return "download" + name;
  return name;
}

// "a.tar.gz" with 2 gives "a.tar (2).gz"; "README" with 1 gives "README (1)".
std::string numbered_name(std::string_view name, unsigned n) {
  const std::string number = " (" + std::to_string(n) + ")";
  const auto dot = extension_at(name);
  if (dot == std::string_view::npos) return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::uint64_t free_space_floor(std::uint64_t file_system_bytes) {
  // A 10 GiB file system gives 512 MiB; from 20 GiB up the floor stays at 1 GiB.
  return std::min<std::uint64_t>(std::uint64_t{1} << 30, file_system_bytes / 20);
}

Result<std::unique_ptr<Staging>> Staging::open(const std::string& folder, std::string_view suggested) {
  std::error_code ignored;
  // Errors are ignored here: a folder that cannot be made shows up as the open below failing.
  std::filesystem::create_directories(folder, ignored);
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return system_error("cannot open the download folder " + folder);
  remove_leftovers(folder_fd);
  std::unique_ptr<Staging> s(new Staging);
  s->folder_fd_ = folder_fd;
  // Up to 16 random names; only EEXIST moves on to the next, and any other mkdir error ends open.
  for (int attempt = 0; attempt < 16 && s->staging_name_.empty(); ++attempt) {
    std::string name = std::string(STAGING_PREFIX) + random_hex();
    if (::mkdirat(folder_fd, name.c_str(), 0700) == 0) {
      s->staging_name_ = std::move(name);
    } else if (errno != EEXIST) {
      return system_error("cannot make a folder in " + folder);
    }
  }
  if (s->staging_name_.empty()) return Error{"no free name for a private folder in " + folder};
  s->staging_fd_ = ::openat(folder_fd, s->staging_name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // When openat worked but flock did not, the Staging dropped with the error runs discard, which
  // removes the folder; only a failed openat needs the unlinkat here.
  if (s->staging_fd_ < 0 || ::flock(s->staging_fd_, LOCK_EX | LOCK_NB) != 0) {
    const Error error = system_error("cannot hold the private folder in " + folder);
    if (s->staging_fd_ < 0) ::unlinkat(folder_fd, s->staging_name_.c_str(), AT_REMOVEDIR);
    return error;
  }
  s->file_name_ = safe_file_name(suggested);
  s->path_ = without_trailing_slashes(folder) + "/" + s->staging_name_ + "/" + s->file_name_;
  return s;
}

Staging::~Staging() { discard(); }

Result<Space> Staging::space() {
  std::lock_guard lock(mutex_);
  struct statvfs st;
  if (staging_fd_ < 0) return Error{"the download has ended"};
  if (::fstatvfs(staging_fd_, &st) != 0) return system_error("cannot read the free space");
  // f_bavail counts the blocks an unprivileged user may still use; both counts are in units of
  // f_frsize.
  return Space{static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize, static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize};
}

Result<std::string> Staging::publish() {
  std::lock_guard lock(mutex_);
  if (staging_fd_ < 0) return Error{"the download has ended"};
  struct stat st;
  // AT_SYMLINK_NOFOLLOW with S_ISREG accepts only a regular file, never a symlink the download may
  // have left.
  if (::fstatat(staging_fd_, file_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
    return Error{"the download left no file"};
  }
  // n 0 tries the plain name, then "name (1)" through "name (9999)".
  for (unsigned n = 0; n <= MAX_ALTERNATIVES; ++n) {
    const std::string name = n == 0 ? file_name_ : numbered_name(file_name_, n);
    if (::renameat2(staging_fd_, file_name_.c_str(), folder_fd_, name.c_str(), RENAME_NOREPLACE) == 0) {
      discard_locked();
      return name;
    }
    if (errno == EEXIST) continue;
    // Only these errors, which mark a rename flag the file system lacks, fall back to linkat; the
    // file's link inside the private folder goes with discard_locked.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return system_error("cannot move the download");
    // A file system without the exclusive rename: a new link is as exclusive, and the
    // private folder's own link goes with the folder.
    if (::linkat(staging_fd_, file_name_.c_str(), folder_fd_, name.c_str(), 0) == 0) {
      discard_locked();
      return name;
    }
    if (errno != EEXIST) return system_error("cannot move the download");
  }
  return Error{"every name for the download is taken"};
}

void Staging::discard() {
  std::lock_guard lock(mutex_);
  discard_locked();
}

// The caller holds mutex_. Each descriptor is closed once and set to -1, so after publish the
// later discard and the destructor do nothing.
void Staging::discard_locked() {
  if (staging_fd_ >= 0) {
    remove_private_folder(folder_fd_, staging_fd_, staging_name_, false);
    ::close(staging_fd_);
    staging_fd_ = -1;
  }
  if (folder_fd_ >= 0) {
    ::close(folder_fd_);
    folder_fd_ = -1;
  }
}

void remove_leftovers(int folder_fd) {
  const std::time_t now = std::time(nullptr);
  for (const std::string& name : entries_of(folder_fd)) {
    if (!is_staging_name(name)) continue;
    struct stat st;
    // Skips anything that is not a folder, belongs to another user, or was changed less than
    // LEFTOVER_AGE_SECONDS ago.
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || now - st.st_mtime < LEFTOVER_AGE_SECONDS) {
      continue;
    }
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // A folder still held by a live Staging fails the non-blocking lock and stays; the lock taken
    // here ends with the close.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) remove_private_folder(folder_fd, fd, name, true);
    ::close(fd);
  }
}

}  // namespace stashwell::shell::gtk::downloads
