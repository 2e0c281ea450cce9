#include "tests/TestSupport.h"

#include <cmath>
#include <cstdio>

#include "runtime/Console.h"

namespace twocountry::testing {

namespace {
int pauseCount = 0;
void CountPause() { ++pauseCount; }
}  // namespace

CountedPauses::CountedPauses() {
  pauseCount = 0;
  SetPauseHandler(CountPause);
}

CountedPauses::~CountedPauses() { SetPauseHandler(nullptr); }

int CountedPauses::Take() {
  const int seen = pauseCount;
  pauseCount = 0;
  return seen;
}

CapturedConsole::CapturedConsole() {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
}

CapturedConsole::~CapturedConsole() {
  std::fflush(stdout);
  ::testing::internal::GetCapturedStdout();
}

std::string CapturedConsole::Take() {
  std::fflush(stdout);
  std::string text = ::testing::internal::GetCapturedStdout();
  ::testing::internal::CaptureStdout();
  return text;
}

::testing::AssertionResult Close(double actual, double expected, double tol) {
  const double scale = std::fmax(1.0, std::fabs(expected));
  if (std::fabs(actual - expected) <= tol * scale) return ::testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "actual %.17g, expected %.17g, tolerance %.3g (x %.3g)",
                actual, expected, tol, scale);
  return ::testing::AssertionFailure() << text;
}

}  // namespace twocountry::testing
