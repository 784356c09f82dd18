#include "context/unwrap.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace stashwell::context {
namespace {

TEST(Unwrap, HandsBackTheValue) {
  EXPECT_EQ(unwrap(Result<int>(7)), 7);
  EXPECT_EQ(unwrap(Result<std::string>(std::string("text"))), "text");
  EXPECT_NO_THROW(unwrap(Result<void>()));
}

// Runs `f` on a thread of its own, as the context build runs, and returns what it wrote
// to standard error; the panic must have been thrown.
template <class F>
std::string report_of(F f) {
  std::string report;
  bool panicked = false;
  std::thread t([&] {
    testing::internal::CaptureStderr();
    try {
      f();
    } catch (const ContextPanic&) {
      panicked = true;
    }
    report = testing::internal::GetCapturedStderr();
  });
  t.join();
  EXPECT_TRUE(panicked);
  return report;
}

TEST(Unwrap, AnErrorWritesTheReportAndPanics) {
  unsigned line = 0;
  const std::string report = report_of([&] {
    set_current_thread_report_name("stashwell context creation thread");
    line = __LINE__ + 1;
    unwrap(Result<int>(Error{"bad \"origin\"\n"}));
  });
  const std::string expected_place = std::string(__FILE__) + ":" + std::to_string(line) + ":";
  EXPECT_EQ(report.rfind("thread 'stashwell context creation thread' panicked at " + expected_place, 0), 0u) << report;
  EXPECT_NE(report.find("unwrapped a result holding an error: Error { message: \"bad \\\"origin\\\"\\n\" }\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nnote: "), std::string::npos) << report;
  EXPECT_EQ(report.back(), '\n');
}

TEST(Unwrap, ResultOfVoidPanicsToo) {
  const std::string report = report_of([] { unwrap(Result<void>(Error{"no"})); });
  EXPECT_NE(report.find("Error { message: \"no\" }"), std::string::npos) << report;
}

#if defined(__linux__)
TEST(Unwrap, WithoutAReportNameTheSystemNameIsUsed) {
  const std::string report = report_of([] {
    pthread_setname_np(pthread_self(), "ctx-named");
    unwrap(Result<int>(Error{"x"}));
  });
  EXPECT_EQ(report.rfind("thread 'ctx-named' panicked at ", 0), 0u) << report;
}
#endif

// What the context thread's guard gives back and writes for each way the work can end:
// a panic has its own report, any other exception gets one line naming it.
TEST(CatchPanic, EveryFailureIsReportedOnceAndEndsTheWork) {
  struct Thrown {};
  struct Case {
    const char* what;
    void (*work)();
    bool finished;
    std::string report;  // exact text, or a prefix when it ends in '*'
  };
  const Case cases[] = {
      {"finished", [] {}, true, ""},
      {"panic", [] { unwrap(Result<void>(Error{"bad"})); }, false, "thread 'guarded' panicked at *"},
      {"std::exception", [] { throw std::out_of_range("index 5\nis out"); }, false,
       "thread 'guarded' ended by an uncaught exception of type std::out_of_range: \"index 5\\nis out\"\n"},
      {"not a std::exception", [] { throw 7; }, false, "thread 'guarded' ended by an uncaught exception of type int\n"},
      {"a type of the program's", [] { throw Thrown{}; }, false, "thread 'guarded' ended by an uncaught exception of type *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool finished = !c.finished;
    std::string report;
    std::thread t([&] {
      set_current_thread_report_name("guarded");
      testing::internal::CaptureStderr();
      finished = catch_panic(c.work);
      report = testing::internal::GetCapturedStderr();
    });
    t.join();
    EXPECT_EQ(finished, c.finished);
    if (!c.report.empty() && c.report.back() == '*') {
      EXPECT_EQ(report.rfind(c.report.substr(0, c.report.size() - 1), 0), 0u) << report;
    } else {
      EXPECT_EQ(report, c.report);
    }
  }
}

TEST(Unwrap, ErrorDebugTextEscapes) {
  EXPECT_EQ(error_debug_text(Error{"a\\b\t\x01\x7f"}), "Error { message: \"a\\\\b\\t\\u{1}\\u{7f}\" }");
}

}  // namespace
}  // namespace stashwell::context
