// Calibration, primitives with their range checks, and the static residuals.
#include <cmath>
#include <string>

#include "approximation/Grid.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::CapturedConsole;
using testing::Close;

constexpr double LB = 9.999999974752427e-07;
constexpr double UB = 2.4999990000000025;
using testing::kEps;

std::string Real(double v) {
  char field[kRealField + 1];
  FormatReal(v, field);
  return field;
}
std::string Int(int v) {
  char field[kIntegerField + 1];
  FormatInteger(v, field);
  return field;
}
std::string Line(const std::string& text, double v) { return " " + text + Real(v) + "\n"; }

class ModelTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ParamUpdate();
    Grid();
    kappa = 0.0;
  }
  void TearDown() override {
    kappa = 0.0;
    testing::ModelTest::TearDown();
  }
};

TEST_F(ModelTest, CalibrationGivesTheStatedWeights) {
  // Digits beyond the ninth depend on the platform's pow.
  EXPECT_TRUE(Close(b(1), 3.616437967, 1e-9));
  EXPECT_TRUE(Close(b(2), 1.493738380, 1e-9));
  EXPECT_NEAR(pareto(1) / 1.060456341e-11, 1.0, 1e-9);
  EXPECT_NEAR(pareto(2) / 2.930589849e-8, 1.0, 1e-9);
  EXPECT_EQ(lss, 1.0);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    // One rounding in the reciprocal and one in the product.
    EXPECT_NEAR(pareto(i) * Uc(a_tfp, 1.0, i), 1.0, 4 * kEps);
    // b is chosen so that the labour condition holds at the steady state; the
    // two terms are about 0.018, each a few roundings from exact.
    EXPECT_NEAR(UlUc(a_tfp, 1.0, i) + Fl(1.0, 1.0, 0.0, i), 0.0, 1e-15);
  }
}

TEST_F(ModelTest, UtilityOutsideItsRangeReportsPausesAndExtends) {
  struct Case {
    const char* name;
    double c, lab;
    std::string records;
  };
  const double cIn = 0.03;
  const Case cases[] = {
      {"lab above", cIn, 2.6, Line("lab is above upper bound in Uc, lab = ", 2.6)},
      {"lab below", cIn, 0.0, Line("lab is below lower bound in Uc, lab = ", 0.0)},
      {"c below, lab in range", -0.01, 1.0, Line("c is below lower bound in the function Uc, c = ", -0.01)},
      {"both below", -0.01, -1.0,
       Line("c is below lower bound in Uc, c = ", -0.01) + Line("lab is below lower bound in Uc, lab = ", -1.0)},
      {"c below, lab above", -0.01, 3.0,
       Line("c is below lower bound in Uc, c = ", -0.01) + Line("lab is above upper bound in Uc, lab = ", 3.0)},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CapturedConsole console;
    const double value = Uc(t.c, t.lab, 1);
    EXPECT_EQ(console.Take(), t.records);
    EXPECT_EQ(pauses.Take(), 1);
    // First-order extension from the clamped point, term by term in order.
    const double cs = t.c >= LB ? t.c : LB;
    const double ls = t.lab < LB ? LB : (t.lab > UB ? UB : t.lab);
    double expected = Uc(cs, ls, 1);
    if (t.c < LB) expected = Ucc(cs, ls, 1) * (t.c - cs) + expected;
    if (ls != t.lab) expected = expected + Ucl(cs, ls, 1) * (t.lab - ls);
    EXPECT_EQ(value, expected);
    EXPECT_EQ(console.Take(), "") << "the clamped point itself is in range";
  }
}

TEST_F(ModelTest, UtilityBoundsAreInclusiveAndClampedRatiosAreExact) {
  {
    CapturedConsole console;
    Uc(LB, UB, 2);
    UlUc(LB, LB, 1);
    EXPECT_EQ(console.Take(), "");
  }
  // Labour just above UB: leisure becomes exactly LB.
  EXPECT_EQ(UlUc(0.03, UB + 1e-9, 1), -b(1) * std::pow(0.03 / LB, xchi(1)));
  EXPECT_EQ(pauses.Take(), 1);
  // Both clamped: the ratio c*/L is LB/UB below and exactly 1 above.
  EXPECT_EQ(UlUc(0.0, 0.0, 2), -b(2) * std::pow(4.0000015899016026e-07, xchi(2)));
  EXPECT_EQ(UlUc(0.0, 3.0, 2), -b(2));
  EXPECT_EQ(pauses.Take(), 2);
  EXPECT_EQ(2.5 - UB, LB);
}

