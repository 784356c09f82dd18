// Arbitrary mimeapps.list texts through the registration's edit: never a crash; an
// edit that is made leaves every line that is not about the scheme where it was, is
// made only once (a second edit changes nothing), and names our entry to both GLib and
// xdg-mime; taking it out again names it to neither.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "os/mimeapps_list.h"

namespace {

constexpr std::string_view kMime = "x-scheme-handler/stashwell";
constexpr std::string_view kId = "stashwell-stashwell-handler.desktop";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Every line of `before` that does not name the scheme's type is in `after`, in order.
bool keeps_the_other_lines(std::string_view before, std::string_view after) {
  const auto out = lines_of(after);
  std::size_t at = 0;
  for (std::string_view line : lines_of(before)) {
    if (line.find(kMime) != std::string_view::npos) continue;
    while (at < out.size() && out[at] != line) ++at;
    if (at == out.size()) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto set = stashwell::os::set_default_handler(text, kMime, kId);
  if (!set) return 0;
  if (!keeps_the_other_lines(text, *set)) std::abort();
  if (stashwell::os::default_handler(*set, kMime) != std::string(kId)) std::abort();
  auto again = stashwell::os::set_default_handler(*set, kMime, kId);
  if (!again || *again != *set) std::abort();
  const std::string removed = stashwell::os::remove_default_handler(*set, kMime, kId);
  if (!keeps_the_other_lines(*set, removed)) std::abort();
  auto glib = stashwell::os::glib_default_handlers(removed, kMime);
  if (glib && !glib->empty() && glib->front() == kId) std::abort();
  if (stashwell::os::xdg_mime_default_handler(removed, kMime) == std::string(kId)) std::abort();
  return 0;
}
