// Saves the window-state table in an endless loop, each time with another number of
// records, until it is killed: window_state_save_loop FOLDER
#include <cstdio>
#include <string>

#include "plugins/window_state/window_state.h"

using namespace stashwell::plugins::window_state;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: window_state_save_loop FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  SavedStateTable table;
  for (unsigned round = 0;; ++round) {
    {
      std::lock_guard locked(table.lock);
      table.records.clear();
      // From one record to a few hundred: files of some hundred bytes to tens of KB.
      const unsigned count = 1 + (round * 37) % 300;
      for (unsigned i = 0; i < count; ++i) {
        table.records["window-" + std::to_string(i)] =
            SavedWindowState{round, i, -static_cast<std::int32_t>(i), static_cast<std::int32_t>(round), 1, 2,
                             (i & 1) != 0, true, (round & 1) != 0, false};
      }
    }
    if (!save_window_states(folder, ".window-state.json", {}, table, WindowStateKinds::all()).ok()) return 1;
    if (round == 0) {
      std::puts("saved");
      std::fflush(stdout);
    }
  }
}
