// The program's command line, parameter file, run record and warm start, on
// real runs.  Standard input is a socket whose other end is closed, so that
// an unexpected pause ends the run at once instead of waiting.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "output/Cells.h"
#include "output/OutCoeff.h"
#include "program/EarlierRun.h"
#include "program/ParamFile.h"
#include "program/Version.h"
#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::ExitedWith;
using testing::Lines;
using testing::Occupied;
using testing::ScratchDir;
using testing::Slurp;

constexpr auto kRunLimit = std::chrono::seconds(300);
constexpr auto kQuickLimit = std::chrono::seconds(60);

using testing::ProgramRun;

ProgramRun RunIn(const fs::path& dir, const std::vector<std::string>& arguments, std::chrono::seconds limit = kRunLimit,
          const char* program = TWOCOUNTRY_PATH) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testing::RunProgram(argv, dir, limit);
}

void PutGuess(const fs::path& dir, const std::string& firstRecord = "") {
  std::string guess = Slurp(COMMITTED_GUESS_PATH);
  if (!firstRecord.empty()) guess = firstRecord + guess.substr(guess.find('\n'));
  testing::Put(dir / "initguess2.csv", guess);
}

nlohmann::json Record(const fs::path& dir) {
  std::ifstream in(dir / "run.json");
  return nlohmann::json::parse(in, nullptr, false);
}

