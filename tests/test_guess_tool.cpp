// The committed initial guess is reproduced by the guess tool.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

bool Load(const std::string& path, Table<double>& records, std::string& message) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    message = "cannot open " + path;
    return false;
  }
  char text[512] = "";
  const bool ok = ReadGuessRecords(in, path.c_str(), records, text, sizeof text);
  std::fclose(in);
  message = text;
  return ok;
}

TEST(GuessTool, ReproducesTheCommittedGuess) {
  // The tool runs with no shell between, into a directory whose path holds a
  // blank and a letter beyond ASCII, so that no quoting can go wrong.
  const testing::ScratchDir dir("guess tool \xC3\xA9");
  const std::string written = (dir / "initguess2.csv").string();
  const int noInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(noInput, 0);
  testing::Child tool({MAKE_GUESS_PATH, written}, noInput, std::chrono::seconds(60));
  close(noInput);
  int status;
  ASSERT_TRUE(tool.Finish(status));
  ASSERT_TRUE(testing::ExitedWith(status, 0)) << tool.output();
  Grid();  // the guess is that of the default grid
  Table<double> fresh(2, GuessRecordCount()), committed(2, GuessRecordCount());
  std::string message;
  ASSERT_TRUE(Load(written, fresh, message)) << message;
  ASSERT_TRUE(Load(COMMITTED_GUESS_PATH, committed, message)) << message;
  for (int r = 1; r <= GuessRecordCount(); ++r) {
    for (int v = 1; v <= 2; ++v) {
      // The same code on another machine may differ in the last bits of pow
      // and exp, magnified by the numerical derivatives (steps ~1e-5).
      EXPECT_TRUE(testing::Close(fresh(v, r), committed(v, r), 1e-9)) << "record " << r << " value " << v;
    }
  }
  // Next-period capital reverts towards the steady state and consumption rises
  // with own capital: the stable side of the model.  At the centre and at
  // the axis point of k1 at its lowest node, for country 1.
  int centre = 0, lowest = 0;
  for (int r = 1; r <= GuessRecordCount(); ++r) {
    if (GuessRecordCountry(r) != 1) continue;
    const int p = GuessRecordPoint(r);
    int offCentre = 0;
    for (int i = 2; i <= States(); ++i) offCentre += PointNode(p, i) != grid.centre;
    if (offCentre == 0 && PointNode(p, 1) == grid.centre) centre = r;
    if (offCentre == 0 && PointNode(p, 1) == 1) lowest = r;
  }
  ASSERT_GT(centre, 0);
  ASSERT_GT(lowest, 0);
  EXPECT_GT(committed(1, lowest), k(1, 1));
  EXPECT_LT(committed(1, lowest), kss);
  EXPECT_LT(committed(2, lowest), committed(2, centre));
}

// The guess tool with `arguments`, without a shell; true when it wrote its file.
::testing::AssertionResult MakeGuess(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {MAKE_GUESS_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const int noInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (noInput < 0) return ::testing::AssertionFailure() << "no /dev/null";
  testing::Child tool(argv, noInput, std::chrono::seconds(60));
  close(noInput);
  int status;
  ::testing::AssertionResult finished = tool.Finish(status);
  if (!finished) return finished;
  if (!testing::ExitedWith(status, 0)) return ::testing::AssertionFailure() << tool.output();
  return ::testing::AssertionSuccess();
}

// The default parameter file is the built-in calibration: the tool writes the
// same bytes with it as without it; another calibration has a guess of its own.
TEST(GuessTool, WritesTheSameGuessFromTheDefaultParameterFile) {
  const testing::ScratchDir dir("guess tool params");
  const std::string plain = (dir / "plain.csv").string(), given = (dir / "given.csv").string();
  const std::string other = (dir / "other.csv").string(), otherParams = (dir / "kappa.toml").string();
  std::string text = testing::Slurp(DEFAULT_PARAMS_PATH);
  text.replace(text.find("adjustment_cost = 0.5"), 21, "adjustment_cost = 2.0");
  testing::Put(otherParams, text);
  ASSERT_TRUE(MakeGuess({plain}));
  ASSERT_TRUE(MakeGuess({"--params", DEFAULT_PARAMS_PATH, given}));
  ASSERT_TRUE(MakeGuess({"--params", otherParams, other}));
  EXPECT_EQ(testing::Slurp(given), testing::Slurp(plain));
  EXPECT_NE(testing::Slurp(other), testing::Slurp(plain));
}

// The tool computes the whole guess before it writes, and writes on the
// result channel: a calibration that fails part-way through the grid, or a
// file that cannot be written, leaves an existing guess file as it was, and
// the message names the file and says why.
struct ToolFailure {
  const char* name;
  const char* params;  // a parameter file's text, or "" for none
  bool directoryInPlace;  // a directory stands at the guess file's name
  int status;
  const char* message;  // a part of the message
};

const ToolFailure kToolFailures[] = {
    // The statics of the lowest capital node cannot be solved: the first
    // records were written before the tool met it.
    {"CalibrationFailsPartWay", "[box]\ncapital_min = 0.01\n", false, 1,
     "make_guess: a model function reported a problem; \"initguess2.csv\" is left as it was"},
    {"DirectoryAtTheName", "", true, 2, "Error: cannot open result file \"initguess2.csv\": Is a directory"},
};

void PrintTo(const ToolFailure& c, std::ostream* out) { *out << c.name; }

class GuessToolFailure : public ::testing::TestWithParam<ToolFailure> {};

TEST_P(GuessToolFailure, LeavesTheGuessFileAsItWas) {
  const ToolFailure& c = GetParam();
  const testing::ScratchDir dir(std::string("guess-tool-") + c.name);
  std::vector<std::string> argv = {MAKE_GUESS_PATH};
  if (*c.params != '\0') {
    testing::Put(dir / "p.toml", c.params);
    argv.insert(argv.end(), {"--params", "p.toml"});
  }
  if (c.directoryInPlace) {
    std::filesystem::create_directory(dir / "initguess2.csv");
  } else {
    std::filesystem::copy_file(COMMITTED_GUESS_PATH, dir / "initguess2.csv");
  }
  const int noInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(noInput, 0);
  testing::Child tool(argv, noInput, std::chrono::seconds(60), dir.path().string());
  close(noInput);
  int status;
  ASSERT_TRUE(tool.Finish(status));
  EXPECT_TRUE(testing::ExitedWith(status, c.status)) << "wait status " << status << "\n" << tool.output();
  EXPECT_NE(tool.output().find(c.message), std::string::npos) << tool.output();
  if (!c.directoryInPlace) {
    EXPECT_EQ(testing::Slurp(dir / "initguess2.csv"), testing::Slurp(COMMITTED_GUESS_PATH));
  }
  EXPECT_EQ(testing::Temporaries(dir.path()), std::vector<std::string>{}) << "left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, GuessToolFailure, ::testing::ValuesIn(kToolFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace twocountry