TEST_F(ModelTest, ProductionBelowLowerBounds) {
  {
    CapturedConsole console;
    EXPECT_EQ(F(0.5, 0.0, 0.0, 1), 0.0);
    EXPECT_EQ(console.Take(), Line("Error - Labor Supply is negative in F, lab = ", 0.0));
    EXPECT_EQ(pauses.Take(), 1);
    const double fl = Fl(0.5, 0.0, 0.0, 1);
    EXPECT_EQ(console.Take(), Line("Error - Labor Supply is negative in Fl, lab = ", 0.0));
    EXPECT_EQ(pauses.Take(), 1);
    EXPECT_EQ(fl, Fl(0.5, LB, 0.0, 1));
    Fk(-1.0, -2.0, 0.1, 2);
    EXPECT_EQ(console.Take(), Line("Error - Capital Stock is negative in Fk, cap = ", -1.0) +
                                  Line("Error - Labor Supply is negative in Fk, lab = ", -2.0));
    EXPECT_EQ(pauses.Take(), 1) << "one pause for both records";
  }
  // Marginal products are the derivatives of F (central differences, error ~h^2).
  const double h = 1e-6;
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(Close(Fk(1.1, 0.9, 0.05, i), (F(1.1 + h, 0.9, 0.05, i) - F(1.1 - h, 0.9, 0.05, i)) / (2 * h), 1e-8));
    EXPECT_TRUE(Close(Fl(1.1, 0.9, 0.05, i), (F(1.1, 0.9 + h, 0.05, i) - F(1.1, 0.9 - h, 0.05, i)) / (2 * h), 1e-8));
  }
}

TEST_F(ModelTest, AdjustmentCost) {
  for (double kv : {LB, 0.8, 1.0, 1.3}) {
    EXPECT_EQ(AdjCost(kv, 1.1), 0.0) << "kappa is 0 before the main program sets it";
    kappa = 0.5;
    EXPECT_EQ(AdjCost(kv, kv), 0.0);
    EXPECT_EQ(AdjCost_k(kv, kv), 0.0);
    EXPECT_EQ(AdjCost_ktom(kv, kv), 0.0);
    kappa = 0.0;
  }
  kappa = 0.5;
  // kappa/2 (kn/k - 1)^2 k and its derivatives, a few roundings each.
  EXPECT_TRUE(Close(AdjCost(1.0, 1.1), 0.25 * 0.01, 1e-14));
  EXPECT_TRUE(Close(AdjCost_k(1.0, 1.1), 0.25 * (1.0 - 1.21), 1e-14));
  EXPECT_TRUE(Close(AdjCost_ktom(1.0, 1.1), 0.5 * 0.1, 1e-14));
  CapturedConsole console;
  EXPECT_EQ(AdjCost(0.0, 0.0), 0.0);
  EXPECT_EQ(AdjCost_ktom(1.0, -1.0), 0.0);
  EXPECT_EQ(console.Take(), " Error - Today's Capital Stock is negative in AdjCost\n"
                            " Error - Tomorrow's Capital Stock is negative in AdjCost_ktom\n");
  EXPECT_EQ(pauses.Take(), 0);
}

// ---- static residuals ---------------------------------------------------------

class StaticTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    counters.node.fill(3);
    counters.staticCalls = 6;
    gridPoint = {&kGridPointFamily, a_tfp, 1.0, k(3, 1), z(3, 1), k(3, 2), z(3, 2), 2, &counters};
  }
  std::string Counters() {
    std::string s = Int(counters.staticCalls);
    for (int m = 1; m <= 4; ++m) s += Int(counters.node(m));
    return s;
  }
  SolveCounters counters;
  StaticProblem gridPoint;  // the grid centre, c1 = A, l1 = 1
};

double OneAt(StaticProblem& p, double trial) {
  double xv[1] = {trial};
  double fv[1];
  LabourOneResidual(Vec<const double>(xv, 1), Vec<double>(fv, 1), 1, &p);
  return fv[0];
}

TEST_F(StaticTest, SteadyStateSolvesTheLabourCondition) {
  // The grid centre is within 4e-8 of the steady state; the residual scale is 0.018.
  EXPECT_NEAR(OneAt(gridPoint, 1.0), 0.0, 1e-8);
  EXPECT_EQ(counters.staticCalls, 7) << "the grid-point family counts its calls";
}

