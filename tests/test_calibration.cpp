// The calibration reaches the solution: every parameter of the parameter file
// moves it; more risk and a larger adjustment cost move it the way the
// economics of the model says; and two identical countries have solutions
// mirrored up to the error of the approximation.
//
// Each solve follows the program's own sequence (ParamUpdate, Grid, the
// committed initial guess, kappa from the calibration, Policy) in the precise
// mode, whose grid-point systems are solved by Newton's method to rounding:
// what differs between two solves is then the calibration, not where a
// tolerant solver happened to stop.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/WarmStart.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "program/ParamFile.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::GridValues;
using testing::RelativeDistance;

// The key of the parameter file with that name (nullptr when there is none).
const ParameterKey* Key(const std::string& name) {
  for (int n = 0; n < kParameterKeys; ++n) {
    if (name == ParameterKeys()[n].name) return &ParameterKeys()[n];
  }
  return nullptr;
}

// Sets a key's parameter and keeps the reciprocal that goes with it (the
// production exponent's) equal to 1 / value, as the parameter file demands.
void SetParameter(const ParameterKey& key, double value) {
  *key.value = value;
  if (const ParameterKey* reciprocal = Key(std::string(key.name) + "_reciprocal")) *reciprocal->value = 1.0 / value;
}

// Saves every parameter of the file and the settings of the solve, and gives
// them back after each test, with the calibration and the grid derived from
// them again; no pause is allowed (testing::ModelTest).
class CalibrationTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    for (int n = 0; n < kParameterKeys; ++n) saved_[n] = *ParameterKeys()[n].value;
    savedKappa_ = kappa;
    savedPrecise_ = preciseMode;
    savedTolerance_ = fixedPointTolerance;
  }
  void TearDown() override {
    for (int n = 0; n < kParameterKeys; ++n) *ParameterKeys()[n].value = saved_[n];
    kappa = savedKappa_;
    SetPreciseMode(savedPrecise_);
    fixedPointTolerance = savedTolerance_;
    ParamUpdate();
    Grid();
    testing::ModelTest::TearDown();
  }

  // The program's sequence from the calibration to the solution, in the
  // precise mode, for at most `steps` steps of the time iteration;
  // `adjustGuess` may change or replace the grid values read from the guess.
  template <typename Adjust>
  static void Solve(int steps, Adjust adjustGuess) {
    ParamUpdate();
    Grid();
    testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
    adjustGuess();
    kappa = kKappaSolved;
    SetPreciseMode(true);
    fixedPointTolerance = 1e-10;
    testing::CapturedConsole console;  // the steps' records are expected output
    Policy(steps);
  }
  static void Solve(int steps) {
    Solve(steps, [] {});
  }

  // A solve to the fixed point.  The precise run stops once its certified
  // distance is below 1e-10, typically after 70 to 100 steps.  With some
  // calibrations one step's estimated contraction exceeds 1 and no distance
  // is ever certified; those runs go on while the changes shrink to rounding
  // (e.g. 1144 steps at sigma = 0.0125).  So the solve is bounded at 200
  // steps and taken as converged when certified or when its last changes are
  // below 1e-11: with contractions of about 0.99 that is within 1e-9 of the
  // fixed point, a thousandth of the smallest effect the tests below measure.
  template <typename Adjust>
  static void SolveToFixedPoint(Adjust adjustGuess) {
    Solve(200, adjustGuess);
    ASSERT_FALSE(policySteps.empty());
    const StepRecord& last = policySteps.back();
    ASSERT_TRUE(policyConverged || std::max({last.convC, last.convK, last.convL}) < 1e-11)
        << "steps " << policySteps.size() << ", last changes " << last.convC << " " << last.convK << " " << last.convL;
  }
  static void SolveToFixedPoint() {
    SolveToFixedPoint([] {});
  }

 private:
  double saved_[kParameterKeys];
  double savedKappa_ = 0.0;
  bool savedPrecise_ = false;
  double savedTolerance_ = 0.0;
};

// ---------------------------------------------------------------------------
// Every key of the parameter file moves the solution
// ---------------------------------------------------------------------------

