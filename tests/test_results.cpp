// Decision-rule tables and accuracy checks on a fitted solution.

#include <cmath>
#include <cstring>
#include <vector>

#include "accuracy/AccCheck.h"
#include "accuracy/Errors.h"
#include "approximation/Grid.h"
#include "decision/DecRule.h"
#include "model/Params.h"
#include "model/StaticNewton.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Allocation.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::Close;

using testing::kEps;

// One step of the time iteration from the committed guess: coefficients and
// centre values of a realistic solution, enough for the tables' identities.
class ResultsTest : public testing::ModelTest {
 protected:
  static void SetUpTestSuite() {
    ParamUpdate();
    Grid();
    testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
    kappa = kKappaSolved;
    testing::CountedPauses quiet;
    testing::CapturedConsole console;  // the step's capital records are expected output
    TimeIterationStep(false);
  }
};

TEST_F(ResultsTest, DecisionTableColumns) {
  DecRule();
  for (int i = 1; i <= 400; ++i) {
    EXPECT_EQ(varout(i, 13), knorm(i, 1));
    EXPECT_EQ(varout(i, 14), znorm(i, 1));
    EXPECT_EQ(varout(i, 27), knorm(i, 2));
  }
  // Symmetric slices through the steady state: at the middle of the k1 slice
  // capital is near the steady state, and next-period capital near today's.
  EXPECT_NEAR(varout(200, 1), varout(200, 13), 2e-3);
  // The static conditions hold at the tabulated labour (solver tolerance 1e-4
  // on the step, residual scale 0.02).
  EXPECT_NEAR(UlUc(varout(200, 5), varout(200, 9), 1) + Fl(knorm(200, 1), varout(200, 9), 0.0, 1), 0.0, 1e-9);
}

TEST_F(ResultsTest, DecisionPointOutsideTheBoxIsReportedAndEvaluated) {
  const double saved = knorm(7, 1);
  knorm(7, 1) = kmax(1) + 0.01;
  testing::CapturedConsole console;
  DecRule();
  EXPECT_EQ(console.Take(), " error: capital above kmax in DecRule\n");
  EXPECT_EQ(pauses.Take(), 1);
  knorm(7, 1) = saved;
  EXPECT_GT(varout(7, 1), varout(400, 1)) << "row 7 evaluated at the unclamped capital";
}

TEST_F(ResultsTest, AllocationTablesKeepTheInvestmentIdentity) {
  DecRule2();
  const decltype(ownout)* tables[4] = {&ownout, &othout, &ownsout, &othsout};
  for (const auto* t : tables) {
    for (int i = 1; i <= 400; ++i) {
      // I = k' - 0.975 k, one subtraction and one product of values below 1.3.
      EXPECT_NEAR((*t)(i, 5) - (*t)(i, 7), 0.974999999627471 * (*t)(i, 9), 4 * kEps);
      EXPECT_NEAR((*t)(i, 6) - (*t)(i, 8), 0.974999999627471 * (*t)(i, 10), 4 * kEps);
    }
  }
  EXPECT_EQ(ownout(400, 9), kmax(1));
  EXPECT_EQ(ownout(1, 9), knorm2(1, 1));
  EXPECT_EQ(othout(17, 10), knorm2(17, 1));
  EXPECT_EQ(othout(17, 11), 1.0);
  for (int i = 1; i <= 400; ++i) {
    // exp of a logarithm: a few ulp.
    EXPECT_TRUE(Close(ownsout(i, 11), knorm2(i, 1), 4 * kEps));
    EXPECT_TRUE(Close(othsout(i, 12), knorm2(i, 1), 4 * kEps));
  }
}

TEST_F(ResultsTest, SpheresShareTheirDirections) {
  AccCheck1(1, 2);
  EXPECT_EQ(rad, 0.30000001192092896);
  for (int j = 1; j <= 100; ++j) {
    double norm = 0.0;
    double directionNorm = 0.0;
    for (int m = 1; m <= 4; ++m) {
      norm += accptr(j, m) * accptr(j, m);
      directionNorm += accpt(j, m) * accpt(j, m);
    }
    // A scaling and a square root: a few ulp of the radius.
    EXPECT_TRUE(Close(std::sqrt(norm), rad, 8 * kEps));
    for (int m = 1; m <= 4; ++m) EXPECT_TRUE(Close(accptr(j, m), accpt(j, m) * rad / std::sqrt(directionNorm), 4 * kEps));
  }
  for (int i = 1; i <= 7; ++i) {
    EXPECT_GT(acc1out(i), 0.0);
    EXPECT_LT(acc1out(i), 1e-2) << "errors of a fitted solution near the steady state are small";
  }
  EXPECT_GE(acc1_runtime, 0.0);
}

