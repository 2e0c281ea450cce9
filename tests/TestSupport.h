// Shared helpers of the tests: the operator replaced by a counter of pauses,
// and a closeness check that prints both numbers in full on failure.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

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

// A child process started from argv (in `workdir` when given), with the
// descriptor `input` as its standard input and its standard output and error
// on a pipe read here.  It dies with the test; it is killed, and the check
// fails, when it has not finished within `limit`.
class Child {
 public:
  Child(const std::vector<std::string>& argv, int input, std::chrono::seconds limit,
        const std::string& workdir = "");
  ~Child();

  bool started() const { return pid_ > 0 && out_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads until the output contains `text`; false at its end or at the deadline.
  bool ReadUntil(const std::string& text);
  // Reads to the end of the output and waits for the exit; the wait status in
  // `status`.  Kills the child and fails at the deadline.
  ::testing::AssertionResult Finish(int& status);

 private:
  bool ReadSome();
  ::testing::AssertionResult Kill(const char* what);

  std::chrono::steady_clock::time_point deadline_;
  pid_t pid_ = -1;
  int out_ = -1;
  bool atEnd_ = false;
  bool reaped_ = false;
  std::string output_;
};

bool ExitedWith(int status, int code);

// A fixture for code that may pause: no pause is allowed unless the test
// takes it with pauses.Take().
class ModelTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(pauses.Take(), 0) << "unexpected pause"; }
  CountedPauses pauses;
};

}  // namespace twocountry::testing
