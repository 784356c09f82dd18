/*
 * Moves window geometry and flags between live windows, reached through WindowOps, and the shared
 * SavedStateTable, and saves that table to disk. restore_window_state applies a saved record to a
 * window, or, when there is none, stores a snapshot of the window as a new record.
 * track_window_change keeps records current from move and resize events, and update_window_state
 * refreshes a record from the window on close or save. The table's lock guards every access to
 * records. The RestoreGuard, held for the whole of a restore, makes event tracking ignore events
 * raised while a restore runs.
 */
#include "plugins/window_state/window_state.h"

#include <algorithm>
#include <climits>

#include "os/whole_file.h"
#include "plugins/window_state/state_file.h"

namespace stashwell::plugins::window_state {
namespace {

using K = WindowStateKinds;

// Signed 32-bit addition that wraps, without the undefined behaviour of overflowing int.
std::int32_t wrapping_add(std::int32_t a, std::uint32_t b) {
  // For example, a = 2147483647 and b = 1 gives -2147483648 instead of overflowing.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

// The bytes are read as UTF-8, so the path does not depend on the system's narrow encoding.
std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

// True when the rectangle's top-left, top-right, bottom-left or bottom-right corner lies on the
// monitor; the right and bottom edges are exclusive. On a 1920x1080 monitor at 0,0, a window at
// 1900,10 sized 400x300 passes by its top-left corner, while one at -500,-500 sized 100x100
// touches nothing.
bool rect_touches_monitor(const shell::Monitor& monitor, std::int32_t x, std::int32_t y, std::uint32_t w,
                          std::uint32_t h) {
  const std::int32_t left = monitor.position.x;
  const std::int32_t top = monitor.position.y;
  const std::int32_t right = wrapping_add(left, monitor.size.width);
  const std::int32_t bottom = wrapping_add(top, monitor.size.height);
  const std::int32_t far_x = wrapping_add(x, w);
  const std::int32_t far_y = wrapping_add(y, h);
  const bool l = left <= x && x < right;
  const bool r = left <= far_x && far_x < right;
  const bool t = top <= y && y < bottom;
  const bool b = top <= far_y && far_y < bottom;
  return (l && t) || (r && t) || ((l || r) && b);
}

// Caps the size at the bounding box of all monitors, then raises it to the minimum, so the minimum
// wins when the two clash. With monitors 1920x1080 at 0,0 and 1280x1024 at 1920,0 the box is
// 3200x1080, so 3000x900 stays 3000x900. With only the first monitor it becomes 1920x900.
shell::PhysicalSize usable_size(shell::PhysicalSize saved, const std::vector<shell::Monitor>& monitors,
                                const std::optional<shell::PhysicalSize>& minimum) {
  shell::PhysicalSize size = saved;
  if (!monitors.empty()) {
    // In 64 bits: monitors far apart span more than 32 bits hold.
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (const shell::Monitor& m : monitors) {
      left = std::min<std::int64_t>(left, m.position.x);
      top = std::min<std::int64_t>(top, m.position.y);
      right = std::max<std::int64_t>(right, std::int64_t{m.position.x} + m.size.width);
      bottom = std::max<std::int64_t>(bottom, std::int64_t{m.position.y} + m.size.height);
    }
    size.width = static_cast<std::uint32_t>(std::min<std::int64_t>(size.width, right - left));
    size.height = static_cast<std::uint32_t>(std::min<std::int64_t>(size.height, bottom - top));
  }
  if (minimum) {
    size.width = std::max(size.width, minimum->width);
    size.height = std::max(size.height, minimum->height);
  }
  return size;
}

// Maximized and minimized state are read first, when kinds calls for them, because they decide
// whether size and position are captured. A failed query returns at once, and fields already
// written into entry stay changed.
Result<void> update_window_state(WindowOps& window, SavedWindowState& entry, WindowStateKinds kinds) {
  bool is_max = false;
  bool is_min = false;
  if (kinds.has(K::Size | K::Position | K::Maximized)) {
    auto r = window.is_maximized();
    if (!r) return std::move(r).error();
    is_max = *r;
  }
  if (kinds.has(K::Size | K::Position)) {
    auto r = window.is_minimized();
    if (!r) return std::move(r).error();
    is_min = *r;
  }
  if (kinds.has(K::Maximized)) entry.maximized = is_max;
  if (kinds.has(K::Fullscreen)) {
    auto r = window.is_fullscreen();
    if (!r) return std::move(r).error();
    entry.fullscreen = *r;
  }
  if (kinds.has(K::Decorations)) {
    auto r = window.is_decorated();
    if (!r) return std::move(r).error();
    entry.decorated = *r;
  }
  if (kinds.has(K::Visible)) {
    auto r = window.is_visible();
    if (!r) return std::move(r).error();
    entry.visible = *r;
  }
  // A maximized or minimized window's geometry is not the one to come back to.
  if (kinds.has(K::Size) && !is_max && !is_min) {
    auto r = window.inner_size();
    if (!r) return std::move(r).error();
    // A zero dimension is not stored, so the earlier size is kept.
    if (r->width != 0 && r->height != 0) {
      entry.width = r->width;
      entry.height = r->height;
    }
  }
  // prev_x and prev_y are not touched here. Only Moved events shift them.
  if (kinds.has(K::Position) && !is_max && !is_min) {
    auto r = window.outer_position();
    if (!r) return std::move(r).error();
    entry.x = r->x;
    entry.y = r->y;
  }
  return ok();
}

// Takes the guard, then the table lock, and holds both for the whole call. track_window_change
// only tries the guard and never waits on it.
Result<void> restore_window_state(WindowOps& window, const std::string& key, SavedStateTable& table,
                                  RestoreGuard& guard, WindowStateKinds kinds) {
  std::lock_guard restoring(guard);
  std::lock_guard locked(table.lock);

  auto found = table.records.find(key);
  // A record for which is_default() is true is treated as missing and is replaced by a fresh
  // snapshot.
  if (found != table.records.end() && !found->second.is_default()) {
    const SavedWindowState saved = found->second;
    if (kinds.has(K::Decorations)) {
      if (auto r = window.set_decorations(saved.decorated); !r) return r;
    }
    std::optional<std::vector<shell::Monitor>> monitors;
    if (kinds.has(K::Position | K::Size)) {
      auto listed = window.monitors();
      if (!listed) return std::move(listed).error();
      monitors = std::move(listed).value();
    }
    if (kinds.has(K::Position)) {
      // A maximized window goes back to where it stood before it was maximized.
      const shell::PhysicalPosition place =
          saved.maximized ? shell::PhysicalPosition{saved.prev_x, saved.prev_y} : shell::PhysicalPosition{saved.x, saved.y};
      // The corner test uses x and y even when place is prev_x, prev_y. set_position runs once for
      // each monitor touched, so if no current monitor is touched the position is left as it is.
      for (const shell::Monitor& monitor : *monitors) {
        if (rect_touches_monitor(monitor, saved.x, saved.y, saved.width, saved.height)) {
          if (auto r = window.set_position(place); !r) return r;
        }
      }
    }
    // Position and size are applied before maximize, fullscreen and show.
    if (kinds.has(K::Size)) {
      auto minimum = window.minimum_size();
      if (!minimum) return std::move(minimum).error();
      if (auto r = window.set_size(usable_size({saved.width, saved.height}, *monitors, *minimum)); !r) return r;
    }
    if (kinds.has(K::Maximized) && saved.maximized) {
      if (auto r = window.maximize(); !r) return r;
    }
    if (kinds.has(K::Fullscreen)) {
      if (auto r = window.set_fullscreen(saved.fullscreen); !r) return r;
    }
    // The window is shown and focused only when the saved flag is true. A window saved as hidden
    // is not hidden here.
    if (kinds.has(K::Visible) && saved.visible) {
      if (auto r = window.show(); !r) return r;
      if (auto r = window.focus(); !r) return r;
    }
    return ok();
  }

  // With no usable record, the window's current state becomes the record. Kinds not chosen keep
  // the SavedWindowState defaults, and with Visible chosen the window is always shown and focused.
  SavedWindowState snapshot;
  if (kinds.has(K::Size)) {
    auto r = window.inner_size();
    if (!r) return std::move(r).error();
    snapshot.width = r->width;
    snapshot.height = r->height;
  }
  if (kinds.has(K::Position)) {
    auto r = window.outer_position();
    if (!r) return std::move(r).error();
    snapshot.x = r->x;
    snapshot.y = r->y;
  }
  // Reads one flag through a WindowOps member pointer, and only when its kind is chosen.
  auto flag = [&](std::uint32_t kind, Result<bool> (WindowOps::*query)(), bool& field) -> Result<void> {
    if (!kinds.has(kind)) return ok();
    auto r = (window.*query)();
    if (!r) return std::move(r).error();
    field = *r;
    return ok();
  };
  if (auto r = flag(K::Maximized, &WindowOps::is_maximized, snapshot.maximized); !r) return r;
  if (auto r = flag(K::Visible, &WindowOps::is_visible, snapshot.visible); !r) return r;
  if (auto r = flag(K::Decorations, &WindowOps::is_decorated, snapshot.decorated); !r) return r;
  if (auto r = flag(K::Fullscreen, &WindowOps::is_fullscreen, snapshot.fullscreen); !r) return r;
  table.records.insert_or_assign(key, snapshot);
  if (kinds.has(K::Visible)) {
    if (auto r = window.show(); !r) return r;
    if (auto r = window.focus(); !r) return r;
  }
  return ok();
}

void track_window_change(WindowOps& window, const shell::WindowEvent& event, const std::string& key,
                         SavedStateTable& table, RestoreGuard& guard, WindowStateKinds kinds) {
  // Only tried, never waited for: a running restore means the change is its own doing.
  auto restore_running = [&] {
    // If try_lock succeeds, no restore is running, and the guard is released straight away.
    if (!guard.try_lock()) return true;
    guard.unlock();
    return false;
  };
  // A failed query counts as false, so the event is still recorded.
  auto query_true = [](Result<bool> r) { return r.ok() && *r; };

  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested: {
      // update_window_state errors are discarded. The record keeps any fields refreshed before the
      // failure.
      std::lock_guard locked(table.lock);
      if (auto found = table.records.find(key); found != table.records.end()) {
        (void)update_window_state(window, found->second, kinds);
      }
      return;
    }
    case shell::WindowEventKind::Moved: {
      if (!kinds.has(K::Position) || restore_running()) return;
      if (query_true(window.is_minimized())) return;
      std::lock_guard locked(table.lock);
      if (auto found = table.records.find(key); found != table.records.end()) {
        SavedWindowState& entry = found->second;
        // The position being replaced becomes prev_x and prev_y.
        entry.prev_x = entry.x;
        entry.prev_y = entry.y;
        entry.x = event.position.x;
        entry.y = event.position.y;
      }
      return;
    }
    case shell::WindowEventKind::Resized: {
      if (!kinds.has(K::Size) || restore_running()) return;
      // Sizes reported while maximized or minimized are not stored.
      if (query_true(window.is_maximized()) || query_true(window.is_minimized())) return;
      std::lock_guard locked(table.lock);
      if (auto found = table.records.find(key); found != table.records.end()) {
        found->second.width = event.size.width;
        found->second.height = event.size.height;
      }
      return;
    }
    default:
      return;
  }
}

// A folder error returns before the table is locked. Records of open windows are refreshed first,
// and the first failure stops the save before any file is written. Records of closed windows are
// written as they stand.
Result<void> save_window_states(const Result<std::filesystem::path>& folder, std::string_view filename,
                                const std::vector<OpenWindow>& open_windows, SavedStateTable& table,
                                WindowStateKinds kinds) {
  if (!folder) return folder.error();
  const std::filesystem::path file = *folder / utf8_path(filename);

  std::lock_guard locked(table.lock);
  for (auto& [key, entry] : table.records) {
    for (const OpenWindow& open : open_windows) {
      if (open.key == key) {
        if (auto r = update_window_state(*open.ops, entry, kinds); !r) return r;
        break;
      }
    }
  }
  // Folders are created only after every refresh has succeeded.
  if (auto made = os::create_folders(*folder); !made) return made;
  auto text = serialise_window_states(table.records);
  if (!text) return std::move(text).error();
  return replace_file_contents(file, *text);
}

}  // namespace stashwell::plugins::window_state
