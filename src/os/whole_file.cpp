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

NativeString native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

bool is_digit(Char c) { return c >= Char('0') && c <= Char('9'); }

// The file a rename must replace: the last file of a chain of links, so that a linked
// file (dotfiles kept elsewhere) stays linked and its target gets the new contents.
// A dangling link gives the file it names, which the write then creates.
Result<fs::path> final_target(const fs::path& path) {
  fs::path at = path;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    std::error_code ec;
    // Any failure to look (a folder on the way missing or unreadable) is for the write
    // itself to report, with the system's reason.
    if (fs::symlink_status(at, ec).type() != fs::file_type::symlink) return at;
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

fs::path temporary_beside(const fs::path& target) {
  std::random_device random;
  const std::uint64_t number = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  fs::path temp = target;
  temp += native(".tmp-" + std::to_string(number));
  return temp;
}

// Temporary names this program has given `target_name`: ".tmp-" and a number now;
// ".tmp" and "<process id>-<count>" in earlier versions, whose leftovers are the ones
// that blocked saving. Another program's temporary names do not have this form.
bool is_temporary_name_of(const NativeString& name, const NativeString& target_name) {
  const NativeString prefix = target_name + native(".tmp");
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
void remove_stray_temporaries(const fs::path& target) {
  const NativeString target_name = target.filename().native();
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name_of(it->path().filename().native(), target_name)) continue;
    std::error_code ignored;
    if (!fs::is_regular_file(it->symlink_status(ignored))) continue;
    const auto written = it->last_write_time(ignored);
    if (ignored || now - written < STRAY_AGE) continue;
    fs::remove(it->path(), ignored);
  }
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
}  // namespace whole_file_platform

Result<void> write_file_atomically(const fs::path& path, std::string_view content) {
  auto target = final_target(path);
  if (!target) return std::move(target).error();
  if (holds_exactly(*target, content)) {
    remove_stray_temporaries(*target);
    return ok();
  }
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const fs::path temp = temporary_beside(*target);
    auto made = whole_file_platform::write_new_file(temp, content, *target);
    if (!made) return std::move(made).error();
    if (*made == whole_file_platform::NewFile::NameTaken) continue;
    if (auto renamed = whole_file_platform::rename_over(temp, *target); !renamed) return renamed;
    remove_stray_temporaries(*target);
    return ok();
  }
  return Error{"no free temporary name beside " + path_text(*target)};
}

}  // namespace stashwell::os
