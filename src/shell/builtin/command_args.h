// Reading a page command's JSON arguments. A missing or mistyped argument is answered
// with a plain text naming it; nothing a page sends can end the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace stashwell::shell::builtin {

// The member `name` of the argument object; null when absent or when args is no object.
const Json& arg(const InvokeRequest& request, std::string_view name);

Result<std::string> string_arg(const InvokeRequest& request, std::string_view name);
Result<std::optional<std::string>> optional_string_arg(const InvokeRequest& request, std::string_view name);
Result<double> number_arg(const InvokeRequest& request, std::string_view name);
// A JSON number that is a whole number from 0 to 2^64 - 1, however it is stored.
std::optional<std::uint64_t> whole_number(const Json& value);
// An integer in [0, max].
Result<std::uint64_t> uint_arg(const InvokeRequest& request, std::string_view name, std::uint64_t max);
Result<std::vector<std::string>> string_list_arg(const InvokeRequest& request, std::string_view name);
// The "event" argument: a string of at most MAX_EVENT_NAME_BYTES bytes.
Result<std::string> event_name_arg(const InvokeRequest& request);

Error argument_error(const InvokeRequest& request, std::string_view name, std::string_view expected);

// The window a command acts on: the one named by a "label" argument, else the caller's.
Result<ShellWindow> target_window(ShellApp& app, const InvokeRequest& request);

// Wraps a shell result as a command result.
template <class T, class F>
CommandResult to_json(Result<T> r, F&& convert) {
  if (!r.ok()) return std::move(r).error();
  return Json(convert(*r));
}
template <class T>
CommandResult to_json(Result<T> r) {
  if (!r.ok()) return std::move(r).error();
  return Json(*r);
}
inline CommandResult to_json(Result<void> r) {
  if (!r.ok()) return std::move(r).error();
  return Json(nullptr);
}

Json size_json(const PhysicalSize& s);
Json position_json(const PhysicalPosition& p);
Json monitor_json(const Monitor& m);
Json optional_monitor_json(const std::optional<Monitor>& m);

}  // namespace stashwell::shell::builtin
