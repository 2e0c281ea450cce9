// The precise run's Newton solves of the static conditions, held against the
// residual routines the default run hands the nonlinear solver.
#include <cmath>

#include "approximation/Grid.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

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
void SetSlicePoint(const StaticCase& t, double l1) {
  deccons1 = t.c1;
  deccap1 = t.cap[0];
  decshock1 = t.tech[0];
  deccapn = t.cap[1];
  decshockn = t.tech[1];
  declab1 = l1;
}

TEST_F(PreciseTest, NewtonSolvesTheStaticConditionsToRoundingAndAgreesWithATightHybridSolve) {
  for (const StaticCase& t : kStaticCases) {
    SCOPED_TRACE(t.name);
    double l1 = 0.0, c2 = 0.0, l2 = 0.0;
    ASSERT_TRUE(SolveLabourOne(t.c1, t.cap[0], t.tech[0], lss, l1));
    ASSERT_TRUE(SolveConsLabOther(t.c1, l1, t.cap[1], t.tech[1], 2, t.c1, l1, c2, l2));
    SetSlicePoint(t, l1);

    // The residual routines at the Newton solution: each residual is a
    // difference of terms of size about |Fl| (0.01 to 0.05) and pareto(1) Uc
    // (about 1), so a relative residual of 1e-13 is at most these absolutes.
    const double fl1 = std::fabs(Fl(t.cap[0], l1, t.tech[0], 1));
    const double fl2 = std::fabs(Fl(t.cap[1], l2, t.tech[1], 2));
    const double marginal = pareto(1) * Uc(t.c1, l1, 1);
    double x1[1] = {l1}, f1[1];
    DConsLabOne(Vec<const double>(x1, 1), Vec<double>(f1, 1), 1);
    EXPECT_LE(std::fabs(f1[0]), kNewtonResidual * fl1 * 1.0001);
    double x2[2] = {std::log(c2), l2}, f2[2];
    DConsLabOther(Vec<const double>(x2, 2), Vec<double>(f2, 2), 2);
    EXPECT_LE(std::fabs(f2[0]), kNewtonResidual * marginal * 1.0001);
    EXPECT_LE(std::fabs(f2[1]), kNewtonResidual * fl2 * 1.0001);

    // The hybrid method asked for a relative step of 1e-12, started 1 % off
    // (from farther it may stray out of the labour range, and say so), lands
    // within a few times that of the same root.
    double fnorm;
    const double guessA[1] = {1.01 * l1};
    double lab1[1];
    DNEQNF(DConsLabOne, 1e-12, 1, 300, guessA, lab1, fnorm);
    EXPECT_NEAR(lab1[0] / l1, 1.0, 1e-10);
    declab1 = l1;
    const double guessB[2] = {std::log(c2) + 0.01, 1.01 * l2};
    double other[2];
    DNEQNF(DConsLabOther, 1e-12, 2, 300, guessB, other, fnorm);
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

}  // namespace
}  // namespace twocountry
