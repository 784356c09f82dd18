/*
 * Reads and writes the window-state table as JSON. Parsing drives the nlohmann SAX interface with
 * RecordsReader, a state machine that goes from Start to Table, into one record (an object or an
 * array), back to Table, and finally to Done. Any event the grammar does not allow stops the
 * parse, so a bad file never yields a partial table. Each value is range-checked by store_field,
 * and a bit mask tracks which of the ten fields the current record has set. Serialising writes the
 * fixed layout by hand, and file access goes through the os whole-file helpers.
 */
#include "plugins/window_state/state_file.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "os/utf16.h"
#include "os/whole_file.h"

namespace stashwell::plugins::window_state {
namespace {

// A member's index here is also its bit in the seen mask, its position in an array record, and its
// case in store_field.
constexpr std::array<std::string_view, 10> MEMBER_NAMES = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"};
// The ten low bits set, 0x3FF. A record is accepted at its close only when its mask equals this.
constexpr std::uint32_t ALL_MEMBERS = (1u << MEMBER_NAMES.size()) - 1;

// A scalar as the JSON reader reports it; only what the record fields can hold is kept.
struct Scalar {
  enum class Kind { Bool, Signed, Unsigned, Other } kind = Kind::Other;
  bool boolean = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
};

// Fields 0-1 are sizes, 2-5 are positions and 6-9 are flags. On a wrong kind or an out-of-range
// value it returns false and the record is left as it was.
bool store_field(SavedWindowState& record, std::size_t field, const Scalar& value) {
  using Kind = Scalar::Kind;
  // Accepts a signed value, or an unsigned value no greater than high, then checks it against
  // low..high. For a size, unsigned 5000000000 fails the high check and signed -1 fails low 0.
  auto in_range = [&](std::int64_t low, std::int64_t high, std::int64_t& out) {
    if (value.kind == Kind::Signed) {
      out = value.signed_value;
    } else if (value.kind == Kind::Unsigned && value.unsigned_value <= static_cast<std::uint64_t>(high)) {
      out = static_cast<std::int64_t>(value.unsigned_value);
    } else {
      return false;
    }
    return out >= low && out <= high;
  };
  std::int64_t n = 0;
  switch (field) {
    case 0:
    case 1:
      if (!in_range(0, std::numeric_limits<std::uint32_t>::max(), n)) return false;
      (field == 0 ? record.width : record.height) = static_cast<std::uint32_t>(n);
      return true;
    case 2:
    case 3:
    case 4:
    case 5: {
      if (!in_range(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), n)) {
        return false;
      }
      // field - 2 maps x, y, prev_x and prev_y to indexes 0..3.
      std::int32_t* targets[] = {&record.x, &record.y, &record.prev_x, &record.prev_y};
      *targets[field - 2] = static_cast<std::int32_t>(n);
      return true;
    }
    default: {
      if (value.kind != Kind::Bool) return false;
      // field - 6 maps the four flags, in MEMBER_NAMES order, to indexes 0..3.
      bool* targets[] = {&record.maximized, &record.visible, &record.decorated, &record.fullscreen};
      *targets[field - 6] = value.boolean;
      return true;
    }
  }
}

// Event reader for the file's grammar. Working on the reader's events rather than on a
// finished JSON value is what lets a member given twice inside a record be noticed.
class RecordsReader {
 public:
  using Json = nlohmann::json;

  // Null, float, string and binary values all become Kind::Other. store_field rejects Kind::Other
  // for a known field, but a skipped member accepts it.
  bool null() { return scalar({}); }
  bool boolean(bool b) { return scalar({Scalar::Kind::Bool, b, 0, 0}); }
  bool number_integer(Json::number_integer_t n) { return scalar({Scalar::Kind::Signed, false, n, 0}); }
  bool number_unsigned(Json::number_unsigned_t n) { return scalar({Scalar::Kind::Unsigned, false, 0, n}); }
  // Fractions, exponents and integers beyond 64 bits all arrive here.
  bool number_float(Json::number_float_t, const std::string&) { return scalar({}); }
  bool string(std::string&) { return scalar({}); }
  bool binary(Json::binary_t&) { return scalar({}); }
  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  // Returning false makes sax_parse stop and report failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  // In Table mode a key is the label of the next record. Inside a record object, a known name
  // selects its field and an unknown name marks the value for skipping.
  bool key(std::string& name) {
    if (skip_depth_ > 0) return true;
    if (mode_ == Mode::Table) {
      label_ = std::move(name);
      return true;
    }
    // Mode::RecordObject: the only place keys can arrive otherwise.
    for (std::size_t i = 0; i < MEMBER_NAMES.size(); ++i) {
      if (name == MEMBER_NAMES[i]) {
        // A member given a second time fails the parse, even if its value is the same.
        if (seen_ & (1u << i)) return false;
        field_ = static_cast<int>(i);
        return true;
      }
    }
    field_ = SKIP;
    return true;
  }

  bool done() const { return mode_ == Mode::Done; }
  WindowStateRecords take() { return std::move(records_); }

 private:
  enum class Mode { Start, Table, RecordObject, RecordArray, Done };
  static constexpr int NONE = -1;
  static constexpr int SKIP = -2;

