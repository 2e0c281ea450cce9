// The precise run's Newton solves of the static conditions, held against the
// residual routines the default run hands the nonlinear solver.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::GridValues;
using testing::RelativeDistance;

class PreciseTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ParamUpdate();
    Grid();
  }
};

// Points of the state box and beyond it: the steady state, the corners of the
// box, and a country 1 consuming far more or less than its steady state.
struct StaticCase {
  const char* name;
  double c1, cap[2], tech[2];
};
const StaticCase kStaticCases[] = {
    {"steady state", 0.028058333, {1.0, 1.0}, {0.0, 0.0}},
    {"low capital, low technology", 0.024, {0.8, 0.8}, {-0.2, -0.2}},
    {"high capital, high technology", 0.033, {1.2, 1.2}, {0.2, 0.2}},
    {"opposite corners", 0.028, {0.8, 1.2}, {0.2, -0.2}},
    {"country 1 rich", 0.06, {1.0, 1.0}, {0.0, 0.0}},
    {"country 1 poor", 0.018, {1.0, 1.0}, {0.0, 0.0}},
};

// The D family's inputs at one case.
StaticProblem SlicePoint(const StaticCase& t, double l1) {
  return {&kSliceFamily, t.c1, l1, t.cap[0], t.tech[0], t.cap[1], t.tech[1], 2, nullptr};
}

TEST_F(PreciseTest, NewtonSolvesTheStaticConditionsToRoundingAndAgreesWithATightHybridSolve) {
  for (const StaticCase& t : kStaticCases) {
    SCOPED_TRACE(t.name);
    double l1 = 0.0, c2 = 0.0, l2 = 0.0;
    ASSERT_TRUE(SolveLabourOne(t.c1, t.cap[0], t.tech[0], lss, l1));
    ASSERT_TRUE(SolveConsLabOther(t.c1, l1, t.cap[1], t.tech[1], 2, t.c1, l1, c2, l2));
    StaticProblem slice = SlicePoint(t, l1);

    // The residual routines at the Newton solution: each residual is a
    // difference of terms of size about |Fl| (0.01 to 0.05) and pareto(1) Uc
    // (about 1), so a relative residual of 1e-13 is at most these absolutes.
    const double fl1 = std::fabs(Fl(t.cap[0], l1, t.tech[0], 1));
    const double fl2 = std::fabs(Fl(t.cap[1], l2, t.tech[1], 2));
    const double marginal = pareto(1) * Uc(t.c1, l1, 1);
    double x1[1] = {l1}, f1[1];
    LabourOneResidual(Vec<const double>(x1, 1), Vec<double>(f1, 1), 1, &slice);
    EXPECT_LE(std::fabs(f1[0]), kNewtonResidual * fl1 * 1.0001);
    double x2[2] = {std::log(c2), l2}, f2[2];
    OtherCountryResidual(Vec<const double>(x2, 2), Vec<double>(f2, 2), 2, &slice);
    EXPECT_LE(std::fabs(f2[0]), kNewtonResidual * marginal * 1.0001);
    EXPECT_LE(std::fabs(f2[1]), kNewtonResidual * fl2 * 1.0001);

    // The hybrid method asked for a relative step of 1e-12, started 1 % off
    // (from farther it may stray out of the labour range, and say so), lands
    // within a few times that of the same root.
    double fnorm;
    const double guessA[1] = {1.01 * l1};
    double lab1[1];
    SolveNonlinear(LabourOneResidual, &slice, 1e-12, 1, 300, guessA, lab1, fnorm);
    EXPECT_NEAR(lab1[0] / l1, 1.0, 1e-10);
    const double guessB[2] = {std::log(c2) + 0.01, 1.01 * l2};
    double other[2];
    SolveNonlinear(OtherCountryResidual, &slice, 1e-12, 2, 300, guessB, other, fnorm);
    EXPECT_NEAR(std::exp(other[0]) / c2, 1.0, 1e-10);
    EXPECT_NEAR(other[1] / l2, 1.0, 1e-10);
  }
}

TEST_F(PreciseTest, NewtonKeepsLabourInsideItsDomainFromAnyStart) {
  // Starts near both ends of the labour range: a full Newton step from
  // there would leave it, the halved steps must not.
  for (double start : {1e-5, 0.01, 2.4, 2.49999}) {
    SCOPED_TRACE(start);
    double l1 = 0.0, c2 = 0.0, l2 = 0.0;
    ASSERT_TRUE(SolveLabourOne(0.028, 1.0, 0.0, start, l1));
    ASSERT_TRUE(SolveConsLabOther(0.028, l1, 1.0, 0.0, 2, 0.028, start, c2, l2));
    EXPECT_NEAR(l1, 1.0, 0.05);
    EXPECT_NEAR(l2, 1.0, 0.05);
  }
}

TEST_F(PreciseTest, ConditionsWithoutASolutionFailInsteadOfReturningAPoint) {
  // Negative consumption of country 1: no labour satisfies its condition.
  double l1 = 0.0;
  EXPECT_FALSE(SolveLabourOne(-0.01, 1.0, 0.0, lss, l1));
  // Technology so low that no labour pays: the marginal product vanishes.
  EXPECT_FALSE(SolveLabourOne(0.028, 1.0, -800.0, lss, l1));
}

