// The run's grid in the model's box, the Chebyshev basis at a state, the
// policies' values from their coefficients, their fit from grid values and
// the warm start, at the default level and at others.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/WarmStart.h"
#include "model/Params.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::Close;
using testing::kEps;

// The grid of the level of the test, built as a run builds it; the default
// level comes back at the end.
class AtLevel : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    gridLevel = GetParam();
    Grid();
  }
  void TearDown() override { gridLevel = kDefaultLevel; }
};

std::string LevelName(const ::testing::TestParamInfo<int>& info) { return "level" + std::to_string(info.param); }

class DefaultGrid : public ::testing::Test {
 protected:
  void SetUp() override { Grid(); }
};

// The state of point p, as a list.
std::vector<double> StateOf(int p) { return std::vector<double>(&gridState(1, p), &gridState(1, p) + States()); }

// T_q(x) = cos(q arccos x) on [-1, 1]: independent of the recurrence.
double ChebyshevByAngle(int q, double x) { return std::cos(q * std::acos(std::fmax(-1.0, std::fmin(1.0, x)))); }

// The state mapped onto [-1, 1]^4 through the model's box, written out.
std::vector<double> Mapped(const std::vector<double>& s) {
  std::vector<double> xhat(States());
  for (int i = 0; i < countries; ++i) xhat[i] = 2.0 * (s[i] - kmin(i + 1)) / (kmax(i + 1) - kmin(i + 1)) - 1.0;
  for (int i = countries; i < States(); ++i) xhat[i] = 2.0 * (s[i] - zmin) / (zmax - zmin) - 1.0;
  return xhat;
}

// Country c's policy with `coefficients` at state s.
double ValueAt(const Table<double>& coefficients, int c, const std::vector<double>& s) {
  StateTable T(grid);
  TabulateModelState(s.data(), T);
  return PolicyValue(coefficients, c, T);
}

// ---- the grid in the box -----------------------------------------------------

TEST_F(DefaultGrid, NodesAndBox) {
  const NodeSet& finest = grid.finestSet();
  ASSERT_EQ(finest.count, 5);
  EXPECT_EQ(finest.x(1), -1.0);
  // Built with pi in single precision, so the middle node is not 0 nor the last 1.
  EXPECT_TRUE(Close(finest.x(2), -0.7071067657322372, 4e-16));
  EXPECT_TRUE(Close(finest.x(3), 4.371139000186241e-08, 1e-22));
  EXPECT_TRUE(Close(finest.x(4), 0.7071068275494764, 4e-16));
  EXPECT_TRUE(Close(finest.x(5), 0.9999999999999962, 4e-16));
  EXPECT_EQ(grid.centre, 3);
  for (int c = 1; c <= countries; ++c) {
    EXPECT_EQ(knorm(1, c), kmin(c));
    EXPECT_EQ(knorm2(400, c), kmax(c));
    EXPECT_EQ(znorm(1, c), zmin);
    EXPECT_EQ(znorm2(17, c), std::log(knorm2(17, c)));
    EXPECT_NEAR(k(3, c) - kss, 4e-8, 1e-8);
    EXPECT_NEAR(z(3, c), 7e-9, 1e-9);
  }
  EXPECT_EQ(kmax(1) - kmin(1), 0.40000003576278687);
  EXPECT_EQ(zmax - zmin, 0.31999992132188754);
}

