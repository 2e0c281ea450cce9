// The whole program as users run it: in a working directory holding the
// committed guess.  Standard input is a socket whose other end is closed, so
// that an unexpected pause ends the run at once (and the test fails) instead
// of waiting for the operator.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;

constexpr auto kRunLimit = std::chrono::seconds(300);

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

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
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return run;
  close(ends[0]);  // no operator: the end of input at once
  testing::Child child({program}, ends[1], kRunLimit, run.dir.string());
  close(ends[1]);
  EXPECT_TRUE(child.started());
  EXPECT_TRUE(child.Finish(run.status));
  run.console = child.output();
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
  for (const char* leftover : {"coeff2.csv.partial", "out1.csv.partial"}) {
    EXPECT_FALSE(fs::exists(first.dir / leftover)) << leftover;
  }

  // Determinism: a second run writes the same files but for the CPU seconds.
  const ProgramRun second = RunProgram("second", true);
  EXPECT_TRUE(testing::ExitedWith(second.status, 0)) << second.console;
  EXPECT_EQ(Slurp(second.dir / "coeff2.csv"), coeff);
  EXPECT_EQ(WithoutTimes(Slurp(second.dir / "out1.csv")), WithoutTimes(out));
  fs::remove_all(first.dir);
  fs::remove_all(second.dir);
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

TEST(Program, MissingGuessEndsTheRunNamingTheFile) {
  const ProgramRun run = RunProgram("missing", false);
  EXPECT_TRUE(testing::ExitedWith(run.status, 2)) << run.console;
  EXPECT_NE(run.console.find("\"initguess2.csv\": No such file or directory"), std::string::npos) << run.console;
  EXPECT_FALSE(fs::exists(run.dir / "coeff2.csv"));
  EXPECT_FALSE(fs::exists(run.dir / "out1.csv"));
  fs::remove_all(run.dir);
}

}  // namespace
}  // namespace twocountry
