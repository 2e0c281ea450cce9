// The comparison of two solved runs (twocountry-analyze --compare): a run
// against itself, the default mode against the precise one, a more patient
// calibration against the default one, boxes that do not contain each
// other's states, and second runs that cannot be read.
#include <cmath>
#include <limits>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/Comparison.h"
#include "program/LoadedRun.h"
#include "tests/SolvedRun.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::ExitedWith;
using testing::ProgramRun;
using testing::RunOf;
using testing::ScratchDir;
using testing::Slurp;
using testing::SolvedRun;

// The lines of a CSV file of the analysis, each a map from column name to cell.
using CsvLines = std::vector<std::map<std::string, std::string>>;
std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream row(line);
  for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
  return cells;
}
CsvLines ReadCsv(const fs::path& file) {
  const std::vector<std::string> lines = testing::Lines(Slurp(file));
  const std::vector<std::string> names = Cells(lines.at(0));
  CsvLines table;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    const std::vector<std::string> cells = Cells(lines[l]);
    EXPECT_EQ(cells.size(), names.size()) << lines[l];
    auto& line = table.emplace_back();
    for (std::size_t n = 0; n < cells.size() && n < names.size(); ++n) line[names[n]] = cells[n];
  }
  return table;
}
double Number(const std::map<std::string, std::string>& line, const std::string& name) {
  return std::stod(line.at(name));
}

ProgramRun Compare(const fs::path& dir1, const fs::path& dir2, const std::vector<std::string>& options = {}) {
  std::vector<std::string> arguments = {"--compare", dir1.string(), dir2.string()};
  arguments.insert(arguments.end(), options.begin(), options.end());
  return RunOf(TWOCOUNTRY_ANALYZE_PATH, dir1, arguments);
}

int PolicyLines() { return kStateSets * kPolicyVariables * countries; }
int MomentLines() { return kCycleVariables * countries * MomentsPerVariable(); }

class ComparisonTest : public testing::ModelTest {
 protected:
  static void SetUpTestSuite() { standard = new SolvedRun("compare-default", "", {}); }
  static void TearDownTestSuite() { delete standard; }
  static SolvedRun* standard;
};
SolvedRun* ComparisonTest::standard = nullptr;

// The same run on both sides: the same policies at the same states and the
// same path, so every difference is exactly 0 and the moments agree bit for
// bit; the files go into DIR1 by default, with the record's section.
// A state where one run's policy is not a number (a failed solve) is the
// largest difference, absolute and relative, wherever it lies in the list;
// the others are the plain largest.
TEST(PolicyDifferences, ANumberThatIsNotANumberIsTheLargestDifference) {
  constexpr int kPoints = 4;
  StateList list;
  list.states = Table<double>(States(), kPoints);
  PolicyValues one, two;
  for (PolicyValues* run : {&one, &two}) {
    for (Table<double>& value : run->value) value = Table<double>(kPoints, countries);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int v = 0; v < kPolicyVariables; ++v) {
    for (int c = 1; c <= countries; ++c) {
      for (int n = 1; n <= kPoints; ++n) {
        one.value[v](n, c) = 1.0;
        two.value[v](n, c) = 1.0 + 0.001 * n;
      }
    }
  }
  two.value[0](2, 1) = nan;  // capital of country 1 at the second state
  for (const PolicyDifference& d : PolicyDifferences(list, one, two)) {
    if (d.variable == PolicyVariable::kCapitalNext && d.country == 1) {
      EXPECT_TRUE(std::isnan(d.largest));
      EXPECT_TRUE(std::isnan(d.largestRelative));
      EXPECT_TRUE(std::isnan(d.valueAtLargest(2)));
    } else {
      EXPECT_EQ(d.largest, std::fabs((1.0 + 0.001 * kPoints) - 1.0));
      EXPECT_EQ(d.valueAtLargest(2), 1.0 + 0.001 * kPoints);
    }
  }
}

