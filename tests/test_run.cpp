// The whole program as users run it: in a working directory holding the
// committed guess.  Standard input is a socket whose other end is closed, so
// that an unexpected pause ends the run at once (and the test fails) instead
// of waiting for the operator.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::Slurp;

constexpr auto kRunLimit = std::chrono::seconds(300);

struct ProgramRun {
  int status = -1;
  std::string console;
  fs::path dir;
};

// Runs `program` in a fresh directory; `guess` false leaves the guess out.
ProgramRun RunProgram(const std::string& name, bool guess, const char* program = TWOCOUNTRY_PATH) {
  ProgramRun run;
  run.dir = fs::temp_directory_path() / ("twocountry-run-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(run.dir);
  fs::create_directories(run.dir);
  if (guess) fs::copy_file(COMMITTED_GUESS_PATH, run.dir / "initguess2.csv");
  testing::Finished finished;
  EXPECT_TRUE(testing::RunWithoutOperator(program, run.dir.string(), kRunLimit, finished));
  run.status = finished.status;
  run.console = finished.output;
  return run;
}

// The CPU seconds of the stages: cells 17 to 20 of the parameter line.
std::string WithoutTimes(std::string out1) {
  const std::size_t line2 = out1.find('\n') + 1;
  out1.replace(line2 + 16 * 20, 4 * 20, 4 * 20, '#');
  return out1;
}

// The numbers of one line of the results file: cells of 20 characters, each ending in a comma.
std::vector<double> Cells(const std::string& line) {
  std::vector<double> cells;
  for (std::size_t at = 0; at + 20 <= line.size(); at += 20) cells.push_back(std::stod(line.substr(at, 19)));
  return cells;
}

// ---------------------------------------------------------------------------
// The reference coefficient file, data/reference/coeff2.csv: what this program
// wrote from the committed guess.  It is rewritten only when the numbers are
// meant to change.
//
// Cells are compared as numbers, each within kReferenceTolerance, absolute
// because the file prints a fixed 12 decimals (1e-12 is one unit of the last
// digit, and small coefficients have few significant digits left):
// - On one machine a run is deterministic and the file equals the reference.
//   The tolerance is for another compiler or libm, which may round pow or exp
//   differently in the last bit.  The static solves stop at a relative error
//   of 1e-4, so they pass such a difference on amplified: with every pow of
//   the utility family rounded one ulp up, the worst cell moved by 9.5e-11 (a
//   labour coefficient); with a pseudo-random ulp on one pow in eight, 4e-11.
//   The iteration count stays put: the last step's largest change, 9.96e-7,
//   is 4e-9 below the stopping threshold, far beyond what rounding moves.
// - A real change moves cells far more: the discount factor 1e-9 larger moved
//   a cell by 2.8e-8, the capital weight 0.36 in double instead of single
//   precision by 3.3e-8.
// 1e-9 lies ten times above the first and thirty times below the second.
constexpr double kReferenceTolerance = 1e-9;

// The cells of a coefficient file, line by line; a cell that is not a number
// (asterisks, damage) is NaN and matches nothing.
std::vector<std::vector<double>> CoefficientCells(const std::string& text) {
  std::vector<std::vector<double>> table;
  for (const std::string& line : Lines(text)) {
    std::vector<double> cells;
    for (std::size_t start = 0; start < line.size();) {
      std::size_t end = line.find(',', start);
      if (end == std::string::npos) end = line.size();
      const std::string cell = line.substr(start, end - start);
      char* stop = nullptr;
      const double value = std::strtod(cell.c_str(), &stop);
      const bool number = stop != cell.c_str() && cell.find_first_not_of(' ', stop - cell.c_str()) == std::string::npos;
      cells.push_back(number ? value : std::nan(""));
      start = end + 1;
    }
    table.push_back(cells);
  }
  return table;
}

::testing::AssertionResult MatchesReference(const std::string& actual, const std::string& reference) {
  const auto got = CoefficientCells(actual);
  const auto want = CoefficientCells(reference);
  if (want.empty()) return ::testing::AssertionFailure() << "the reference is empty or missing";
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " lines, the reference has " << want.size();
  }
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  int off = 0;
  for (std::size_t l = 0; l < want.size(); ++l) {
    if (got[l].size() != want[l].size()) {
      return ::testing::AssertionFailure() << "line " << l + 1 << ": " << got[l].size() << " cells, the reference has "
                                           << want[l].size();
    }
    for (std::size_t c = 0; c < want[l].size(); ++c) {
      const double difference = std::fabs(got[l][c] - want[l][c]);
      if (difference <= kReferenceTolerance) continue;  // false for NaN
      if (off++ == 0) result = ::testing::AssertionFailure() << "cells beyond " << kReferenceTolerance << ":";
      if (off <= 5) {
        char text[160];
        std::snprintf(text, sizeof text, "\n  line %zu cell %zu: %.12f, reference %.12f", l + 1, c + 1, got[l][c],
                      want[l][c]);
        result << text;
      }
    }
  }
  if (off > 5) result << "\n  ... " << off << " cells in all";
  return result;
}