// ---------------------------------------------------------------------------
// The precise time iteration
// ---------------------------------------------------------------------------

struct PreciseRun {
  std::vector<double> values;
  double distance;
  int steps;
};

class PreciseIterationTest : public PreciseTest {
 protected:
  void SetUp() override {
    PreciseTest::SetUp();
    SetPreciseMode(true);
  }
  void TearDown() override {
    SetPreciseMode(false);
    fixedPointTolerance = 1e-10;
    kappa = 0.0;
    PreciseTest::TearDown();
  }

  // The precise iteration from the committed guess, its capital scaled by
  // `capitalScale` and its consumption by `consumptionScale`.
  static PreciseRun Run(double tolerance, double capitalScale = 1.0, double consumptionScale = 1.0) {
    testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
    auto scale = [](Table<double>& values, double f) {
      for (int e = 0; e < values.rows() * values.columns(); ++e) values.data()[e] *= f;
    };
    scale(ycap, capitalScale);
    scale(ycons, consumptionScale);
    kappa = kKappaSolved;
    fixedPointTolerance = tolerance;
    testing::CapturedConsole console;
    Policy();
    const std::string output = console.Take();
    EXPECT_NE(output.find("Convergence Achieved"), std::string::npos) << output;
    return {GridValues(), certifiedDistance, iter};
  }

  // The run at the default tolerance from the committed guess, made once.
  static const PreciseRun& Reference() {
    static const PreciseRun run = Run(1e-10);
    return run;
  }
};

TEST_F(PreciseIterationTest, FixedPointsFromTwoGuessesAgreeWithinTenTimesTheTolerance) {
  const PreciseRun& a = Reference();
  EXPECT_LT(a.distance, 1e-10);
  const PreciseRun b = Run(1e-10, 1.01, 0.99);
  EXPECT_LT(b.distance, 1e-10);
  EXPECT_LE(RelativeDistance(a.values, b.values), 10 * 1e-10);
}

TEST_F(PreciseIterationTest, CertifiedDistanceIsNeverSmallerThanTheDistanceToATighterRunsFixedPoint) {
  // The tighter run lies within its own certified distance of the fixed
  // point, so the looser run's distance to the fixed point is at least its
  // measured distance to the tighter run less that.
  const PreciseRun& tight = Reference();
  for (double tolerance : {1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8}) {
    SCOPED_TRACE(tolerance);
    const PreciseRun loose = Run(tolerance);
    EXPECT_LT(loose.distance, tolerance);
    EXPECT_GE(loose.distance, RelativeDistance(loose.values, tight.values) - tight.distance);
  }
}

// Every warm start of a grid point's solve (its kept Jacobian, the starts of
// its static and next-period solves) is written by that point's solves alone,
// so that thread counts that deal the points out differently, and so mix
// their orders on each thread, change no bit.
TEST_F(PreciseIterationTest, ThreadsChangeNoBit) {
  const int threads = ThreadCount();
  SetThreadCount(1);
  const PreciseRun serial = Run(1e-8);
  for (int count : {2, 3, 4, 7}) {
    SCOPED_TRACE(count);
    SetThreadCount(count);
    const PreciseRun parallel = Run(1e-8);
    EXPECT_EQ(serial.steps, parallel.steps);
    EXPECT_EQ(serial.values, parallel.values);
    EXPECT_EQ(serial.distance, parallel.distance);
  }
  SetThreadCount(threads);
}

TEST_F(PreciseIterationTest, APreciseRunLeavesTheDefaultRunAsItWas) {
  // Remembered results of one mode must never serve the other.
  auto defaultRun = [] {
    SetPreciseMode(false);
    testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
    kappa = kKappaSolved;
    testing::CapturedConsole console;
    Policy();
    return std::make_pair(console.Take(), GridValues());
  };
  const auto before = defaultRun();
  Reference();
  SetPreciseMode(true);
  Run(1e-6);
  const auto after = defaultRun();
  EXPECT_EQ(before.first, after.first);
  EXPECT_EQ(before.second, after.second);
}

// The certificate's honesty at other calibrations and guesses, the ones that
// made an estimate from the largest ratio of a whole run useless: a guess
// far from the solution (its early steps expand, and the accelerated steps
// stall), and a shock whose early ratios exceed 1.  Each loose run's
// certified distance must cover its measured distance to a tight run's fixed
// point (less the tight run's own certificate), and the fixed point must not
// depend on the guess.
struct CertificateCase {
  const char* name;
  double sigma;             // the shock's standard deviation
  double consumptionScale;  // of the committed guess
};
const CertificateCase kCertificateCases[] = {
    {"ConsumptionThirtyPercentHigh", kBuiltIn.sigma, 1.3},
    {"LargerShock", 0.0125, 1.0},
};

void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }

class CertificateTest : public PreciseIterationTest, public ::testing::WithParamInterface<CertificateCase> {
 protected:
  void SetUp() override {
    kSigma = GetParam().sigma;
    PreciseIterationTest::SetUp();
  }
  void TearDown() override {
    kSigma = kBuiltIn.sigma;
    PreciseIterationTest::TearDown();
    ParamUpdate();
  }
};

