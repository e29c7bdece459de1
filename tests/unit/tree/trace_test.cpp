// TRACE, TRACE_AS and ScopedTimer output.
#include "trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The value is right-aligned in 15 columns and followed by the expression text. "7" gets 14 spaces
// and "2.5" gets 12. A 15-character string fills the column, and its expression keeps its quotes.
TEST(Trace, PrintsValueInFifteenColumnsThenExpression) {
  int count = 7;
  CaptureStdout();
  TRACE(count);
  TRACE("go close socket");
  TRACE(1.5 + 1);
  EXPECT_EQ(GetCapturedStdout(), std::string(14, ' ') +
                                     "7 count\n"
                                     "go close socket \"go close socket\"\n" +
                                     std::string(12, ' ') + "2.5 1.5 + 1\n");
}

TEST(Trace, LabelledFormUsesTheGivenLabel) {
  const long long bytes = 1234;
  CaptureStdout();
  TRACE_AS(bytes, "imageSt->Result.calcStoreSize()");
  // 1234 gets 11 spaces, and the given label replaces the expression text.
  EXPECT_EQ(GetCapturedStdout(), "           1234 imageSt->Result.calcStoreSize()\n");
}

// The function returns -1 when the output is not exactly one timer line. The label goes into the
// regex unescaped, so it must not contain regex metacharacters.
int printedMilliseconds(const std::string& out, const std::string& label) {
  std::smatch m;
  const std::regex line("^" + label + " time ([0-9]+) ms\n$");
  if (!std::regex_match(out, m, line))
    return -1;
  return std::stoi(m[1]);
}

TEST(ScopedTimer, MeasuresWallClockNotCpuTime) {
  CaptureStdout();
  {
    ScopedTimer t("sleep");
    // A sleep uses almost no CPU, so a reading of at least 120 ms shows wall-clock time. The upper
    // bound of 1000 ms allows for a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  const int ms = printedMilliseconds(GetCapturedStdout(), "sleep");
  EXPECT_GE(ms, 120);
  EXPECT_LT(ms, 1000);
}

TEST(ScopedTimer, ShortScopePrintsZero) {
  CaptureStdout();
  { ScopedTimer t("quick"); }
  // A scope that does no work finishes well under a millisecond and prints 0.
  EXPECT_EQ(GetCapturedStdout(), "quick time 0 ms\n");
}

TEST(ScopedTimer, LabelIsCutTo255) {
  const std::string label(300, 'x');
  CaptureStdout();
  { ScopedTimer t(label.c_str()); }
  // A 300-character label is printed as its first 255 characters.
  EXPECT_GE(printedMilliseconds(GetCapturedStdout(), std::string(255, 'x')), 0);
}

TEST(ScopedTimer, PrintsOnUnwindInnermostFirst) {
  CaptureStdout();
  try {
    ScopedTimer outer("outer");
    ScopedTimer inner("inner");
    // The timers print from their destructors during unwinding, in reverse order of construction.
    throw std::runtime_error("x");
  } catch (const std::exception&) {
  }
  // The first throw of a process loads the unwinder, which can take a
  // millisecond or more on a busy machine: only the order is exact.
  EXPECT_TRUE(std::regex_match(GetCapturedStdout(),
                               std::regex("inner time [0-9]+ ms\nouter time [0-9]+ ms\n")));
}

} // namespace
