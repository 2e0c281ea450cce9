// The sparse grid of another level on real runs of the program: a level-3
// run from the solution of a level-2 run and back, the run record and the
// result files of a level, the guess tool's guess for a level, and the
// levels the command line refuses.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Policies.h"
#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "program/Options.h"
#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::ExitedWith;
using testing::ScratchDir;
using testing::Slurp;

// A precise run takes about a second at level 3; the limit allows a loaded machine.
constexpr auto kRunLimit = std::chrono::seconds(300);

using testing::ProgramRun;

ProgramRun RunProgram(const char* program, const fs::path& dir, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::RunProgram(argv, dir, kRunLimit);
}

nlohmann::json Record(const fs::path& dir) {
  std::ifstream in(dir / "run.json");
  return nlohmann::json::parse(in, nullptr, false);
}

int LineCount(const std::string& text) {
  int lines = 0;
  for (char ch : text) lines += ch == '\n' ? 1 : 0;
  return lines;
}

// Level 2 (precise) -> level 3 -> level 2: each run starts from the last
// one's solution, on its own grid; the level-3 run is precise, says so, and
// writes its files for its grid; the level-2 run from the level-3 solution
// lands on the level-2 fixed point, within the two certificates.
TEST(Levels, ALevelThreeRunStartsFromALevelTwoSolutionAndBack) {
  ScratchDir two("level2"), three("level3"), back("level2-again");
  testing::Put(two / "initguess2.csv", Slurp(COMMITTED_GUESS_PATH));
  const ProgramRun first = RunProgram(TWOCOUNTRY_PATH, two.path(), {"--precise"});
  ASSERT_TRUE(ExitedWith(first.status, 0)) << first.output;
  const ProgramRun higher = RunProgram(TWOCOUNTRY_PATH, three.path(), {"--level", "3", "--warm-start", two.path().string()});
  ASSERT_TRUE(ExitedWith(higher.status, 0)) << higher.output;
  const ProgramRun lower = RunProgram(TWOCOUNTRY_PATH, back.path(), {"--precise", "--warm-start", three.path().string()});
  ASSERT_TRUE(ExitedWith(lower.status, 0)) << lower.output;

  const SparseGrid level3 = MakeSparseGrid(States(), 3);
  const nlohmann::json record = Record(three.path());
  EXPECT_EQ(record["parameters"]["grid_level"], 3);
  EXPECT_EQ(record["parameters"]["grid_points"], level3.pointCount);
  EXPECT_EQ(record["iteration"]["mode"], "precise");
  EXPECT_FALSE(Record(two.path())["parameters"].contains("grid_level")) << "level 2 is named by nothing";
  EXPECT_EQ(LineCount(Slurp(three / "coeff2.csv")), static_cast<int>(CoefficientFileLines(level3).size()));
  std::ifstream in(three / "solution.json");
  const nlohmann::json solution = nlohmann::json::parse(in, nullptr, false);
  EXPECT_EQ(solution["basis"]["level"], 3);
  EXPECT_EQ(solution["grid"]["points"].size(), static_cast<std::size_t>(level3.pointCount));

  // Both level-2 runs end within their certified distances of the fixed point
  // (1e-10 each, relative to the values), so within twice that of each other;
  // the coefficients carry that to a few times 1e-10.
  std::ifstream a(two / "coeff2.csv"), b(back / "coeff2.csv");
  std::string la, lb;
  int lines = 0;
  while (std::getline(a, la) && std::getline(b, lb)) {
    std::vector<double> va, vb;
    for (std::string* line : {&la, &lb}) {
      for (char& ch : *line) ch = ch == ',' ? ' ' : ch;
    }
    std::istringstream sa(la), sb(lb);
    for (double v; sa >> v;) va.push_back(v);
    for (double v; sb >> v;) vb.push_back(v);
    ASSERT_EQ(va.size(), vb.size());
    for (std::size_t m = 0; m < va.size(); ++m) EXPECT_NEAR(va[m], vb[m], 1e-8) << "line " << lines + 1;
    ++lines;
  }
  EXPECT_EQ(lines, static_cast<int>(CoefficientFileLines(MakeSparseGrid(States(), 2)).size()));

  // A record that names a level the program has no grid for is refused, not
  // read as another level's file.
  ScratchDir odd("level-odd"), refused("level-refused-start");
  nlohmann::json named = Record(three.path());
  named["parameters"]["grid_level"] = 9;
  testing::Put(odd / "run.json", named.dump());
  testing::Put(odd / "coeff2.csv", Slurp(three / "coeff2.csv"));
  const ProgramRun start = RunProgram(TWOCOUNTRY_PATH, refused.path(), {"--warm-start", odd.path().string()});
  EXPECT_TRUE(ExitedWith(start.status, kExitUsage)) << start.output;
  EXPECT_NE(start.output.find("its grid level 9 is not one of 1 to 6"), std::string::npos) << start.output;
}

// The guess tool writes a guess of the level's records, which the program
// takes at that level; a level-2 guess is refused at level 3 with the count.
TEST(Levels, TheGuessToolWritesAGuessForALevel) {
  ScratchDir dir("level3-guess");
  const ProgramRun tool = RunProgram(MAKE_GUESS_PATH, dir.path(), {"--level", "3", "g3.csv"});
  ASSERT_TRUE(ExitedWith(tool.status, 0)) << tool.output;
  const int records = countries * MakeSparseGrid(States(), 3).pointCount;
  EXPECT_EQ(LineCount(Slurp(dir / "g3.csv")), records);
  const ProgramRun run = RunProgram(TWOCOUNTRY_PATH, dir.path(), {"--level", "3", "--guess", "g3.csv"});
  EXPECT_TRUE(ExitedWith(run.status, 0)) << run.output;

  testing::Put(dir / "initguess2.csv", Slurp(COMMITTED_GUESS_PATH));
  const ProgramRun short_ = RunProgram(TWOCOUNTRY_PATH, dir.path(), {"--level", "3"});
  EXPECT_TRUE(ExitedWith(short_.status, kExitFileError)) << short_.output;
  EXPECT_NE(short_.output.find("ends after 82 of its " + std::to_string(records) + " records"), std::string::npos)
      << short_.output;
}

TEST(Levels, LevelsOutsideOneToSixAreRefused) {
  ScratchDir dir("level-refused");
  for (const char* level : {"0", "7", "two"}) {
    SCOPED_TRACE(level);
    const ProgramRun run = RunProgram(TWOCOUNTRY_PATH, dir.path(), {"--level", level});
    EXPECT_TRUE(ExitedWith(run.status, kExitUsage)) << run.output;
    EXPECT_NE(run.output.find("--level"), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace twocountry
