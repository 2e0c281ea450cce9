// The statistical test over simulated samples: draws, statistic, classification.

#include <cmath>
#include <set>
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

// For two countries, 15 instruments for each of the two Euler errors: 30
// degrees of freedom and the quantiles as the test has always had them.
TEST(StatisticalTest, QuantilesForTwoCountries) {
  ASSERT_EQ(StatisticDegreesOfFreedom(), 30);
  const StatisticQuantiles q = QuantilesOf(30);
  EXPECT_EQ(q.low, 18.489999771118164);   // 18.49 in single precision
  EXPECT_EQ(q.median, 29.34000015258789);  // 29.34
  EXPECT_EQ(q.high, 43.77000045776367);    // 43.77
}

TEST(StatisticalTest, ClassificationOnAndBetweenTheQuantiles) {
  const StatisticQuantiles q = QuantilesOf(30);
  struct Case {
    double J;
    Classified expected;
  } cases[] = {
      {0.0, {1, 1, 0}},
      {std::nextafter(q.low, 0.0), {1, 1, 0}},
      {q.low, {0, 1, 0}},  // on the 5 % quantile: still below the median
      {25.0, {0, 1, 0}},
      {q.median, {0, 0, 0}},
      {35.0, {0, 0, 0}},  // between the median and the 95 % quantile: no counter
      {q.high, {0, 0, 0}},
      {std::nextafter(q.high, 100.0), {0, 0, 1}},
      {1e6, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.J);
    const Classified got = ClassifyStatistic(c.J, q);
    EXPECT_EQ(got.low, c.expected.low);
    EXPECT_EQ(got.belowMedian, c.expected.belowMedian);
    EXPECT_EQ(got.high, c.expected.high);
  }
}

// Sets the number of countries for one test and restores two.
class CountriesForTest {
 public:
  explicit CountriesForTest(int n) { countries = n; }
  ~CountriesForTest() { countries = 2; }
};

TEST(StatisticalTest, InstrumentsAndDegreesOfFreedomFollowTheCountries) {
  // Second order: every monomial of degree <= 2 in 2N variables, binomial(2N + 2, 2)
  // of them; first order: the constant and the 2N states.
  struct Case {
    int N, instruments;
  } cases[] = {{1, 6}, {2, 15}, {3, 28}, {4, 9}, {7, 15}, {10, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    const CountriesForTest n(c.N);
    EXPECT_EQ(InstrumentCount(), c.instruments);
    EXPECT_EQ(StatisticDegreesOfFreedom(), c.N * c.instruments);
    EXPECT_LE(InstrumentCount(), kMaxInstruments);
  }
}

TEST(StatisticalTest, TwoCountriesInstrumentsInTheirOrder) {
  const double x[kMaxStates] = {0.3, -0.2, 0.05, -0.07};  // ln k1, ln k2, z1, z2
  const double lk1 = x[0], lk2 = x[1], z1 = x[2], z2 = x[3];
  const double expected[15] = {1.0,     lk1,      lk2,      z1,       z2,       lk1 * lk1, lk2 * lk2, z1 * z1,
                               z2 * z2, lk1 * z1, lk1 * z2, lk2 * z1, lk2 * z2, lk1 * lk2, z1 * z2};
  double INST[kMaxInstruments];
  Instruments(x, INST);
  for (int m = 0; m < 15; ++m) EXPECT_EQ(INST[m], expected[m]) << m;
}

// At distinct primes every monomial of degree <= 2 is a distinct integer
// (unique factorisation): the instruments are all of them, each once, and
// for more countries the constant and the states.
TEST(StatisticalTest, InstrumentsAreTheMonomialsOfTheirDegree) {
  const double primes[kMaxStates] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71};
  for (int N : {1, 2, 3, 4, 10}) {
    SCOPED_TRACE(N);
    const CountriesForTest n(N);
    std::multiset<double> expected = {1.0};
    for (int i = 0; i < 2 * N; ++i) {
      expected.insert(primes[i]);
      if (N > kMaxSecondOrderCountries) continue;
      for (int j = i; j < 2 * N; ++j) expected.insert(primes[i] * primes[j]);
    }
    double INST[kMaxInstruments];
    Instruments(primes, INST);
    EXPECT_EQ(std::multiset<double>(INST, INST + InstrumentCount()), expected);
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

// A period's draws: the common shock, then each country's own, N + 1 in all.
TEST(StatisticalTest, SamplesDrawDisjointBlocksOfOneStream) {
  for (int N : {1, 2, 3}) {
    SCOPED_TRACE(N);
    const CountriesForTest n(N);
    const int perPeriod = N + 1;
    ASSERT_EQ(DrawsPerPath(), perPeriod * kPathPeriods);
    std::vector<double> NR(3 * DrawsPerPath());
    RNSET(1);
    DRNNOA(3 * DrawsPerPath(), NR.data());
    for (int s = 1; s <= 3; ++s) DrawPath(s, NR.data() + DrawsPerPath() * (s - 1));
    for (int s = 1; s <= 3; ++s) {
      const int b = DrawsPerPath() * (s - 1);
      for (int t : {1, 2, 600, 1201}) {
        const int first = b + perPeriod * (t - 1);
        for (int c = 1; c <= N; ++c) EXPECT_EQ(randnr(s, t, c), NR[first] + NR[first + c]);
      }
      for (int c = 1; c <= N; ++c) {
        EXPECT_EQ(shock(s, 1, c), kSigma * randnr(s, 1, c));
        EXPECT_EQ(simcapital(s, 1, c), kss);
      }
    }
    EXPECT_NE(randnr(1, 5, 1), randnr(2, 5, 1));
  }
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
