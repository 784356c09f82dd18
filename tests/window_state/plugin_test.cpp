// The plug-in in a headless application: loading at set-up, restoring "main" as it is
// created, tracking, the exit save and the page commands.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "headless_app.h"
#include "plugins/window_state/state_file.h"

namespace stashwell::plugins::window_state {
namespace {

using shell::Json;
using shell::Monitor;
using shell::WindowEvent;
using shell::WindowEventKind;
using shell::headless::HeadlessBackend;

// The window operations after the window's creation, queries left out.
std::vector<std::string> commands_after_creation(HeadlessBackend& backend) {
  // Queries are excluded by passing false. Each operation is pushed before the flag is checked, so
  // the "create_window main" line itself is not returned. If no such line exists, the result is
  // empty.
  std::vector<std::string> out;
  bool created = false;
  for (const std::string& op : backend.operation_texts(false)) {
    if (created) out.push_back(op);
    if (op.starts_with("create_window main")) created = true;
  }
  return out;
}

// A missing or unparseable file becomes a one-record table labelled "<no file>" or "<unreadable>".
// A failed comparison then shows which of the two happened instead of an empty table.
WindowStateRecords file_records(const HeadlessStateApp& h, const std::string& name = ".window-state.json") {
  auto text = h.read_file(name);
  if (!text) return {{"<no file>", {}}};
  auto records = parse_window_states(*text);
  if (!records) return {{"<unreadable>", {}}};
  return *records;
}

// "main" as the shell creates it on the default monitor: centred, 1280x840, hidden.
const SavedWindowState kFirstStart{1280, 840, 320, 120, 0, 0, false, true, true, false};
// When the plugin restores "main", show and focus appear twice. One pair comes from the plugin's
// restore and one from the shell, which alone issues the pair when the plugin leaves the window
// alone.
const std::vector<std::string> kShowTwice{"show_window main", "focus_window main", "show_window main",
                                          "focus_window main"};
// Every field holds a distinct value, so each one can be traced from the file into the operations
// and back into the written record.
const std::string kPlainMain =
    R"({"width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 7, "prev_y": 8,
        "maximized": false, "visible": true, "decorated": true, "fullscreen": false})";
// Every flag is the opposite of the usual values. A record passed through untouched therefore
// shows up exactly as kOtherRecord.
const std::string kOther =
    R"({"width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6,
        "maximized": true, "visible": false, "decorated": false, "fullscreen": true})";
// Matches kOther field for field. It is written back only when the whole file loaded, because an
// entry with no open window is saved as loaded.
const SavedWindowState kOtherRecord{1, 2, 3, 4, 5, 6, true, false, false, true};

// One start-up scenario: the file on disk before build, the monitor layout, and what the plugin
// must do and write.
struct StartCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file
  bool two_monitors;
  std::vector<std::string> restore_ops;  // after the window's creation, up to the ready event
  WindowStateRecords written;            // the file after the exit save
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class Start : public ::testing::TestWithParam<StartCase> {};

// The callback runs while the app is live, after "main" exists, so it sees the restore operations
// and the file before the exit save. The checks after run see the file the exit save wrote.
TEST_P(Start, RestoresAtCreationAndWritesAtExit) {
  const StartCase& c = GetParam();
  HeadlessStateApp h;
  if (c.file) h.write_file(*c.file);
  // The backend is configured before the app is built, so the monitor list is in place when "main"
  // is created and restored.
  ASSERT_TRUE(h.build(window_state_plugin_defaults(), [&](HeadlessBackend& b) {
    if (c.two_monitors) {
      // The right monitor starts at x=1920, so a window at x=1500 that is 800 wide covers both
      // monitors.
      b.set_monitors({Monitor{"left", {0, 0}, {1920, 1080}, 1.0}, Monitor{"right", {1920, 0}, {1920, 1080}, 1.0}});
    }
  }));
  std::vector<std::string> ops;
  std::optional<std::string> file_before_exit;
  // run returns the application's exit code, which must be 0 in every case, including those whose
  // file failed to load.
  EXPECT_EQ(h.run([&](shell::ShellApp&) {
    ops = commands_after_creation(h.backend());
    file_before_exit = h.read_file();
  }), 0);
  EXPECT_EQ(ops, c.restore_ops);
  // Nothing but the exit writes the file.
  EXPECT_EQ(file_before_exit, c.file);
  EXPECT_EQ(file_records(h), c.written);
}

