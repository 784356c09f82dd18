#include "os/whole_file.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <system_error>

#include "os/whole_file_platform.h"

namespace stashwell::os {
namespace fs = std::filesystem;
namespace {

using Char = fs::path::value_type;
using NativeString = fs::path::string_type;

// As the system resolves paths: a longer chain of links is taken for a loop.
constexpr int MAX_LINK_HOPS = 40;
// A save takes milliseconds; one whose temporary file is this old will never finish.
constexpr auto STRAY_AGE = std::chrono::minutes(5);
// With 64 random bits a taken name is already a rarity; this only bounds the loop.
constexpr int NAME_ATTEMPTS = 64;
// Another program that saves the file now and then is out of the way after a round or
// two; one that rewrites it without pause must not keep this one going for ever.
constexpr int EDIT_ATTEMPTS = 8;
// What a temporary name adds to the file's: ".tmp-" and at most 20 digits.
constexpr std::size_t TEMPORARY_SUFFIX_ROOM = 25;

NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

bool is_digit(Char c) { return c >= Char('0') && c <= Char('9'); }

std::string_view kind_name(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character:
    case fs::file_type::block: return "a device";
    // A link put in the file's place between the first look and the rename.
    case fs::file_type::symlink: return "a symbolic link now";
    default: return "something else";
  }
}

Error not_regular(std::string_view what, const fs::path& path, fs::file_type type) {
  return Error{std::string(what) + " " + path_text(path) + ": it is " + std::string(kind_name(type)) +
               ", not a regular file"};
}

// Only a regular file is replaced, or a name where nothing is yet. Renaming over
// anything else would put a plain file where the user had a device (a link to
// /dev/null saying "keep nothing"), a socket or a FIFO. A failure to look (a folder
// on the way missing or closed) is for the write itself to report.
Result<void> replaceable(const fs::path& target) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(target, ec).type();
  if (type == fs::file_type::regular || type == fs::file_type::not_found || type == fs::file_type::none) {
    return ok();
  }
  return not_regular("will not replace", target, type);
}

// The file a rename must replace: the last file of a chain of links, so that a linked
// file (dotfiles kept elsewhere) stays linked and its target gets the new contents.
// A dangling link gives the file it names, which the write then creates.
Result<fs::path> final_target(const fs::path& path) {
  fs::path at = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    std::error_code ec;
    if (fs::symlink_status(at, ec).type() != fs::file_type::symlink) {
      if (auto r = replaceable(at); !r) return std::move(r).error();
      return at;
    }
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return Error{"cannot read the link " + path_text(at) + ": " + ec.message()};
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return Error{"too many levels of symbolic links: " + path_text(path)};
}

// A file that cannot be read counts as different: writing it anew is the safe course.
bool holds_exactly(const fs::path& file, std::string_view content) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size != content.size()) return false;
  auto current = read_whole_file(file);
  return current && *current && **current == content;
}

// How the temporary names of one file are made and recognised. They begin with the
// file's name; when a name that long and the suffix would not fit the system's limit
// for a name or for a whole path (a file with a long name, or deep in long folders),
// with as much of the file's name as leaves room for the suffix, so the save is still
// made beside the file.
struct TemporaryNames {
  fs::path folder;
  NativeString stem;

  static Result<TemporaryNames> of(const fs::path& target) {
    TemporaryNames names{target.parent_path(), target.filename().native()};
    const std::size_t room = whole_file_platform::room_for_name(names.folder);
    if (names.stem.size() + TEMPORARY_SUFFIX_ROOM > room) {
      if (room <= TEMPORARY_SUFFIX_ROOM) return Error{"no room for a temporary file beside " + path_text(target)};
      names.stem.resize(room - TEMPORARY_SUFFIX_ROOM);
    }
    return names;
  }

  fs::path fresh() const {
    std::random_device random;
    const std::uint64_t number = (static_cast<std::uint64_t>(random()) << 32) ^ random();
    return folder / (stem + native(".tmp-" + std::to_string(number)));
  }

  // The stem, ".tmp-" and a number now; the stem, ".tmp" and "<process id>-<count>" in
  // earlier versions, whose leftovers are the ones that blocked saving. Another
  // program's temporary names do not have this form.
  bool is_one(const NativeString& name) const {
    const NativeString prefix = stem + native(".tmp");
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    std::size_t i = prefix.size();
    while (i < name.size() && is_digit(name[i])) ++i;
    if (i == name.size() || name[i] != Char('-')) return false;
    ++i;
    if (i == name.size()) return false;
    for (; i < name.size(); ++i) {
      if (!is_digit(name[i])) return false;
    }
    return true;
  }

