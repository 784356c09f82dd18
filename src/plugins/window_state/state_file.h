// The window-state file: reading it by its rules, writing it byte for byte, and
// replacing it so that it never holds anything but a whole table.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result/result.h"
#include "plugins/window_state/window_state.h"

namespace stashwell::plugins::window_state {

// Parses the file's text. It must be one JSON object and nothing after it but JSON
// whitespace (no byte-order mark either). Each member is a label and its record: an
// object with all ten members, each once (other members are skipped, whatever they
// hold), or an array of the ten values in order. Sizes are integers 0..4294967295,
// positions -2147483648..2147483647, written without fraction or exponent ("-0" is the
// integer 0); flags are true or false. A later record for a label replaces an earlier
// one. Any broken rule fails the whole parse.
Result<WindowStateRecords> parse_window_states(std::string_view text);

// The file's text: two-space pretty printing, records' members in their fixed order,
// "{}" for no records, no newline at the end. Fails only on a label that is not UTF-8.
Result<std::string> serialise_window_states(const WindowStateRecords& records);

// Reads the file whole (os::read_whole_file, through a buffer of 8,192 bytes) and parses it.
Result<WindowStateRecords> read_window_state_file(const std::filesystem::path& file);

// Replaces the file's contents with `bytes` by os::write_file_atomically: an
// interrupted or failed write leaves the old contents in place, a linked file stays
// linked, and a file that already holds `bytes` is not written again. That suits the
// exit save: most runs end with the window where it was, so most exits write and flush
// nothing (at logout, when the session may kill the program), and an unchanged table
// saves even on a full or read-only disk. Only the modification time then no longer
// tells when the program last ended; nothing reads it.
Result<void> replace_file_contents(const std::filesystem::path& file, std::string_view bytes);

}  // namespace stashwell::plugins::window_state