// How a key is moved from its default: by 1 % of its value, or, for the
// discount factor, by 1 % of its distance to 1 (0.99 to 0.9901): 1 % of beta
// itself would take it to 0.9999 and the technology level
// A = (1 - beta) / (0.36 beta) to a hundredth of its value, no small step.
enum class Step { kRelative, kTowardOne };
struct KeyCase {
  const char* key;
  Step step;
};
const KeyCase kKeyCases[] = {
    {"discount_factor", Step::kTowardOne},
    {"technology_persistence", Step::kRelative},
    {"shock_standard_deviation", Step::kRelative},
    {"adjustment_cost", Step::kRelative},
    {"country1.intertemporal_elasticity", Step::kRelative},
    {"country1.consumption_leisure_elasticity", Step::kRelative},
    {"country1.production_exponent", Step::kRelative},
    {"country2.intertemporal_elasticity", Step::kRelative},
    {"country2.consumption_leisure_elasticity", Step::kRelative},
    {"country2.production_exponent", Step::kRelative},
    {"box.capital_min", Step::kRelative},
    {"box.capital_max", Step::kRelative},
    {"box.log_technology_bound", Step::kRelative},
};

// A case is shown by its key.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

double Moved(double value, Step step) { return step == Step::kTowardOne ? 1.0 - 0.99 * (1.0 - value) : 1.01 * value; }

// The production exponent's reciprocal is no parameter of its own: the file
// accepts it only as 1 / production_exponent (to 12 digits), so it moves with
// the exponent, in that exponent's case.  Every other key has a case.
TEST(CalibrationKeys, EveryKeyButTheReciprocalsHasACase) {
  for (int n = 0; n < kParameterKeys; ++n) {
    const std::string name = ParameterKeys()[n].name;
    const auto found = std::find_if(std::begin(kKeyCases), std::end(kKeyCases),
                                    [&name](const KeyCase& c) { return name == c.key; });
    if (ParameterKeys()[n].optional) {
      EXPECT_EQ(found, std::end(kKeyCases)) << name;
      const std::string suffix = "_reciprocal";
      ASSERT_GT(name.size(), suffix.size()) << name;
      EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix) << name;
      EXPECT_NE(Key(name.substr(0, name.size() - suffix.size())), nullptr) << name;
    } else {
      EXPECT_NE(found, std::end(kKeyCases)) << name << " has no case";
    }
  }
}

class KeyMovesTheSolution : public CalibrationTest, public ::testing::WithParamInterface<KeyCase> {
 protected:
  // Three steps from the committed guess.  The time iteration to the fixed
  // point would show the same, but some of these calibrations take the
  // precise run a thousand steps (see SolveToFixedPoint); three steps already
  // carry every parameter through the equilibrium conditions, the fit and the
  // expectations, cost a few hundredths of a second, and are deterministic
  // bit for bit (on any number of threads), so that a parameter the solve
  // ignores leaves every grid value exactly as it was.
  static constexpr int kSteps = 3;

  static const std::vector<double>& DefaultValues() {
    static const std::vector<double> values = [] {
      Solve(kSteps);
      return GridValues();
    }();
    return values;
  }
};

TEST_P(KeyMovesTheSolution, AfterASmallStepFromItsDefault) {
  const std::vector<double>& before = DefaultValues();
  const ParameterKey* key = Key(GetParam().key);
  ASSERT_NE(key, nullptr) << GetParam().key;
  const double from = *key->value;
  const double to = Moved(from, GetParam().step);
  ASSERT_TRUE(key->inRange(to)) << to;
  SetParameter(*key, to);
  Solve(kSteps);
  const double moved = RelativeDistance(GridValues(), before);
  std::printf("%s %.17g -> %.17g: grid values move by %.3g relative\n", key->name, from, to, moved);
  // An ignored parameter gives a distance of exactly 0.  The smallest effect
  // is the shock's (2e-6 after three steps), small since risk enters the
  // policies at second order; 1e-9, a million times the rounding the solves
  // leave, is far below it.  The largest effect is the discount factor's
  // (3e-2: it sets the technology level A); the box keys move the grid
  // points themselves by 1 %.  A distance of 0.1 would be a solve gone
  // astray.
  EXPECT_GT(moved, 1e-9);
  EXPECT_LT(moved, 0.1);
}

std::string KeyCaseName(const ::testing::TestParamInfo<KeyCase>& info) {
  std::string name = info.param.key;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryKey, KeyMovesTheSolution, ::testing::ValuesIn(kKeyCases), KeyCaseName);

// ---------------------------------------------------------------------------
// Risk and the adjustment cost
// ---------------------------------------------------------------------------