constexpr int kParamLine = 1, kFractionsLine = 413;  // 0-based lines of out1.csv
constexpr int kAcc3TimeCell = 19;

TEST(Program, CompleteRunWritesBothFilesWithoutADiagnostic) {
  const ProgramRun first = RunProgram("first", true);
  EXPECT_TRUE(testing::ExitedWith(first.status, 0)) << first.console;
  EXPECT_EQ(first.console.find("PAUSE"), std::string::npos) << first.console;
  EXPECT_NE(first.console.find(" Here we go\n"), std::string::npos);
  EXPECT_NE(first.console.find(" Convergence Achieved after Iteration"), std::string::npos);
  EXPECT_NE(first.console.find(" Results were written to file -> coeff2.csv <-\n"), std::string::npos);
  EXPECT_NE(first.console.find(" Results were written to file -> out1.csv <-\n"), std::string::npos);

  const std::string coeff = Slurp(first.dir / "coeff2.csv");
  const std::string out = Slurp(first.dir / "out1.csv");
  const std::vector<std::string> coeffLines = Lines(coeff);
  const std::vector<std::string> outLines = Lines(out);
  ASSERT_EQ(coeffLines.size(), 162u);
  ASSERT_EQ(outLines.size(), 2015u);
  EXPECT_EQ(coeff.back(), '\n');
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(coeffLines[0].size(), 85u);
  EXPECT_EQ(coeffLines[48].size(), 51u);
  EXPECT_EQ(coeffLines[161].size(), 16u);
  EXPECT_EQ(outLines[3].size(), 297u);
  EXPECT_EQ(outLines[4].size(), 540u);
  for (std::size_t i = 0; i < outLines.size(); ++i) {
    const bool empty = i == 2 || i == 404 || i == 407 || i == 411;
    EXPECT_EQ(outLines[i].empty(), empty) << "line " << i + 1;
  }
  // The statistical test is not part of this program: its block stays zero.
  EXPECT_EQ(Cells(outLines[kFractionsLine]), std::vector<double>(3, 0.0));
  EXPECT_EQ(Cells(outLines[kParamLine])[kAcc3TimeCell], 0.0);
  EXPECT_EQ(testing::Temporaries(first.dir), std::vector<std::string>{}) << "left behind";
  // The numbers are those of the reference, within its tolerance.
  EXPECT_TRUE(MatchesReference(coeff, Slurp(REFERENCE_COEFF_PATH)));

  // Determinism: a second run writes the same files but for the CPU seconds.
  const ProgramRun second = RunProgram("second", true);
  EXPECT_TRUE(testing::ExitedWith(second.status, 0)) << second.console;
  EXPECT_EQ(Slurp(second.dir / "coeff2.csv"), coeff);
  EXPECT_EQ(WithoutTimes(Slurp(second.dir / "out1.csv")), WithoutTimes(out));
  fs::remove_all(first.dir);
  fs::remove_all(second.dir);
}

