// Where a download is written, and how, on the file system alone (no WebKit here).
//
// A download never touches anything that exists: it is written inside a private folder of
// its own, made new in the download folder, and moved out under its name only once it is
// complete, with a rename that fails rather than replace anything of that name (the next
// free "name (1).ext" is tried then). A failed, cancelled or interrupted download leaves
// nothing: its private folder goes with it. A run that died leaves its private folder, which
// holds a lock no longer; a later download removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "lib/result/result.h"

namespace stashwell::shell::gtk::downloads {

// The download folder: `xdg_download_dir` as GLib reads it from user-dirs.dirs, or
// home/Downloads when that is unset or names the home folder itself or the root.
std::string choose_download_folder(const char* xdg_download_dir, std::string_view home);

// A name that is safe inside the download folder, from the name the page or the server
// suggested: its last path component; invalid UTF-8, control characters and the
// characters that turn text around made "_"; no dot or blank at either end; at most 200
// bytes, the extension kept; "download" when nothing is left.
std::string safe_file_name(std::string_view suggested);

// The n-th alternative to a taken name: "name (n).ext".
std::string numbered_name(std::string_view name, unsigned n);

// How much free space a download leaves at least: the smaller of 1 GiB and 5 % of the
// file system.
std::uint64_t free_space_floor(std::uint64_t file_system_bytes);

struct Space {
  std::uint64_t free_bytes = 0;   // what an ordinary user may still write
  std::uint64_t total_bytes = 0;  // the file system's size
};

// One download's private folder. The object may be used from any thread, one call at a time.
class Staging {
 public:
  // Opens (and, when missing, makes) the download folder, removes private folders left by
  // runs that died, and makes a new private folder for a file of the given suggested name.
  static Result<std::unique_ptr<Staging>> open(const std::string& folder, std::string_view suggested);
  ~Staging();
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;

  // Where the download is to be written.
  const std::string& path() const { return path_; }
  Result<Space> space();
  // Moves the complete file into the download folder under its name or the first free
  // "name (n).ext" and removes the private folder; gives the name it got.
  Result<std::string> publish();
  // Removes the private folder and whatever is in it. Done by the destructor too.
  void discard();

 private:
  Staging() = default;
  void discard_locked();

  std::mutex mutex_;
  int folder_fd_ = -1;
  int staging_fd_ = -1;  // holds the lock that marks the folder as in use
  std::string staging_name_;
  std::string file_name_;
  std::string path_;
};

// The prefix of the private folders' names.
inline constexpr std::string_view STAGING_PREFIX = ".stashwell-download-";

// Removes, from the download folder open as `folder_fd`, the private folders that no
// download holds and that are older than a minute (a younger one may be about to be
// locked by another run), when they hold nothing but files.
void remove_leftovers(int folder_fd);

}  // namespace stashwell::shell::gtk::downloads