// Next-period capital of country c from the fitted policy at state s.
double NextCapital(const double* s, int c) {
  StateTable T(grid);
  TabulateModelState(s, T);
  return PolicyValue(coeffscap, c, T);
}

// What a simulated path of the fitted capital policy shows: mean capital and
// the standard deviation of investment k' - k, per country.
struct PathMoments {
  double meanCapital[2];
  double investmentSd[2];
};

// Paths from the steady state with log technology z' = rho z + sigma (common
// + own shock), as the program simulates them, driven by the draws of one
// seed and by the same draws negated, over kPeriods periods after kBurnIn.
// Capital follows a random walk nearly (no depreciation, so capital returns to
// its mean only slowly), and the mean of one path wanders with the path's
// draws by about 1e-3; but that wandering is first order in the shocks and
// cancels between a path and its negated twin, which leaves the second-order
// effect of risk.  Over 20000 periods the pair's mean capital varies by up to
// 4e-4 between six seeds (at the default risk), against differences of 3e-3
// to 1e-2 between the solves compared below, and the standard deviation of
// investment by 3 %, against differences of 25 %.  Beyond the box of log
// technology (|z| > 0.16: about 4 % of the periods at 1.5 times the default
// risk) the fitted policy is extrapolated.
constexpr int kBurnIn = 1000;
constexpr int kPeriods = 20000;
constexpr int kSeed = 3;

PathMoments SimulateAntitheticPair() {
  static const std::vector<double> draws = [] {
    std::vector<double> d(3 * (kBurnIn + kPeriods));
    RNSET(kSeed);
    DRNNOA(static_cast<int>(d.size()), d.data());
    return d;
  }();
  double capital[2] = {0.0, 0.0}, investment[2] = {0.0, 0.0}, squares[2] = {0.0, 0.0};
  for (double sign : {1.0, -1.0}) {
    double s[4] = {kss, kss, 0.0, 0.0};
    for (int t = 0; t < kBurnIn + kPeriods; ++t) {
      const double next[2] = {NextCapital(s, 1), NextCapital(s, 2)};
      if (t >= kBurnIn) {
        for (int c = 0; c < 2; ++c) {
          capital[c] += s[c];
          investment[c] += next[c] - s[c];
          squares[c] += (next[c] - s[c]) * (next[c] - s[c]);
        }
      }
      const double* e = &draws[3 * t];
      s[0] = next[0];
      s[1] = next[1];
      s[2] = kRho * s[2] + kSigma * sign * (e[0] + e[1]);
      s[3] = kRho * s[3] + kSigma * sign * (e[0] + e[2]);
    }
  }
  PathMoments m;
  const double n = 2.0 * kPeriods;
  for (int c = 0; c < 2; ++c) {
    m.meanCapital[c] = capital[c] / n;
    m.investmentSd[c] = std::sqrt(squares[c] / n - (investment[c] / n) * (investment[c] / n));
  }
  return m;
}

// The slope of next-period capital of country c along its own log technology
// through the centre of the grid, from the fitted policy.  The policy is a
// polynomial of degree 4 in z: a central difference over 1e-4 is exact up to
// h^2 f''' / 6 (5e-10 relative, from differences over 1e-2 and 1e-3) and
// rounding (1e-12).
double TechnologySlope(int c) {
  const double h = 1e-4;
  const double* centre = &gridState(1, kCentrePoint);
  double s[4] = {centre[0], centre[1], centre[2], centre[3]};
  s[1 + c] = centre[1 + c] + h;
  const double up = NextCapital(s, c);
  s[1 + c] = centre[1 + c] - h;
  const double down = NextCapital(s, c);
  return (up - down) / (2.0 * h);
}