// The node images span the box from its lower bound to its upper one (at
// level 2, whose nodes are built with pi in single precision, to just short
// of it: the last node is 1 - 4e-15), at every level; the tables of the
// policies are sized for the level's grid.
TEST_P(AtLevel, NodeImagesSpanTheBoxAndThePoliciesFitTheGrid) {
  const int nodes = (1 << GetParam()) + 1;
  ASSERT_EQ(k.rows(), nodes);
  ASSERT_EQ(z.rows(), nodes);
  for (int c = 1; c <= countries; ++c) {
    EXPECT_EQ(k(1, c), kmin(c));
    EXPECT_LE(k(nodes, c), kmax(c));
    EXPECT_GT(k(nodes, c), kmax(c) - 1e-14);
    EXPECT_EQ(z(1, c), zmin);
    EXPECT_LE(z(nodes, c), zmax);
    for (int j = 2; j <= nodes; ++j) {
      EXPECT_LT(k(j - 1, c), k(j, c));
      EXPECT_LT(z(j - 1, c), z(j, c));
    }
  }
  for (const Table<double>* values : {&ycap, &ycons, &ylab, &oldycap, &oldycons, &oldylab}) {
    EXPECT_EQ(values->rows(), grid.pointCount);
    EXPECT_EQ(values->columns(), countries);
  }
  for (const Table<double>* coefficients : {&coeffscap, &coeffscons, &coeffslab}) {
    EXPECT_EQ(coefficients->rows(), grid.coefficientCount);
    EXPECT_EQ(coefficients->columns(), countries);
  }
}

// The points' states are those the grid's own tables place in the model's
// box, bit for bit; each coordinate is a node image of its dimension, the
// centre's all the middle ones, and no two points coincide.
TEST_P(AtLevel, PointStatesAreNodeImagesInTheBox) {
  std::set<std::vector<double>> distinct;
  std::vector<double> s(States());
  for (int p = 1; p <= grid.pointCount; ++p) {
    GridPointState(grid, p, ModelBox(), Vec<double>(s.data(), States()));
    EXPECT_EQ(StateOf(p), s) << "point " << p;
    for (int c = 1; c <= countries; ++c) {
      EXPECT_EQ(gridState(c, p), k(PointNode(p, c), c)) << p;
      EXPECT_EQ(gridState(countries + c, p), z(PointNode(p, countries + c), c)) << p;
    }
    distinct.insert(StateOf(p));
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(grid.pointCount));
  for (int c = 1; c <= countries; ++c) {
    EXPECT_EQ(gridState(c, kCentrePoint), k(grid.centre, c));
    EXPECT_EQ(gridState(countries + c, kCentrePoint), z(grid.centre, c));
  }
}

// ---- the basis at a state ------------------------------------------------------

TEST_P(AtLevel, BasisAtTheBoundsOutsideAndCapitalAlone) {
  const double lower[kMaxStates] = {kmin(1), kmin(2), zmin, zmin};
  const double upper[kMaxStates] = {kmax(1), kmax(2), zmax, zmax};
  const int degrees = grid.largestDegree() + 1;
  StateTable T(grid);
  TabulateModelState(lower, T);
  for (int i = 1; i <= States(); ++i) {
    for (int q = 1; q <= degrees; ++q) EXPECT_EQ(T.cheb(q, i), q % 2 == 1 ? 1.0 : -1.0) << q << " " << i;
  }
  TabulateModelState(upper, T);
  for (int i = 1; i <= States(); ++i) {
    for (int q = 1; q <= degrees; ++q) EXPECT_EQ(T.cheb(q, i), 1.0) << q << " " << i;
  }
  // Next-period capital retabulates the capital columns alone.
  T.cheb(2, 3) = 42.0;
  TabulateCapital(lower, T);
  EXPECT_EQ(T.cheb(2, 1), -1.0);
  EXPECT_EQ(T.cheb(2, 3), 42.0);
  // Outside the box the polynomials extrapolate: T_q(2) = cosh(q acosh 2),
  // which the recurrence reaches in about q roundings.
  const double outside[kMaxStates] = {kmin(1) + 1.5 * (kmax(1) - kmin(1)), 1.0, 0.0, 0.0};
  TabulateModelState(outside, T);
  for (int q = 1; q <= degrees; ++q) {
    EXPECT_TRUE(Close(T.cheb(q, 1), std::cosh((q - 1) * std::acosh(2.0)), 4 * q * kEps)) << q;
  }
}