// A file with a trailing comma, a missing member or a fractional width is rejected whole. "other"
// is then lost as well, and "main" is written as a first start. kFirstStart's 320,120 follows from
// centring 1280x840 on a 1920x1080 monitor: (1920-1280)/2 = 320 and (1080-840)/2 = 120. At x=5000
// no corner lies on a monitor, so the position step is skipped and the shell's centred position is
// saved. Spanning two monitors sends one position per monitor touched. A maximized record is
// placed at its prev_x,prev_y, and x,y stay 0,0.
INSTANTIATE_TEST_SUITE_P(
    Files, Start,
    ::testing::Values(
        StartCase{"no_file", std::nullopt, false, kShowTwice, {{"main", kFirstStart}}},
        StartCase{"default_record_counts_as_none",
                  R"({"main": {"width": 0, "height": 0, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
                      "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
                  false, kShowTwice, {{"main", kFirstStart}}},
        StartCase{"trailing_comma", "{\"other\": " + kOther + ", \"main\": " + kPlainMain + ",}", false, kShowTwice,
                  {{"main", kFirstStart}}},
        StartCase{"missing_fullscreen",
                  "{\"other\": " + kOther +
                      R"(, "main": {"width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 7, "prev_y": 8,
                      "maximized": false, "visible": true, "decorated": true}})",
                  false, kShowTwice, {{"main", kFirstStart}}},
        StartCase{"width_with_a_fraction",
                  "{\"other\": " + kOther +
                      R"(, "main": {"width": 800.0, "height": 700, "x": 100, "y": 50, "prev_x": 7, "prev_y": 8,
                      "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
                  false, kShowTwice, {{"main", kFirstStart}}},
        StartCase{"saved_record",
                  "{\"other\": " + kOther + ", \"main\": " + kPlainMain + "}",
                  false,
                  {"set_window_decorations main true", "set_window_position main 100,50", "set_window_size main 1000x700",
                   "set_window_fullscreen main false", "show_window main", "focus_window main", "show_window main",
                   "focus_window main"},
                  {{"main", {1000, 700, 100, 50, 7, 8, false, true, true, false}}, {"other", kOtherRecord}}},
        StartCase{"corners_outside_every_monitor",
                  R"({"main": {"width": 1000, "height": 700, "x": 5000, "y": 50, "prev_x": 0, "prev_y": 0,
                      "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
                  false,
                  {"set_window_decorations main true", "set_window_size main 1000x700",
                   "set_window_fullscreen main false", "show_window main", "focus_window main", "show_window main",
                   "focus_window main"},
                  {{"main", {1000, 700, 320, 120, 0, 0, false, true, true, false}}}},
        StartCase{"spanning_two_monitors",
                  R"({"main": {"width": 800, "height": 700, "x": 1500, "y": 50, "prev_x": 0, "prev_y": 0,
                      "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
                  true,
                  {"set_window_decorations main true", "set_window_position main 1500,50",
                   "set_window_position main 1500,50", "set_window_size main 800x700",
                   "set_window_fullscreen main false", "show_window main", "focus_window main", "show_window main",
                   "focus_window main"},
                  {{"main", {800, 700, 1500, 50, 0, 0, false, true, true, false}}}},
        StartCase{"saved_maximized",
                  R"({"main": {"width": 1000, "height": 700, "x": 0, "y": 0, "prev_x": 40, "prev_y": 30,
                      "maximized": true, "visible": true, "decorated": true, "fullscreen": false}})",
                  false,
                  {"set_window_decorations main true", "set_window_position main 40,30", "set_window_size main 1000x700",
                   "maximize_window main", "set_window_fullscreen main false", "show_window main", "focus_window main",
                   "show_window main", "focus_window main"},
                  {{"main", {1000, 700, 0, 0, 40, 30, true, true, true, false}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Resized event is stored even when it reports 0x0. A later refresh keeps the stored size
// whenever either dimension is zero, so the exit writes 900x750, not 0x750.
TEST(Tracking, ZeroSizeIsStoredButARefreshKeepsTheEarlierSize) {
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  SavedWindowState after_zero_resize, after_resize;
  h.run([&](shell::ShellApp&) {
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Resized, {}, {0, 0}});
    h.backend().run_pending();
    // run_pending is called first, so the injected event has been handled before the entry is
    // read.
    after_zero_resize = h.entry();
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Resized, {}, {900, 750}});
    h.backend().run_pending();
    after_resize = h.entry();
    // The exit refresh reads a zero width.
    h.backend().update_window_state("main", [](auto& s) { s.inner_size = {0, 750}; });
  });
  EXPECT_EQ(after_zero_resize.width, 0u);
  EXPECT_EQ(after_zero_resize.height, 0u);
  EXPECT_EQ(after_resize.width, 900u);
  EXPECT_EQ(file_records(h).at("main").width, 900u);
  EXPECT_EQ(file_records(h).at("main").height, 750u);
}