// More risk raises the capital the economy holds on average.  The measure is
// the mean capital of the simulated paths above.  Next-period capital at the
// centre of the grid (the steady state, ycap(kCentrePoint, c)) is no measure of it: there it
// falls slightly with risk (country 1: 0.9999939 at the default sigma,
// 0.9999859 at 1.5 times; country 2: 0.9999838, 0.9999626), while the mean
// over the paths rises by 3e-3 to 1e-2.  Risk enters at second order: the
// excess of mean capital over the steady state 1 grows with sigma^2
// (observed excess / sigma^2 within 5 % of one another for 0.5, 1 and 1.5
// times the default: about 40 for country 1, 80 for country 2).
TEST_F(CalibrationTest, RiskRaisesMeanCapitalAtSecondOrder) {
  const double sigma = kSigma;
  const double factors[3] = {0.5, 1.0, 1.5};
  PathMoments m[3];
  for (int q = 0; q < 3; ++q) {
    kSigma = factors[q] * sigma;
    ASSERT_NO_FATAL_FAILURE(SolveToFixedPoint());
    m[q] = SimulateAntitheticPair();
    std::printf("sigma %.6g: mean capital %.7f %.7f, centre next-period capital %.9f %.9f\n", kSigma,
                m[q].meanCapital[0], m[q].meanCapital[1], ycap(kCentrePoint, 1), ycap(kCentrePoint, 2));
  }
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c + 1);
    EXPECT_GT(m[0].meanCapital[c], kss);
    EXPECT_GT(m[1].meanCapital[c], m[0].meanCapital[c]);
    EXPECT_GT(m[2].meanCapital[c], m[1].meanCapital[c]);
    // Excess over the steady state per sigma^2 the same within 20 %: the
    // excess at half the default risk varies by 10 % between seeds (1e-4 of
    // 1e-3 for country 1), higher orders and extrapolation beyond the box
    // add a few per cent; an effect linear in sigma would give 0.5 and 0.33.
    const double perVariance0 = (m[0].meanCapital[c] - kss) / (factors[0] * factors[0]);
    for (int q = 1; q < 3; ++q) {
      const double perVariance = (m[q].meanCapital[c] - kss) / (factors[q] * factors[q]);
      EXPECT_NEAR(perVariance / perVariance0, 1.0, 0.2) << "factor " << factors[q];
    }
  }
}

// A larger adjustment cost makes capital respond less to technology: the
// slope of next-period capital along its own log technology through the
// steady state falls (country 1: 0.146, 0.098, 0.066 for kappa 0.25, 0.5, 1),
// and so does the standard deviation of investment along the simulated paths
// (country 1: 3.42e-3, 2.52e-3, 1.85e-3).  The slope is the fit's alone (no
// sampling; the fixed point within 1e-9); the paths' standard deviation
// varies by 3 % between seeds.
TEST_F(CalibrationTest, AdjustmentCostSmoothsInvestment) {
  const double kappaSolved = kKappaSolved;
  const double factors[3] = {0.5, 1.0, 2.0};
  double slope[3][2];
  PathMoments m[3];
  for (int q = 0; q < 3; ++q) {
    kKappaSolved = factors[q] * kappaSolved;
    ASSERT_NO_FATAL_FAILURE(SolveToFixedPoint());
    m[q] = SimulateAntitheticPair();
    for (int c = 1; c <= 2; ++c) slope[q][c - 1] = TechnologySlope(c);
    std::printf("kappa %.6g: slope along own technology %.6f %.6f, investment sd %.4e %.4e\n", kKappaSolved,
                slope[q][0], slope[q][1], m[q].investmentSd[0], m[q].investmentSd[1]);
  }
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c + 1);
    EXPECT_GT(slope[0][c], 0.0) << "better technology, more capital";
    for (int q = 1; q < 3; ++q) {
      // Each doubling of kappa lowers both by a quarter to a third
      // (observed); 0.9 leaves room and is still far from no effect.
      EXPECT_LT(slope[q][c], 0.9 * slope[q - 1][c]) << "factor " << factors[q];
      EXPECT_LT(m[q].investmentSd[c], 0.9 * m[q - 1].investmentSd[c]) << "factor " << factors[q];
    }
  }
}

// ---------------------------------------------------------------------------
// Two identical countries
// ---------------------------------------------------------------------------

// One of the 41 grid points: its state (k1, k2, z1, z2) and where its values
// of each country live.
struct GridPoint {
  double state[4];
  double* cap[2];
  double* cons[2];
  double* lab[2];
};

// The centre, the corner points (i < j) and the axis points, with their
// states as the grid holds them.
std::vector<GridPoint> GridPoints() {
  std::vector<GridPoint> points;
  for (int p = 1; p <= grid.pointCount; ++p) {
    GridPoint q{{}, {&ycap(p, 1), &ycap(p, 2)}, {&ycons(p, 1), &ycons(p, 2)}, {&ylab(p, 1), &ylab(p, 2)}};
    for (int m = 1; m <= 4; ++m) q.state[m - 1] = gridState(m, p);
    points.push_back(q);
  }
  return points;
}

