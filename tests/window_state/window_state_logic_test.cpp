/*
 * Tests the window-state logic without a real window. ScriptedWindow supplies the queries and
 * records the commands. rect_touches_monitor decides whether any corner of a rectangle lies on a
 * monitor. update_window_state refreshes an entry from the window's queries, and
 * restore_window_state applies a saved record in a fixed order, or snapshots the window when there
 * is none. usable_size fits a size to the monitors and the minimum. track_window_change updates an
 * entry from move and resize events, but not while a RestoreGuard is held. save_window_states
 * refreshes the open windows and writes the whole table. Each of these takes a WindowStateKinds
 * mask choosing which parts it touches.
 */
#include "plugins/window_state/window_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/window_state/state_file.h"
#include "temp_folder.h"

namespace stashwell::plugins::window_state {
namespace {

using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::WindowEvent;
using shell::WindowEventKind;
using K = WindowStateKinds;

// Dereferences without a check, so it may only be given bits that from_bits accepts; every caller
// here passes values made from the six defined bits.
constexpr WindowStateKinds kinds_of(std::uint32_t bits) { return *WindowStateKinds::from_bits(bits); }

// A window whose state the test sets; it logs what is done to it and fails the one
// operation named in `fail`.
struct ScriptedWindow final : WindowOps {
  // The defaults are an 800x600 window at 10,20 on one 1920x1080 monitor. Refresh cases compare
  // against these numbers.
  PhysicalSize size{800, 600};
  PhysicalPosition position{10, 20};
  bool maximized = false, minimized = false, visible = false, decorated = true, fullscreen = false;
  std::vector<Monitor> screens{{"one", {0, 0}, {1920, 1080}, 1.0}};
  std::optional<PhysicalSize> minimum;
  // Names one query or command that fails. A failing query returns an error, and a failing command
  // returns an error without logging.
  std::string fail;
  std::vector<std::string> log;             // the commands, in order
  std::function<void()> on_set_position;    // lets a test deliver events mid-restore

  // Returns the given value, or an error carrying the operation's name when that operation is set
  // to fail.
  template <class T>
  Result<T> answer(const char* op, T value) {
    if (fail == op) return Error{std::string(op) + " failed"};
    return value;
  }
  // A command is logged only when it succeeds, so a log ends at the last command that worked.
  Result<void> command(const std::string& entry, const char* op) {
    if (fail == op) return Error{std::string(op) + " failed"};
    log.push_back(entry);
    return ok();
  }

