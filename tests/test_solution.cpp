// The equilibrium solution: the Euler integrands, their integration by the
// monomial rule and by Monte Carlo, the three equilibrium equations at a grid
// point, the rules of the time iteration and a full solve from the committed
// initial guess.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "solution/EulerEquation.h"
#include "solution/Expectations.h"
#include "solution/Integration.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::CapturedConsole;
using testing::Close;

using testing::kEps;
constexpr double kPiSingle = 3.1415927410125732;
constexpr double kConvergedSp = 9.999999974752427e-07;      // 1e-6 single
constexpr double kExtrapolateSp = 4.999999873689376e-06;    // 5e-6 single
const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string Int(int v) {
  char field[kIntegerField + 1];
  FormatInteger(v, field);
  return field;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// One point of the level-2 grid: its node indices and where its values live.
struct GridPoint {
  Array<int, kMaxStates> index;
  double* cap[2];
  double* cons[2];
  double* lab[2];
};

// Centre, corner points (pair i < j at end nodes 1 or 5), axis points (one
// dimension at node 1, 2, 4 or 5), the others at the middle node 3: the
// grid's points in the solve's order, written out by hand.
std::vector<GridPoint> GridPoints() {
  std::vector<Array<int, kMaxStates>> indices;
  Array<int, kMaxStates> index;
  index.fill(3);
  indices.push_back(index);
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          for (int m = 1; m <= 4; ++m) index(m) = m == i ? 4 * u - 3 : (m == j ? 4 * v - 3 : 3);
          indices.push_back(index);
        }
      }
    }
  }
  const int node[5] = {0, 1, 2, 4, 5};
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      for (int m = 1; m <= 4; ++m) index(m) = m == i ? node[F] : 3;
      indices.push_back(index);
    }
  }
  std::vector<GridPoint> points;
  for (int p = 1; p <= static_cast<int>(indices.size()); ++p) {
    points.push_back({indices[p - 1], {&ycap(p, 1), &ycap(p, 2)}, {&ycons(p, 1), &ycons(p, 2)},
                      {&ylab(p, 1), &ylab(p, 2)}});
  }
  return points;
}

class SolutionTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ParamUpdate();
    Grid();
    kappa = kKappaSolved;
  }
  void TearDown() override {
    kappa = 0.0;
    UseShockRule(ShockRuleKind::kMonomial5);
    testing::ModelTest::TearDown();
  }

  static void LoadCommittedGuess() { testing::ReadGuessFrom(COMMITTED_GUESS_PATH); }

  // Coefficients of all policies fitted to the grid values.
  static void FitGrid() { FitGridValues(); }

  // Where expectations are taken: today's log technology, next-period
  // capital and its Chebyshev values.
  static void SetNextPeriod(NextPeriodProblem& p, const double* today, double k1, double k2) {
    p = NextPeriodProblem{};
    p.today[0] = today[0];
    p.today[1] = today[1];
    const double capNext[2] = {k1, k2};
    MoveToCapital(p, capNext);
  }
  static Array<int, kMaxStates> Node(int k1, int k2, int z1, int z2) {
    Array<int, kMaxStates> node;
    node(1) = k1, node(2) = k2, node(3) = z1, node(4) = z2;
    return node;
  }
};

// ---------------------------------------------------------------------------
// Integration
// ---------------------------------------------------------------------------

// MonIntegrate is the program's rule applied to the integrand: the sum of
// the 19-node rule as it was written out from its literals, bit for bit, at
// a grid point's state under the iterate's fit and at a simulated state under
// the final one, for both countries.
TEST_F(SolutionTest, MonIntegrateAppliesTheRuleToTheIntegrand) {
  LoadCommittedGuess();
  FitGrid();
  struct Case {
    const char* name;
    double today[2];
  };
  const Case cases[] = {{"grid state", {z(1, 1), z(5, 2)}}, {"simulated state", {0.05, -0.03}}};
  for (const Case& t : cases) {
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(::testing::Message() << t.name << ", country " << c);
      NextPeriodProblem p;
      SetNextPeriod(p, t.today, 1.03, 0.97);
      const double expected =
          testing::LiteralMonomialSum([&p, c](const double* e) { return ExpectFOC(1, e, c, p); });
      double result = -1.0;
      MonIntegrate(c, p, result);
      EXPECT_EQ(std::memcmp(&result, &expected, sizeof result), 0) << result << " " << expected;
    }
  }
}