  // Best effort: a stray that cannot be looked at or removed now is tried again at the
  // next save, and never makes this one fail.
  void remove_strays() const {
    const fs::path where = folder.empty() ? fs::path(".") : folder;
    const auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
      if (!is_one(it->path().filename().native())) continue;
      std::error_code ignored;
      if (!fs::is_regular_file(it->symlink_status(ignored))) continue;
      const auto written = it->last_write_time(ignored);
      if (ignored || now - written < STRAY_AGE) continue;
      fs::remove(it->path(), ignored);
    }
  }
};

enum class Replacement { Done, FileChanged };

// `content` through a new file beside `target`, renamed over it. `unchanged`, when
// given, is asked right before the rename whether the file still holds what the
// content was made from; when it does not, the new file is removed and nothing else
// happens. The kind of file is checked there again too: a device put in its place
// meanwhile is not replaced either.
Result<Replacement> replace(const fs::path& target, const TemporaryNames& names, std::string_view content,
                            const std::function<Result<bool>()>& unchanged) {
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const fs::path temp = names.fresh();
    auto made = whole_file_platform::write_new_file(temp, content, target);
    if (!made) return std::move(made).error();
    if (*made == whole_file_platform::NewFile::NameTaken) continue;
    auto still = replaceable(target);
    Result<bool> same = unchanged ? unchanged() : Result<bool>(true);
    if (!still || !same || !*same) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      if (!still) return std::move(still).error();
      if (!same) return std::move(same).error();
      return Replacement::FileChanged;
    }
    if (auto renamed = whole_file_platform::rename_over(temp, target); !renamed) return std::move(renamed).error();
    names.remove_strays();
    return Replacement::Done;
  }
  return Error{"no free temporary name beside " + path_text(target)};
}

}  // namespace

std::string path_text(const fs::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace whole_file_platform {

std::string failure(std::string_view what, const fs::path& path, int code) {
  return std::string(what) + " " + path_text(path) + ": " + std::system_category().message(code);
}

std::optional<Error> refusal_of_opened(const fs::path& path, fs::file_type type, std::uintmax_t size) {
  if (type != fs::file_type::regular) return not_regular("will not read", path, type);
  if (size > WHOLE_FILE_LIMIT) {
    return Error{"will not read " + path_text(path) + ": it is larger than " +
                 std::to_string(WHOLE_FILE_LIMIT / (1024 * 1024)) + " MiB"};
  }
  return std::nullopt;
}

std::optional<Error> refusal_to_read(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return std::nullopt;
  if (status.type() != fs::file_type::regular) return refusal_of_opened(path, status.type(), 0);
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? std::nullopt : refusal_of_opened(path, status.type(), size);
}

}  // namespace whole_file_platform

Result<void> write_file_atomically(const fs::path& path, std::string_view content) {
  auto target = final_target(path);
  if (!target) return std::move(target).error();
  auto names = TemporaryNames::of(*target);
  if (!names) return std::move(names).error();
  if (holds_exactly(*target, content)) {
    names->remove_strays();
    return ok();
  }
  auto replaced = replace(*target, *names, content, nullptr);
  if (!replaced) return std::move(replaced).error();
  return ok();
}

Result<void> edit_file_atomically(const fs::path& path, const FileEdit& edit) {
  auto target = final_target(path);
  if (!target) return std::move(target).error();
  auto names = TemporaryNames::of(*target);
  if (!names) return std::move(names).error();
  for (int attempt = 0; attempt < EDIT_ATTEMPTS; ++attempt) {
    auto current = read_whole_file(*target);
    if (!current) return std::move(current).error();
    auto content = edit(*current);
    if (!content) return std::move(content).error();
    if (*current ? **current == *content : content->empty()) {
      names->remove_strays();
      return ok();
    }
    auto unchanged = [&]() -> Result<bool> {
      auto now = read_whole_file(*target);
      if (!now) return std::move(now).error();
      return *now == *current;
    };
    auto replaced = replace(*target, *names, *content, unchanged);
    if (!replaced) return std::move(replaced).error();
    if (*replaced == Replacement::Done) return ok();
  }
  return Error{path_text(*target) + " kept changing while it was being saved; it was left as the other program wrote it"};
}

}  // namespace stashwell::os