// The results file without the CPU seconds, cells 17 to 20 of its second line.
std::string WithoutTimes(std::string out1) {
  const std::size_t line2 = out1.find('\n') + 1;
  out1.replace(line2 + 16 * 20, 4 * 20, 4 * 20, '#');
  return out1;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// ---------------------------------------------------------------------------
// A command line that cannot be run: one message naming what is wrong, exit
// status 2, nothing run and no file written.
struct BadCommandLine {
  const char* name;
  std::vector<std::string> arguments;
  const char* named;  // what the message must name
};

const BadCommandLine kBadCommandLines[] = {
    {"UnknownOption", {"--threadz", "4"}, "--threadz"},
    {"MissingValue", {"--guess"}, "--guess"},
    {"GuessFileMissing", {"--guess", "no-such-guess.csv"}, "no-such-guess.csv"},
    {"ParameterFileMissing", {"--params", "no-such-params.toml"}, "no-such-params.toml"},
    {"UnknownDiagnosticAction", {"--on-diagnostic", "ignore"}, "ignore"},
    {"UnknownIntegrationRule", {"--integration-rule", "simpson"}, "simpson"},
    {"WarmStartDirectoryMissing", {"--warm-start", "no-such-run"}, "no-such-run"},
    {"WarmStartWithoutItsFiles", {"--warm-start", "."}, "coeff2.csv"},
    {"ParameterFileOutOfRange", {"--params", "bad.toml"}, "discount_factor"},
    {"NoThreads", {"--threads", "0"}, "--threads"},
    {"ToleranceWithoutPrecise", {"--fixed-point-tolerance", "1e-8"}, "--fixed-point-tolerance"},
    {"ToleranceNotPositive", {"--precise", "--fixed-point-tolerance", "0"}, "give a number from 1e-12 to below 1"},
    {"ToleranceNotANumber", {"--precise", "--fixed-point-tolerance", "nan"}, "give a number from 1e-12 to below 1"},
    {"ToleranceBelowRoundingNoise", {"--precise", "--fixed-point-tolerance", "1e-14"}, "rounding noise"},
    {"ToleranceOfOne", {"--precise", "--fixed-point-tolerance", "1"}, "\"1\" is not a tolerance"},
    // A result directory that cannot take the files is found before the solve.
    {"DirectoryThatTakesNoNewFile", {"--dir", "/proc"},
     "no new file can be made in the directory \"/proc\": No such file or directory"},
    {"DirectoryThroughALinkToNothing", {"--dir", "dangling/results"},
     "\"dangling\" is a symbolic link to \"nowhere\", which does not exist, and no directory is made through a link"},
    {"DirectoryOnTheWayIsAFile", {"--dir", "bad.toml/results"}, "\"bad.toml\" is not a directory"},
};

class CommandLine : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(CommandLine, EndsWithOneMessageAndStatus2BeforeAnythingRuns) {
  const BadCommandLine& c = GetParam();
  ScratchDir dir(std::string("cli-") + c.name);
  PutGuess(dir.path());
  testing::Put(dir / "bad.toml", "discount_factor = 1.5\n");
  fs::create_symlink("nowhere", dir / "dangling");
  const ProgramRun run = RunIn(dir.path(), c.arguments, kQuickLimit);
  EXPECT_TRUE(ExitedWith(run.status, 2)) << "wait status " << run.status << "\n" << run.output;
  EXPECT_EQ(Lines(run.output).size(), 1u) << run.output;
  EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) {
    EXPECT_FALSE(Occupied(dir / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kBadCommandLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLineInformation, HelpAndVersionAsUsersExpect) {
  ScratchDir dir("cli-help");
  const ProgramRun help = RunIn(dir.path(), {"--help"}, kQuickLimit);
  EXPECT_TRUE(ExitedWith(help.status, 0));
  EXPECT_NE(help.output.find("Usage: twocountry"), std::string::npos) << help.output;
  for (const char* option :
       {"--guess", "--dir", "--params", "--statistical-test", "--on-diagnostic", "--warm-start", "--threads"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  const ProgramRun version = RunIn(dir.path(), {"--version"}, kQuickLimit);
  EXPECT_TRUE(ExitedWith(version.status, 0));
  EXPECT_EQ(version.output, std::string("twocountry ") + TWOCOUNTRY_VERSION + "\n");
}

// ---------------------------------------------------------------------------
// Threads: one cap whatever gives the count, and threads that cannot start
// are a message and status 7, with no result file written or replaced.
struct ThreadsCase {
  const char* name;
  const char* variable;  // of the environment, with its value
  const char* value;
  std::vector<std::string> arguments;
  int status;
  const char* named;  // what the one message names
};

const ThreadsCase kThreadsCases[] = {
    {"EnvironmentAboveTheCap", "OMP_NUM_THREADS", "100000", {}, 2,
     "OMP_NUM_THREADS: Value 100000 not in range 1 to 4096"},
    {"OptionAboveTheCap", "OMP_NUM_THREADS", "2", {"--threads", "4097"}, 2, "--threads: Value 4097 not in range 1 to 4096"},
    // Stacks of far more memory than the machine has: the second thread cannot start.
    {"ThreadsThatCannotStart", "OMP_STACKSIZE", "900000G", {"--threads", "2"}, kExitThreadStart,
     "Error: cannot start the 2 threads of the run: "},
};

class Threads : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(Threads, TheCountIsCappedAndThreadsThatCannotStartEndTheRunWithAMessage) {
  const ThreadsCase& c = GetParam();
  ScratchDir dir(std::string("threads-") + c.name);
  PutGuess(dir.path());
  const std::string older = " 0.500000000000 ,\n";
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) testing::Put(dir / name, older);
  ProgramRun run;
  {
    const testing::ChildEnvironment environment(c.variable, c.value);
    run = RunIn(dir.path(), c.arguments, kQuickLimit);
  }
  EXPECT_TRUE(ExitedWith(run.status, c.status)) << "wait status " << run.status << "\n" << run.output;
  // Console records begin with a blank; the one line that does not is the message.
  const std::vector<std::string> lines = Lines(run.output);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.rfind(' ', 0) != 0; }), 1)
      << run.output;
  EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) {
    EXPECT_EQ(Slurp(dir / name), older) << name;
  }
  EXPECT_EQ(testing::Entries(dir.path()).size(), 5u) << "the guess and the four older files, nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, Threads, ::testing::ValuesIn(kThreadsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The default parameter file is today's calibration, and a run with it is the
// run without it to the last byte; its record and convergence file say what
// it did; a warm start from it finds the solution at once.
TEST(DefaultParameters, RunIsTheBuiltInRunByteForByteAndItsRecordSaysSo) {
  ScratchDir plain("params-plain");
  ScratchDir given("params-given");
  PutGuess(plain.path());
  PutGuess(given.path());
  const ProgramRun without = RunIn(plain.path(), {});
  // On two threads against the machine's cores: the threads change no digit either.
  const ProgramRun with = RunIn(given.path(), {"--params", DEFAULT_PARAMS_PATH, "--threads", "2"});
  ASSERT_TRUE(ExitedWith(without.status, 0)) << without.output;
  ASSERT_TRUE(ExitedWith(with.status, 0)) << with.output;
  EXPECT_EQ(testing::WithoutClosingSummary(with.output), testing::WithoutClosingSummary(without.output));
  EXPECT_EQ(Slurp(given / "coeff2.csv"), Slurp(plain / "coeff2.csv"));
  EXPECT_EQ(WithoutTimes(Slurp(given / "out1.csv")), WithoutTimes(Slurp(plain / "out1.csv")));

  const nlohmann::json record = Record(given.path());
  ASSERT_FALSE(record.is_discarded()) << "run.json is not JSON";
  EXPECT_EQ(record["version"], TWOCOUNTRY_VERSION);
  EXPECT_EQ(record["parameters"]["source"], DEFAULT_PARAMS_PATH);
  EXPECT_EQ(record["threads"].get<int>(), 2);
  EXPECT_EQ(record["parameters"]["given"]["adjustment_cost"].get<double>(), 0.5);
  // The SHA-256 of the committed guess (sha256sum data/initguess2.csv).
  EXPECT_EQ(record["guess"]["sha256"], "944727db3b461ccdfd439cc655bdb94e22a8d256e437d55c82fd26e20b791a31");
  const int steps = record["iteration"]["steps"].get<int>();
  EXPECT_TRUE(record["iteration"]["converged"].get<bool>());
  EXPECT_NE(with.output.find(" Convergence Achieved after Iteration" + std::string(12 - std::to_string(steps).size(), ' ') +
                             std::to_string(steps) + "\n"),
            std::string::npos);
  // Every record of a kind reached the console, and no other did.
  for (const char* kind : {"solution below kmin in Policy for country", "solution above kmax in Policy for country"}) {
    EXPECT_EQ(record["console"]["diagnostics"][kind].get<std::size_t>(), Occurrences(with.output, std::string(" ") + kind))
        << kind;
  }
  EXPECT_EQ(record["console"]["pauses"].get<int>(), 0);
  EXPECT_EQ(record["accuracy"]["check1_largest_error_per_radius"].size(), 7u);
  EXPECT_FALSE(record["accuracy"].contains("statistical_test"));

  // convergence.csv: a header, then one line per step whose changes are the
  // console's (15 significant digits there, 17 here).
  const std::vector<std::string> convergence = Lines(Slurp(given / "convergence.csv"));
  ASSERT_EQ(convergence.size(), static_cast<std::size_t>(steps) + 1);
  EXPECT_EQ(convergence[0], "step,consumption,capital,labour,extrapolated");
  EXPECT_EQ(convergence[1].substr(0, 2), "1,");
  EXPECT_EQ(convergence[1].back(), '0') << "no extrapolation in step 1";
  EXPECT_EQ(convergence[5].back(), '1') << "step 5 extrapolates while the changes are large";

  // The same calibration warm-started from its own solution: the grid values
  // are the fit of the solution, within the fit's error of it, so the
  // iteration stops within a few steps.
  ScratchDir warm("params-warm");
  const ProgramRun restarted = RunIn(warm.path(), {"--warm-start", given.path().string()});
  ASSERT_TRUE(ExitedWith(restarted.status, 0)) << restarted.output;
  const nlohmann::json again = Record(warm.path());
  EXPECT_EQ(again["guess"]["source"], "warm start");
  EXPECT_LE(again["iteration"]["steps"].get<int>(), 3);
  EXPECT_TRUE(again["iteration"]["converged"].get<bool>());
}

// --integration-rule: monomial5 is the default run to the byte, and its
// record names no rule; another rule is named in the record's parameters,
// solves and checks with it, and gives the same accuracy within the noise of
// the default run's loose solves (the rules' own errors are far smaller).
TEST(IntegrationRuleOption, TheDefaultRuleIsTheDefaultRunAndAnotherIsRecorded) {
  ScratchDir plain("rule-plain");
  ScratchDir named("rule-monomial5");
  ScratchDir hermite("rule-hermite5");
  for (const ScratchDir* dir : {&plain, &named, &hermite}) PutGuess(dir->path());
  const ProgramRun without = RunIn(plain.path(), {});
  const ProgramRun monomial = RunIn(named.path(), {"--integration-rule", "monomial5"});
  const ProgramRun gauss = RunIn(hermite.path(), {"--integration-rule", "hermite5"});
  ASSERT_TRUE(ExitedWith(without.status, 0)) << without.output;
  ASSERT_TRUE(ExitedWith(monomial.status, 0)) << monomial.output;
  ASSERT_TRUE(ExitedWith(gauss.status, 0)) << gauss.output;
  EXPECT_EQ(testing::WithoutClosingSummary(monomial.output), testing::WithoutClosingSummary(without.output));
  EXPECT_EQ(Slurp(named / "coeff2.csv"), Slurp(plain / "coeff2.csv"));
  EXPECT_EQ(WithoutTimes(Slurp(named / "out1.csv")), WithoutTimes(Slurp(plain / "out1.csv")));
  EXPECT_FALSE(Record(plain.path())["parameters"].contains("integration_rule"));
  EXPECT_FALSE(Record(named.path())["parameters"].contains("integration_rule"));

  EXPECT_NE(Slurp(hermite / "coeff2.csv"), Slurp(plain / "coeff2.csv")) << "the rule changes the solution";
  const nlohmann::json record = Record(hermite.path());
  const nlohmann::json& rule = record["parameters"]["integration_rule"];
  EXPECT_EQ(rule["name"], "hermite5");
  EXPECT_EQ(rule["nodes"].get<int>(), 125);
  EXPECT_FALSE(rule["negative_weights"].get<bool>());
  EXPECT_DOUBLE_EQ(rule["absolute_weight_ratio"].get<double>(), 1.0);
  const nlohmann::json& ours = record["accuracy"];
  const nlohmann::json theirs = Record(plain.path())["accuracy"];
  for (const auto& [radius, error] : theirs["check1_largest_error_per_radius"].items()) {
    EXPECT_NEAR(ours["check1_largest_error_per_radius"][radius].get<double>(), error.get<double>(),
                0.05 * error.get<double>())
        << radius;
  }
  for (const char* country : {"country1", "country2"}) {
    for (const char* error : {"AvgEEerr", "MaxEEerr"}) {
      const double expected = theirs["check2_path"][country][error].get<double>();
      EXPECT_NEAR(ours["check2_path"][country][error].get<double>(), expected, 0.05 * expected) << country << error;
    }
  }
}

// twocountry-dhm is twocountry --statistical-test, and says so in its record.
TEST(StatisticalTestOption, IsWhatTwocountryDhmDoes) {
  ScratchDir named("dhm-named");
  ScratchDir option("dhm-option");
  PutGuess(named.path());
  PutGuess(option.path());
  const ProgramRun dhm = RunIn(named.path(), {}, kRunLimit, TWOCOUNTRY_DHM_PATH);
  const ProgramRun flag = RunIn(option.path(), {"--statistical-test"});
  ASSERT_TRUE(ExitedWith(dhm.status, 0)) << dhm.output;
  ASSERT_TRUE(ExitedWith(flag.status, 0)) << flag.output;
  EXPECT_EQ(testing::WithoutClosingSummary(flag.output), testing::WithoutClosingSummary(dhm.output));
  EXPECT_EQ(WithoutTimes(Slurp(option / "out1.csv")), WithoutTimes(Slurp(named / "out1.csv")));
  const nlohmann::json record = Record(option.path());
  EXPECT_TRUE(record["options"]["statistical_test"].get<bool>());
  EXPECT_EQ(record["accuracy"]["statistical_test"].size(), 3u);
  EXPECT_EQ(Record(named.path())["program"], "twocountry-dhm");
}

// ---------------------------------------------------------------------------
// Unattended runs.
TEST(PreciseOption, RunsToTheCertifiedToleranceAndItsRecordSaysSo) {
  ScratchDir dir("precise");
  PutGuess(dir.path());
  const ProgramRun run = RunIn(dir.path(), {"--precise", "--fixed-point-tolerance", "1e-9"});
  ASSERT_TRUE(ExitedWith(run.status, 0)) << "wait status " << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find(" Estimated contraction"), std::string::npos) << run.output;
  const nlohmann::json record = Record(dir.path());
  const nlohmann::json& iteration = record["iteration"];
  EXPECT_EQ(record["options"]["precise"], true);
  EXPECT_EQ(iteration["mode"], "precise");
  EXPECT_EQ(iteration["fixed_point_tolerance"], 1e-9);
  EXPECT_LT(iteration["certified_distance"].get<double>(), 1e-9);
  EXPECT_EQ(iteration["contraction_estimates"].size(), iteration["steps"].get<std::size_t>() - 1);
  EXPECT_EQ(iteration["contraction_estimates"].back(), iteration["contraction"]);
  // The contraction and distance lines are progress, not diagnostics.
  for (const auto& [kind, count] : record["console"]["diagnostics"].items()) {
    EXPECT_EQ(kind.find("contraction"), std::string::npos) << kind;
  }
}