// Every shock rule the program can use gives the expectation of the same
// integrand, within its own error: its weights are scaled to the stored
// rule's total weight, which the integrand's factor divides out (at pi^(3/2)
// a rule would be 4e-8 off).  In the precise mode the static solves are
// exact to rounding, so what differs is the rules' error: of sixth order in
// the node scale sqrt(2) sigma = 0.014 (about 1e-11) for the rules of degree
// 5 and up, of fourth order (about 4e-8) for the degree-3 rule.
TEST_F(SolutionTest, EveryShockRuleGivesTheSameExpectation) {
  LoadCommittedGuess();
  FitGrid();
  const double today[2] = {z(2, 1), z(2, 2)};
  SetPreciseMode(true);
  const struct {
    ShockRuleKind kind;
    int nodes;
    double tolerance;  // relative to the stored rule's expectation
  } rules[] = {{ShockRuleKind::kMonomial5, 19, 0.0},
               {ShockRuleKind::kMonomial3, 6, 4e-8},
               {ShockRuleKind::kHermite3, 27, 1e-11},
               {ShockRuleKind::kHermite5, 125, 1e-11},
               {ShockRuleKind::kHermite7, 343, 1e-11},
               {ShockRuleKind::kHermite9, 729, 1e-11}};
  for (int c = 1; c <= 2; ++c) {
    UseShockRule(ShockRuleKind::kMonomial5);
    NextPeriodProblem p;
    SetNextPeriod(p, today, 1.03, 0.97);
    double stored = 0.0;
    MonIntegrate(c, p, stored);
    for (const auto& rule : rules) {
      SCOPED_TRACE(::testing::Message() << rule.nodes << " nodes, country " << c);
      UseShockRule(rule.kind);
      EXPECT_EQ(ShockRule().NodeCount(), rule.nodes);
      NextPeriodProblem q;
      SetNextPeriod(q, today, 1.03, 0.97);
      double result = 0.0;
      MonIntegrate(c, q, result);
      EXPECT_NEAR(result, stored, rule.tolerance * stored);
    }
  }
  SetPreciseMode(false);
}

// Remembered results: country 1's part of each node is computed once for both
// countries' expectations, and an evaluation of the equilibrium conditions
// keeps its expectations and static choices for the next.  What is found
// must be bit for bit what computing again gives, and what reported when it
// was computed must be computed again, its records and pauses with it.  A new
// problem starts with nothing remembered.
TEST_F(SolutionTest, RememberedResultsAreExactAndReportAgain) {
  LoadCommittedGuess();
  FitGrid();
  const double centreToday[2] = {z(3, 1), z(3, 2)};
  struct Observed {
    double value[3];
    std::string console;
    int pauses;
  };
  const auto same = [](const Observed& a, const Observed& b) {
    return std::memcmp(a.value, b.value, sizeof a.value) == 0 && a.console == b.console && a.pauses == b.pauses;
  };
  const struct {
    const char* name;
    double consumption;  // today's consumption of country 1, in units of the centre value
    double capital1;     // next-period capital of country 1
    bool reports;        // the expectation of country 2 reports
  } cases[] = {{"moderate capital", 1.0, 1.03, false},
               {"no capital of country 1: every part of a node reports", 1.0, 0.0, true},
               {"negative consumption today: the static choices report", -1.0, 1.03, false}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // Country 2's expectation after country 1's, and alone.
    auto second = [&](bool afterFirst) {
      CapturedConsole console;
      NextPeriodProblem p;
      SetNextPeriod(p, centreToday, t.capital1, 0.97);
      Observed o{};
      if (afterFirst) {
        double first;
        MonIntegrate(1, p, first);
        console.Take();
        pauses.Take();
      }
      MonIntegrate(2, p, o.value[0]);
      o.console = console.Take();
      o.pauses = pauses.Take();
      return o;
    };
    const Observed alone = second(false);
    EXPECT_EQ(alone.pauses > 0, t.reports);
    EXPECT_TRUE(same(second(true), alone));
    // An evaluation after one that differs only in today's consumption (the
    // Jacobian column of c1), and after one that differs only in next-period
    // capital of country 2 (the static choices are those of the same c1).
    const double c1 = t.consumption * ycons(kCentrePoint, 1);
    const double x[3] = {c1, t.capital1, 0.97};
    const double moves[2][3] = {{c1 * (1 + 1e-8), t.capital1, 0.97}, {c1, t.capital1, 0.97 + 1e-8}};
    for (const auto& before : moves) {
      GridPointProblem problem;
      auto evaluate = [&](bool afterBefore) {
        CapturedConsole console;
        StartGridPointProblem(problem, Node(3, 3, 3, 3), false);
        Observed o{};
        if (afterBefore) {
          EulerEq(Vec<const double>(before, 3), Vec<double>(o.value, 3), 3, &problem);
          console.Take();
          pauses.Take();
          problem.calls = 0;  // the consumption record carries the call count
        }
        EulerEq(Vec<const double>(x, 3), Vec<double>(o.value, 3), 3, &problem);
        o.console = console.Take();
        o.pauses = pauses.Take();
        return o;
      };
      const Observed fresh = evaluate(false);
      const int freshCount = problem.counters.staticCalls;
      EXPECT_TRUE(same(evaluate(true), fresh));
      EXPECT_EQ(problem.counters.staticCalls, freshCount)
          << "the call count of the static solve comes back with its result";
    }
  }
}

