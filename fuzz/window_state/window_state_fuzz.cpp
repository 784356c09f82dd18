// The window-state reader on any bytes: it never crashes, and a table it accepts comes
// back the same after being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/window_state/state_file.h"

using namespace stashwell::plugins::window_state;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto table = parse_window_states(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!table) return 0;
  auto text = serialise_window_states(*table);
  if (!text) std::abort();  // every label the reader accepts is UTF-8
  auto again = parse_window_states(*text);
  if (!again || *again != *table) std::abort();
  return 0;
}