// A move shifts the old x,y into prev_x,prev_y: the centred 320,120 becomes prev, and -30,40
// becomes the position. The entry's visible flag stays false from the snapshot taken while "main"
// was still hidden; only the exit refresh, which reads the shown window, writes true.
TEST(Tracking, MovesShiftThePreviousPositionUnlessMinimized) {
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  SavedWindowState moved, moved_minimized;
  h.run([&](shell::ShellApp&) {
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Moved, {-30, 40}, {}});
    h.backend().run_pending();
    moved = h.entry();
    h.backend().update_window_state("main", [](auto& s) { s.minimized = true; });
    // Arriving while minimized, this move is ignored, so the far-off position never reaches the
    // entry.
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Moved, {-32000, -32000}, {}});
    h.backend().run_pending();
    moved_minimized = h.entry();
    // The window is un-minimized and moved back to -30,40. The exit refresh therefore reads the
    // tracked position, and the file differs from moved only in the visible flag.
    h.backend().update_window_state("main", [](auto& s) { s.minimized = false, s.outer_position = {-30, 40}; });
  });
  EXPECT_EQ(moved, (SavedWindowState{1280, 840, -30, 40, 320, 120, false, false, true, false}));
  EXPECT_EQ(moved_minimized, moved);
  EXPECT_EQ(file_records(h).at("main"), (SavedWindowState{1280, 840, -30, 40, 320, 120, false, true, true, false}));
}

// The close request refreshes the entry from the window, which is then destroyed. The exit save
// has no open "main" to read and writes the entry as it was at close: 700x710 at 11,22, with prev
// 0,0 since no move was seen.
TEST(Tracking, AWindowClosedBeforeTheExitIsWrittenAsItWasClosed) {
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  h.run([&](shell::ShellApp&) {
    h.backend().update_window_state("main", [](auto& s) { s.outer_position = {11, 22}, s.inner_size = {700, 710}; });
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::CloseRequested, {}, {}});
    h.backend().run_pending();
    // An empty label list confirms the close destroyed the window before the exit save ran.
    EXPECT_TRUE(h.backend().window_labels().empty());
  });
  EXPECT_EQ(file_records(h).at("main"), (SavedWindowState{700, 710, 11, 22, 0, 0, false, true, true, false}));
}