TEST_F(SolutionTest, MCIntegrateReusesTheSameDrawsForEveryCall) {
  LoadCommittedGuess();
  FitGrid();
  NextPeriodProblem p;
  const double today[2] = {0.05, -0.03};
  SetNextPeriod(p, today, 1.03, 0.97);

  double first1, first2, again1;
  MCIntegrate(1, p, first1);
  MCIntegrate(2, p, first2);
  // Move the generator on, as an accuracy check between two calls would.
  double other[100];
  RNSET(7);
  DRNNOA(100, other);
  MCIntegrate(1, p, again1);
  EXPECT_EQ(again1, first1) << "the seed is reset to 1 at every call";

  // Both countries average the integrand over the first 30000 numbers of
  // seed 1, taken three at a time as (own shock 1, own shock 2, common).
  static double draws[30000];
  RNSET(1);
  DRNNOA(30000, draws);
  const double result[2] = {first1, first2};
  for (int c = 1; c <= 2; ++c) {
    SCOPED_TRACE(c);
    double sum = 0.0;
    for (int j = 0; j < 10000; ++j) sum += ExpectFOC_MCSimul(&draws[3 * j], c, p);
    // 10000 positive terms: the order of summation could move the last
    // dozen bits at most (1e4 eps bounds it; the same order gives equality).
    EXPECT_TRUE(Close(result[c - 1], sum / 10000.0, 1e4 * kEps));
  }
}

// ---------------------------------------------------------------------------
// The integrand
// ---------------------------------------------------------------------------

// The integrand at node e, built from its parts: next period's technology
// z_i' = rho z_i + sqrt(2) sigma (e_i + e_3), the policies at next period's
// state, next period's static conditions solved from the same starts with
// the same tolerance, the return 1 + Fk - AdjCost_k of country c and country
// 1's marginal value of resources.
double IntegrandFromItsParts(const double e[3], int c, const NextPeriodProblem& p) {
  const double k1 = p.capNext(1), kc = p.capNext(c);
  double state[4] = {p.capNext(1), p.capNext(2), 0.0, 0.0};
  for (int i = 1; i <= 2; ++i) state[1 + i] = kRho * p.today[i - 1] + nodeScale * (e[i - 1] + e[2]);
  StateTable T(grid);
  TabulateModelState(state, T);
  const double c1 = PolicyValue(coeffscons, 1, T);
  const double kAfter = PolicyValue(coeffscap, c, T);
  double fnorm;
  const double startA[1] = {1.0};
  double labour1[1];
  StaticProblem statics{&kNextPeriodFamily, c1, 0.0, k1, state[2], kc, state[1 + c], c, nullptr};
  SolveNonlinear(LabourOneResidual, &statics, kStaticTolerance, 1, kStaticIterations, startA, labour1, fnorm);
  statics.l1 = labour1[0];
  const double startB[2] = {std::log(c1), 0.0};
  double other[2];
  SolveNonlinear(OtherCountryResidual, &statics, kStaticTolerance, 2, kStaticIterations, startB, other, fnorm);
  const double R = (Fk(kc, std::exp(other[1]), state[1 + c], c) + 1.0) - AdjCost_k(kc, kAfter);
  const double lambda = pareto(1) * Uc(c1, labour1[0], 1);
  return std::pow(kPiSingle, -1.5) * R * lambda;
}