// The state with the countries swapped: (k1, k2, z1, z2) -> (k2, k1, z2, z1).
void Swapped(const double* s, double* swapped) {
  swapped[0] = s[1];
  swapped[1] = s[0];
  swapped[2] = s[3];
  swapped[3] = s[2];
}

// mirror[p]: the point whose state is p's with the countries swapped.  Both
// countries' nodes come from the same bounds by the same arithmetic, so the
// states match exactly.
std::vector<int> Mirrors(const std::vector<GridPoint>& points) {
  std::vector<int> mirror(points.size(), -1);
  for (std::size_t p = 0; p < points.size(); ++p) {
    double swapped[4];
    Swapped(points[p].state, swapped);
    for (std::size_t q = 0; q < points.size(); ++q) {
      if (std::equal(swapped, swapped + 4, points[q].state)) {
        EXPECT_EQ(mirror[p], -1) << "two points at one state";
        mirror[p] = static_cast<int>(q);
      }
    }
  }
  return mirror;
}

TEST_F(CalibrationTest, TheMirrorOfAGridPointIsAGridPoint) {
  ParamUpdate();
  Grid();
  const std::vector<GridPoint> points = GridPoints();
  ASSERT_EQ(points.size(), 41u);
  const std::vector<int> mirror = Mirrors(points);
  int own = 0;
  for (std::size_t p = 0; p < points.size(); ++p) {
    ASSERT_GE(mirror[p], 0) << "point " << p << " has no mirror";
    EXPECT_EQ(mirror[mirror[p]], static_cast<int>(p)) << "mirroring twice is the identity";
    own += mirror[p] == static_cast<int>(p);
  }
  // Points mirrored onto themselves have k1 = k2 and z1 = z2: the centre and
  // the corner points of the pairs (1, 2) and (3, 4) with u = v.
  EXPECT_EQ(own, 5);
}

// The fitted policy of variable v (0 capital, 1 consumption, 2 labour) of
// country c at state s.
double FittedPolicy(int v, int c, const double* s) {
  StateTable T(grid);
  TabulateModelState(s, T);
  const Table<double>* policies[] = {&coeffscap, &coeffscons, &coeffslab};
  return PolicyValue(*policies[v], c, T);
}

// The fit the time iteration makes keeps the countries' symmetry exactly:
// grid values of country 2 that are country 1's at the mirrored points give a
// policy of country 2 that is country 1's with the states swapped, between
// the grid points too.  Country 1's values are a smooth function with terms
// in every dimension and pair, of no symmetry of its own.  Both fits make the
// same operations on the same numbers in other orders (the pairs (1, 2) and
// (3, 4) are transposed, (1, 3) and (2, 4) exchanged): the policies, of size
// 1 to 3 with terms of that size, agree to some ten roundings (observed
// 3e-15); 1e-13 relative leaves room, while a point or a pair mixed up in the
// fit misses by the function's variation over the box, 1e-2 or more.
TEST_F(CalibrationTest, MirroredGridValuesFitMirroredPolicies) {
  ParamUpdate();
  Grid();
  auto value = [](int v, const double* s) {
    return (1.0 + v) * (0.3 + 0.8 * s[0] - 0.2 * s[1] * s[1] + 0.5 * s[0] * s[2] + std::exp(s[3]) + 0.1 * s[1] * s[3] +
                        0.05 * v * s[2]);
  };
  for (const GridPoint& p : GridPoints()) {
    double swapped[4];
    Swapped(p.state, swapped);
    double* const* pointers[3] = {p.cap, p.cons, p.lab};
    for (int v = 0; v < 3; ++v) {
      *pointers[v][0] = value(v, p.state);
      *pointers[v][1] = value(v, swapped);
    }
  }
  FitGridValues();
  double worst = 0.0;
  std::uint32_t seed = 12345;
  auto uniform = [&seed](double lo, double hi) {
    seed = 1664525u * seed + 1013904223u;  // the LCG of Numerical Recipes: the same points everywhere
    return lo + (hi - lo) * (seed / 4294967296.0);
  };
  for (int n = 0; n < 200; ++n) {
    const double s[4] = {uniform(kmin(1), kmax(1)), uniform(kmin(2), kmax(2)), uniform(zmin, zmax),
                         uniform(zmin, zmax)};
    double swapped[4];
    Swapped(s, swapped);
    for (int v = 0; v < 3; ++v) {
      const double one = FittedPolicy(v, 1, s);
      const double two = FittedPolicy(v, 2, swapped);
      EXPECT_LE(std::fabs(two - one), 1e-13 * std::fabs(one)) << "variable " << v << " at point " << n;
      worst = std::max(worst, std::fabs(two - one) / std::fabs(one));
    }
  }
  std::printf("largest relative difference of the mirrored policies %.3g\n", worst);
}