// set_window_size fails, so the restore stops there: no fullscreen call and no restore show/focus,
// only the shell's pair. The entry still exists and moves are still tracked. prev_x becomes the
// loaded x of 100 when the window moves to 5,6.
TEST(Restore, AFailedRestoreStillGivesAnEntryAndTracking) {
  HeadlessStateApp h;
  h.write_file("{\"main\": " + kPlainMain + "}");
  ASSERT_TRUE(h.build(window_state_plugin_defaults(), [](HeadlessBackend& b) { b.fail("set_window_size"); }));
  SavedWindowState tracked;
  h.run([&](shell::ShellApp&) {
    EXPECT_EQ(commands_after_creation(h.backend()),
              (std::vector<std::string>{"set_window_decorations main true", "set_window_position main 100,50",
                                        "set_window_size main 1000x700", "show_window main", "focus_window main"}));
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Moved, {5, 6}, {}});
    h.backend().run_pending();
    tracked = h.entry();
  });
  EXPECT_EQ(tracked.x, 5);
  EXPECT_EQ(tracked.prev_x, 100);
}

// A file where the identifier's folder should be makes the exit save fail. The app still exits
// with 0, and the file is left a regular file rather than replaced.
TEST(Save, AFailedExitSaveWritesNothing) {
  HeadlessStateApp h;
  // The identifier's folder cannot be made: a file stands in its place.
  std::ofstream(h.folder()) << "not a folder";
  ASSERT_TRUE(h.build());
  EXPECT_EQ(h.run(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(h.folder()));
}

// ---- options

struct OptionsCase {
  const char* name;
  // Called on the defaults before build, so each case changes only the option it names.
  std::function<void(WindowStatePluginOptions&)> set;
  std::vector<std::string> restore_ops;
  std::string file_name;
  WindowStateRecords written;  // the file after the exit save
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class Options : public ::testing::TestWithParam<OptionsCase> {};

// The record is loaded under the case's file name. After the restore the window is resized to
// 500x720, both in the backend state and through an event. Tracking, where enabled, and the exit
// refresh then agree on the size.
TEST_P(Options, ChooseWhatIsRestoredTrackedAndWritten) {
  const OptionsCase& c = GetParam();
  HeadlessStateApp h;
  h.write_file("{\"main\": " + kPlainMain + "}", c.file_name);
  WindowStatePluginOptions options = window_state_plugin_defaults();
  c.set(options);
  ASSERT_TRUE(h.build(std::move(options)));
  std::vector<std::string> ops;
  h.run([&](shell::ShellApp&) {
    ops = commands_after_creation(h.backend());
    // The backend state is updated before the event, so the exit refresh reads the same 500x720
    // the event reports.
    h.backend().update_window_state("main", [](auto& s) { s.inner_size = {500, 720}; });
    h.backend().inject_window_event("main", WindowEvent{WindowEventKind::Resized, {}, {500, 720}});
    h.backend().run_pending();
  });
  EXPECT_EQ(ops, c.restore_ops);
  EXPECT_EQ(file_records(h, c.file_name), c.written);
}

// With "main" denied, filtered out or on the skip list, only the shell's show and focus appear.
// The written record then takes 500x720 and the shell's 320,120 from the open window, while
// prev_x,prev_y stay 7,8 from the loaded entry.
const std::vector<std::string> kShownByTheShell{"show_window main", "focus_window main"};
const std::vector<std::string> kRestoredPlain{
    "set_window_decorations main true", "set_window_position main 100,50", "set_window_size main 1000x700",
    "set_window_fullscreen main false", "show_window main", "focus_window main", "show_window main",
    "focus_window main"};
// With the label mapper, the loaded "main" entry has no open window and is written back as loaded.
// The window is tracked as "w-main", which had no record, so it gets a snapshot, prev 0,0 and both
// show/focus pairs.
const SavedWindowState kLoadedPlain{1000, 700, 100, 50, 7, 8, false, true, true, false};

// A window left alone is not restored nor tracked; the save still refreshes its loaded
// entry from the open window, as it does for every entry with an open window.
INSTANTIATE_TEST_SUITE_P(
    Plugin, Options,
    ::testing::Values(
        OptionsCase{"deny_list", [](auto& o) { o.denylist = {"main"}; }, kShownByTheShell, ".window-state.json",
                    {{"main", {500, 720, 320, 120, 7, 8, false, true, true, false}}}},
        OptionsCase{"filter_refusing", [](auto& o) { o.filter = [](std::string_view key) { return key != "main"; }; },
                    kShownByTheShell, ".window-state.json",
                    {{"main", {500, 720, 320, 120, 7, 8, false, true, true, false}}}},
        OptionsCase{"filter_accepting", [](auto& o) { o.filter = [](std::string_view key) { return key == "main"; }; },
                    kRestoredPlain, ".window-state.json", {{"main", {500, 720, 100, 50, 7, 8, false, true, true, false}}}},
        OptionsCase{"skip_list_tracks_without_restoring", [](auto& o) { o.skiplist = {"main"}; }, kShownByTheShell,
                    ".window-state.json", {{"main", {500, 720, 320, 120, 7, 8, false, true, true, false}}}},
        OptionsCase{"file_name", [](auto& o) { o.filename = "geometry.json"; }, kRestoredPlain, "geometry.json",
                    {{"main", {500, 720, 100, 50, 7, 8, false, true, true, false}}}},
        OptionsCase{"label_mapper_names_the_key",
                    [](auto& o) { o.label_mapper = [](std::string_view l) { return "w-" + std::string(l); }; },
                    kShowTwice, ".window-state.json",
                    {{"main", kLoadedPlain}, {"w-main", {500, 720, 320, 120, 0, 0, false, true, true, false}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A denied "main" gets no entry and no file was loaded, so the table stays empty and is written as
// exactly "{}".
TEST(Options, DeniedWindowsLeaveAnEmptyTableWrittenAsBraces) {
  HeadlessStateApp h;
  WindowStatePluginOptions options = window_state_plugin_defaults();
  options.denylist = {"main"};
  ASSERT_TRUE(h.build(std::move(options)));
  h.run();
  EXPECT_EQ(h.read_file(), "{}");
}

// ---- page commands

struct CommandCase {
  const char* name;
  // The page command name, as sent by the page.
  const char* command;
  // The command's arguments; nullptr stands for a call with no arguments at all.
  Json args;
  std::optional<Json> result;  // nothing: the command fails with `error`
  std::string error;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class Commands : public ::testing::TestWithParam<CommandCase> {};

// Commands are sent while the app runs, so "main" exists for the restore cases. A failing case is
// checked by its exact error text.
TEST_P(Commands, AnswerWithTheirResultsAndTexts) {
  const CommandCase& c = GetParam();
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  h.run([&](shell::ShellApp&) {
    auto r = h.command(c.command, c.args);
    if (c.result) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(*r, *c.result);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
    }
  });
}

// 63 sets all six valid bits and 0 sets none; both succeed. 64 and 4294967295 are unsigned 32-bit
// numbers with bits outside the six, so they fail with the bits message. 4294967296, -1, 1.5, the
// text "63" and a missing argument are not unsigned 32-bit integers and fail while the arguments
// are read. With flags 100 and the unknown label "nope", the flags error is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Page, Commands,
    ::testing::Values(
        CommandCase{"filename", "filename", nullptr, Json(".window-state.json"), ""},
        CommandCase{"save", "save_window_state", {{"flags", 63}}, Json(nullptr), ""},
        CommandCase{"save_no_kinds", "save_window_state", {{"flags", 0}}, Json(nullptr), ""},
        CommandCase{"save_flags_64", "save_window_state", {{"flags", 64}}, std::nullopt,
                    "Invalid state flags bits: 64"},
        CommandCase{"save_flags_u32_max", "save_window_state", {{"flags", 4294967295u}}, std::nullopt,
                    "Invalid state flags bits: 4294967295"},
        CommandCase{"save_flags_above_u32", "save_window_state", {{"flags", 4294967296u}}, std::nullopt,
                    "invalid args `flags` for command `save_window_state`: expected an unsigned 32-bit integer"},
        CommandCase{"save_flags_negative", "save_window_state", {{"flags", -1}}, std::nullopt,
                    "invalid args `flags` for command `save_window_state`: expected an unsigned 32-bit integer"},
        CommandCase{"save_flags_fraction", "save_window_state", {{"flags", 1.5}}, std::nullopt,
                    "invalid args `flags` for command `save_window_state`: expected an unsigned 32-bit integer"},
        CommandCase{"save_flags_text", "save_window_state", {{"flags", "63"}}, std::nullopt,
                    "invalid args `flags` for command `save_window_state`: expected an unsigned 32-bit integer"},
        CommandCase{"save_without_args", "save_window_state", nullptr, std::nullopt,
                    "invalid args `flags` for command `save_window_state`: expected an unsigned 32-bit integer"},
        CommandCase{"restore", "restore_state", {{"label", "main"}, {"flags", 63}}, Json(nullptr), ""},
        CommandCase{"restore_unknown_label", "restore_state", {{"label", "nope"}, {"flags", 63}}, std::nullopt,
                    "Couldn't find window with label: nope"},
        CommandCase{"restore_flags_checked_first", "restore_state", {{"label", "nope"}, {"flags", 100}}, std::nullopt,
                    "Invalid state flags bits: 100"},
        CommandCase{"restore_label_not_text", "restore_state", {{"label", 5}, {"flags", 1}}, std::nullopt,
                    "invalid args `label` for command `restore_state`: expected a string"},
        CommandCase{"restore_without_label", "restore_state", {{"flags", 1}}, std::nullopt,
                    "invalid args `label` for command `restore_state`: expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, UnknownCommandsAreNotThePluginsToAnswer) {
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  // "save" is not one of the plugin's command names.
  shell::InvokeRequest request{"save", nullptr, "main", "main", nullptr};
  // nullopt means the plugin declines the request, leaving the shell to answer it, as opposed to
  // returning an error.
  EXPECT_FALSE(h.plugin().handle_command(h.app(), request).has_value());
}

// Only the Position kind is refreshed and written at once, while the app runs. x,y become -5,6 and
// prev stays 0,0, so a refresh does not shift the previous position. fullscreen stays false
// despite the window state, and visible is the creation snapshot's false.
TEST(Commands, SaveWritesTheRefreshedTableNow) {
  HeadlessStateApp h;
  ASSERT_TRUE(h.build());
  h.run([&](shell::ShellApp&) {
    // fullscreen is changed here only to show that a Position-only save leaves it out.
    h.backend().update_window_state("main", [](auto& s) { s.outer_position = {-5, 6}, s.fullscreen = true; });
    ASSERT_TRUE(h.command("save_window_state", {{"flags", WindowStateKinds::Position}}).ok());
    // Only the position was refreshed.
    EXPECT_EQ(file_records(h).at("main"), (SavedWindowState{1280, 840, -5, 6, 0, 0, false, false, true, false}));
  });
}

// Clearing the log first isolates the command. With the Size kind alone, the loaded record
// produces a single set_window_size of 1000x700, with no show or focus.
TEST(Commands, RestoreAppliesTheTableAgain) {
  HeadlessStateApp h;
  h.write_file("{\"main\": " + kPlainMain + "}");
  ASSERT_TRUE(h.build());
  h.run([&](shell::ShellApp&) {
    h.backend().clear_operations();
    ASSERT_TRUE(h.command("restore_state", {{"label", "main"}, {"flags", WindowStateKinds::Size}}).ok());
    EXPECT_EQ(h.backend().operation_texts(false), (std::vector<std::string>{"set_window_size main 1000x700"}));
  });
}

}  // namespace
}  // namespace stashwell::plugins::window_state