// At the zero node, at a grid point under the iterate's fit and at technology
// 0 under the final fit; and at a node whose idiosyncratic shock cancels the
// common one, which leaves country 1's technology to persistence alone.
TEST_F(SolutionTest, IntegrandIsTheDiscountedReturnValuedByCountryOne) {
  LoadCommittedGuess();
  FitGrid();
  struct Case {
    const char* name;
    double today[2];
    double e[3];
  };
  const Case cases[] = {
      {"zero node at a grid point", {z(1, 1), z(5, 2)}, {0.0, 0.0, 0.0}},
      {"zero node at technology 0", {0.0, 0.0}, {0.0, 0.0, 0.0}},
      {"cancelling shocks", {0.05, -0.03}, {0.7, 0.3, -0.7}},
  };
  for (const Case& t : cases) {
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(::testing::Message() << t.name << ", country " << c);
      NextPeriodProblem p;
      SetNextPeriod(p, t.today, 1.03, 0.97);
      // The same solves from the same starts give the same labour; what is
      // left is a handful of products and one power.
      EXPECT_TRUE(Close(ExpectFOC(1, t.e, c, p), IntegrandFromItsParts(t.e, c, p), 10 * kEps));
    }
  }
}

// ---------------------------------------------------------------------------
// The equilibrium equations at a grid point
// ---------------------------------------------------------------------------

// f(1) of world resources from the static solution the call left behind.
double Resources(const GridPointProblem& p, const double x[3]) {
  double sum = 0.0;
  for (int c = 1; c <= 2; ++c) {
    const double kc = PointCapital(p, c);
    const double zc = PointTechnology(p, c);
    sum += kc + F(kc, p.lab(c), zc, c) - p.cons(c) - x[c] - AdjCost(kc, x[c]);
  }
  return sum;
}

TEST_F(SolutionTest, EulerEqReportsNegativeConsumptionAndGoesOn) {
  LoadCommittedGuess();
  FitGrid();
  GridPointProblem problem;
  StartGridPointProblem(problem, Node(3, 3, 3, 3), false);
  problem.calls = 6;
  const double x[3] = {-0.01, 1.01, 0.99};
  double f[3] = {kNaN, kNaN, kNaN};
  CapturedConsole console;
  EulerEq(Vec<const double>(x, 3), Vec<double>(f, 3), 3, &problem);
  const std::vector<std::string> lines = Lines(console.Take());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], " error: consumption negative in EulerEq" + Int(1) + Int(7));
  // The model functions report the negative consumption too, each with its
  // own pause; the first pause is EulerEq's.
  EXPECT_GE(pauses.Take(), 1);
  EXPECT_EQ(problem.calls, 7);
  EXPECT_EQ(problem.cons(1), x[0]);
  EXPECT_EQ(problem.next.capNext(1), x[1]);
  EXPECT_EQ(problem.next.capNext(2), x[2]);
  // The Euler equations are still evaluated: the expectations do not depend
  // on today's consumption, and the marginal utility is extended below its
  // bound, so both residuals are numbers.
  EXPECT_TRUE(std::isfinite(f[1])) << f[1];
  EXPECT_TRUE(std::isfinite(f[2])) << f[2];
  pauses.Take();
}