// A policy whose only coefficient is entry n of term e is that term's
// combination weight times the product of T of the entry's degrees in the
// term's active dimensions, in its own country alone.  T by angles rounds
// about (q + 2) eps at degree q, the recurrence about q eps; a product has
// at most four factors.
TEST_P(AtLevel, OneCoefficientIsItsTermsWeightTimesItsPolynomial) {
  const std::vector<double> s = {0.9, 1.1, 0.05, -0.1};
  const std::vector<double> xhat = Mapped(s);
  const double tolerance = 2.0 * States() * (grid.largestDegree() + 2) * kEps;
  Table<double> coefficients(grid.coefficientCount, countries);
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) {
      double product = term.combination;
      for (int t = 1; t <= term.activeCount; ++t) product *= ChebyshevByAngle(term.digit(t, n) - 1, xhat[term.active(t) - 1]);
      const int c = 1 + (e + n) % countries;
      coefficients(term.block + n, c) = 1.0;
      EXPECT_TRUE(Close(ValueAt(coefficients, c, s), product, std::abs(term.combination) * tolerance))
          << "term " << e << ", entry " << n;
      EXPECT_EQ(ValueAt(coefficients, 3 - c, s), 0.0) << "the other country's policy";
      coefficients(term.block + n, c) = 0.0;
    }
  }
}

// ---- the fit -------------------------------------------------------------------

// The nodes are built with pi in single precision, up to 4.4e-8 off the
// exact extrema the transform assumes, so the fit reproduces data only to
// about 3e-7 relative at level 2 (observed 1.9e-7).  The offset is met by T
// of the grid's largest degree q, whose slope reaches q^2: the miss grows
// with it (observed 6e-8 at level 1, 7.8e-7 at level 3).
constexpr double kFitTolerance = 3e-7;
double FitTolerance() {
  const double degrees = grid.largestDegree() / 4.0;
  return kFitTolerance * std::fmax(1.0, degrees * degrees);
}

// Smooth data of a policy of each variable and country, different from each
// other so that a mix-up shows.
double Smooth(int variable, int c, const std::vector<double>& s) {
  return 0.3 * variable + 0.8 * s[c - 1] - 0.2 * s[2 - c] * s[2 - c] + 0.5 * s[0] * s[2] + std::exp(c * s[3]) +
         0.1 * variable * s[1] * s[3];
}

TEST_P(AtLevel, FitReproducesTheGridValuesOfEveryPolicy) {
  Table<double>* values[] = {&ycap, &ycons, &ylab};
  const Table<double>* coefficients[] = {&coeffscap, &coeffscons, &coeffslab};
  for (int v = 0; v < 3; ++v) {
    for (int p = 1; p <= grid.pointCount; ++p) {
      for (int c = 1; c <= countries; ++c) (*values[v])(p, c) = Smooth(v + 1, c, StateOf(p));
    }
  }
  FitPolicies(ycap, ycons, ylab);
  const SmolyakTerm& constant = grid.terms(grid.terms.rows());
  ASSERT_EQ(constant.activeCount, 0);
  double largest = 0.0;
  for (int v = 0; v < 3; ++v) {
    for (int c = 1; c <= countries; ++c) {
      EXPECT_EQ((*coefficients[v])(constant.block + 1, c), (*values[v])(kCentrePoint, c)) << "the centre value";
      for (int p = 1; p <= grid.pointCount; ++p) {
        const double fitted = ValueAt(*coefficients[v], c, StateOf(p)), value = (*values[v])(p, c);
        largest = std::fmax(largest, std::fabs(fitted - value) / std::fmax(1.0, std::fabs(value)));
        EXPECT_TRUE(Close(fitted, value, FitTolerance())) << "variable " << v << ", country " << c << ", point " << p;
      }
    }
  }
  std::printf("largest miss of a grid value: %.3g\n", largest);
}

TEST_P(AtLevel, ConstantDataGiveOnlyConstantTerms) {
  const double y = 0.8;
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= countries; ++c) ycap(p, c) = ycons(p, c) = ylab(p, c) = y;
  }
  FitPolicies(ycap, ycons, ylab);
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) {
      bool degreeZero = true;
      for (int t = 1; t <= term.activeCount; ++t) degreeZero = degreeZero && term.digit(t, n) == 1;
      for (const Table<double>* coefficients : {&coeffscap, &coeffscons, &coeffslab}) {
        for (int c = 1; c <= countries; ++c) {
          const double a = (*coefficients)(term.block + n, c);
          if (term.activeCount == 0) {
            EXPECT_EQ(a, y);
          } else if (degreeZero) {
            EXPECT_TRUE(Close(a, y, FitTolerance())) << "term " << e;
          } else {
            EXPECT_NEAR(a, 0.0, FitTolerance() * y) << "term " << e << ", entry " << n;
          }
        }
      }
    }
  }
}