  Result<PhysicalSize> inner_size() override { return answer("inner_size", size); }
  Result<PhysicalPosition> outer_position() override { return answer("outer_position", position); }
  Result<bool> is_maximized() override { return answer("is_maximized", maximized); }
  Result<bool> is_minimized() override { return answer("is_minimized", minimized); }
  Result<bool> is_visible() override { return answer("is_visible", visible); }
  Result<bool> is_decorated() override { return answer("is_decorated", decorated); }
  Result<bool> is_fullscreen() override { return answer("is_fullscreen", fullscreen); }
  Result<std::vector<Monitor>> monitors() override { return answer("monitors", screens); }
  Result<std::optional<PhysicalSize>> minimum_size() override { return answer("minimum_size", minimum); }
  Result<void> set_decorations(bool d) override {
    return command(std::string("decorations ") + (d ? "on" : "off"), "set_decorations");
  }
  // The hook runs before the command is logged, while restore_window_state is still inside its
  // restore.
  Result<void> set_position(PhysicalPosition p) override {
    if (on_set_position) on_set_position();
    return command("position " + std::to_string(p.x) + "," + std::to_string(p.y), "set_position");
  }
  Result<void> set_size(PhysicalSize s) override {
    return command("size " + std::to_string(s.width) + "x" + std::to_string(s.height), "set_size");
  }
  Result<void> maximize() override { return command("maximize", "maximize"); }
  Result<void> set_fullscreen(bool f) override {
    return command(std::string("fullscreen ") + (f ? "on" : "off"), "set_fullscreen");
  }
  Result<void> show() override { return command("show", "show"); }
  Result<void> focus() override { return command("focus", "focus"); }
};

using Log = std::vector<std::string>;

// ---- the corner test

struct CornerCase {
  const char* name;
  Monitor monitor;
  std::int32_t x, y;
  std::uint32_t w, h;
  bool touches;
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

class Corners : public ::testing::TestWithParam<CornerCase> {};

// The rectangle's far corner is x+w, y+h. A monitor covers from its origin up to, but not
// including, origin plus size.
TEST_P(Corners, OneCornerOnTheMonitorIsEnough) {
  const CornerCase& c = GetParam();
  EXPECT_EQ(rect_touches_monitor(c.monitor, c.x, c.y, c.w, c.h), c.touches);
}

const Monitor kHd{"hd", {0, 0}, {1920, 1080}, 1.0};
const Monitor kLeft{"left", {-1280, 0}, {1280, 1024}, 1.0};
// A monitor at the lowest possible x, for cases where corner arithmetic wraps around.
const Monitor kFarLeft{"far", {INT32_MIN, 0}, {100, 100}, 1.0};

// At x=-10, w=10 the far corner is 0, on the monitor; at x=-11 it is -1, off it. At x=1920 the
// left edge lies just past the right side. A window larger than the monitor has all four corners
// outside, so it does not touch even though it covers the monitor. INT32_MAX-10 plus 20 wraps to
// INT32_MIN+9, which lies on kFarLeft. A zero-size monitor touches nothing.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, Corners,
    ::testing::Values(
        CornerCase{"inside", kHd, 100, 100, 800, 600, true},
        CornerCase{"top_left_on_the_origin", kHd, 0, 0, 10, 10, true},
        CornerCase{"left_edge_beyond_right", kHd, 1920, 0, 10, 10, false},
        CornerCase{"top_edge_beyond_bottom", kHd, 0, 1080, 10, 10, false},
        CornerCase{"far_corner_on_the_left_edge", kHd, -10, 100, 10, 10, true},
        CornerCase{"far_corner_one_short", kHd, -11, 100, 10, 10, false},
        CornerCase{"only_top_right_inside", kHd, -700, 500, 800, 1000, true},
        CornerCase{"only_bottom_left_inside", kHd, 1000, -500, 2000, 600, true},
        CornerCase{"only_bottom_right_inside", kHd, -100, -100, 200, 200, true},
        CornerCase{"larger_than_the_monitor", kHd, -10, -10, 3000, 3000, false},
        CornerCase{"on_a_monitor_left_of_the_origin", kLeft, -1000, 10, 800, 600, true},
        CornerCase{"right_of_the_left_monitor", kLeft, 0, 10, 800, 600, false},
        CornerCase{"far_corner_wraps_onto_the_monitor", kFarLeft, INT32_MAX - 10, 0, 20, 10, true},
        CornerCase{"zero_size_at_the_corner", kHd, 0, 0, 0, 0, true},
        CornerCase{"empty_monitor", Monitor{"none", {0, 0}, {0, 0}, 1.0}, 0, 0, 10, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refresh

struct UpdateCase {
  const char* name;
  std::uint32_t kinds;
  std::function<void(ScriptedWindow&)> set_up;
  SavedWindowState expected;  // from kEarlier
  bool fails;
};

// The entry before each refresh. Its values differ from ScriptedWindow's defaults, so a taken
// value and a kept value can be told apart.
const SavedWindowState kEarlier{640, 480, 1, 2, 3, 4, false, true, true, false};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class Refresh : public ::testing::TestWithParam<UpdateCase> {};

// The window starts visible, so "plain" changes only geometry. A refresh may only query, never
// command, so the log must stay empty.
TEST_P(Refresh, TakesTheWindowsStateByTheRules) {
  const UpdateCase& c = GetParam();
  ScriptedWindow window;
  window.visible = true;
  if (c.set_up) c.set_up(window);
  SavedWindowState entry = kEarlier;
  EXPECT_EQ(update_window_state(window, entry, kinds_of(c.kinds)).ok(), !c.fails);
  EXPECT_EQ(entry, c.expected);
  EXPECT_TRUE(window.log.empty());
}

// A maximized or minimized window keeps its saved size and position, as does a zero in either
// dimension, though the position is still taken there. prev_x,prev_y are never refreshed. A
// Visible-only or Maximized-only mask makes no other query, so a failure elsewhere does not
// matter. When is_decorated fails, values already set, here maximized and fullscreen, stay in the
// entry. When is_maximized fails, nothing changes.
INSTANTIATE_TEST_SUITE_P(
    States, Refresh,
    ::testing::Values(
        UpdateCase{"plain", K::AllBits, {}, {800, 600, 10, 20, 3, 4, false, true, true, false}, false},
        UpdateCase{"flags", K::AllBits,
                   [](ScriptedWindow& w) { w.visible = false, w.decorated = false, w.fullscreen = true; },
                   {800, 600, 10, 20, 3, 4, false, false, false, true}, false},
        UpdateCase{"maximized_keeps_geometry", K::AllBits, [](ScriptedWindow& w) { w.maximized = true; },
                   {640, 480, 1, 2, 3, 4, true, true, true, false}, false},
        UpdateCase{"minimized_keeps_geometry", K::AllBits, [](ScriptedWindow& w) { w.minimized = true; },
                   {640, 480, 1, 2, 3, 4, false, true, true, false}, false},
        UpdateCase{"zero_width_keeps_size", K::AllBits, [](ScriptedWindow& w) { w.size = {0, 600}; },
                   {640, 480, 10, 20, 3, 4, false, true, true, false}, false},
        UpdateCase{"zero_height_keeps_size", K::AllBits, [](ScriptedWindow& w) { w.size = {800, 0}; },
                   {640, 480, 10, 20, 3, 4, false, true, true, false}, false},
        UpdateCase{"position_only", K::Position, [](ScriptedWindow& w) { w.visible = false; },
                   {640, 480, 10, 20, 3, 4, false, true, true, false}, false},
        UpdateCase{"visible_only_asks_nothing_else", K::Visible,
                   [](ScriptedWindow& w) { w.fail = "is_maximized", w.visible = false; },
                   {640, 480, 1, 2, 3, 4, false, false, true, false}, false},
        UpdateCase{"maximized_only_skips_the_minimized_query", K::Maximized,
                   [](ScriptedWindow& w) { w.fail = "is_minimized", w.maximized = true; },
                   {640, 480, 1, 2, 3, 4, true, true, true, false}, false},
        UpdateCase{"failed_query_keeps_what_was_set",
                   K::AllBits, [](ScriptedWindow& w) { w.maximized = true, w.fullscreen = true, w.fail = "is_decorated"; },
                   {640, 480, 1, 2, 3, 4, true, true, true, true}, true},
        UpdateCase{"failed_size_query", K::AllBits, [](ScriptedWindow& w) { w.fail = "inner_size"; },
                   {640, 480, 1, 2, 3, 4, false, true, true, false}, true},
        UpdateCase{"failed_maximized_query_changes_nothing", K::AllBits,
                   [](ScriptedWindow& w) { w.fail = "is_maximized"; }, kEarlier, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- restore

struct RestoreCase {
  const char* name;
  std::uint32_t kinds;
  std::optional<SavedWindowState> saved;  // the table's entry for "main", if any
  std::function<void(ScriptedWindow&)> set_up;
  Log expected_log;
  bool fails;
};

// Directly right of kHd, so a window from x=1500 that is 800 wide touches both.
const Monitor kRight{"right", {1920, 0}, {1920, 1080}, 1.0};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class Restore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restore, AppliesTheSavedRecordInOrder) {
  const RestoreCase& c = GetParam();
  ScriptedWindow window;
  if (c.set_up) c.set_up(window);
  SavedStateTable table;
  if (c.saved) table.records["main"] = *c.saved;
  RestoreGuard guard;
  // The record is looked up under "main", and the Restore guard is taken for the length of the
  // call.
  EXPECT_EQ(restore_window_state(window, "main", table, guard, kinds_of(c.kinds)).ok(), !c.fails);
  EXPECT_EQ(window.log, c.expected_log);
  // Applying a record never changes it.
  if (c.saved && !c.saved->is_default()) {
    EXPECT_EQ(table.records.at("main"), *c.saved);
  }
  // Both locks are free again.
  EXPECT_TRUE(guard.try_lock());
  EXPECT_TRUE(table.lock.try_lock());
  table.lock.unlock();
}

// Commands come in a fixed order: decorations, position, size, maximize, fullscreen, then show and
// focus. A maximized record is placed at prev_x,prev_y. Position is skipped when no corner touches
// a monitor, and sent once per monitor touched. A hidden record gets no show or focus. The first
// failure ends the restore: the monitor list is read after decorations, and the minimum after
// position. With no record or an all-zero one, the window is snapshotted and then shown, unless
// Visible is left out of the mask.
INSTANTIATE_TEST_SUITE_P(
    Records, Restore,
    ::testing::Values(
        RestoreCase{"plain", K::AllBits, SavedWindowState{1280, 840, 300, 100, 0, 0, false, true, true, false}, {},
                    {"decorations on", "position 300,100", "size 1280x840", "fullscreen off", "show", "focus"}, false},
        RestoreCase{"maximized_goes_to_prev_position", K::AllBits,
                    SavedWindowState{1280, 840, 0, 0, 50, 60, true, true, false, false}, {},
                    {"decorations off", "position 50,60", "size 1280x840", "maximize", "fullscreen off", "show",
                     "focus"},
                    false},
        RestoreCase{"outside_every_monitor_stays_put", K::AllBits,
                    SavedWindowState{800, 600, 5000, 5000, 0, 0, false, true, true, false}, {},
                    {"decorations on", "size 800x600", "fullscreen off", "show", "focus"}, false},
        RestoreCase{"spanning_two_monitors_is_placed_once_per_monitor", K::AllBits,
                    SavedWindowState{800, 600, 1500, 100, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.screens = {kHd, kRight}; },
                    {"decorations on", "position 1500,100", "position 1500,100", "size 800x600", "fullscreen off",
                     "show", "focus"},
                    false},
        RestoreCase{"saved_hidden_is_not_hidden", K::AllBits,
                    SavedWindowState{800, 600, 10, 10, 0, 0, false, false, true, true}, {},
                    {"decorations on", "position 10,10", "size 800x600", "fullscreen on"}, false},
        RestoreCase{"size_only", K::Size, SavedWindowState{800, 600, 10, 10, 0, 0, true, true, true, true}, {},
                    {"size 800x600"}, false},
        RestoreCase{"failure_stops_the_rest", K::AllBits,
                    SavedWindowState{800, 600, 10, 10, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.fail = "set_size"; }, {"decorations on", "position 10,10"}, true},
        RestoreCase{"monitor_list_failure", K::AllBits,
                    SavedWindowState{800, 600, 10, 10, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.fail = "monitors"; }, {"decorations on"}, true},
        RestoreCase{"a_size_larger_than_every_screen_is_cut_to_them", K::AllBits,
                    SavedWindowState{32768, 32768, 0, 0, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.minimum = PhysicalSize{390, 700}; },
                    {"decorations on", "position 0,0", "size 1920x1080", "fullscreen off", "show", "focus"}, false},
        RestoreCase{"a_size_under_the_minimum_is_raised_to_it", K::Size,
                    SavedWindowState{100, 100, 0, 0, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.minimum = PhysicalSize{390, 700}; }, {"size 390x700"}, false},
        RestoreCase{"size_only_fails_without_the_monitors", K::Size,
                    SavedWindowState{800, 600, 10, 10, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.fail = "monitors"; }, {}, true},
        RestoreCase{"minimum_size_failure", K::AllBits,
                    SavedWindowState{800, 600, 10, 10, 0, 0, false, true, true, false},
                    [](ScriptedWindow& w) { w.fail = "minimum_size"; }, {"decorations on", "position 10,10"}, true},
        RestoreCase{"no_record_snapshot_then_show", K::AllBits, std::nullopt, {}, {"show", "focus"}, false},
        RestoreCase{"default_record_counts_as_none", K::AllBits, SavedWindowState{}, {}, {"show", "focus"}, false},
        RestoreCase{"snapshot_without_visible_shows_nothing", K::AllBits & ~K::Visible, std::nullopt, {}, {},
                    false},
        RestoreCase{"snapshot_query_failure", K::AllBits, std::nullopt,
                    [](ScriptedWindow& w) { w.fail = "is_decorated"; }, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct UsableCase {
  const char* name;
  // The size a record asks for before it is fitted to the monitors and the minimum.
  PhysicalSize saved;
  std::vector<Monitor> monitors;
  std::optional<PhysicalSize> minimum;
  PhysicalSize expected;
};

void PrintTo(const UsableCase& c, std::ostream* os) { *os << c.name; }

class UsableSize : public ::testing::TestWithParam<UsableCase> {};

// Only width and height are compared, each on its own.
TEST_P(UsableSize, FitsTheMonitorsAndTheMinimum) {
  const UsableCase& c = GetParam();
  const PhysicalSize got = usable_size(c.saved, c.monitors, c.minimum);
  EXPECT_EQ(got.width, c.expected.width);
  EXPECT_EQ(got.height, c.expected.height);
}

const PhysicalSize kMinimum{390, 700};

// The bounds are the box around all monitors. kLeft from -1280 with kHd up to 1920 gives 3200
// wide, and the taller monitor gives 1080. The minimum is applied after the monitor bound, so an
// 800x600 screen with minimum 390x700 gives 800x700. Monitors at INT32_MIN and ending at INT32_MAX
// span UINT32_MAX without overflowing. With no monitor the size is left as is, and with no minimum
// nothing is raised.
INSTANTIATE_TEST_SUITE_P(
    Sizes, UsableSize,
    ::testing::Values(
        UsableCase{"fits", {1280, 840}, {kHd}, kMinimum, {1280, 840}},
        UsableCase{"beyond_what_gdk_can_make", {32768, 32768}, {kHd}, kMinimum, {1920, 1080}},
        UsableCase{"across_two_monitors_side_by_side", {5000, 900}, {kHd, kRight}, kMinimum, {3840, 900}},
        UsableCase{"a_monitor_left_of_the_origin", {30000, 30000}, {kLeft, kHd}, kMinimum, {3200, 1080}},
        UsableCase{"under_the_minimum", {100, 100}, {kHd}, kMinimum, {390, 700}},
        UsableCase{"zero", {0, 0}, {kHd}, kMinimum, {390, 700}},
        UsableCase{"a_screen_smaller_than_the_minimum", {1280, 840}, {Monitor{"small", {0, 0}, {800, 600}, 1.0}},
                   kMinimum, {800, 700}},
        UsableCase{"monitors_at_the_ends_of_the_coordinates", {UINT32_MAX, 50},
                   {kFarLeft, Monitor{"far right", {INT32_MAX - 100, 0}, {100, 100}, 1.0}}, std::nullopt,
                   {UINT32_MAX, 50}},
        UsableCase{"no_monitor_known", {32768, 32768}, {}, kMinimum, {32768, 32768}},
        UsableCase{"no_minimum", {10, 10}, {kHd}, std::nullopt, {10, 10}}),
    [](const auto& info) { return std::string(info.param.name); });

// An all-zero record counts as none, so the window is snapshotted. The snapshot replaces that
// record with the window's state as it is, zero size included. Its prev is 0,0.
TEST(Restore, SnapshotRecordsTheActualGeometryEvenWhenZero) {
  ScriptedWindow window;
  window.size = {0, 0};
  window.position = {-7, 9};
  window.maximized = true;
  window.visible = false;
  window.decorated = false;
  SavedStateTable table;
  table.records["main"] = SavedWindowState{};
  RestoreGuard guard;
  ASSERT_TRUE(restore_window_state(window, "main", table, guard, K::all()).ok());
  EXPECT_EQ(table.records.at("main"), (SavedWindowState{0, 0, -7, 9, 0, 0, true, false, false, false}));
}

// A query failing during the snapshot must leave the table without a "main" entry.
TEST(Restore, FailedSnapshotInsertsNothing) {
  ScriptedWindow window;
  window.fail = "outer_position";
  SavedStateTable table;
  RestoreGuard guard;
  EXPECT_FALSE(restore_window_state(window, "main", table, guard, K::all()).ok());
  EXPECT_TRUE(table.records.empty());
}

TEST(Restore, MovesItCausesAreNotTracked) {
  // The backend may report the move while the restore is still running, on its thread.
  ScriptedWindow window;
  SavedStateTable table;
  const SavedWindowState saved{800, 600, 100, 200, 0, 0, false, true, true, false};
  table.records["main"] = saved;
  RestoreGuard guard;
  // Called from inside set_position while the restore holds the guard. Both events are ignored, so
  // the entry stays equal to the saved record.
  window.on_set_position = [&] {
    track_window_change(window, {WindowEventKind::Moved, {100, 200}, {}}, "main", table, guard, K::all());
    track_window_change(window, {WindowEventKind::Resized, {}, {800, 600}}, "main", table, guard, K::all());
  };
  ASSERT_TRUE(restore_window_state(window, "main", table, guard, K::all()).ok());
  EXPECT_EQ(table.records.at("main"), saved);
}

// ---- change tracking

struct TrackCase {
  const char* name;
  std::uint32_t kinds;
  WindowEvent event;
  std::function<void(ScriptedWindow&)> set_up;
  bool restore_running;
  SavedWindowState expected;  // from kTracked
};

// The entry before each event, with prev 3,4 so that a shift of x,y into prev is visible.
const SavedWindowState kTracked{640, 480, 1, 2, 3, 4, false, true, true, false};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class Tracking : public ::testing::TestWithParam<TrackCase> {};

// Locking the guard beforehand stands for a restore in progress on another path. Tracking may only
// query the window, never command it.
TEST_P(Tracking, ChangesTheTableOnlyByTheRules) {
  const TrackCase& c = GetParam();
  ScriptedWindow window;
  window.visible = true;
  if (c.set_up) c.set_up(window);
  SavedStateTable table;
  table.records["main"] = kTracked;
  RestoreGuard guard;
  if (c.restore_running) guard.lock();
  track_window_change(window, c.event, "main", table, guard, kinds_of(c.kinds));
  EXPECT_EQ(table.records.at("main"), c.expected);
  EXPECT_TRUE(window.log.empty());
}

const WindowEvent kMove{WindowEventKind::Moved, {500, -60}, {}};
const WindowEvent kResize{WindowEventKind::Resized, {}, {1000, 700}};

// A move shifts the old 1,2 into prev and stores 500,-60. It is ignored while minimized, during a
// restore or without the Position kind, but taken when maximized or when the minimized query
// fails. A resize stores its size, zero included, and is ignored when maximized, minimized, during
// a restore or without the Size kind. A close request runs a full refresh, 800x600 at 10,20 with
// fullscreen set. When that refresh fails at is_maximized, nothing changes. Focus and destroy
// events leave the entry alone.
INSTANTIATE_TEST_SUITE_P(
    Events, Tracking,
    ::testing::Values(
        TrackCase{"move_shifts_prev", K::AllBits, kMove, {}, false, {640, 480, 500, -60, 1, 2, false, true, true, false}},
        TrackCase{"move_of_a_minimized_window", K::AllBits, kMove, [](ScriptedWindow& w) { w.minimized = true; },
                  false, kTracked},
        TrackCase{"move_during_a_restore", K::AllBits, kMove, {}, true, kTracked},
        TrackCase{"move_without_position_kind", K::AllBits & ~K::Position, kMove, {}, false, kTracked},
        TrackCase{"move_when_the_minimized_query_fails", K::AllBits, kMove,
                  [](ScriptedWindow& w) { w.fail = "is_minimized"; }, false,
                  {640, 480, 500, -60, 1, 2, false, true, true, false}},
        TrackCase{"move_of_a_maximized_window", K::AllBits, kMove, [](ScriptedWindow& w) { w.maximized = true; },
                  false, {640, 480, 500, -60, 1, 2, false, true, true, false}},
        TrackCase{"resize", K::AllBits, kResize, {}, false, {1000, 700, 1, 2, 3, 4, false, true, true, false}},
        TrackCase{"resize_to_zero_stores_zeros", K::AllBits, WindowEvent{WindowEventKind::Resized, {}, {0, 0}}, {},
                  false, {0, 0, 1, 2, 3, 4, false, true, true, false}},
        TrackCase{"resize_of_a_maximized_window", K::AllBits, kResize, [](ScriptedWindow& w) { w.maximized = true; },
                  false, kTracked},
        TrackCase{"resize_of_a_minimized_window", K::AllBits, kResize, [](ScriptedWindow& w) { w.minimized = true; },
                  false, kTracked},
        TrackCase{"resize_during_a_restore", K::AllBits, kResize, {}, true, kTracked},
        TrackCase{"resize_without_size_kind", K::Position, kResize, {}, false, kTracked},
        TrackCase{"resize_when_queries_fail", K::AllBits, kResize, [](ScriptedWindow& w) { w.fail = "is_maximized"; },
                  false, {1000, 700, 1, 2, 3, 4, false, true, true, false}},
        TrackCase{"close_refreshes", K::AllBits, WindowEvent{WindowEventKind::CloseRequested, {}, {}},
                  [](ScriptedWindow& w) { w.fullscreen = true; }, false,
                  {800, 600, 10, 20, 3, 4, false, true, true, true}},
        TrackCase{"close_with_a_failing_refresh_keeps_earlier_values", K::AllBits,
                  WindowEvent{WindowEventKind::CloseRequested, {}, {}},
                  [](ScriptedWindow& w) { w.fail = "is_maximized"; }, false, kTracked},
        TrackCase{"focus_changes_nothing", K::AllBits, WindowEvent{WindowEventKind::Focused, {}, {}}, {}, false,
                  kTracked},
        TrackCase{"destroyed_changes_nothing", K::AllBits, WindowEvent{WindowEventKind::Destroyed, {}, {}}, {}, false,
                  kTracked}),
    [](const auto& info) { return std::string(info.param.name); });

// Tracking updates only existing entries; a window with no entry never gets one from an event.
TEST(Tracking, ALabelWithoutEntryGetsNone) {
  ScriptedWindow window;
  SavedStateTable table;
  RestoreGuard guard;
  for (const WindowEvent& e : {kMove, kResize, WindowEvent{WindowEventKind::CloseRequested, {}, {}}}) {
    track_window_change(window, e, "main", table, guard, K::all());
  }
  EXPECT_TRUE(table.records.empty());
}

// ---- save

std::string read_all(const std::filesystem::path& file) {
  // Binary mode, so the comparison sees the file's exact bytes.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The missing nested folder is created by the save. "main" is refreshed from its open window, and
// "closed", which has no open window, is written as it stands. "stray" is open but has no entry,
// so the save adds none for it. The table in memory is updated as well as the file.
TEST(Save, RefreshesOpenWindowsAndWritesTheWholeTable) {
  TempFolder temp;
  const auto folder = temp.path() / "not" / "there" / "yet";
  ScriptedWindow main_window, stray;
  main_window.visible = true;
  SavedStateTable table;
  table.records["main"] = kEarlier;
  table.records["closed"] = kTracked;
  std::vector<OpenWindow> open{{"main", &main_window}, {"stray", &stray}};
  ASSERT_TRUE(save_window_states(folder, ".window-state.json", open, table, K::all()).ok());
  const WindowStateRecords expected{{"main", {800, 600, 10, 20, 3, 4, false, true, true, false}},
                                    {"closed", kTracked}};
  EXPECT_EQ(table.records, expected);
  auto back = read_window_state_file(folder / ".window-state.json");
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, expected);
}

TEST(Save, EmptyTableIsWrittenAsBraces) {
  TempFolder temp;
  SavedStateTable table;
  // An empty table with no open windows is still written, and as exactly "{}".
  ASSERT_TRUE(save_window_states(temp.path(), "state.json", {}, table, K::all()).ok());
  EXPECT_EQ(read_all(temp.path() / "state.json"), "{}");
}

// "old" must survive all three failures. A failed refresh of an open window, here at is_visible,
// aborts the save. An error passed in place of the folder aborts it. So does a path that runs
// through an existing file.
TEST(Save, FailuresLeaveTheFileAsItWas) {
  TempFolder temp;
  const auto file = temp.path() / ".window-state.json";
  std::ofstream(file, std::ios::binary) << "old";
  ScriptedWindow window;
  window.fail = "is_visible";
  SavedStateTable table;
  table.records["main"] = kEarlier;
  std::vector<OpenWindow> open{{"main", &window}};

  EXPECT_FALSE(save_window_states(temp.path(), ".window-state.json", open, table, K::all()).ok());
  EXPECT_FALSE(save_window_states(Error{"no roaming folder"}, ".window-state.json", {}, table, K::all()).ok());
  // A file where the folder should be.
  EXPECT_FALSE(save_window_states(file / "sub", "x.json", {}, table, K::all()).ok());
  EXPECT_EQ(read_all(file), "old");
}

// Exactly the six low bits are valid: 63 equals all() and 0 is an empty mask. Any higher bit, such
// as 64 or the top bit, makes from_bits return nothing.
TEST(Kinds, OnlyTheSixBitsAreValid) {
  EXPECT_EQ(WindowStateKinds::from_bits(63), WindowStateKinds::all());
  EXPECT_EQ(WindowStateKinds::from_bits(0)->bits(), 0u);
  EXPECT_FALSE(WindowStateKinds::from_bits(64));
  EXPECT_FALSE(WindowStateKinds::from_bits(0x80000001u));
}

}  // namespace
}  // namespace stashwell::plugins::window_state