TEST_P(CertificateTest, CoversTheMeasuredDistanceAndTheFixedPointIsTheGuesssOwn) {
  const double scale = GetParam().consumptionScale;
  const PreciseRun tight = Run(1e-10, 1.0, scale);
  EXPECT_LT(tight.distance, 1e-10);
  for (double tolerance : {1e-3, 1e-5, 1e-7}) {
    SCOPED_TRACE(tolerance);
    const PreciseRun loose = Run(tolerance, 1.0, scale);
    EXPECT_LT(loose.distance, tolerance);
    EXPECT_GE(loose.distance, RelativeDistance(loose.values, tight.values) - tight.distance);
    EXPECT_GE(loose.steps, 4) << "no certificate before three ratios";
  }
  const PreciseRun fromCommitted = Run(1e-10);
  EXPECT_LE(RelativeDistance(fromCommitted.values, tight.values), 10 * 1e-10);
}

INSTANTIATE_TEST_SUITE_P(Cases, CertificateTest, ::testing::ValuesIn(kCertificateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run stopped before its estimate rests on three ratios certifies nothing
// and says so, on the console and in what it leaves for the record.
TEST_F(PreciseIterationTest, NoCertificateBeforeTheEstimateRestsOnSeveralSteps) {
  testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
  kappa = kKappaSolved;
  std::string output;
  {
    testing::CapturedConsole console;
    Policy(3);
    output = console.Take();
  }
  EXPECT_FALSE(policyConverged);
  EXPECT_FALSE(std::isfinite(certifiedDistance));
  EXPECT_NE(output.find(" No Convergence: the step limit ended the iteration after Iteration"), std::string::npos);
  EXPECT_NE(output.find(" not certified\n No Convergence"), std::string::npos) << "step 3 certifies nothing";
  EXPECT_EQ(output.substr(output.size() - std::string(" not certified\n").size()), " not certified\n") << output;
}

// The computed map carries the noise of the solves and the fit (1e-13 here),
// which no number of steps removes, so a certificate is never below 1e-13 /
// (1 - q): with the contraction near 0.98 a tolerance of 1e-12 cannot be
// certified.  The run must say so and stop on its own, long before the step
// limit, with the fixed point of the run at the default tolerance.
TEST_F(PreciseIterationTest, AToleranceBelowTheNoisesReachEndsUncertifiedWithTheFixedPoint) {
  testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
  kappa = kKappaSolved;
  fixedPointTolerance = 1e-12;
  std::string output;
  {
    testing::CapturedConsole console;
    Policy();
    output = console.Take();
  }
  EXPECT_FALSE(policyConverged);
  EXPECT_NE(preciseEnd, PreciseEnd::kStepLimit);
  EXPECT_LT(iter, 300) << "the stop rules end the run, not the step limit";
  EXPECT_NE(output.find(" No Convergence: the changes st"), std::string::npos) << output.substr(output.size() - 500);
  EXPECT_GT(certifiedDistance, 1e-13 / (1.0 - contraction)) << "the noise is part of the certificate";
  EXPECT_LE(RelativeDistance(GridValues(), Reference().values), Reference().distance);
}

// The guess that keeps capital where it is and consumes the steady state's
// output everywhere: the default iteration drifts from it to an explosive
// fixed point and fails around step 53, after its changes start to grow at
// step 30.
void WriteStationaryGuess(const std::filesystem::path& file) {
  std::ofstream out(file);
  out.precision(17);
  auto record = [&out](const int (&index)[4]) {
    for (int c = 1; c <= 2; ++c) out << k(index[c - 1], c) << ", " << a_tfp << "\n";
  };
  record({3, 3, 3, 3});
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      int index[4] = {3, 3, 3, 3};
      index[i - 1] = F <= 2 ? F : F + 1;
      record(index);
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          int index[4] = {3, 3, 3, 3};
          index[i - 1] = u == 1 ? 1 : 5;
          index[j - 1] = v == 1 ? 1 : 5;
          record(index);
        }
      }
    }
  }
}

using PreciseDivergenceDeathTest = PreciseIterationTest;

TEST_F(PreciseDivergenceDeathTest, DivergenceIsSaidWithinTwentyStepsAndReplacesNoResultFile) {
  const testing::ScratchDir dir("diverging");
  WriteStationaryGuess(dir / "initguess2.csv");
  { std::ofstream(dir / "coeff2.csv") << "an earlier run's coefficients\n"; }
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Said within twenty steps of the changes starting to grow: before step 50.
  EXPECT_EXIT(
      {
        SetPreciseMode(true);
        PolicyInitial();
        kappa = kKappaSolved;
        Policy();
      },
      ::testing::ExitedWithCode(kExitDivergence), "the time iteration diverges from this guess \\(step [1-4]?[0-9]\\)");
  std::filesystem::current_path(previous);
  std::ifstream in(dir / "coeff2.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "an earlier run's coefficients");
}

}  // namespace
}  // namespace twocountry