TEST_F(SolutionTest, EulerEqResidualsAreResourcesAndTheTwoEulerEquations) {
  LoadCommittedGuess();
  FitGrid();
  struct Case {
    const char* name;
    int index[4];
    double consFactor;  // trial c1 relative to the grid value
    double capStep[2];  // k' - k per country
  };
  const Case cases[] = {
      {"centre, k' = k", {3, 3, 3, 3}, 1.0, {0.0, 0.0}},
      {"corner, k' = k", {1, 3, 5, 3}, 1.0, {0.0, 0.0}},
      {"axis, c1 high, k' = k", {3, 2, 3, 3}, 1.05, {0.0, 0.0}},
      {"centre, k' != k", {3, 3, 3, 3}, 1.0, {0.02, -0.015}},
      {"corner, c1 low, k' != k", {3, 5, 3, 1}, 0.95, {-0.01, 0.03}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    GridPointProblem problem;
    StartGridPointProblem(problem, Node(t.index[0], t.index[1], t.index[2], t.index[3]), false);
    const double x[3] = {ycons(kCentrePoint, 1) * t.consFactor, PointCapital(problem, 1) + t.capStep[0],
                         PointCapital(problem, 2) + t.capStep[1]};
    double f[3];
    EulerEq(Vec<const double>(x, 3), Vec<double>(f, 3), 3, &problem);
    EXPECT_EQ(problem.calls, 1);
    EXPECT_EQ(problem.cons(1), x[0]);
    // Terms of size up to 1.2 summed in another order: absolute, a few ulps.
    EXPECT_TRUE(Close(f[0], Resources(problem, x), 10 * kEps));
    // Both Euler equations value today's unit of resources with country 1's
    // marginal utility.  The expectations are integrated again, in a problem
    // of their own at the next-period capital the call left.
    const double lambda = pareto(1) * Uc(problem.cons(1), problem.lab(1), 1);
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(c);
      NextPeriodProblem again;
      SetNextPeriod(again, problem.next.today, problem.next.capNext(1), problem.next.capNext(2));
      double E;
      MonIntegrate(c, again, E);
      const double A = AdjCost_ktom(PointCapital(problem, c), x[c]);
      if (t.capStep[c - 1] == 0.0) {
        EXPECT_EQ(A, 0.0);
      }
      // lambda is about 1 (pareto normalises Uc at the steady state): the
      // tolerance is absolute, a few roundings of terms of size 1.
      EXPECT_TRUE(Close(f[c], kBeta * E / (1.0 + A) - lambda, 10 * kEps));
    }
  }
}

// ---------------------------------------------------------------------------
// The rules of the time iteration
// ---------------------------------------------------------------------------

TEST(TimeIterationRules, ExtrapolationFromStepFiveWhileConsumptionOrCapitalMove) {
  const double below = std::nextafter(kExtrapolateSp, 0.0);
  struct Case {
    int step;
    double convC, convK;
    bool extrapolates;
  };
  const Case cases[] = {
      {1, 1.0, 1.0, false},
      {4, 1.0, 1.0, false},
      {4, kExtrapolateSp, 0.0, false},
      {5, 1.0, 0.0, true},
      {5, kExtrapolateSp, 0.0, true},
      {5, 0.0, kExtrapolateSp, true},
      {5, below, below, false},
      {5, 4.9999999e-06, 0.0, true},  // between 5e-6 single and 5e-6 double
      {5, 0.0, 0.0, false},           // however large the labour change
      {5, kNaN, 0.0, false},
      {3000, 0.0, 1e-3, true},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << t.step << ", consumption " << t.convC << ", capital "
                                      << t.convK);
    EXPECT_EQ(Extrapolates(t.step, t.convC, t.convK), t.extrapolates);
  }
}