TEST(OnDiagnostic, StopEndsAtTheFirstPauseWithStatus4AndReplacesNoResultFile) {
  ScratchDir dir("diagnostic-stop");
  // A negative consumption at the centre point: the first Euler evaluation reports it.
  PutGuess(dir.path(), "1.0000000377617668, -0.028058333695307851");
  const std::string older = " 0.500000000000 ,\n";
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) testing::Put(dir / name, older);
  const ProgramRun run = RunIn(dir.path(), {"--on-diagnostic", "stop"}, kQuickLimit);
  EXPECT_TRUE(ExitedWith(run.status, 4)) << "wait status " << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("Stopped at a diagnostic: error: consumption negative in EulerEq"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("PAUSE"), std::string::npos);
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) {
    EXPECT_EQ(Slurp(dir / name), older) << name;
  }
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 5) << "the guess and the four older files, nothing left behind";
}

TEST(OnDiagnostic, ContinueGoesOnAtEveryPauseAndCountsThem) {
  ScratchDir dir("diagnostic-continue");
  // No capital at the centre: thousands of pausing diagnostics in step 1,
  // after which the iteration converges.
  PutGuess(dir.path(), "0.0, 0.028058333695307851");
  const fs::path results = dir / "results" / "deeper";
  const ProgramRun run = RunIn(dir.path(), {"--on-diagnostic", "continue", "--dir", results.string()});
  ASSERT_TRUE(ExitedWith(run.status, 0)) << run.output.substr(run.output.size() > 2000 ? run.output.size() - 2000 : 0);
  EXPECT_EQ(run.output.find("PAUSE"), std::string::npos);
  EXPECT_FALSE(Occupied(dir / "coeff2.csv")) << "the results go to --dir";
  EXPECT_EQ(Lines(Slurp(results / "coeff2.csv")).size(), 162u);
  EXPECT_EQ(Lines(Slurp(results / "out1.csv")).size(), 2015u);
  const nlohmann::json record = Record(results);
  const std::string kind = "Error - Capital Stock is negative in Fl, cap =";
  EXPECT_EQ(record["console"]["diagnostics"][kind].get<std::size_t>(), Occurrences(run.output, " " + kind + " "));
  // Each of these records pauses once (the production family reports, then pauses).
  EXPECT_GE(record["console"]["pauses"].get<std::size_t>(), Occurrences(run.output, " " + kind + " "));
  EXPECT_TRUE(record["iteration"]["converged"].get<bool>());
}

