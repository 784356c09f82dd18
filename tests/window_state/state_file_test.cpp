/*
 * Tests the window-state file format and its writing. Fixtures exercise the strict reader,
 * rejecting files that are malformed, out of range, incomplete or carry trailing text. The
 * serialiser is checked byte for byte against a fixture and for its label escapes. A round trip
 * checks that written tables read back unchanged. replace_file_contents must replace a file
 * without leaving a temporary file, and keep the old file when it fails. On POSIX, a save through
 * a symbolic link must write the linked file while keeping the link and the file's mode.
 */
#include "plugins/window_state/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <ostream>
#include <string>

#include "temp_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace stashwell::plugins::window_state {
namespace {

namespace fs = std::filesystem;

// A record with ordinary values, used wherever the values themselves do not matter.
const SavedWindowState kPlain{1280, 840, 320, 120, 0, 0, false, true, true, false};

// Binary mode keeps the bytes exactly as stored, which the byte-for-byte comparisons rely on.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// WINDOW_STATE_FIXTURES is a compile definition naming the fixture folder.
fs::path fixture(const std::string& name) { return fs::path(WINDOW_STATE_FIXTURES) / name; }

struct ReadCase {
  const char* file;
  std::optional<WindowStateRecords> expected;  // nothing: the load fails
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.file; }

class ReadingRules : public ::testing::TestWithParam<ReadCase> {};

// A fixture with no expected table must fail to load. Otherwise it must load and equal the
// expected table exactly.
TEST_P(ReadingRules, FixtureLoadsAsExpected) {
  const ReadCase& c = GetParam();
  auto got = read_window_state_file(fixture(c.file));
  if (!c.expected) {
    EXPECT_FALSE(got.ok()) << c.file;
    return;
  }
  ASSERT_TRUE(got.ok()) << c.file << ": " << got.error().message;
  EXPECT_EQ(*got, *c.expected) << c.file;
}

// Among the accepted files, a repeated label keeps the later record, unknown members are skipped,
// members may come in any order, and the extremes of each number type are accepted. Labels may
// hold escapes or be empty. The rejected files each break one rule: a trailing comma, a missing
// member or a member given twice, a fraction or exponent, a number out of its type's range, a
// wrong value type, a wrong array length, or text before or after the one object.
const ReadCase kReadCases[] = {
    {"written_one_record.json", WindowStateRecords{{"main", {1280, 840, 320, 120, 10, -20, false, true, true, false}}}},
    {"empty_table.json", WindowStateRecords{}},
    {"array_record.json", WindowStateRecords{{"main", {1280, 840, 320, 120, 0, 0, true, false, false, true}}}},
    {"duplicate_label_later_wins.json", WindowStateRecords{{"main", kPlain}}},
    {"other_members_skipped.json", WindowStateRecords{{"main", kPlain}}},
    {"members_any_order.json", WindowStateRecords{{"main", kPlain}}},
    {"number_limits.json",
     WindowStateRecords{{"main", {4294967295u, 0, INT32_MIN, INT32_MAX, 0, 0, true, false, false, true}}}},
    {"escaped_labels.json", WindowStateRecords{{"a\"b\\c\xC3\xA9\n\x01", kPlain}, {"", kPlain}}},
    {"trailing_comma.json", std::nullopt},
    {"missing_fullscreen.json", std::nullopt},
    {"width_fraction.json", std::nullopt},
    {"width_exponent.json", std::nullopt},
    {"member_twice.json", std::nullopt},
    {"width_negative.json", std::nullopt},
    {"height_above_u32.json", std::nullopt},
    {"x_below_i32.json", std::nullopt},
    {"prev_x_above_i32.json", std::nullopt},
    {"width_beyond_64_bits.json", std::nullopt},
    {"width_string.json", std::nullopt},
    {"flag_number.json", std::nullopt},
    {"flag_null.json", std::nullopt},
    {"member_value_array.json", std::nullopt},
    {"record_number.json", std::nullopt},
    {"array_nine_values.json", std::nullopt},
    {"array_eleven_values.json", std::nullopt},
    {"array_nested_value.json", std::nullopt},
    {"array_wrong_order.json", std::nullopt},
    {"top_level_array.json", std::nullopt},
    {"text_after_object.json", std::nullopt},
    {"two_objects.json", std::nullopt},
    {"byte_order_mark.json", std::nullopt},
    {"empty_file.json", std::nullopt},
    {"comment_after.json", std::nullopt},
    {"label_not_utf8.json", std::nullopt},
    {"cut_short.json", std::nullopt},
    {"form_feed_before.json", std::nullopt},
    {"no_such_file.json", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, ReadingRules, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) {
                           // Test names may contain only letters, digits and underscores.
                           // Everything from the first dot is dropped and any other character
                           // becomes '_', so "array_nine_values.json" gives "array_nine_values".
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& ch : name) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A 20000-character skipped string forces the reader past one buffer; a split across two buffers
// must not lose or corrupt the table.
TEST(StateFile, ReadsAFileLongerThanOneBuffer) {
  // Skipped members can make a file of any length; the table still comes through whole.
  std::string text = "{\"main\": {\"pad\": \"" + std::string(20000, 'p') +
                     "\", \"width\": 1280, \"height\": 840, \"x\": 320, \"y\": 120, \"prev_x\": 0, \"prev_y\": 0, "
                     "\"maximized\": false, \"visible\": true, \"decorated\": true, \"fullscreen\": false}}";
  TempFolder dir;
  std::ofstream(dir.path() / "long.json", std::ios::binary) << text;
  auto got = read_window_state_file(dir.path() / "long.json");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(*got, (WindowStateRecords{{"main", kPlain}}));
}

// The fixture that the reader accepts is also exactly what the serialiser produces for the same
// record. The empty table is exactly "{}", with no line breaks.
TEST(StateFile, WritesTheFixedLayoutByteForByte) {
  WindowStateRecords one{{"main", {1280, 840, 320, 120, 10, -20, false, true, true, false}}};
  auto text = serialise_window_states(one);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, read_all(fixture("written_one_record.json")));

  auto empty = serialise_window_states({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "{}");
}

TEST(StateFile, WritesLabelsWithTheStandardEscapes) {
  auto text = serialise_window_states({{"a\"b\\c\xC3\xA9/\b\f\n\r\t\x01\x1f", kPlain}});
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text->starts_with("{\n  \"a\\\"b\\\\c\xC3\xA9/\\b\\f\\n\\r\\t\\u0001\\u001f\": {\n    \"width\": 1280,\n"))
      << *text;
  // A label holding a byte the serialiser rejects makes serialisation fail rather than write a
  // file the reader would refuse.
  EXPECT_FALSE(serialise_window_states({{"ma\xFFin", kPlain}}).ok());
}

// Limits on both sides of each field, zero sizes and every flag combination shown here must
// survive a write and a read unchanged.
TEST(StateFile, WrittenTablesReadBackTheSame) {
  WindowStateRecords many{{"main", kPlain},
                          {"second", {0, 0, -5, -6, 7, 8, true, false, false, true}},
                          {"third", {4294967295u, 1, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, false, false, true, true}}};
  auto text = serialise_window_states(many);
  ASSERT_TRUE(text.ok());
  auto back = parse_window_states(*text);
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, many);
}