  // Scalars are legal only as record members. For example, {"a": 1} reaches here in Table mode and
  // fails.
  bool scalar(const Scalar& value) {
    if (skip_depth_ > 0) return true;
    switch (mode_) {
      case Mode::RecordObject:
        if (field_ == SKIP) {
          field_ = NONE;
          return true;
        }
        return take_field(static_cast<std::size_t>(field_), value);
      case Mode::RecordArray:
        // An eleventh element fails here. Fewer than ten elements are caught at the close by the
        // seen mask.
        if (index_ >= MEMBER_NAMES.size()) return false;
        return take_field(index_++, value);
      default:
        return false;
    }
  }

  bool take_field(std::size_t field, const Scalar& value) {
    if (!store_field(record_, field, value)) return false;
    seen_ |= 1u << field;
    field_ = NONE;
    return true;
  }

  // In Start only an object (the table) is accepted. In Table any container begins a record.
  // Inside a record object, only a skipped member's value may be a container, and it starts the
  // depth count. A container inside an array record fails.
  bool open(bool object) {
    if (skip_depth_ > 0) {
      ++skip_depth_;
      return true;
    }
    switch (mode_) {
      case Mode::Start:
        if (!object) return false;
        mode_ = Mode::Table;
        return true;
      case Mode::Table:
        mode_ = object ? Mode::RecordObject : Mode::RecordArray;
        // Reset for each record, so no field carries over from the previous label.
        record_ = {};
        seen_ = 0;
        index_ = 0;
        field_ = NONE;
        return true;
      case Mode::RecordObject:
        if (field_ != SKIP) return false;
        field_ = NONE;
        skip_depth_ = 1;
        return true;
      default:
        return false;
    }
  }

  // While skipping, each close removes one nesting level. The close that brings the depth back to
  // zero ends the skipped member.
  bool close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    switch (mode_) {
      case Mode::Table:
        mode_ = Mode::Done;
        return true;
      case Mode::RecordObject:
      case Mode::RecordArray:
        // For example, an object with only width and height has mask 0x3 and fails.
        if (seen_ != ALL_MEMBERS) return false;
        // A later record for the same label replaces the earlier one.
        records_.insert_or_assign(std::move(label_), record_);
        mode_ = Mode::Table;
        return true;
      default:
        return false;
    }
  }

  Mode mode_ = Mode::Start;
  std::size_t skip_depth_ = 0;
  int field_ = NONE;
  std::size_t index_ = 0;
  std::uint32_t seen_ = 0;
  std::string label_;
  SavedWindowState record_;
  WindowStateRecords records_;
};

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

Result<WindowStateRecords> parse_window_states(std::string_view text) {
  // The reader would skip a byte-order mark; the file's text is one JSON object and
  // nothing else.
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"window-state file: unexpected byte-order mark"};
  RecordsReader reader;
  bool accepted = false;
  try {
    // strict makes any input after the object, other than whitespace, a failure.
    accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                         /*strict=*/true);
  } catch (const std::exception& e) {
    return Error{std::string("window-state file: ") + e.what()};
  }
  if (!accepted || !reader.done()) return Error{"window-state file: not a valid window-state table"};
  return reader.take();
}

// Writes each record's members in MEMBER_NAMES order, so parse_window_states reads the output
// back. Records appear in the map's iteration order.
Result<std::string> serialise_window_states(const WindowStateRecords& records) {
  if (records.empty()) return std::string("{}");
  std::string out = "{\n";
  bool first = true;
  for (const auto& [label, r] : records) {
    // Checked before escaping, because append_json_string copies bytes 0x80 and above unchanged.
    if (!os::is_valid_utf8(label)) return Error{"window label is not valid UTF-8"};
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_json_string(out, label);
    out += ": {\n";
    auto member = [&](std::string_view name, const std::string& value, bool last) {
      out += "    \"";
      out += name;
      out += "\": ";
      out += value;
      out += last ? "\n" : ",\n";
    };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    member("width", std::to_string(r.width), false);
    member("height", std::to_string(r.height), false);
    member("x", std::to_string(r.x), false);
    member("y", std::to_string(r.y), false);
    member("prev_x", std::to_string(r.prev_x), false);
    member("prev_y", std::to_string(r.prev_y), false);
    member("maximized", flag(r.maximized), false);
    member("visible", flag(r.visible), false);
    member("decorated", flag(r.decorated), false);
    member("fullscreen", flag(r.fullscreen), true);
    out += "  }";
  }
  out += "\n}";
  return out;
}

// A missing file comes back from read_whole_file as an empty inner value, and is turned here into
// a no-such-file error.
Result<WindowStateRecords> read_window_state_file(const std::filesystem::path& file) {
  auto text = os::read_whole_file(file);
  if (!text) return std::move(text).error();
  if (!*text) return Error{"cannot open " + os::path_text(file) + ": there is no such file"};
  return parse_window_states(**text);
}

Result<void> replace_file_contents(const std::filesystem::path& file, std::string_view bytes) {
  return os::write_file_atomically(file, bytes);
}

}  // namespace stashwell::plugins::window_state