// T_n(x), n = 0..4, in powers of x: independent of the recurrence the
// approximation evaluates.
double ChebyshevByPowers(int n, double x) {
  const double x2 = x * x;
  const double byDegree[5] = {1.0, x, 2.0 * x2 - 1.0, (4.0 * x2 - 3.0) * x, (8.0 * x2 - 8.0) * x2 + 1.0};
  return byDegree[n];
}

// A polynomial of the span of the level-2 sparse grid, in the coordinates of
// the box mapped onto [-1, 1]^4: every degree 1 to 4 in each dimension alone
// (the five nodes of an axis) and every product of degrees 1 and 2 in each
// pair of dimensions (the 3 x 3 planes), each with a coefficient of its own.
// With `beyond`, also a term the grid cannot represent: T3 of capital 1 times
// T1 of log technology 1, degree 3 in a pair.
double SpanPolynomial(const std::vector<double>& s, bool beyond) {
  const std::vector<double> xhat = Mapped(s);
  double value = 0.3;
  for (int i = 0; i < 4; ++i) {
    for (int n = 1; n <= 4; ++n) value += (n % 2 == 1 ? 0.1 : -0.07) * (1.0 + 0.5 * i) / n * ChebyshevByPowers(n, xhat[i]);
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      for (int a = 1; a <= 2; ++a) {
        for (int b = 1; b <= 2; ++b) {
          value += ((a + b + i) % 2 == 1 ? 0.04 : -0.03) * (1 + i + 2 * j) / (a + b) * ChebyshevByPowers(a, xhat[i]) *
                   ChebyshevByPowers(b, xhat[j]);
        }
      }
    }
  }
  if (beyond) value += 0.1 * ChebyshevByPowers(3, xhat[0]) * ChebyshevByPowers(1, xhat[2]);
  return value;
}

// The largest error, at 500 points of the box off the grid (uniform, from a
// fixed sequence), of the capital policy fitted to f's grid values.
double LargestErrorOffTheGrid(bool beyond) {
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= countries; ++c) ycap(p, c) = ycons(p, c) = ylab(p, c) = SpanPolynomial(StateOf(p), beyond);
  }
  FitPolicies(ycap, ycons, ylab);
  std::uint32_t seed = 2024;
  auto uniform = [&seed](double lo, double hi) {
    seed = 1664525u * seed + 1013904223u;  // the LCG of Numerical Recipes: the same points everywhere
    return lo + (hi - lo) * (seed / 4294967296.0);
  };
  double largest = 0.0;
  for (int n = 0; n < 500; ++n) {
    const std::vector<double> s = {uniform(kmin(1), kmax(1)), uniform(kmin(2), kmax(2)), uniform(zmin, zmax),
                                   uniform(zmin, zmax)};
    largest = std::fmax(largest, std::fabs(ValueAt(coeffscap, 1, s) - SpanPolynomial(s, beyond)));
  }
  return largest;
}

// The run's interpolant reproduces every polynomial of its span between the
// grid points too, and misses one just outside it.  The polynomial is below
// 4 in size over the box (the sum of its coefficients' magnitudes), and the
// errors are absolute.  On the grid as built the fit is exact only up to the
// mismatch of the nodes of single-precision pi (kFitTolerance, 3e-7;
// observed 1.8e-7); on exact extrema it is exact to rounding (test_sparse_grid
// measures that at every level).  The term outside the span, 0.1 in size, is
// missed by as much (observed 0.15) between the grid points, though the fit
// reproduces it at the grid points as it does any data.
TEST_F(DefaultGrid, FitReproducesAPolynomialOfItsSpanOffTheGrid) {
  const double inSpan = LargestErrorOffTheGrid(false);
  const double beyond = LargestErrorOffTheGrid(true);
  std::printf("largest errors off the grid: %.3g; beyond the span %.3g\n", inSpan, beyond);
  EXPECT_LE(inSpan, kFitTolerance);
  EXPECT_GE(beyond, 1e-2);
}