// The comparison itself, on edited copies of the reference: a difference in
// the last printed digits passes, one of a real change does not.
TEST(Reference, ToleranceTellsRoundingFromARealChange) {
  const std::string reference = Slurp(REFERENCE_COEFF_PATH);
  ASSERT_EQ(Lines(reference).size(), 162u);
  constexpr int kLine = 23;  // 0-based: line 24, five cells of labour coefficients
  const double value = CoefficientCells(reference)[kLine][0];
  // The reference with line kLine changed by `edit`.
  auto edited = [&](auto edit) {
    std::vector<std::string> lines = Lines(reference);
    edit(lines[kLine]);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  };
  auto shifted = [&](double by) {
    char cell[32];
    std::snprintf(cell, sizeof cell, "%15.12f", value + by);
    return edited([&](std::string& line) { line.replace(0, 15, cell); });
  };
  const struct {
    const char* what;
    std::string text;
    bool matches;
  } cases[] = {
      {"the reference itself", reference, true},
      {"one unit of the last digit", shifted(1e-12), true},
      {"a rounding difference of another libm", shifted(-1e-10), true},
      {"a real change", shifted(3e-9), false},
      {"a real change downwards", shifted(-3e-9), false},
      {"a cell too large for its field", edited([](std::string& line) { line.replace(0, 15, 15, '*'); }), false},
      {"a cell missing", edited([](std::string& line) { line.erase(4 * 17); }), false},
      {"a line missing", reference.substr(0, reference.rfind('\n', reference.size() - 2) + 1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(MatchesReference(c.text, reference)), c.matches) << c.what;
  }
}

TEST(Program, StatisticalTestProgramFillsTheFractions) {
  const ProgramRun run = RunProgram("dhm", true, TWOCOUNTRY_DHM_PATH);
  EXPECT_TRUE(testing::ExitedWith(run.status, 0)) << run.console;
  EXPECT_EQ(run.console.find("PAUSE"), std::string::npos) << run.console;
  const std::vector<std::string> outLines = Lines(Slurp(run.dir / "out1.csv"));
  ASSERT_EQ(outLines.size(), 2015u);
  const std::vector<double> fractions = Cells(outLines[kFractionsLine]);
  ASSERT_EQ(fractions.size(), 3u);
  EXPECT_LE(0.0, fractions[0]);
  EXPECT_LE(fractions[0], fractions[1]);
  EXPECT_LE(fractions[1] + fractions[2], 1.0);
  EXPECT_GT(fractions[1], 0.0) << "some sample lies below the median";
  EXPECT_GT(Cells(outLines[kParamLine])[kAcc3TimeCell], 0.0);
  fs::remove_all(run.dir);
}

// Threads change no digit: on one thread and on four, each program writes the
// same console and the same files (but for the CPU seconds), and the
// coefficients are those of the reference.
TEST(Program, ThreadsChangeNoDigit) {
  for (const char* program : {TWOCOUNTRY_PATH, TWOCOUNTRY_DHM_PATH}) {
    SCOPED_TRACE(program);
    std::vector<ProgramRun> runs;
    for (int threads : {1, 4}) {
      testing::ChildThreads count(threads);
      runs.push_back(RunProgram("threads-" + std::to_string(threads), true, program));
      EXPECT_TRUE(testing::ExitedWith(runs.back().status, 0)) << runs.back().console;
    }
    EXPECT_EQ(testing::WithoutClosingSummary(runs[0].console), testing::WithoutClosingSummary(runs[1].console));
    const std::string coeff = Slurp(runs[1].dir / "coeff2.csv");
    EXPECT_EQ(Slurp(runs[0].dir / "coeff2.csv"), coeff);
    EXPECT_EQ(WithoutTimes(Slurp(runs[0].dir / "out1.csv")), WithoutTimes(Slurp(runs[1].dir / "out1.csv")));
    EXPECT_TRUE(MatchesReference(coeff, Slurp(REFERENCE_COEFF_PATH)));
    for (const ProgramRun& run : runs) fs::remove_all(run.dir);
  }
}

TEST(Program, MissingGuessEndsTheRunNamingTheFile) {
  const ProgramRun run = RunProgram("missing", false);
  EXPECT_TRUE(testing::ExitedWith(run.status, 2)) << run.console;
  EXPECT_NE(run.console.find("\"initguess2.csv\": No such file or directory"), std::string::npos) << run.console;
  EXPECT_NE(run.console.find("data/initguess2.csv"), std::string::npos) << "where a guess comes from";
  EXPECT_NE(run.console.find("make_guess"), std::string::npos) << "and how to write one";
  EXPECT_FALSE(fs::exists(run.dir / "coeff2.csv"));
  EXPECT_FALSE(fs::exists(run.dir / "out1.csv"));
  fs::remove_all(run.dir);
}

}  // namespace
}  // namespace twocountry