// The second, shorter text must fully replace the first, leaving no leftover bytes. A single entry
// in the folder shows no temporary file remains.
TEST(StateFile, ReplaceCreatesAndReplacesLeavingNoTemporaryFile) {
  TempFolder dir;
  const fs::path file = dir.path() / ".window-state.json";
  ASSERT_TRUE(replace_file_contents(file, "first, longer contents").ok());
  EXPECT_EQ(read_all(file), "first, longer contents");
  ASSERT_TRUE(replace_file_contents(file, "{}").ok());
  EXPECT_EQ(read_all(file), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

// Afterwards the folder holds exactly two entries, the old file and "blocked", so the failed
// replace removed its temporary file.
TEST(StateFile, FailedReplaceKeepsTheOldFileAndCleansUp) {
  TempFolder dir;
  const fs::path file = dir.path() / ".window-state.json";
  ASSERT_TRUE(replace_file_contents(file, "old").ok());
  // A folder standing where the file should go: the rename cannot replace it.
  const fs::path blocked = dir.path() / "blocked";
  fs::create_directories(blocked / "inside");
  // A rename cannot replace a non-empty folder, so the call fails and the folder is left intact.
  EXPECT_FALSE(replace_file_contents(blocked, "new").ok());
  EXPECT_TRUE(fs::is_directory(blocked));
  EXPECT_EQ(read_all(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);
  // No folder to put the new file in at all.
  EXPECT_FALSE(replace_file_contents(dir.path() / "missing" / "f.json", "new").ok());
}

#ifndef _WIN32
// The window-state file kept elsewhere (dotfiles) and linked into the state folder: the
// save reaches the file the link names, the link stays, and so do the file's bits.
TEST(StateFile, ALinkedFileStaysLinkedAndKeepsItsMode) {
  // The real file lives in a separate folder, and the state folder holds only a symbolic link to
  // it.
  TempFolder dir;
  const fs::path kept = dir.path() / "dotfiles" / "window-state.json";
  const fs::path state_folder = dir.path() / "com.stashwell.desktop";
  fs::create_directories(kept.parent_path());
  fs::create_directories(state_folder);
  std::ofstream(kept, std::ios::binary) << "{}";
  // 0600 differs from a typical default file mode, so a replace that created a fresh file would
  // show up in the mode check.
  ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
  fs::create_symlink(kept, state_folder / ".window-state.json");

  SavedStateTable table;
  table.records["main"] = kPlain;
  // The table is saved with no open windows, so it is written as it stands.
  ASSERT_TRUE(save_window_states(state_folder, ".window-state.json", {}, table, WindowStateKinds::all()).ok());
  EXPECT_TRUE(fs::is_symlink(state_folder / ".window-state.json"));
  EXPECT_EQ(fs::read_symlink(state_folder / ".window-state.json"), kept);
  // The new contents reached the linked file, not a new file next to the link.
  EXPECT_EQ(read_window_state_file(kept).value(), (WindowStateRecords{{"main", kPlain}}));
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // One entry in each folder: the link was not replaced by a file, and no temporary file is left
  // beside either.
  EXPECT_EQ(std::distance(fs::directory_iterator(state_folder), fs::directory_iterator{}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator{}), 1);
}
#endif

}  // namespace
}  // namespace stashwell::plugins::window_state
