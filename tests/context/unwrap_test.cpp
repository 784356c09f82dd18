#include "context/unwrap.h"

#include <gtest/gtest.h>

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

TEST(Unwrap, ErrorDebugTextEscapes) {
  EXPECT_EQ(error_debug_text(Error{"a\\b\t\x01\x7f"}), "Error { message: \"a\\\\b\\t\\u{1}\\u{7f}\" }");
}

}  // namespace
}  // namespace stashwell::context