// Largest relative difference, over the 41 points and the three variables,
// of country 2's value at the mirrored point and country 1's.
double Asymmetry(const std::vector<GridPoint>& points, const std::vector<int>& mirror) {
  double worst = 0.0;
  for (std::size_t p = 0; p < points.size(); ++p) {
    const GridPoint& q = points[mirror[p]];
    const double own[3] = {*points[p].cap[0], *points[p].cons[0], *points[p].lab[0]};
    const double other[3] = {*q.cap[1], *q.cons[1], *q.lab[1]};
    for (int v = 0; v < 3; ++v) worst = std::max(worst, std::fabs(other[v] - own[v]) / std::fabs(own[v]));
  }
  return worst;
}

// Country 2 given country 1's preferences and technology: the model is then
// the same with the countries' names swapped (equal planner weights, shocks
// that enter alike, one box for both), and so is its solution.  The solution
// method is not: next period's marginal value of resources in both Euler
// equations is country 1's, from country 1's fitted consumption policy, and
// country 2's consumption follows from the efficiency conditions.  Where
// country 1's fit misses its consumption function, the two countries' Euler
// equations see different errors, so the solved grid values are mirrored only
// up to the approximation error, not to rounding: at the default box by
// 2.1e-5 (largest relative difference; consumption and labour, capital
// 1.1e-6), the same from the committed guess and from a symmetric one, and in
// runs whose changes have fallen to rounding.  That error falls with the box
// as an approximation error does (the policy's terms beyond the span of the
// fit, products of three dimensions first, scale as the cube of the box or
// faster): halving both half-widths divides it by 9 (observed), down to the
// floor the nodes of single-precision pi leave (3e-7, reached at an eighth of
// the box).  A fault that treats the countries differently (a country's
// node, shock or parameter taken for the other's) would leave a difference
// that does not fall so fast: at most linearly in the box.  Relative
// differences, since consumption (0.03) and capital and labour (about 1)
// differ in size and the errors come relative to each.
TEST_F(CalibrationTest, IdenticalCountriesHaveSolutionsMirroredUpToTheApproximationError) {
  kGamma(2) = kGamma(1);
  kChi(2) = kChi(1);
  kMuh(2) = kMuh(1);
  kXmuh(2) = kXmuh(1);
  ParamUpdate();
  Grid();
  const std::vector<GridPoint> points = GridPoints();  // the grid values' places, the same for any box
  ASSERT_NO_FATAL_FAILURE(SolveToFixedPoint());
  const double atTheBox = Asymmetry(points, Mirrors(points));

  // The half box, started from the solution at the full one, as a warm start does.
  EarlierSolution earlier;
  earlier.grid = grid;
  earlier.cap = coeffscap, earlier.cons = coeffscons, earlier.lab = coeffslab;
  earlier.kmin = kmin, earlier.kmax = kmax, earlier.zmin = zmin, earlier.zmax = zmax;
  kCapitalLow = 0.5 * (kss + kCapitalLow);
  kCapitalHigh = 0.5 * (kss + kCapitalHigh);
  kTechBound = 0.5 * kTechBound;
  ASSERT_NO_FATAL_FAILURE(SolveToFixedPoint([&earlier] { PolicyFromSolution(earlier); }));
  const double atHalfTheBox = Asymmetry(points, Mirrors(points));
  std::printf("largest relative difference of the mirrored grid values %.3g, at half the box %.3g\n", atTheBox,
              atHalfTheBox);
  // 1e-4: five times the observed difference, and still near a thousandth of
  // what a country taken for the other makes (the default calibration, of two
  // different countries, leaves 8e-2; country 1's log technology taken for
  // country 2's in the expectations, 4e-2).
  EXPECT_LE(atTheBox, 1e-4);
  // Faster than quadratic (4): a linear fall would be 2.
  EXPECT_LE(atHalfTheBox, atTheBox / 4.0);
}

}  // namespace
}  // namespace twocountry
