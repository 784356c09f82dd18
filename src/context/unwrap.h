// The context build's panic. Building the application context never returns an error
// value: every parse in it is unwrapped, and a failure ends the context thread.
//
// unwrap() is the one place in the program that throws. On an error it writes the
// failure report to standard error and throws ContextPanic, which carries no data. The
// start-up code catches it at the top of the context thread (catch_panic) and turns it
// into a failed join; it never leaves that thread, and nothing else in the program
// catches it.
//
// Header-only on purpose: the permission tables unwrap their pattern compilations too,
// and they sit below this library in the link order.
#pragma once

#include <cstdio>
#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#endif
#if __has_include(<cxxabi.h>)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#endif

#include "lib/result/result.h"

namespace stashwell::context {

// Thrown by unwrap() after the failure report is written. No data: the report is
// already out.
struct ContextPanic {};

namespace detail {

inline std::string& thread_report_name() {
  thread_local std::string name;
  return name;
}

}  // namespace detail

// The name the failure report gives the calling thread. Set by the thread's creator as
// the thread's first action. Linux cuts system thread names to 15 bytes, and the main
// thread's system name is the process's own, which the program leaves alone; this one
// is the program's alone and is kept whole.
inline void set_current_thread_report_name(std::string name) { detail::thread_report_name() = std::move(name); }

// The report name of the calling thread: the one set above, else the system's thread
// name, else "<unnamed>".
inline std::string current_thread_report_name() {
  if (!detail::thread_report_name().empty()) return detail::thread_report_name();
#if defined(__linux__)
  char buffer[64] = {};
  if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0 && buffer[0] != '\0') return buffer;
#endif
  return "<unnamed>";
}

// The text in double quotes, with backslash escapes for quotes, backslashes and control
// bytes, so that a report line stays one line.
inline std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// The error as the report shows it: Error { message: "..." }.
inline std::string error_debug_text(const Error& error) {
  return "Error { message: " + debug_quoted(error.message) + " }";
}

// Where a call was written, filled in by a default argument. std::source_location where
// the standard library offers it; clang 14 with this library does not, and gets the
// compiler's own builtins instead.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;
#ifdef __cpp_lib_source_location
  static constexpr SourceLocation current(std::source_location where = std::source_location::current()) {
    return {where.file_name(), where.line(), where.column()};
  }
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) {
    return {file, line, column};
  }
#endif
  const char* file_name() const { return file; }
};

// The report, three lines:
//   thread '<name>' panicked at <file>:<line>:<column>:
//   unwrapped a result holding an error: Error { message: "..." }
//   note: run under gdb with `catch throw` to stop at the failure and take a backtrace
inline std::string context_failure_report(const Error& error, const SourceLocation& where) {
  std::string report = "thread '";
  report += current_thread_report_name();
  report += "' panicked at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line);
  report += ':';
  report += std::to_string(where.column);
  report += ":\nunwrapped a result holding an error: ";
  report += error_debug_text(error);
  report += "\nnote: run under gdb with `catch throw` to stop at the failure and take a backtrace\n";
  return report;
}

// Writes the report in one piece, so that it is not interleaved with other output,
// and throws ContextPanic.
[[noreturn]] inline void context_panic(const Error& error, const SourceLocation& where) {
  const std::string report = context_failure_report(error, where);
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  throw ContextPanic{};
}

// The one-line report of an exception other than the panic that ended the calling
// thread; `what` is null when the exception is not a std::exception:
//   thread '<name>' ended by an uncaught exception of type std::out_of_range: "..."
inline std::string uncaught_exception_report(std::string_view type_name, const char* what) {
  std::string report = "thread '";
  report += current_thread_report_name();
  report += "' ended by an uncaught exception of ";
  if (type_name.empty()) {
    report += "an unknown type";
  } else {
    report += "type ";
    report += type_name;
  }
  if (what) {
    report += ": ";
    report += debug_quoted(what);
  }
  report += '\n';
  return report;
}

namespace detail {

// The readable type name of the exception being handled; "" when the run-time cannot
// tell. Call only inside a catch block.
inline std::string current_exception_type_name() {
#if __has_include(<cxxabi.h>)
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                       &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(type->name());
#else
  return "";
#endif
}

}  // namespace detail

// Runs `work` and tells whether it finished. A panic has written its report already;
// any other exception ends the work as well, with a one-line report naming it, so that
// a failed context build is never silent.
template <class F>
bool catch_panic(F&& work) noexcept {
  try {
    std::forward<F>(work)();
    return true;
  } catch (const ContextPanic&) {
    return false;
  } catch (...) {
    const char* what = nullptr;
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    const std::string report = uncaught_exception_report(detail::current_exception_type_name(), what);
    std::fwrite(report.data(), 1, report.size(), stderr);
    std::fflush(stderr);
    return false;
  }
}

template <class T>
T unwrap(Result<T> r, SourceLocation where = SourceLocation::current()) {
  if (!r.ok()) context_panic(r.error(), where);
  return std::move(r).value();
}

inline void unwrap(Result<void> r, SourceLocation where = SourceLocation::current()) {
  if (!r.ok()) context_panic(r.error(), where);
}

}  // namespace stashwell::context