TEST_F(ResultsTest, PathStatistics) {
  AccCheck2(1, 2);
  EXPECT_EQ(acc2out(1, 3), acc2out(2, 3)) << "one resource-constraint error for the world";
  EXPECT_EQ(acc2out(1, 7), acc2out(2, 7));
  // Country 1's risk-sharing error compares lambda with itself.
  EXPECT_NEAR(acc2out(1, 2), 0.0, 2 * kEps);
  EXPECT_NEAR(acc2out(1, 6), 0.0, 2 * kEps);
  for (int c = 1; c <= 2; ++c) {
    EXPECT_LE(acc2out(c, 5), acc2out(c, 1)) << "mean below max";
    EXPECT_LT(acc2out(c, 9), kss);
    EXPECT_GT(acc2out(c, 10), kss);
    EXPECT_LT(acc2out(c, 14), 0.0);
    EXPECT_GT(acc2out(c, 15), 0.0);
  }
  // The path: the first technology is sigma times the first combined shock;
  // everything after period 1200 (and beyond sample 1) is cleared.
  EXPECT_EQ(shock(1, 1, 1), kSigma * randnr(1, 1, 1));
  EXPECT_EQ(simcapital(1, 1, 1), kss);
  EXPECT_EQ(simconsumption(1, 1201, 1), 0.0);
  EXPECT_EQ(simcapital(2, 5, 1), 0.0);
}

// Everything the tables and the first two checks leave, as bits.
struct TablesAndChecks {
  std::vector<unsigned char> bits;
  template <typename A>
  void Add(const A& array) {
    const auto* first = reinterpret_cast<const unsigned char*>(array.data());
    bits.insert(bits.end(), first, first + sizeof(array));
  }
};

TablesAndChecks RunTablesAndChecks() {
  DecRule();
  DecRule2();
  AccCheck1(1, 2);
  AccCheck2(1, 2);
  TablesAndChecks x;
  for (const auto* table : {&ownout, &othout, &ownsout, &othsout}) x.Add(*table);
  x.Add(varout);
  x.Add(acc1out);
  x.Add(acc2out);
  for (const auto* path : {&simcapital, &simconsumption, &simlabor, &simoutput}) x.Add(*path);
  return x;
}

class ResultsThreadsTest : public ResultsTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { SetPreciseMode(GetParam()); }
  void TearDown() override {
    SetPreciseMode(false);
    SetThreadCount(threads);
    ResultsTest::TearDown();
  }
  const int threads = ThreadCount();
};

// The slice points, the spheres' points and the path's periods are dealt out
// to the threads differently at each count; every bit must be that of the
// serial run.
TEST_P(ResultsThreadsTest, TablesAndChecksAreTheSerialBitsAtEveryThreadCount) {
  SetThreadCount(1);
  const TablesAndChecks serial = RunTablesAndChecks();
  for (int count : {2, 3, 15}) {
    SCOPED_TRACE(count);
    SetThreadCount(count);
    EXPECT_TRUE(RunTablesAndChecks().bits == serial.bits);
  }
}