TEST(TimeIterationRules, ConvergenceNeedsAllThreeStrictlyBelowTheTolerance) {
  const double below = std::nextafter(kConvergedSp, 0.0);
  struct Case {
    double convC, convK, convL;
    bool converged;
  };
  const Case cases[] = {
      {0.0, 0.0, 0.0, true},
      {below, below, below, true},
      {kConvergedSp, 0.0, 0.0, false},
      {0.0, kConvergedSp, 0.0, false},
      {0.0, 0.0, kConvergedSp, false},
      {0.0, 0.0, 9.99999999e-07, false},  // between 1e-6 single and 1e-6 double
      {0.0, 0.0, 1.0, false},
      {kNaN, 0.0, 0.0, false},
      {0.0, kNaN, 0.0, false},
      {0.0, 0.0, kNaN, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << t.convC << ", " << t.convK << ", " << t.convL);
    EXPECT_EQ(Converged(t.convC, t.convK, t.convL), t.converged);
  }
}

// ---------------------------------------------------------------------------
// A full solve
// ---------------------------------------------------------------------------

TEST_F(SolutionTest, PolicySolvesTheModelFromTheCommittedGuess) {
  LoadCommittedGuess();
  std::string output;
  {
    CapturedConsole console;
    Policy();
    output = console.Take();
  }
  ASSERT_EQ(pauses.Take(), 0) << "no diagnostic that pauses on the way";
  const std::vector<std::string> lines = Lines(output);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), " Here we go");
  EXPECT_EQ(lines.back(), " Convergence Achieved after Iteration" + Int(iter));
  EXPECT_GE(iter, 50);
  EXPECT_LE(iter, 3000);

  // Every step prints its number, then its three measures; the last measures
  // are all below the tolerance.  Besides those only the capital range notes
  // may appear.
  int step = 0;
  std::vector<double> lastMeasures;
  for (std::size_t n = 1; n + 1 < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line.size() == 1 + kIntegerField) {
      EXPECT_EQ(line.substr(1), Int(step + 1)) << "line " << n;
      ++step;
    } else if (line.size() == 1 + 3 * kRealField) {
      lastMeasures.clear();
      for (int m = 0; m < 3; ++m) {
        lastMeasures.push_back(std::strtod(line.substr(1 + m * kRealField, kRealField).c_str(), nullptr));
      }
    } else {
      EXPECT_TRUE(StartsWith(line, " solution below kmin in Policy for country") ||
                  StartsWith(line, " solution above kmax in Policy for country"))
          << "line " << n << ": " << line;
    }
  }
  EXPECT_EQ(step, iter);
  ASSERT_EQ(lastMeasures.size(), 3u);
  for (double m : lastMeasures) EXPECT_LT(m, kConvergedSp);

  // The last fit was made from centre values within the tolerance of the final ones.
  for (int c = 1; c <= 2; ++c) {
    const int centre = kCentrePoint;
    EXPECT_LT(std::fabs((ycap(centre, c) - oldycap(centre, c)) / oldycap(centre, c)), kConvergedSp);
    EXPECT_LT(std::fabs((ycons(centre, c) - oldycons(centre, c)) / oldycons(centre, c)), kConvergedSp);
    EXPECT_LT(std::fabs((ylab(centre, c) - oldylab(centre, c)) / oldylab(centre, c)), kConvergedSp);
  }

  // The coefficients left behind are the fit of the final grid values (and
  // from here on the approximation in use is that fit).
  const Table<double> cap = coeffscap, cons = coeffscons, lab = coeffslab;
  FitGridValues();
  auto same = [](const Table<double>& kept, const Table<double>& refit) {
    return std::memcmp(kept.data(), refit.data(), sizeof(double) * kept.rows() * kept.columns()) == 0;
  };
  EXPECT_TRUE(same(cap, coeffscap));
  EXPECT_TRUE(same(cons, coeffscons));
  EXPECT_TRUE(same(lab, coeffslab));
  double worst[3] = {0.0, 0.0, 0.0};
  double worstFit = 0.0;
  for (const GridPoint& p : GridPoints()) {
    SCOPED_TRACE(::testing::Message() << "point " << p.index(1) << p.index(2) << p.index(3) << p.index(4));
    // The fitted policies reproduce the grid values up to the mismatch of
    // the nodes, which are built with pi in single precision (about 3e-7).
    const double state[4] = {k(p.index(1), 1), k(p.index(2), 2), z(p.index(3), 1), z(p.index(4), 2)};
    StateTable T(grid);
    TabulateModelState(state, T);
    for (int c = 1; c <= 2; ++c) {
      const double fitted[3] = {PolicyValue(coeffscap, c, T), PolicyValue(coeffscons, c, T),
                                PolicyValue(coeffslab, c, T)};
      const double grid[3] = {*p.cap[c - 1], *p.cons[c - 1], *p.lab[c - 1]};
      for (int v = 0; v < 3; ++v) {
        EXPECT_LT(std::fabs(fitted[v] / grid[v] - 1.0), 3e-7) << "country " << c << ", variable " << v;
        worstFit = std::fmax(worstFit, std::fabs(fitted[v] / grid[v] - 1.0));
      }
    }

    // The three equations hold at the stored solution.
    GridPointProblem problem;
    StartGridPointProblem(problem, p.index, false);
    const double x[3] = {*p.cons[0], *p.cap[0], *p.cap[1]};
    double f[3];
    EulerEq(Vec<const double>(x, 3), Vec<double>(f, 3), 3, &problem);
    // The same c1 gives the same static solution the last solve stored.
    EXPECT_EQ(problem.cons(2), *p.cons[1]);
    EXPECT_EQ(problem.lab(1), *p.lab[0]);
    EXPECT_EQ(problem.lab(2), *p.lab[1]);
    // Resources do not involve the fit, only the solver's accuracy.  Its
    // stopping rule (a step below 1e-4 relative) comes after the iteration
    // has converged fast, and leaves about 1e-11 (observed); 1e-8 keeps a wide
    // margin and still fails an unsolved point by orders of magnitude.
    EXPECT_LT(std::fabs(f[0]), 1e-8);
    // The Euler residuals are differences of terms of size about 1 (lambda,
    // normalised by pareto).  The grid values solve them with the previous
    // step's fit, whose policies differ from the final fit's by less than
    // 1e-6 relative; marginal utility moves up to about 5 times as much
    // (1 / gamma of country 1), so residuals of a few 1e-6 remain (observed
    // 2.9e-6).
    EXPECT_LT(std::fabs(f[1]), 1e-5);
    EXPECT_LT(std::fabs(f[2]), 1e-5);
    for (int e = 0; e < 3; ++e) worst[e] = std::fmax(worst[e], std::fabs(f[e]));
  }
  std::printf("largest residuals %.3g %.3g %.3g, largest fit error %.3g\n", worst[0], worst[1], worst[2], worstFit);
}

