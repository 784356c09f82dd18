/*
 * Finds the program path by reading the /proc/self/exe link, and keeps the first success in a
 * static guarded by a mutex.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "os/program_path.h"

namespace stashwell::os {

Result<std::string> current_program_path() {
  static std::mutex lock;
  static std::optional<std::string> found;
  std::lock_guard guard(lock);
  if (found) return *found;
  std::string buf(256, '\0');
  while (true) {
    ssize_t len = readlink("/proc/self/exe", buf.data(), buf.size());
    if (len < 0) return Error{std::string("readlink /proc/self/exe: ") + std::strerror(errno)};
    // A result that fills the whole buffer may be cut short, so only a shorter one is taken;
    // otherwise the buffer doubles and the read repeats.
    if (static_cast<std::size_t>(len) < buf.size()) {
      buf.resize(static_cast<std::size_t>(len));
      break;
    }
    buf.resize(buf.size() * 2);
  }
  found = buf;
  return buf;
}

}  // namespace stashwell::os
