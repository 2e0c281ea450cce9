// The statistical test over simulated samples: draws, statistic, classification.

#include <cmath>
#include <vector>

#include "accuracy/AccCheck.h"
#include "accuracy/Simulation.h"
#include "approximation/Grid.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::Close;

TEST(StatisticalTest, ClassificationOnAndBetweenTheQuantiles) {
  const double low = 18.489999771118164;   // 18.49 in single precision
  const double median = 29.34000015258789;  // 29.34
  const double high = 43.77000045776367;    // 43.77
  struct Case {
    double J;
    Classified expected;
  } cases[] = {
      {0.0, {1, 1, 0}},
      {std::nextafter(low, 0.0), {1, 1, 0}},
      {low, {0, 1, 0}},  // on the 5 % quantile: still below the median
      {25.0, {0, 1, 0}},
      {median, {0, 0, 0}},
      {35.0, {0, 0, 0}},  // between the median and the 95 % quantile: no counter
      {high, {0, 0, 0}},
      {std::nextafter(high, 100.0), {0, 0, 1}},
      {1e6, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.J);
    const Classified got = ClassifyStatistic(c.J, {low, median, high});
    EXPECT_EQ(got.low, c.expected.low);
    EXPECT_EQ(got.belowMedian, c.expected.belowMedian);
    EXPECT_EQ(got.high, c.expected.high);
  }
}

// With a diagonal moment matrix the statistic is T sum b_i^2 / a_ii.
TEST(StatisticalTest, StatisticOfAHandMadeSample) {
  std::vector<double> B(30), A(900, 0.0);
  double expected = 0.0;
  for (int i = 0; i < 30; ++i) {
    B[i] = 0.01 * (i + 1) - 0.15;
    A[i + 30 * i] = 0.5 + 0.1 * i;
    expected += B[i] * B[i] / A[i + 30 * i];
  }
  // The inverse of a diagonal matrix through a Cholesky factor: a few roundings per entry.
  EXPECT_TRUE(Close(SampleStatistic(30, B.data(), A.data(), 1000), 1000.0 * expected, 1e-13));
  // A full matrix: compare with the solution of A y = b found independently.
  for (int j = 0; j < 30; ++j) {
    for (int i = 0; i < 30; ++i) A[i + 30 * j] = (i == j ? 31.0 : 0.0) + 1.0 / (1.0 + i + j);
  }
  // Jacobi iteration converges for this diagonally dominant matrix.
  std::vector<double> y(30, 0.0), next(30);
  for (int sweep = 0; sweep < 200; ++sweep) {
    for (int i = 0; i < 30; ++i) {
      double sum = B[i];
      for (int j = 0; j < 30; ++j) {
        if (j != i) sum -= A[i + 30 * j] * y[j];
      }
      next[i] = sum / A[i + 30 * i];
    }
    y = next;
  }
  double direct = 0.0;
  for (int i = 0; i < 30; ++i) direct += B[i] * y[i];
  EXPECT_TRUE(Close(SampleStatistic(30, B.data(), A.data(), 1000), 1000.0 * direct, 1e-12));
}

TEST(StatisticalTest, MomentMatrixNotPositiveDefiniteEndsTheRun) {
  std::vector<double> B(30, 0.1), A(900, 0.0);  // all moments zero: singular
  EXPECT_EXIT(SampleStatistic(30, B.data(), A.data(), 1000), ::testing::ExitedWithCode(kExitLibraryError),
              "DL2NDS.*not positive definite");
}

TEST(StatisticalTest, SamplesDrawDisjointBlocksOfOneStream) {
  std::vector<double> NR(3 * DrawsPerPath());
  RNSET(1);
  DRNNOA(3 * DrawsPerPath(), NR.data());
  for (int s = 1; s <= 3; ++s) DrawPath(s, NR.data() + DrawsPerPath() * (s - 1));
  for (int s = 1; s <= 3; ++s) {
    const int b = DrawsPerPath() * (s - 1);
    for (int t : {1, 2, 600, 1201}) {
      for (int c = 1; c <= 2; ++c) EXPECT_EQ(randnr(s, t, c), NR[b + 3 * t - 3] + NR[b + 3 * t - 3 + c]);
    }
    EXPECT_EQ(shock(s, 1, 1), kSigma * randnr(s, 1, 1));
    EXPECT_EQ(simcapital(s, 1, 2), kss);
  }
  EXPECT_NE(randnr(1, 5, 1), randnr(2, 5, 1));
}

// A whole run of the test on the solution after one step from the committed guess.
TEST(StatisticalTest, FractionsOfARun) {
  ParamUpdate();
  Grid();
  testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
  kappa = kKappaSolved;
  testing::CountedPauses pauses;
  {
    testing::CapturedConsole console;
    TimeIterationStep(false);
  }
  AccCheck3();
  EXPECT_EQ(pauses.Take(), 0);
  EXPECT_LE(acc3out(1), acc3out(2));
  EXPECT_LE(acc3out(2) + acc3out(3), 1.0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GE(acc3out(i), 0.0);
    // A count over 200 samples: count / 200 is exact to one rounding of the division.
    EXPECT_NEAR(acc3out(i) * 200.0, std::round(acc3out(i) * 200.0), 1e-12) << "a count of the 200 samples";
  }
  EXPECT_GT(acc3_runtime, 0.0);
  EXPECT_GT(simcapital(200, 1201, 1), 0.0) << "all 200 samples simulated";
  kappa = 0.0;
}

}  // namespace
}  // namespace twocountry
