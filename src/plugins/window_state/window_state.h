// Window-state persistence: each window's size, position and state flags, kept in a
// table in memory while the program runs and in ".window-state.json" between runs.
//
// The algorithms here work on an abstract window (WindowOps) so that they do not care
// which thread or backend carries the operations out; the plug-in (window_state_plugin.h)
// binds them to the shell's windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/result/result.h"
#include "shell/shell.h"

namespace stashwell::plugins::window_state {

// Which parts of a window's state are saved and restored.
class WindowStateKinds {
 public:
  static constexpr std::uint32_t Size = 0x01;         // "width", "height"
  static constexpr std::uint32_t Position = 0x02;     // "x", "y" ("prev_x", "prev_y" by tracking)
  static constexpr std::uint32_t Maximized = 0x04;    // "maximized"
  static constexpr std::uint32_t Visible = 0x08;      // "visible"
  static constexpr std::uint32_t Decorations = 0x10;  // "decorated"
  static constexpr std::uint32_t Fullscreen = 0x20;   // "fullscreen"
  static constexpr std::uint32_t AllBits = 0x3F;

  constexpr WindowStateKinds() = default;
  static constexpr WindowStateKinds all() { return WindowStateKinds(AllBits); }
  // Nothing when `bits` names a kind that does not exist (64 or more).
  static constexpr std::optional<WindowStateKinds> from_bits(std::uint32_t bits) {
    if ((bits & ~AllBits) != 0) return std::nullopt;
    return WindowStateKinds(bits);
  }

  constexpr std::uint32_t bits() const { return bits_; }
  // True when any of the kinds in `kinds` is set.
  constexpr bool has(std::uint32_t kinds) const { return (bits_ & kinds) != 0; }
  constexpr bool operator==(const WindowStateKinds&) const = default;

 private:
  constexpr explicit WindowStateKinds(std::uint32_t bits) : bits_(bits) {}
  std::uint32_t bits_ = 0;
};

// One window's record, in the order the file writes it. Sizes are the client area,
// positions the outer rectangle's top-left corner, all in physical pixels.
struct SavedWindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // "x" before the last tracked move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const SavedWindowState&) const = default;
  // The record a window gets before anything is known of it; restoring treats it as
  // no record at all.
  bool is_default() const { return *this == SavedWindowState{}; }
};

// Records by table key (the window label, or what the label mapper makes of it).
using WindowStateRecords = std::unordered_map<std::string, SavedWindowState>;

// The records shared by the hooks, the change tracking and the commands.
struct SavedStateTable {
  std::mutex lock;
  WindowStateRecords records;
};

// Held for the whole of a restore. Change tracking only tries it and never waits, so
// the moves and resizes that a restore itself causes are not recorded. try_lock is
// safe from the holding thread too (it answers false), which matters when a backend
// delivers a window's events while one of its operations is still running.
class RestoreGuard {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) held_.wait(true, std::memory_order_relaxed);
  }
  bool try_lock() { return !held_.test_and_set(std::memory_order_acquire); }
  void unlock() {
    held_.clear(std::memory_order_release);
    held_.notify_one();
  }

 private:
  std::atomic_flag held_;
};

using LabelMapper = std::function<std::string(std::string_view label)>;

inline constexpr std::string_view DEFAULT_STATE_FILENAME = ".window-state.json";

// Fixed at set-up.
struct WindowStateSettings {
  std::string filename{DEFAULT_STATE_FILENAME};
  LabelMapper label_mapper;  // empty: a window's key is its label
  WindowStateKinds kinds = WindowStateKinds::all();

  std::string table_key(std::string_view label) const {
    return label_mapper ? label_mapper(label) : std::string(label);
  }
};

// The window operations the algorithms need; each may fail.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual Result<shell::PhysicalSize> inner_size() = 0;
  virtual Result<shell::PhysicalPosition> outer_position() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_decorated() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Result<std::vector<shell::Monitor>> monitors() = 0;
  // The window's smallest client-area size; nothing when it has none.
  virtual Result<std::optional<shell::PhysicalSize>> minimum_size() = 0;
  virtual Result<void> set_decorations(bool decorated) = 0;
  virtual Result<void> set_position(shell::PhysicalPosition position) = 0;
  virtual Result<void> set_size(shell::PhysicalSize size) = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> set_fullscreen(bool fullscreen) = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> focus() = 0;
};

// True when a corner of the rectangle (x, y, w, h) lies on the monitor: its left and
// top edges included, right and bottom excluded; the far corners are x + w and y + h.
// All in signed 32 bits with wrapping sums, as positions are stored.
bool rect_touches_monitor(const shell::Monitor& monitor, std::int32_t x, std::int32_t y, std::uint32_t w,
                          std::uint32_t h);

// Refreshes `entry` from the window. The first failed query ends it; fields already
// set keep their new values. A zero width or height read back keeps the earlier size,
// and a maximized or minimized window keeps its earlier size and position.
Result<void> update_window_state(WindowOps& window, SavedWindowState& entry, WindowStateKinds kinds);

// The size a restore sets for a saved one: no larger than the box around all the
// monitors (a window GDK cannot make, wider or taller than 32767 pixels, stays blank,
// and one larger than every screen has its page out of sight), and no smaller than the
// window's minimum, which wins on a screen smaller than it. Without monitors, only the
// minimum holds.
shell::PhysicalSize usable_size(shell::PhysicalSize saved, const std::vector<shell::Monitor>& monitors,
                                const std::optional<shell::PhysicalSize>& minimum);

// Applies the record under `key` to the window, or, when there is none or it is the
// default record, records a snapshot of the window under `key` and shows and focuses
// it. The saved size is applied as usable_size makes it; the record keeps the saved
// one. Holds the guard, then the table lock, to the end. The first failed operation
// ends it; what was done stays done.
Result<void> restore_window_state(WindowOps& window, const std::string& key, SavedStateTable& table,
                                  RestoreGuard& guard, WindowStateKinds kinds);

// Follows one window event in the table (never the file): a close request refreshes the
// entry; moves and resizes update it unless a restore is running or the window is
// minimized (or, for resizes, maximized).
void track_window_change(WindowOps& window, const shell::WindowEvent& event, const std::string& key,
                         SavedStateTable& table, RestoreGuard& guard, WindowStateKinds kinds);

// An open window as a save sees it.
struct OpenWindow {
  std::string key;  // the window's table key
  WindowOps* ops = nullptr;
};

// Refreshes every entry that has an open window, then writes the whole table as the
// file `filename` in `folder` (created with its parents when missing). The table lock
// is held throughout; a failure leaves the file as it was.
Result<void> save_window_states(const Result<std::filesystem::path>& folder, std::string_view filename,
                                const std::vector<OpenWindow>& open_windows, SavedStateTable& table,
                                WindowStateKinds kinds);

}  // namespace stashwell::plugins::window_state