TEST_F(ComparisonTest, ARunAgainstItselfDiffersByExactlyNothing) {
  const ProgramRun ran = Compare(standard->path(), standard->path(), {"--periods", "2000", "--burn", "100"});
  ASSERT_TRUE(ExitedWith(ran.status, 0)) << ran.output;
  const CsvLines policies = ReadCsv(standard->path() / "compare_policies.csv");
  ASSERT_EQ(policies.size(), static_cast<std::size_t>(PolicyLines()));
  for (const auto& line : policies) {
    EXPECT_EQ(line.at("largest_difference"), "0") << line.at("variable") << " " << line.at("states");
    EXPECT_EQ(line.at("largest_relative_difference"), "0");
    EXPECT_EQ(line.at("value_1"), line.at("value_2"));
    EXPECT_EQ(line.at("outside_box_1"), line.at("outside_box_2"));
    EXPECT_EQ(line.at("points"), line.at("states").rfind("grid", 0) == 0 ? "41" : "2000");
  }
  const CsvLines moments = ReadCsv(standard->path() / "compare_moments.csv");
  ASSERT_EQ(moments.size(), static_cast<std::size_t>(MomentLines()));
  for (const auto& line : moments) {
    EXPECT_EQ(line.at("run_1"), line.at("run_2")) << line.at("variable") << " " << line.at("moment");
    EXPECT_EQ(line.at("difference"), "0");
  }
  const nlohmann::json record = nlohmann::json::parse(Slurp(standard->path() / "analysis.json"));
  const nlohmann::json& section = record.at("sections").at("compare");
  EXPECT_EQ(section.at("runs").size(), 2u);
  EXPECT_EQ(section.at("runs")[0].at("coefficients_sha256"), section.at("runs")[1].at("coefficients_sha256"));
  EXPECT_EQ(section.at("policies").size(), static_cast<std::size_t>(PolicyLines()));
  EXPECT_EQ(section.at("files"),
            nlohmann::json::array({"compare_policies.csv", "compare_moments.csv", "compare_irf_country1.csv",
                                   "compare_irf_country2.csv", "compare_irf_common.csv"}));
  for (const char* shock : {"country1", "country2", "common"}) {
    const CsvLines responses = ReadCsv(standard->path() / ("compare_irf_" + std::string(shock) + ".csv"));
    EXPECT_EQ(responses.size(), static_cast<std::size_t>(kResponseVariables * countries * 40)) << shock;
    for (const auto& line : responses) {
      ASSERT_EQ(line.at("mean_1"), line.at("mean_2")) << shock << " " << line.at("variable");
      ASSERT_EQ(line.at("steady_state_1"), line.at("steady_state_2")) << shock << " " << line.at("variable");
    }
  }
  EXPECT_NE(ran.output.find("Every state of the four lists lies inside both runs' boxes"), std::string::npos)
      << ran.output;
}

// The precise run solves the same model to its fixed point (within 1e-10)
// and its static conditions to rounding.  The default run stops its time
// iteration once a step changes the policies by less than 1e-6 (relative),
// some 2e-5 from the fixed point at the contraction of about 0.95 a step,
// and solves its static conditions (labour, country 2's consumption) to a
// relative error of 1e-4 (kStaticTolerance): every policy of the two
// differs by at most 1e-4 of its level, and by more than rounding.
TEST_F(ComparisonTest, TheDefaultModeDiffersFromThePreciseModeByItsOwnError) {
  const SolvedRun precise("compare-precise", "", {"--precise"});
  ScratchDir out("compare-modes");
  const ProgramRun ran = Compare(standard->path(), precise.path(), {"--out", out.path().string()});
  ASSERT_TRUE(ExitedWith(ran.status, 0)) << ran.output;
  const CsvLines policies = ReadCsv(out / "compare_policies.csv");
  ASSERT_EQ(policies.size(), static_cast<std::size_t>(PolicyLines()));
  constexpr double kDefaultModeError = 1e-4, kDifferentSolutions = 1e-8;
  for (const auto& line : policies) {
    SCOPED_TRACE(line.at("variable") + " " + line.at("country") + " " + line.at("states"));
    EXPECT_LE(Number(line, "largest_relative_difference"), kDefaultModeError);
    EXPECT_GT(Number(line, "largest_relative_difference"), kDifferentSolutions);
    EXPECT_EQ(Number(line, "largest_difference"), std::fabs(Number(line, "value_2") - Number(line, "value_1")));
  }
}

// A more patient household (discount factor 0.992 rather than 0.99) faces a
// lower interest rate: a transitory shock changes its permanent income less,
// so consumption moves less with output and investment more.  Technology is
// the same process drawn from the same seed, so its own moments are those
// of the same series, equal to the bit.
TEST_F(ComparisonTest, AMorePatientCalibrationSmoothsConsumptionAndMovesInvestmentMore) {
  const SolvedRun patient("compare-patient", "discount_factor = 0.992\n", {});
  ScratchDir out("compare-patient-out");
  const ProgramRun ran = Compare(standard->path(), patient.path(), {"--out", out.path().string()});
  ASSERT_TRUE(ExitedWith(ran.status, 0)) << ran.output;
  std::map<std::string, double> difference;
  for (const auto& line : ReadCsv(out / "compare_moments.csv")) {
    difference[line.at("variable") + "," + line.at("country") + "," + line.at("moment")] = Number(line, "difference");
  }
  for (int c = 1; c <= countries; ++c) {
    const std::string country = "," + std::to_string(c) + ",";
    EXPECT_LT(difference.at("consumption" + country + "relative_to_output"), 0.0) << c;
    EXPECT_GT(difference.at("investment" + country + "relative_to_output"), 0.0) << c;
    EXPECT_EQ(difference.at("technology" + country + "std_percent"), 0.0) << c;
    EXPECT_EQ(difference.at("technology" + country + "autocorrelation"), 0.0) << c;
    EXPECT_NE(difference.at("output" + country + "std_percent"), 0.0) << c;
  }
}

