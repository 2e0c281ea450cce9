// Shared helpers of the tests: the operator replaced by a counter of pauses,
// and a closeness check that prints both numbers in full on failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace twocountry::testing {

// Installs a pause handler that only counts, for the lifetime of the object.
class CountedPauses {
 public:
  CountedPauses();
  ~CountedPauses();
  // Pauses seen since construction or the last Take, and start counting anew.
  int Take();
};

// Captures what the code under test writes on standard output.
class CapturedConsole {
 public:
  CapturedConsole();
  ~CapturedConsole();
  std::string Take();  // everything written since construction or the last Take
};

// |actual - expected| <= tol * max(1, |expected|): relative for large values,
// absolute near zero.
::testing::AssertionResult Close(double actual, double expected, double tol);

// A fixture for code that may pause: no pause is allowed unless the test
// takes it with pauses.Take().
class ModelTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(pauses.Take(), 0) << "unexpected pause"; }
  CountedPauses pauses;
};

}  // namespace twocountry::testing
