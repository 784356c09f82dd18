/*
 * Reads named members of a page command's JSON argument object, and builds the JSON the window
 * commands send back. Each reader returns a Result, and on failure gives an error from
 * argument_error that names the argument, the command and the expected form. arg is the single
 * lookup every reader uses: it returns a shared null for a missing member, so "absent" and "null"
 * look the same to the checks after it. whole_number accepts a number however the JSON stores it,
 * and uint_arg bounds the result.
 */
#include "shell/builtin/command_args.h"

#include <cmath>

#include "shell/page_events.h"

namespace stashwell::shell::builtin {

namespace {
// A static null, so that arg can return a reference that stays valid after the call for members
// that do not exist.
const Json kNull = nullptr;
}

const Json& arg(const InvokeRequest& request, std::string_view name) {
  if (!request.args.is_object()) return kNull;
  auto it = request.args.find(name);
  return it == request.args.end() ? kNull : *it;
}

// For example, a bad "id" on command "fetch" reads: invalid argument "id" of command fetch:
// expected an integer from 0 to 4294967295.
Error argument_error(const InvokeRequest& request, std::string_view name, std::string_view expected) {
  std::string m = "invalid argument \"";
  m.append(name).append("\" of command ").append(request.command).append(": expected ").append(expected);
  return Error{std::move(m)};
}

Result<std::string> string_arg(const InvokeRequest& request, std::string_view name) {
  const Json& v = arg(request, name);
  if (!v.is_string()) return argument_error(request, name, "a string");
  return v.get<std::string>();
}

Result<std::string> event_name_arg(const InvokeRequest& request) {
  auto event = string_arg(request, "event");
  // The length is checked only when a string was read; a missing or non-string event passes its
  // own error straight through.
  if (event.ok() && event->size() > MAX_EVENT_NAME_BYTES) {
    return argument_error(request, "event",
                          "an event name of at most " + std::to_string(MAX_EVENT_NAME_BYTES) + " bytes");
  }
  return event;
}

Result<std::optional<std::string>> optional_string_arg(const InvokeRequest& request, std::string_view name) {
  const Json& v = arg(request, name);
  // A missing member also comes back from arg as null, so absent and null both give an empty
  // optional.
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return argument_error(request, name, "a string or null");
  return std::optional<std::string>(v.get<std::string>());
}

Result<double> number_arg(const InvokeRequest& request, std::string_view name) {
  const Json& v = arg(request, name);
  if (!v.is_number()) return argument_error(request, name, "a number");
  // Integer-stored numbers convert to double here too, so 3 and 3.0 both give 3.0.
  const double d = v.get<double>();
  if (!std::isfinite(d)) return argument_error(request, name, "a finite number");
  return d;
}

std::optional<std::uint64_t> whole_number(const Json& v) {
  // Page script numbers are doubles: 3 may arrive as an unsigned, a signed or a float
  // value depending on how it was written, and all of them mean 3.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    // Negative integers are refused rather than wrapped, so -1 never becomes 2^64 - 1.
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Below 2^64 and whole; a NaN fails both tests.
    if (d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

Result<std::uint64_t> uint_arg(const InvokeRequest& request, std::string_view name, std::uint64_t max) {
  const std::optional<std::uint64_t> n = whole_number(arg(request, name));
  // Non-numbers, fractions, negatives and values above max all give the same message; with max
  // 255, both 256 and 2.5 fail.
  if (!n || *n > max) return argument_error(request, name, "an integer from 0 to " + std::to_string(max));
  return *n;
}

Result<std::vector<std::string>> string_list_arg(const InvokeRequest& request, std::string_view name) {
  const Json& v = arg(request, name);
  if (!v.is_array()) return argument_error(request, name, "a list of strings");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    // One non-string element fails the whole list; nothing partial is returned.
    if (!e.is_string()) return argument_error(request, name, "a list of strings");
    out.push_back(e.get<std::string>());
  }
  return out;
}

Result<ShellWindow> target_window(ShellApp& app, const InvokeRequest& request) {
  auto label = optional_string_arg(request, "label");
  if (!label.ok()) return std::move(label).error();
  // A null or missing "label" falls back to the calling page's own window.
  const std::string& name = label->has_value() ? **label : request.window_label;
  if (auto w = find_webview_window(app, name)) return *w;
  return Error{"window not found: " + name};
}

Json size_json(const PhysicalSize& s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json position_json(const PhysicalPosition& p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json monitor_json(const Monitor& m) {
  return Json{{"name", m.name},
              {"position", position_json(m.position)},
              {"size", size_json(m.size)},
              {"scaleFactor", m.scale_factor}};
}
// JSON null when there is no monitor.
Json optional_monitor_json(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : Json(nullptr); }

}  // namespace stashwell::shell::builtin