TEST_F(StaticTest, OneRoutinesAboveTheEndowment) {
  const double EPS = LB;
  CapturedConsole console;
  const double r = UlUc(a_tfp, 2.5 - EPS, 1) + Fl(k(3, 1), 2.5 - EPS, z(3, 1), 1);
  const double f = OneAt(gridPoint, 3.0);
  EXPECT_EQ(console.Take(), " error: labor supply above endowment in ConsLabOne " + Counters() + "\n");
  EXPECT_EQ(pauses.Take(), 1);
  EXPECT_EQ(f, r - 100.0 * (3.0 - (2.5 - EPS)));

  // Labour 2.5 passes the routine's guard but not the utility's.
  OneAt(gridPoint, 2.5);
  EXPECT_EQ(console.Take(), Line("lab is above upper bound in UlUc, lab = ", 2.5));
  EXPECT_EQ(pauses.Take(), 1);

  // The next-period family clamps to the endowment itself, does not pause,
  // and so the utility reports and pauses.
  StaticProblem next{&kNextPeriodFamily, a_tfp, 0.0, 1.0, 0.0, 0.0, 0.0, 1, &counters};
  const double fF = OneAt(next, 3.0);
  EXPECT_EQ(console.Take(), " error: labor supply above endowment in FConsLabOne \n" +
                                Line("lab is above upper bound in UlUc, lab = ", 2.5));
  EXPECT_EQ(pauses.Take(), 1);
  EXPECT_EQ(fF, UlUc(a_tfp, 2.5, 1) + Fl(1.0, 2.5, 0.0, 1) - 100.0 * (3.0 - 2.5));
  pauses.Take();
}

TEST_F(StaticTest, OtherRoutinesGuardTheirLabour) {
  const double EPS = LB;
  CapturedConsole console;
  // Simulated family, labour in levels, below epsilon: record, pause, evaluation at EPSILON.
  StaticProblem simulated{&kSimulatedFamily, a_tfp, 1.0, 0.0, 0.0, 1.0, 0.0, 2, nullptr};
  double xv[2] = {std::log(a_tfp), -0.1};
  double fv[2];
  OtherCountryResidual(Vec<const double>(xv, 2), Vec<double>(fv, 2), 2, &simulated);
  EXPECT_EQ(console.Take(), " error: labor supply below epsilon in AConsLabOther\n");
  EXPECT_EQ(pauses.Take(), 1);
  const double cj = std::exp(xv[0]);
  EXPECT_EQ(fv[0], pareto(1) * Uc(a_tfp, 1.0, 1) - pareto(2) * Uc(cj, EPS, 2));
  EXPECT_EQ(fv[1], UlUc(cj, EPS, 2) + Fl(1.0, EPS, 0.0, 2) - 100.0 * (-0.1 - EPS));

  // Grid-point family, log labour 1 (labour e > 2.5): record with counters,
  // the call counted first, no pause.
  double xp[2] = {std::log(a_tfp), 1.0};
  OtherCountryResidual(Vec<const double>(xp, 2), Vec<double>(fv, 2), 2, &gridPoint);
  EXPECT_EQ(console.Take(), " error: labor supply above endowment in ConsLabOther" + Counters() + "\n");
  EXPECT_EQ(counters.staticCalls, 7);
  EXPECT_EQ(pauses.Take(), 0);
  const double lab = 2.5 - EPS;
  EXPECT_EQ(fv[1], UlUc(a_tfp, lab, 2) + Fl(k(3, 2), lab, z(3, 2), 2) - 100.0 * (std::exp(1.0) - lab));

  // The next-period family's record names the grid-point solve it is part
  // of, and none where there is none (the accuracy checks).
  StaticProblem next{&kNextPeriodFamily, a_tfp, 1.0, 1.0, 0.0, k(3, 2), z(3, 2), 2, &counters};
  OtherCountryResidual(Vec<const double>(xp, 2), Vec<double>(fv, 2), 2, &next);
  EXPECT_EQ(console.Take(), " error: labor supply above endowment in FConsLabOther" + Counters() + "\n");
  next.counters = nullptr;
  OtherCountryResidual(Vec<const double>(xp, 2), Vec<double>(fv, 2), 2, &next);
  EXPECT_EQ(console.Take(), " error: labor supply above endowment in FConsLabOther\n");
  EXPECT_EQ(counters.staticCalls, 7) << "only the grid-point family counts";

  // At the steady state both conditions hold for country 2.
  double xs[2] = {std::log(a_tfp), 0.0};
  OtherCountryResidual(Vec<const double>(xs, 2), Vec<double>(fv, 2), 2, &gridPoint);
  EXPECT_NEAR(fv[0], 0.0, 1e-7);  // weighted marginal utilities are 1; grid centre 4e-8 off
  EXPECT_NEAR(fv[1], 0.0, 1e-8);
}

}  // namespace
}  // namespace twocountry