INSTANTIATE_TEST_SUITE_P(DefaultAndPrecise, ResultsThreadsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Precise" : "Default"; });

// The precise path's choices, which start from the fit's at each state, held
// against solves that start cold: from the steady state's labour and from
// country 1's choices.  Both end within kNewtonResidual relative residual of
// the same root, and the conditions' relative slopes in consumption and
// labour are of order one (exponents of a few units), so the choices agree to
// a few times that.  The path's errors are measured relative to lambda =
// pareto(1) Uc, whose elasticities are at most 1 / tau = 5: from either
// allocation they agree to about 5 * 10 kNewtonResidual in absolute terms,
// although an error of order 1e-6 then agrees only to about 1e-9 relative.
TEST_F(ResultsTest, PrecisePathAgreesWithColdSolves) {
  SetPreciseMode(true);
  AccCheck2(1, 2);
  constexpr double kChoices = 10 * kNewtonResidual;
  constexpr double kErrors = 5 * kChoices;
  double maxEuler[kMaxCountries] = {0.0, 0.0}, meanEuler[kMaxCountries] = {0.0, 0.0};
  for (int t = 201; t <= 1200; ++t) {
    const double k[kMaxCountries] = {simcapital(1, t, 1), simcapital(1, t, 2)};
    const double z[kMaxCountries] = {shock(1, t, 1), shock(1, t, 2)};
    Allocation cold = {{simconsumption(1, t, 1), 0.0}, {0.0, 0.0}, {simcapital(1, t + 1, 1), simcapital(1, t + 1, 2)}};
    ASSERT_TRUE(SolveLabourOne(cold.cons[0], k[0], z[0], lss, cold.lab[0]));
    ASSERT_TRUE(SolveConsLabOther(cold.cons[0], cold.lab[0], k[1], z[1], 2, cold.cons[0], cold.lab[0], cold.cons[1],
                                  cold.lab[1]));
    EXPECT_NEAR(simlabor(1, t, 1) / cold.lab[0], 1.0, kChoices) << t;
    EXPECT_NEAR(simconsumption(1, t, 2) / cold.cons[1], 1.0, kChoices) << t;
    EXPECT_NEAR(simlabor(1, t, 2) / cold.lab[1], 1.0, kChoices) << t;
    double out[kMaxCountries], MPS[kMaxCountries];
    Outputs(cold, k, z, out);
    DiscountedExpectations(1, k, z, cold.capNext, MPS);
    const PointErrors e = ErrorsAt(cold, k, z, out, MPS, 2);
    for (int c = 0; c < countries; ++c) {
      maxEuler[c] = Larger(maxEuler[c], e.ERR1[c]);
      meanEuler[c] += e.ERR1[c] / 1000;
    }
  }
  for (int c = 1; c <= countries; ++c) {
    EXPECT_NEAR(acc2out(c, 1), maxEuler[c - 1], kErrors);
    EXPECT_NEAR(acc2out(c, 5), meanEuler[c - 1], kErrors);
    EXPECT_GT(acc2out(c, 1), 1e3 * kErrors) << "an error well above the agreement";
  }
  SetPreciseMode(false);
}

TEST(PointErrorsTest, BalancedResourcesGiveZeroAndErrorsAreRelative) {
  ParamUpdate();
  kappa = kKappaSolved;
  Allocation a{};
  a.cons[0] = 0.03;
  a.cons[1] = 0.025;
  a.lab[0] = 1.0;
  a.lab[1] = 1.1;
  a.capNext[0] = 1.01;
  a.capNext[1] = 0.99;
  const double k[2] = {1.0, 1.0};
  const double z[2] = {0.0, 0.0};
  const double G = AdjCost(1.0, 1.01) + AdjCost(1.0, 0.99);
  // Output chosen so that y + k = c + k' + G over both countries.
  const double out[2] = {0.03 + 1.01 - 1.0, 0.025 + 0.99 - 1.0 + G};
  const double lambda = pareto(1) * Uc(0.03, 1.0, 1);
  const double MPS[2] = {lambda * 1.001, lambda};
  const PointErrors gross = ErrorsAt(a, k, z, out, MPS, 2);
  EXPECT_NEAR(gross.bc, 0.0, 4 * kEps);
  EXPECT_NEAR(gross.ERR1[0], 1e-3, 1e-12);
  EXPECT_EQ(gross.ERR1[1], 0.0);
  EXPECT_EQ(gross.ERR2[0], 0.0);
  const PointErrors net = ErrorsAt(a, k, z, out, MPS, 1);
  EXPECT_NEAR(net.bc, 0.0, 1e-13);  // net sums are small differences: relative error grows
  EXPECT_TRUE(std::isnan(Larger(0.0, std::nan(""))));
  EXPECT_EQ(Larger(1.0, 2.0), 2.0);
  kappa = 0.0;
}

}  // namespace
}  // namespace twocountry