// --quiet: the capital records of each step (normal at the grid's outer
// points) become one count per step; every other record stays where it was,
// the record still counts each one, and the results do not change.  The run
// ends with its summary on standard error.
TEST(QuietConsole, FoldsTheCapitalRecordsOfEachStepIntoOneCount) {
  ScratchDir loud("quiet-off");
  ScratchDir quiet("quiet-on");
  PutGuess(loud.path());
  PutGuess(quiet.path());
  const ProgramRun plain = RunIn(loud.path(), {});
  const ProgramRun folded = RunIn(quiet.path(), {"--quiet"});
  ASSERT_TRUE(ExitedWith(plain.status, 0)) << plain.output;
  ASSERT_TRUE(ExitedWith(folded.status, 0)) << folded.output;
  std::string expected;
  int count = 0;
  for (const std::string& line : Lines(testing::WithoutClosingSummary(plain.output))) {
    if (line.rfind(" solution below kmin in Policy", 0) == 0 || line.rfind(" solution above kmax in Policy", 0) == 0) {
      ++count;
      continue;
    }
    if (count > 0) {
      char field[16];
      std::snprintf(field, sizeof field, "%12d", count);
      expected += " next-period capital outside the box at grid points (records folded):" + std::string(field) + "\n";
      count = 0;
    }
    expected += line + "\n";
  }
  EXPECT_EQ(testing::WithoutClosingSummary(folded.output), expected);
  EXPECT_EQ(Slurp(quiet / "coeff2.csv"), Slurp(loud / "coeff2.csv"));
  const nlohmann::json loudRecord = Record(loud.path()), quietRecord = Record(quiet.path());
  for (const char* kind : {"solution below kmin in Policy for country", "solution above kmax in Policy for country"}) {
    EXPECT_EQ(quietRecord["console"]["diagnostics"][kind], loudRecord["console"]["diagnostics"][kind]) << kind;
  }

  const int steps = loudRecord["iteration"]["steps"].get<int>();
  const std::string summary = plain.output.substr(testing::WithoutClosingSummary(plain.output).size());
  EXPECT_EQ(summary.find("twocountry: converged after " + std::to_string(steps) +
                         " steps (every relative change below 1e-6)\n"),
            0u)
      << summary;
  EXPECT_NE(summary.find("\n  accuracy: check 1, largest error on the sphere r=.30: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("; check 2, largest Euler error on the path: "), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n  the path of check 2 stays inside the box\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\n  files: coeff2.csv out1.csv convergence.csv run.json solution.json in .\n"), std::string::npos);
  EXPECT_NE(summary.find("\n  wall time "), std::string::npos) << summary;
  const nlohmann::json& outside = loudRecord["accuracy"]["check2_outside_box"];
  EXPECT_EQ(outside["periods"].get<int>(), 1000);
  for (const char* state : {"capital1", "capital2", "technology1", "technology2"}) EXPECT_EQ(outside[state], 0) << state;
}

// A box narrow for the shocks: with twice the shock's standard deviation the
// technology bound is 1.8 unconditional spreads, the second check's path
// leaves the box, and the console, the summary and the record say so, in
// agreement with the path's own ranges in the record.
TEST(BoxAndShocks, PeriodsOutsideTheBoxAreCountedSaidAndRecorded) {
  ScratchDir dir("box-outside");
  PutGuess(dir.path());
  testing::Put(dir / "risk.toml", "shock_standard_deviation = 0.02\n");
  const ProgramRun run = RunIn(dir.path(), {"--precise", "--params", "risk.toml"});
  ASSERT_TRUE(ExitedWith(run.status, 0)) << run.output;
  const nlohmann::json record = Record(dir.path());
  const nlohmann::json& outside = record["accuracy"]["check2_outside_box"];
  std::string fields;
  int total = 0;
  for (const char* state : {"capital1", "capital2", "technology1", "technology2"}) {
    char field[16];
    std::snprintf(field, sizeof field, "%12d", outside[state].get<int>());
    fields += field;
    total += outside[state].get<int>();
  }
  EXPECT_GT(total, 0);
  EXPECT_NE(run.output.find(" Warning: periods of the second check's path outside the box, of        1000 (per state "
                            "k1, k2, z1, z2; the policies are extrapolated there):" + fields + "\n"),
            std::string::npos)
      << run.output.substr(run.output.size() - 1500);
  EXPECT_NE(run.output.find("\n  the path of check 2 leaves the box"), std::string::npos);
  const nlohmann::json& box = record["box"];
  for (int c = 1; c <= 2; ++c) {
    const nlohmann::json& path = record["accuracy"]["check2_path"]["country" + std::to_string(c)];
    const bool capitalOut = path["mincap"].get<double>() < box["kmin"][c - 1].get<double>() ||
                            path["maxcap"].get<double>() > box["kmax"][c - 1].get<double>();
    const bool technologyOut =
        path["minz"].get<double>() < box["zmin"].get<double>() || path["maxz"].get<double>() > box["zmax"].get<double>();
    EXPECT_EQ(outside["capital" + std::to_string(c)].get<int>() > 0, capitalOut) << c;
    EXPECT_EQ(outside["technology" + std::to_string(c)].get<int>() > 0, technologyOut) << c;
  }
  const nlohmann::json& parameters = record["parameters"];
  EXPECT_EQ(parameters["given"]["shock_standard_deviation"].get<double>(), 0.02);
  EXPECT_EQ(parameters["defaulted"].size(), static_cast<std::size_t>(kParameterKeys - 1));
  const double rho = parameters["given"]["technology_persistence"].get<double>();
  // sigma sqrt(2 / (1 - rho^2)) by another grouping of the same operations: a few rounding units.
  EXPECT_NEAR(parameters["derived"]["technology_spread"].get<double>(), std::sqrt(2.0) * 0.02 / std::sqrt(1.0 - rho * rho),
              1e-15);
}

// A run the operator ends at a pause (here the end of input at the first)
// keeps status 0 and says in its record where it ended and which result files
// it completed; a warm start refuses the coefficient file it did not write.
TEST(OperatorEnd, TheRecordSaysWhereTheRunEndedAndWhichFilesItCompleted) {
  ScratchDir dir("operator-end");
  PutGuess(dir.path(), "0.0, 0.028058333695307851");  // no capital at the centre: a pause in step 1
  testing::Put(dir / "coeff2.csv", "an older run's file\n");
  const ProgramRun run = RunIn(dir.path(), {}, kQuickLimit);
  ASSERT_TRUE(ExitedWith(run.status, 0)) << run.output;
  EXPECT_NE(run.output.find("PAUSE prompt> "), std::string::npos);
  const nlohmann::json record = Record(dir.path());
  const nlohmann::json& end = record["end"];
  EXPECT_EQ(end["how"], "ended by the operator");
  EXPECT_EQ(end["stage"], "solution");
  EXPECT_EQ(end["step"].get<int>(), 1);
  EXPECT_EQ(end["files_completed"], nlohmann::json::array({"convergence.csv", "run.json"}));
  EXPECT_FALSE(record.contains("accuracy")) << "no check ran";
  EXPECT_EQ(Slurp(dir / "coeff2.csv"), "an older run's file\n");
  EXPECT_EQ(Lines(Slurp(dir / "convergence.csv")).size(), 1u) << "step 1 did not end";

  ScratchDir warm("operator-end-warm");
  PutGuess(warm.path());
  const ProgramRun refused = RunIn(warm.path(), {"--warm-start", dir.path().string()}, kQuickLimit);
  EXPECT_TRUE(ExitedWith(refused.status, 2)) << refused.output;
  EXPECT_NE(refused.output.find("ended by the operator before it completed its coeff2.csv"), std::string::npos)
      << refused.output;
}

// ---------------------------------------------------------------------------
// The record's SHA-256 of the guess is that of the bytes the run read, all of
// them, from a file or from a pipe that can be read only once
// (sha256sum data/initguess2.csv, and of it with a line after its records).
struct GuessHash {
  const char* name;
  bool throughAPipe;  // --guess /dev/fd/N, the read end of a pipe holding the guess
  const char* after;  // text after the records
  const char* sha256;
};

