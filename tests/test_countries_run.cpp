// Three countries end to end, through the programs as a user runs them: the
// guess tool's guess for the parameter file, the solve in both modes, its
// files identical at any number of threads, the run loaded back for analysis
// with its calibration, and the analysis of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/Params.h"
#include "program/LoadedRun.h"
#include "tests/SolvedRun.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::ExitedWith;
using testing::RunOf;
using testing::Slurp;

// Three different countries: the built-in ends of intertemporal elasticity
// and consumption-leisure elasticity spread to three, production exponents
// given (the built-in ends -0.3 and 0.3 would put the middle country at the
// Cobb-Douglas limit 0, which the parameter file refuses).
constexpr const char* kThreeCountries =
    "countries = 3\n"
    "[country_range]\n"
    "production_exponent = { min = 0.1, max = 0.3 }\n";

const std::vector<std::string> kResults = {"coeff2.csv", "convergence.csv", "solution.json"};

// A run of the three countries in `dir` with `options`, from the guess tool's guess.
void SolveThreeCountries(const fs::path& dir, const std::vector<std::string>& options) {
  testing::Put(dir / "params.toml", kThreeCountries);
  const testing::ProgramRun guess = RunOf(MAKE_GUESS_PATH, dir, {"--params", "params.toml", "initguess2.csv"});
  ASSERT_TRUE(ExitedWith(guess.status, 0)) << guess.output;
  std::vector<std::string> arguments = {"--params", "params.toml", "--on-diagnostic", "stop"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const testing::ProgramRun run = RunOf(TWOCOUNTRY_PATH, dir, arguments);
  ASSERT_TRUE(ExitedWith(run.status, 0)) << run.output;
}

// The degree-3 rule (8 nodes instead of 33) keeps the four runs to about 10 s
// in all, and a minute or two each under the sanitizers: the threads deal out
// the same grid points whatever the rule.
TEST(ThreeCountries, SolveIdenticallyOnAnyNumberOfThreadsInBothModes) {
  for (const bool precise : {true, false}) {
    SCOPED_TRACE(precise ? "precise" : "default");
    testing::ScratchDir one("three-one-thread"), four("three-four-threads");
    std::vector<std::string> options = {"--integration-rule", "monomial3", "--threads", "1"};
    if (precise) options.push_back("--precise");
    SolveThreeCountries(one.path(), options);
    options[3] = "4";
    SolveThreeCountries(four.path(), options);
    if (HasFatalFailure()) return;
    for (const std::string& file : kResults) EXPECT_EQ(Slurp(one / file), Slurp(four / file)) << file;
    // The results file differs in its CPU-time cells alone: its lines after the parameter line.
    const std::string a = Slurp(one / "out1.csv"), b = Slurp(four / "out1.csv");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.substr(a.find('\n', a.find('\n') + 1)), b.substr(b.find('\n', b.find('\n') + 1)));
  }
}

// The analysis reads a run of three countries back with its calibration and
// writes a response to each country's shock.
TEST(ThreeCountries, AreLoadedWithTheirCalibrationAndAnalysed) {
  testing::ScratchDir dir("three-analysed");
  SolveThreeCountries(dir.path(), {"--precise"});
  if (HasFatalFailure()) return;
  LoadedRun run;
  std::string message;
  ASSERT_TRUE(LoadRun(dir.path().string(), run, message)) << message;
  EXPECT_EQ(countries, 3);
  EXPECT_EQ(run.state.countries, 3);
  // The middle country's exponent halfway, its reciprocal the quotient.
  EXPECT_EQ(kMuh(2), 0.1 + (0.3 - 0.1) * 0.5);
  EXPECT_EQ(kXmuh(2), 1.0 / kMuh(2));
  EXPECT_EQ(kMuh(3), 0.3);

  const testing::ProgramRun analysis =
      RunOf(TWOCOUNTRY_ANALYZE_PATH, dir.path(),
            {dir.path().string(), "--irf", "--histories", "20", "--horizon", "8", "--no-figures", "--out", "analysis"});
  ASSERT_TRUE(ExitedWith(analysis.status, 0)) << analysis.output;
  for (const char* file : {"irf_country1.csv", "irf_country2.csv", "irf_country3.csv", "irf_common.csv"}) {
    EXPECT_FALSE(Slurp(dir / "analysis" / file).empty()) << file;
  }
  EXPECT_FALSE(fs::exists(dir / "analysis" / "irf_country4.csv"));
}

}  // namespace
}  // namespace twocountry