// A second run on a wider capital box, [0.7, 1.3] in place of [0.8, 1.2]:
// its grid points with a capital node at -1 or 1 (24 of the 41 points) or
// at -cos(pi/4) or cos(pi/4) (4 more: capital 1 -+ 0.212) lie outside the
// first run's box, and none of the first run's points lies outside its box.
TEST_F(ComparisonTest, StatesOutsideTheOtherRunsBoxAreCountedAndSaid) {
  const SolvedRun wide("compare-wide", "[box]\ncapital_min = 0.7\ncapital_max = 1.3\n", {});
  ScratchDir out("compare-wide-out");
  const ProgramRun ran = Compare(standard->path(), wide.path(), {"--out", out.path().string()});
  ASSERT_TRUE(ExitedWith(ran.status, 0)) << ran.output;
  int lines = 0;
  for (const auto& line : ReadCsv(out / "compare_policies.csv")) {
    if (line.at("states") == "grid_1") {
      EXPECT_EQ(line.at("outside_box_1") + " " + line.at("outside_box_2"), "0 0");
      ++lines;
    }
    if (line.at("states") == "grid_2") {
      EXPECT_EQ(line.at("outside_box_1") + " " + line.at("outside_box_2"), "28 0");
      ++lines;
    }
  }
  EXPECT_EQ(lines, 2 * kPolicyVariables * countries);
  EXPECT_NE(ran.output.find("grid of run 2: 28 of 41 states outside the box of run 1"), std::string::npos)
      << ran.output;
}

// A second run that cannot be read: one message, status 2, and no file of
// the comparison in the first run's directory.
// The items and the accuracy's rule are of one run's analysis: with
// --compare they are refused, not ignored.
TEST_F(ComparisonTest, OptionsOfOneRunsItemsAreRefused) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--irf"}, {"--moments"}, {"--accuracy-rule", "hermite7"}}) {
    SCOPED_TRACE(options[0]);
    const ProgramRun ran = Compare(standard->path(), standard->path(), options);
    EXPECT_TRUE(ExitedWith(ran.status, 2)) << ran.output;
    EXPECT_EQ(testing::Lines(ran.output).size(), 1u) << ran.output;
    EXPECT_NE(ran.output.find("excludes"), std::string::npos) << ran.output;
  }
}

TEST_F(ComparisonTest, ASecondRunThatCannotBeReadIsRefused) {
  ScratchDir empty("compare-empty");
  const struct {
    const char* name;
    fs::path dir2;
    const char* said;
  } cases[] = {
      {"a directory of no run", empty.path(), "Error: cannot analyse"},
      {"no directory", empty.path() / "missing", "--compare"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ScratchDir dir1("compare-refused");
    for (const char* file : {"coeff2.csv", "run.json"}) fs::copy_file(standard->path() / file, dir1 / file);
    const ProgramRun ran = Compare(dir1.path(), test.dir2);
    EXPECT_TRUE(ExitedWith(ran.status, 2)) << ran.output;
    EXPECT_EQ(testing::Lines(ran.output).size(), 1u) << ran.output;
    EXPECT_NE(ran.output.find(test.said), std::string::npos) << ran.output;
    for (const char* file : {"compare_policies.csv", "compare_moments.csv", "analysis.json"}) {
      EXPECT_FALSE(testing::Occupied(dir1 / file)) << file;
    }
  }
}

// Under the library alone: CompareRuns makes the runs the one in use in the
// order that needs no more than three loads, and its lists hold the states
// of both grids and paths.
TEST_F(ComparisonTest, EachRunIsInUseWhileItsOwnAndTheOthersStatesAreEvaluated) {
  std::vector<int> loads;
  const UseRun use = [&](int r) {
    loads.push_back(r);
    LoadedRun run;
    std::string message;
    ASSERT_TRUE(LoadRun(standard->dir(), run, message)) << message;
  };
  PathSettings settings;
  settings.periods = 500;
  settings.burn = 50;
  ResponseSettings responses;
  responses.histories = 20;
  const RunComparison comparison = CompareRuns(use, settings, 1600.0, responses);
  EXPECT_EQ(loads, (std::vector<int>{1, 2, 1}));
  ASSERT_EQ(comparison.policies.size(), static_cast<std::size_t>(PolicyLines()));
  for (const PolicyDifference& d : comparison.policies) {
    EXPECT_EQ(d.points, d.set == StateSet::kGrid ? 41 : 500);
    EXPECT_EQ(d.largest, 0.0);
  }
  for (int t = 1; t <= settings.periods; ++t) {
    for (int c = 1; c <= countries; ++c) {
      ASSERT_EQ(comparison.run[0].path.capital(t, c), comparison.run[1].path.capital(t, c)) << t;
    }
  }
}

}  // namespace
}  // namespace twocountry