const GuessHash kGuessHashes[] = {
    {"Pipe", true, "", "944727db3b461ccdfd439cc655bdb94e22a8d256e437d55c82fd26e20b791a31"},
    {"PipeWithTextAfterTheRecords", true, "a note after the records\n",
     "e2bbc2178704d4148f99cd683bbcf552e517c67234c58caa6e97c387c7aab23f"},
    {"FileWithTextAfterTheRecords", false, "a note after the records\n",
     "e2bbc2178704d4148f99cd683bbcf552e517c67234c58caa6e97c387c7aab23f"},
};

class GuessSha256 : public ::testing::TestWithParam<GuessHash> {};

TEST_P(GuessSha256, IsThatOfEveryByteTheRunRead) {
  const GuessHash& c = GetParam();
  ScratchDir dir(std::string("guess-hash-") + c.name);
  const std::string guess = Slurp(COMMITTED_GUESS_PATH) + c.after;
  std::vector<std::string> arguments;
  int pipeEnds[2] = {-1, -1};
  if (c.throughAPipe) {
    // The read end is inherited by the program; the guess fits in the pipe.
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(write(pipeEnds[1], guess.data(), guess.size()), static_cast<ssize_t>(guess.size()));
    close(pipeEnds[1]);
    arguments = {"--guess", "/dev/fd/" + std::to_string(pipeEnds[0])};
  } else {
    testing::Put(dir / "initguess2.csv", guess);
  }
  const ProgramRun run = RunIn(dir.path(), arguments, kRunLimit);
  if (c.throughAPipe) close(pipeEnds[0]);
  ASSERT_TRUE(ExitedWith(run.status, 0)) << "wait status " << run.status << "\n"
                                         << run.output.substr(run.output.size() > 1000 ? run.output.size() - 1000 : 0);
  EXPECT_EQ(Record(dir.path())["guess"]["sha256"], c.sha256);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuessSha256, ::testing::ValuesIn(kGuessHashes),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Paths are bytes: one that is not UTF-8 (here a Latin-1 e acute) runs like
// any other, and its record holds its bytes, in hexadecimal beside the key.
struct ByteName {
  const char* name;
  const char* key;     // the option in the record's "options"
  const char* option;  // on the command line
  const char* path;    // its value
  const char* results; // where the record is, in the run's directory
};

const ByteName kByteNames[] = {
    {"GuessPath", "guess", "--guess", "guess-\xE9.csv", "."},
    {"ResultDirectory", "dir", "--dir", "r\xE9sults", "r\xE9sults"},
    {"ParameterFile", "params", "--params", "calibration-\xE9.toml", "."},
};

std::string Hex(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (const unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

class PathBytes : public ::testing::TestWithParam<ByteName> {};

TEST_P(PathBytes, ARunWithAPathThatIsNotUtf8RecordsItsBytes) {
  const ByteName& c = GetParam();
  ScratchDir dir(std::string("bytes-") + c.name);
  PutGuess(dir.path());
  fs::copy_file(COMMITTED_GUESS_PATH, dir / "guess-\xE9.csv");
  fs::copy_file(DEFAULT_PARAMS_PATH, dir / "calibration-\xE9.toml");
  const ProgramRun run = RunIn(dir.path(), {c.option, c.path});
  ASSERT_TRUE(ExitedWith(run.status, 0)) << "wait status " << run.status << "\n"
                                         << run.output.substr(run.output.size() > 1000 ? run.output.size() - 1000 : 0);
  const fs::path results = dir / c.results;
  for (const char* name : {"coeff2.csv", "out1.csv", "convergence.csv", "run.json"}) {
    EXPECT_TRUE(Occupied(results / name)) << name;
  }
  const nlohmann::json record = Record(results);
  ASSERT_FALSE(record.is_discarded()) << "run.json is not JSON";
  const nlohmann::json& options = record["options"];
  EXPECT_EQ(options[std::string(c.key) + "_bytes_hex"], Hex(c.path));
  EXPECT_EQ(options["arguments_bytes_hex"], nlohmann::json::array({Hex(c.option), Hex(c.path)}));
  EXPECT_EQ(options[c.key].get<std::string>().find("\xEF\xBF\xBD"), std::string(c.path).find('\xE9'))
      << "the byte shown as U+FFFD";
  if (std::string(c.key) == "guess") {
    EXPECT_EQ(record["guess"]["path_bytes_hex"], Hex(c.path));
  }
  if (std::string(c.key) == "params") {
    EXPECT_EQ(record["parameters"]["source_bytes_hex"], Hex(c.path));
  }
  // A path that is UTF-8 has no bytes beside it.
  for (const char* key : {"guess", "dir", "params", "warm_start"}) {
    if (std::string(key) != c.key) {
      EXPECT_FALSE(options.contains(std::string(key) + "_bytes_hex")) << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathBytes, ::testing::ValuesIn(kByteNames),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The parameter file's checks, on the reader itself.
struct BadParameterFile {
  const char* name;
  const char* from;   // a line of the default file, or "" to add `to`
  const char* to;     // its replacement
  const char* line;   // the line the message names ("" for none)
  const char* named;  // the key and range the message names
};

const BadParameterFile kBadParameterFiles[] = {
    {"SyntaxError", "adjustment_cost = 0.5", "adjustment_cost = = 0.5", "line 13", ": adjustment_cost = = 0.5"},
    {"UnknownKey", "adjustment_cost = 0.5", "adjustment_costs = 0.5", "line 13", "\"adjustment_costs\""},
    {"WrongType", "adjustment_cost = 0.5", "adjustment_cost = \"high\"", "line 13", "\"adjustment_cost\" must be a number (allowed range: 0 or more)"},
    {"DiscountFactorOne", "discount_factor = 0.9900000095367432", "discount_factor = 1.0", "line 10", "\"discount_factor\" = 1 is outside its allowed range: (0, 1)"},
    {"UnitPersistence", "technology_persistence = 0.949999988079071", "technology_persistence = -1.0", "line 11", "(-1, 1)"},
    {"ZeroShock", "shock_standard_deviation = 0.009999999776482582", "shock_standard_deviation = 0.0", "line 12", "\"shock_standard_deviation\" = 0 is outside its allowed range: greater than 0"},
    {"NegativeElasticity", "intertemporal_elasticity = 0.4000000059604645", "intertemporal_elasticity = -0.4", "line 22", "\"country2.intertemporal_elasticity\" = -0.4"},
    {"UnitElasticity", "consumption_leisure_elasticity = 0.75", "consumption_leisure_elasticity = 1", "line 17", "greater than 0, not 1"},
    {"BoxAboveSteadyState", "capital_min = 0.800000011920929", "capital_min = 1.05", "line 30", "\"box.capital_min\" = 1.05 is outside its allowed range: (0, 1): below the steady-state capital 1"},
    {"BoxBelowSteadyState", "capital_max = 1.2000000476837158", "capital_max = 0.95", "line 31", "\"box.capital_max\" = 0.95 is outside its allowed range: greater than 1"},
    // Nearer 0 the powers of capital and labour round to 1 and output stops depending on them.
    {"ExponentRoundingToCobbDouglas", "production_exponent = -0.3", "production_exponent = 1e-15", "line 18", "\"country1.production_exponent\" = 1e-15 is outside its allowed range: below 1 and 0.0001 or more away from 0"},
    {"ExponentJustNearerZeroThanTheBound", "production_exponent = -0.3", "production_exponent = -0.0000999", "line 18", "(-inf, -0.0001] or [0.0001, 1)"},
    {"IntegerTooLargeForADouble", "adjustment_cost = 0.5", "adjustment_cost = 9007199254740993", "line 13", "\"adjustment_cost\" = 9007199254740993 is an integer too large to be held exactly"},
    {"SpreadNotPositive", "log_technology_bound = 0.15999996066094377", "log_technology_bound = { spread = 0 }", "line 32", "\"box.log_technology_bound.spread\" = 0 is outside its allowed range: greater than 0"},
    {"SpreadTableOfOtherKeys", "log_technology_bound = 0.15999996066094377", "log_technology_bound = { sd = 3 }", "line 32", "holds the one key \"spread\""},
    {"NoTechnologyBox", "log_technology_bound = 0.15999996066094377", "log_technology_bound = -0.1", "line 32", "\"box.log_technology_bound\""},
    {"NegativeAdjustmentCost", "adjustment_cost = 0.5", "adjustment_cost = -0.5", "line 13", "\"adjustment_cost\" = -0.5 is outside its allowed range: 0 or more"},
    {"ReciprocalOfAnotherExponent", "production_exponent_reciprocal = 3.3333332008785717", "production_exponent_reciprocal = 3.5", "line 27", "1 / production_exponent"},
};

class ParameterFile : public ::testing::TestWithParam<BadParameterFile> {};

TEST_P(ParameterFile, IsRefusedWithFileLineKeyAndRangeAndChangesNothing) {
  const BadParameterFile& c = GetParam();
  std::string text = Slurp(DEFAULT_PARAMS_PATH);
  const std::size_t at = text.find(c.from);
  ASSERT_NE(at, std::string::npos) << c.from;
  const std::size_t end = text.find('\n', at);
  text.replace(at, end - at, c.to);
  ScratchDir dir(std::string("params-") + c.name);
  const std::string path = (dir / "bad.toml").string();
  testing::Put(path, text);
  double before[kParameterKeys];
  for (int k = 0; k < kParameterKeys; ++k) before[k] = *ParameterKeys()[k].value;
  std::string message;
  EXPECT_FALSE(ReadParameterFile(path, message));
  EXPECT_EQ(message.find("Error: parameter file \"" + path + "\""), 0u) << message;
  EXPECT_NE(message.find(c.line), std::string::npos) << message;
  EXPECT_NE(message.find(c.named), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
  for (int k = 0; k < kParameterKeys; ++k) EXPECT_EQ(*ParameterKeys()[k].value, before[k]) << ParameterKeys()[k].name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterFile, ::testing::ValuesIn(kBadParameterFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParameterFileDefault, HoldsTheBuiltInDoublesBitForBit) {
  double builtIn[kParameterKeys];
  for (int k = 0; k < kParameterKeys; ++k) builtIn[k] = *ParameterKeys()[k].value;
  std::string message;
  ASSERT_TRUE(ReadParameterFile(DEFAULT_PARAMS_PATH, message)) << message;
  for (int k = 0; k < kParameterKeys; ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*ParameterKeys()[k].value), std::bit_cast<std::uint64_t>(builtIn[k]))
        << ParameterKeys()[k].name;
  }
}

// A file gives what it changes: every key left out keeps its built-in value,
// whatever file was read before, and the record can tell the two apart.
TEST(ParameterFilePartial, KeysLeftOutKeepTheirBuiltInValues) {
  ScratchDir dir("params-partial");
  std::string message;
  testing::Put(dir / "other.toml", "adjustment_cost = 2.0\n[country1]\nintertemporal_elasticity = 0.5\n");
  ASSERT_TRUE(ReadParameterFile((dir / "other.toml").string(), message)) << message;
  testing::Put(dir / "partial.toml", "shock_standard_deviation = 0.02  # an integer value would do as well\n"
                                     "[country2]\nproduction_exponent = 0.25\n");
  ASSERT_TRUE(ReadParameterFile((dir / "partial.toml").string(), message)) << message;
  const ParameterKey* keys = ParameterKeys();
  for (int k = 0; k < kParameterKeys; ++k) {
    const std::string name = keys[k].name;
    SCOPED_TRACE(name);
    const bool given = name == "shock_standard_deviation" || name == "country2.production_exponent";
    EXPECT_EQ(GivenByFile(k), given);
    if (name == "country2.production_exponent_reciprocal") {
      EXPECT_EQ(*keys[k].value, 1.0 / 0.25) << "the quotient of the exponent given";
    } else if (!given) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*keys[k].value), std::bit_cast<std::uint64_t>(*keys[k].builtIn));
    }
  }
  EXPECT_EQ(kSigma, 0.02);
  EXPECT_EQ(kMuh(2), 0.25);
  ASSERT_TRUE(ReadParameterFile(DEFAULT_PARAMS_PATH, message)) << message;  // back to the built-in values
}

// The technology bound as a number of unconditional standard deviations of
// log technology, sigma sqrt(2 / (1 - rho^2)), with the sigma and rho of the
// same file.
TEST(ParameterFilePartial, TechnologyBoundInSpreadsUsesTheFilesShocks) {
  ScratchDir dir("params-spread");
  testing::Put(dir / "spread.toml", "technology_persistence = 0.9\nshock_standard_deviation = 0.02\n"
                                    "[box]\nlog_technology_bound = { spread = 3 }\n");
  std::string message;
  ASSERT_TRUE(ReadParameterFile((dir / "spread.toml").string(), message)) << message;
  // One product of exact inputs and a square root: a few rounding units.
  EXPECT_NEAR(kTechBound, 3.0 * 0.02 * std::sqrt(2.0 / (1.0 - 0.81)), 1e-15);
  EXPECT_TRUE(GivenByFile(kParameterKeys - 1));
  ASSERT_TRUE(ReadParameterFile(DEFAULT_PARAMS_PATH, message)) << message;
}

TEST(ParameterFileDefault, ReciprocalLeftOutIsTheQuotient) {
  std::string text = Slurp(DEFAULT_PARAMS_PATH);
  const std::string line = "production_exponent_reciprocal = 3.3333332008785717";
  text.erase(text.find(line), line.size());
  ScratchDir dir("params-reciprocal");
  testing::Put(dir / "p.toml", text);
  std::string message;
  ASSERT_TRUE(ReadParameterFile((dir / "p.toml").string(), message)) << message;
  EXPECT_EQ(kXmuh(2), 1.0 / kMuh(2));
  ASSERT_TRUE(ReadParameterFile(DEFAULT_PARAMS_PATH, message)) << message;  // back to the built-in values
}

// ---------------------------------------------------------------------------
// The inputs of a warm start, read through the bounded reader: what an
// earlier run's directory holds in place of its coeff2.csv or run.json is
// refused at once, in one message naming the file (and the line) and why,
// and nothing is solved.  Each case changes one thing of a directory that a
// warm start takes (ReadEarlierRunTakesTheFixture).
struct BadEarlierRun {
  const char* name;
  const char* file;  // coeff2.csv or run.json
  void (*prepare)(const fs::path& file);
  const char* named;  // what the message says after the file's name
};

// A record with the box of the reference solution and nothing else the warm start needs.
constexpr const char* kEarlierRecord =
    R"({"box": {"kmin": [0.800000011920929, 0.800000011920929], "kmax": [1.2000000476837158, 1.2000000476837158],)"
    R"( "zmin": -0.15999996066094377, "zmax": 0.15999996066094377}, "end": {"how": "complete"}})";

void PutEarlierRun(const fs::path& dir) {
  fs::copy_file(REFERENCE_COEFF_PATH, dir / "coeff2.csv");
  testing::Put(dir / "run.json", kEarlierRecord);
}

// The file with `from`, first met on line `line`, replaced by `to`.
void Replace(const fs::path& file, int line, const std::string& from, const std::string& to) {
  std::vector<std::string> lines = Lines(Slurp(file));
  const std::size_t at = lines.at(line - 1).find(from);
  ASSERT_NE(at, std::string::npos) << from;
  lines[line - 1].replace(at, from.size(), to);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  testing::Put(file, text);
}

void LinkTo(const fs::path& file, const char* target) {
  fs::remove(file);
  fs::create_symlink(target, file);
}

void Fifo(const fs::path& file) {
  fs::remove(file);
  ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
}

void Directory(const fs::path& file) {
  fs::remove(file);
  fs::create_directory(file);
}

void Record(const fs::path& file, const std::string& from, const std::string& to) {
  std::string text = kEarlierRecord;
  text.replace(text.find(from), from.size(), to);
  testing::Put(file, text);
}

const BadEarlierRun kBadEarlierRuns[] = {
    // Lines that never end: memory stays bounded (this grew to gigabytes).
    {"CoefficientsEndless", "coeff2.csv", [](const fs::path& f) { LinkTo(f, "/dev/zero"); },
     " line 1: longer than 65536 bytes"},
    {"CoefficientsFifoWithoutWriter", "coeff2.csv", Fifo,
     ": cannot be read: it is not a regular file and has nothing to read"},
    {"CoefficientsDirectory", "coeff2.csv", Directory, ": cannot be read: Is a directory"},
    {"CoefficientsLinkLoop", "coeff2.csv", [](const fs::path& f) { LinkTo(f, "coeff2.csv"); },
     ": cannot be opened: Too many levels of symbolic links"},
    {"CoefficientsLargerThanAnyTheProgramWrites", "coeff2.csv",
     [](const fs::path& f) { testing::Put(f, Slurp(f) + std::string(std::size_t{1} << 20, '\n')); },
     ": larger than 1048576 bytes"},
    {"CoefficientNaN", "coeff2.csv", [](const fs::path& f) { Replace(f, 3, "0.028051480965", "NaN"); },
     " line 3: \"NaN\" is not a finite decimal number, where a line of 5 coefficients belongs"},
    {"CoefficientInfinity", "coeff2.csv", [](const fs::path& f) { Replace(f, 161, "0.999845210324", "-Infinity"); },
     " line 161: \"-Infinity\" is not a finite decimal number, where a line of 1 coefficients belongs"},
    {"CoefficientHexadecimal", "coeff2.csv", [](const fs::path& f) { Replace(f, 1, "0.001284492379", "0x1p-3"); },
     " line 1: \"0x1p-3\" is not a finite decimal number"},
    {"CoefficientBeyondDoubles", "coeff2.csv", [](const fs::path& f) { Replace(f, 1, "0.001284492379", "1e999"); },
     " line 1: \"1e999\" is out of the range of double-precision numbers"},
    {"CoefficientMissing", "coeff2.csv", [](const fs::path& f) { Replace(f, 2, "-0.000000011781 ,", ""); },
     " line 2: not a line of 5 coefficients"},
    {"CoefficientsCut", "coeff2.csv",
     [](const fs::path& f) {
       const std::string text = Slurp(f);
       testing::Put(f, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
     },
     " line 162: missing, where a line of 1 coefficients belongs (the file ends after 161 of its 162 lines)"},
    {"CoefficientsOfAnotherLayout", "coeff2.csv", [](const fs::path& f) { testing::Put(f, Slurp(f) + "1.0\n"); },
     " line 163: more than the 162 lines of a coefficient file"},
    {"RecordFifoWithoutWriter", "run.json", Fifo, ": cannot be read: it is not a regular file and has nothing to read"},
    {"RecordEndless", "run.json", [](const fs::path& f) { LinkTo(f, "/dev/zero"); }, " line 1: longer than 65536 bytes"},
    {"RecordDirectory", "run.json", Directory, ": cannot be read: Is a directory"},
    {"RecordWithoutBox", "run.json", [](const fs::path& f) { testing::Put(f, "{}"); }, ": no box of a run in it"},
    {"RecordNotJson", "run.json", [](const fs::path& f) { testing::Put(f, "{\"box\": \n"); }, ": not a run record"},
    {"BoxOfNoWidth", "run.json",
     [](const fs::path& f) { Record(f, "\"kmin\": [0.800000011920929", "\"kmin\": [1.3"); },
     ": its box is no box: the capital of country 1 runs from 1.3 to 1.2000000476837158"},
    {"BoxUpsideDown", "run.json", [](const fs::path& f) { Record(f, "\"zmax\": 0.15999996066094377", "\"zmax\": -0.5"); },
     ": its box is no box: the log technology runs from -0.15999996066094377 to -0.5"},
    {"BoxBeyondDoubles", "run.json", [](const fs::path& f) { Record(f, "\"zmax\": 0.15999996066094377", "\"zmax\": 1e400"); },
     ": not a run record ([json.exception.out_of_range.406] number overflow parsing '1e400')"},
};

TEST(EarlierRunFixture, ReadEarlierRunTakesIt) {
  ScratchDir dir("earlier-fixture");
  PutEarlierRun(dir.path());
  EarlierSolution earlier;
  std::string message;
  ASSERT_TRUE(ReadEarlierRun(dir.path().string(), earlier, message)) << message;
  EXPECT_EQ(earlier.grid.level, kDefaultLevel) << "a record that names no level is of the default grid";
  // The first line begins with consumption of country 1, the last is labour's centre value of country 2.
  const std::vector<CoefficientLine> lines = CoefficientFileLines(earlier.grid);
  ASSERT_EQ(lines.size(), 162u);
  EXPECT_EQ(earlier.cons(lines.front().entries.front(), 1), 0.028031596366);
  EXPECT_EQ(earlier.lab(lines.back().entries.front(), 2), 0.999668234518);
  EXPECT_EQ(earlier.kmax(2), 1.2000000476837158);
}

// The coefficient file a run writes is read back by a warm start as the same
// doubles, on the grid of the level its record names.  The coefficients have
// six decimals, so that the file's twelve hold them exactly.
class CoefficientFileRoundTrip : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { gridLevel = kDefaultLevel; }
};

TEST_P(CoefficientFileRoundTrip, ReadsBackWhatTheRunWrote) {
  const int level = GetParam();
  gridLevel = level;
  Grid();
  Table<double>* written[] = {&coeffscons, &coeffscap, &coeffslab};
  for (int v = 1; v <= 3; ++v) {
    for (int e = 1; e <= grid.coefficientCount; ++e) {
      for (int c = 1; c <= countries; ++c) {
        (*written[v - 1])(e, c) = ((v * 1000003 + e * 7919 + c * 104729) % 2000001 - 1000000) / 1e6;
      }
    }
  }
  ScratchDir dir("earlier-round-trip");
  SetResultDirectory(dir.path().string());
  {
    testing::CapturedConsole console;
    OutCoeff("coeff2");
  }
  CommitResultFiles();
  SetResultDirectory("");
  std::string record = kEarlierRecord;
  record.insert(1, "\"parameters\": {\"grid_level\": " + std::to_string(level) + "}, ");
  testing::Put(dir / "run.json", record);

  EarlierSolution earlier;
  std::string message;
  ASSERT_TRUE(ReadEarlierRun(dir.path().string(), earlier, message)) << message;
  EXPECT_EQ(earlier.grid.level, level);
  EXPECT_EQ(earlier.grid.coefficientCount, grid.coefficientCount);
  const Table<double>* read[] = {&earlier.cons, &earlier.cap, &earlier.lab};
  for (int v = 0; v < 3; ++v) {
    ASSERT_EQ(read[v]->rows(), grid.coefficientCount);
    for (int e = 1; e <= grid.coefficientCount; ++e) {
      for (int c = 1; c <= countries; ++c) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>((*read[v])(e, c)), std::bit_cast<std::uint64_t>((*written[v])(e, c)))
            << "variable " << v + 1 << ", entry " << e << ", country " << c;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, CoefficientFileRoundTrip, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "level" + std::to_string(info.param); });

// An address-space limit for the programs started while the object lives
// (they inherit it), so that a reader that grows without end fails at once
// instead of taking the machine's memory until the time limit.  None under
// AddressSanitizer, whose shadow memory takes terabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimited = false;
#else
constexpr bool kAddressSpaceLimited = true;
#endif
class ChildMemoryLimit {
 public:
  ChildMemoryLimit() {
    getrlimit(RLIMIT_AS, &previous_);
    const rlimit limit{rlim_t{2} << 30, previous_.rlim_max};
    if (kAddressSpaceLimited) setrlimit(RLIMIT_AS, &limit);
  }
  ~ChildMemoryLimit() { setrlimit(RLIMIT_AS, &previous_); }

 private:
  rlimit previous_{};
};

class EarlierRunFile : public ::testing::TestWithParam<BadEarlierRun> {};

TEST_P(EarlierRunFile, IsRefusedAtOnceNamingTheFileTheLineAndWhy) {
  const BadEarlierRun& c = GetParam();
  ScratchDir earlier(std::string("earlier-") + c.name);
  ScratchDir dir(std::string("earlier-run-") + c.name);
  PutEarlierRun(earlier.path());
  c.prepare(earlier / c.file);
  ProgramRun run;
  {
    const ChildMemoryLimit memory;
    run = RunIn(dir.path(), {"--warm-start", earlier.path().string()}, kQuickLimit);
  }
  EXPECT_TRUE(ExitedWith(run.status, 2)) << "wait status " << run.status << "\n" << run.output;
  ASSERT_EQ(Lines(run.output).size(), 1u) << run.output;
  const std::string named = "Error: cannot warm-start from \"" + (earlier / c.file).string() + "\"" + c.named;
  EXPECT_EQ(run.output.find(named), 0u) << run.output;
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) {
    EXPECT_FALSE(Occupied(dir / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlierRunFile, ::testing::ValuesIn(kBadEarlierRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The files named by --params and --guess, and the parameter file itself,
// read through the bounded reader: refused at once, naming the file, the
// line and why.
struct BadInputFile {
  const char* name;
  const char* option;  // --params or --guess
  void (*prepare)(const fs::path& file);
  const char* named;   // what the message says after the file's name
};

const BadInputFile kBadInputFiles[] = {
    // A FIFO no one writes waited for ever at the command line's check.
    {"ParameterFileFifoWithoutWriter", "--params", Fifo,
     " cannot be read: it is not a regular file and has nothing to read"},
    {"GuessFifoWithoutWriter", "--guess", Fifo, " cannot be read: it is not a regular file and has nothing to read"},
    {"ParameterFileLinkLoop", "--params", [](const fs::path& f) { LinkTo(f, f.filename().c_str()); },
     " cannot be opened: Too many levels of symbolic links"},
    {"GuessDirectory", "--guess", Directory, " cannot be read: Is a directory"},
    {"ParameterFileEndless", "--params", [](const fs::path& f) { LinkTo(f, "/dev/zero"); },
     " line 1: longer than 65536 bytes"},
    {"ParameterFileLargerThanAnyParameterFile", "--params",
     [](const fs::path& f) { testing::Put(f, std::string((std::size_t{1} << 20) + 1, '\n')); },
     ": larger than 1048576 bytes"},
    {"ParameterFileLineTooLong", "--params",
     [](const fs::path& f) { testing::Put(f, "adjustment_cost = 0.5\n#" + std::string(70000, ' ') + "\n"); },
     " line 2: longer than 65536 bytes"},
};

class InputFileOption : public ::testing::TestWithParam<BadInputFile> {};

TEST_P(InputFileOption, IsRefusedAtOnceNamingTheFileAndWhy) {
  const BadInputFile& c = GetParam();
  ScratchDir dir(std::string("input-") + c.name);
  PutGuess(dir.path());
  const fs::path file = dir / "input";
  testing::Put(file, "");
  c.prepare(file);
  ProgramRun run;
  {
    const ChildMemoryLimit memory;
    run = RunIn(dir.path(), {c.option, file.string()}, kQuickLimit);
  }
  EXPECT_TRUE(ExitedWith(run.status, 2)) << "wait status " << run.status << "\n" << run.output;
  ASSERT_EQ(Lines(run.output).size(), 1u) << run.output;
  const std::string path = file.string();
  const std::string named = "\"" + path + "\"" + c.named;
  EXPECT_NE(run.output.find(named), std::string::npos) << run.output;
  for (const char* name : {"coeff2.csv", "out1.csv", "run.json", "convergence.csv"}) {
    EXPECT_FALSE(Occupied(dir / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InputFileOption, ::testing::ValuesIn(kBadInputFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream with data to read is an input like a file: the parameter file
// from a pipe whose writer has written it and gone.
TEST(ParameterFileStream, APipeWithDataIsRead) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "adjustment_cost = 2.0\n";
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(ends[1]);
  std::string message;
  const bool read = ReadParameterFile("/dev/fd/" + std::to_string(ends[0]), message);
  close(ends[0]);
  ASSERT_TRUE(read) << message;
  EXPECT_EQ(kKappaSolved, 2.0);
  ASSERT_TRUE(ReadParameterFile(DEFAULT_PARAMS_PATH, message)) << message;  // back to the built-in values
}

}  // namespace
}  // namespace twocountry
