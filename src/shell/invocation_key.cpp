// The invocation key: made once per application from the system's secure random source.
#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "shell/app_core.h"

namespace stashwell::shell {

std::string make_invocation_key() {
  std::uint8_t bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string key;
  key.reserve(2 * sizeof bytes);
  for (std::uint8_t b : bytes) {
    key.push_back(digits[b >> 4]);
    key.push_back(digits[b & 15]);
  }
  return key;
}

}  // namespace stashwell::shell
