// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <atomic>
#include <filesystem>
#include <random>
#include <string>

namespace stashwell::plugins::window_state {

class TempFolder {
 public:
  // A random number plus a process-wide counter names the folder, so two folders made in one
  // process differ even if random_device repeats. create_directories makes any missing parents.
  TempFolder() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("stashwell-wstate-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    // Errors are collected instead of thrown, so a folder that cannot be fully removed never makes
    // the destructor throw.
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted so that only one object removes the folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace stashwell::plugins::window_state