// ---- the warm start --------------------------------------------------------------

// The term of the earlier grid with dimension i alone active at its finest
// level: its combination weight is 1 at every level.
const SmolyakTerm& FinestUnivariate(const SparseGrid& g, int i) {
  for (int e = 1; e <= g.terms.rows(); ++e) {
    const SmolyakTerm& term = g.terms(e);
    if (term.activeCount == 1 && term.active(1) == i && term.level(i) == g.level + 1) return term;
  }
  ADD_FAILURE() << "no univariate term of dimension " << i;
  return g.terms(1);
}

// The entry of a univariate term of degree q.
int EntryOfDegree(const SmolyakTerm& term, int q) {
  for (int n = 1; n <= term.size; ++n) {
    if (term.digit(1, n) == q + 1) return term.block + n;
  }
  ADD_FAILURE() << "no entry of degree " << q;
  return term.block + 1;
}

struct WarmStartCase {
  int earlierLevel, level;
};

class WarmStart : public ::testing::TestWithParam<WarmStartCase> {
 protected:
  void SetUp() override {
    gridLevel = GetParam().level;
    Grid();
  }
  void TearDown() override { gridLevel = kDefaultLevel; }
};

// A warm start evaluates the earlier policies, on the earlier grid, in the
// earlier box at this run's points: with T1 of capital 1 alone in capital's
// approximation, the value at a point is capital 1 mapped from the earlier
// box [0.5, 1.5] onto [-1, 1], that is 2 k1 - 2; consumption is T1 of the
// technology of country 2 mapped from its box [-0.4, 0.4]; labour is the
// constant term alone, its weight times 0.3.  Rounding of the map and the
// sums: a few units of the last place.
TEST_P(WarmStart, EvaluatesTheEarlierPoliciesInTheirOwnBoxAndGrid) {
  static EarlierSolution earlier;
  earlier.grid = MakeSparseGrid(States(), GetParam().earlierLevel);
  for (Table<double>* coefficients : {&earlier.cap, &earlier.cons, &earlier.lab}) {
    *coefficients = Table<double>(earlier.grid.coefficientCount, countries);
  }
  const SmolyakTerm& constant = earlier.grid.terms(earlier.grid.terms.rows());
  ASSERT_EQ(constant.activeCount, 0);
  for (int c = 1; c <= countries; ++c) {
    earlier.kmin(c) = 0.5;
    earlier.kmax(c) = 1.5;
    earlier.cap(EntryOfDegree(FinestUnivariate(earlier.grid, 1), 1), c) = 1.0;
    earlier.cons(EntryOfDegree(FinestUnivariate(earlier.grid, 4), 1), c) = 1.0;
    earlier.lab(constant.block + 1, c) = 0.3;
  }
  earlier.zmin = -0.4;
  earlier.zmax = 0.4;
  PolicyFromSolution(earlier);
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= countries; ++c) {
      EXPECT_TRUE(Close(ycap(p, c), 2.0 * gridState(1, p) - 2.0, 8 * kEps)) << p;
      EXPECT_TRUE(Close(ycons(p, c), gridState(4, p) / 0.4, 8 * kEps)) << p;
      EXPECT_TRUE(Close(ylab(p, c), constant.combination * 0.3, 8 * kEps)) << p;
    }
  }
}

const WarmStartCase kWarmStarts[] = {{2, 2}, {1, 2}, {3, 2}, {2, 3}};

INSTANTIATE_TEST_SUITE_P(Levels, WarmStart, ::testing::ValuesIn(kWarmStarts), [](const auto& info) {
  return "from" + std::to_string(info.param.earlierLevel) + "to" + std::to_string(info.param.level);
});

INSTANTIATE_TEST_SUITE_P(Levels, AtLevel, ::testing::Values(1, 2, 3), LevelName);

}  // namespace
}  // namespace twocountry