// Two steps from the guess are far from convergence: the step limit ends the
// iteration, and the console says it did not converge.
TEST_F(SolutionTest, StepLimitEndsTheIterationWithoutClaimingConvergence) {
  LoadCommittedGuess();
  policy_runtime = 0.0;
  std::string output;
  {
    CapturedConsole console;
    Policy(2);
    output = console.Take();
  }
  const std::vector<std::string> lines = Lines(output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " No Convergence: the step limit ended the iteration after Iteration" + Int(2));
  EXPECT_EQ(output.find("Convergence Achieved"), std::string::npos);
  EXPECT_EQ(iter, 3) << "the step counter runs one past the limit";
  EXPECT_GT(policy_runtime, 0.0);
}

// A guess of 1e308 in every cell: no grid-point solve gets anywhere (each
// ends where it started), so the step changes nothing and its measures fall
// below the tolerance.  That is a failed step, not convergence.
TEST_F(SolutionTest, StepWhoseSolvesAllFailedIsNoConvergence) {
  const testing::ScratchDir dir("absurd-guess");
  std::string absurd;
  for (int r = 0; r < GuessRecordCount(); ++r) absurd += "1e308, 1e308\n";
  testing::Put(dir / "guess.csv", absurd);
  testing::ReadGuessFrom(dir / "guess.csv");
  std::string output;
  {
    CapturedConsole console;
    Policy(2);
    output = console.Take();
  }
  pauses.Take();  // the solves meet values outside every bound, and say so
  const std::vector<std::string> lines = Lines(output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " No Convergence: every grid-point solve failed in Iteration" + Int(1));
  EXPECT_EQ(output.find("Convergence Achieved"), std::string::npos);
}

}  // namespace
}  // namespace twocountry
