// The Chebyshev basis, the grid and the fit from grid values.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Regression.h"
#include "approximation/WarmStart.h"
#include "model/Params.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::Close;

class ApproximationTest : public ::testing::Test {
 protected:
  void SetUp() override { Grid(); }
};

TEST_F(ApproximationTest, GridConstantsAndNodes) {
  EXPECT_EQ(x(1), -1.0);
  // Built with pi in single precision, so the middle node is not 0 nor the last 1.
  EXPECT_TRUE(Close(x(2), -0.7071067657322372, 4e-16));
  EXPECT_TRUE(Close(x(3), 4.371139000186241e-08, 1e-22));
  EXPECT_TRUE(Close(x(4), 0.7071068275494764, 4e-16));
  EXPECT_TRUE(Close(x(5), 0.9999999999999962, 4e-16));
  for (int c = 1; c <= 2; ++c) {
    EXPECT_EQ(k(1, c), kmin(c));
    EXPECT_LT(k(5, c), kmax(c));
    EXPECT_EQ(knorm(1, c), kmin(c));
    EXPECT_EQ(knorm2(400, c), kmax(c));
    EXPECT_EQ(znorm(1, c), zmin);
    EXPECT_EQ(znorm2(17, c), std::log(knorm2(17, c)));
    EXPECT_NEAR(k(3, c) - kss, 4e-8, 1e-8);
    EXPECT_NEAR(z(3, c), 7e-9, 1e-9);
  }
  EXPECT_EQ(kmax(1) - kmin(1), 0.40000003576278687);
  EXPECT_EQ(zmax - zmin, 0.31999992132188754);
  for (int p = 1; p <= 5; ++p) {
    for (int d = 1; d <= 4; ++d) {
      EXPECT_EQ(t3(p, 1, d), 1.0);
      EXPECT_EQ(t3(p, 2, d), x(p));
    }
  }
  EXPECT_NEAR(t2(2, 3, 1), -1.0, 4e-15);
  EXPECT_EQ(coc1, 3);
  EXPECT_EQ(coc2, 3);
}

TEST_F(ApproximationTest, GridPoints) {
  EXPECT_EQ(points3(2, 4, 2), k(5, 2));
  EXPECT_EQ(points3(2, 4, 1), point0(1));
  EXPECT_EQ(points3(3, 1, 3), z(1, 1));
  EXPECT_EQ(points2(1, 4, 2, 1, 1), k(5, 1));
  EXPECT_EQ(points2(1, 4, 2, 1, 4), z(1, 2));
  EXPECT_EQ(points2(1, 4, 2, 1, 2), point0(2));
  EXPECT_EQ(points2(2, 1, 1, 1, 1), 0.0) << "entries with j <= i stay unwritten";
}

TEST_F(ApproximationTest, ChebPolyAtTheBoundsAndColumnsLeftAlone) {
  const double lower[4] = {kmin(1), kmin(2), zmin, zmin};
  const double upper[4] = {kmax(1), kmax(2), zmax, zmax};
  ChebTable T;
  ChebPoly(4, lower, T.data());
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 5; ++m) EXPECT_EQ(T(m, i), m % 2 == 1 ? 1.0 : -1.0);
  }
  ChebPoly(4, upper, T.data());
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 5; ++m) EXPECT_EQ(T(m, i), 1.0);
  }
  T(3, 3) = 42.0;
  ChebPoly(2, lower, T.data());
  EXPECT_EQ(T(2, 1), -1.0);
  EXPECT_EQ(T(3, 3), 42.0);
  // Outside the box the polynomials extrapolate: T4(2) = 8*16 - 8*4 + 1.
  const double outside[4] = {kmin(1) + 1.5 * (kmax(1) - kmin(1)), 1.0, 0.0, 0.0};
  ChebPoly(4, outside, T.data());
  EXPECT_TRUE(Close(T(5, 1), 97.0, 1e-13));
}

TEST_F(ApproximationTest, ChebValueCombination) {
  Array<double, 4, 3> c1;
  Array<double, 3, 4, 3, 3> c2;
  Array<double, 4, 5> c3;
  ChebTable T;
  const double s[4] = {0.9, 1.1, 0.05, -0.1};
  ChebPoly(4, s, T.data());
  EXPECT_EQ(ChebValue(T, c1.view(), c2.view(), c3.view(), 0.7), 3 * 0.7);
  c3(2, 1) = 1.0;
  EXPECT_EQ(ChebValue(T, c1.view(), c2.view(), c3.view(), 0.0), 1.0);
  // A bivariate term: T1(x1) T2(x4).
  c3(2, 1) = 0.0;
  c2(1, 4, 2, 3) = 1.0;
  EXPECT_EQ(ChebValue(T, c1.view(), c2.view(), c3.view(), 0.0), T(2, 1) * T(3, 4));
  // Degree-2 univariate parts enter with weight -3.
  c2(1, 4, 2, 3) = 0.0;
  c1(3, 2) = 1.0;
  EXPECT_EQ(ChebValue(T, c1.view(), c2.view(), c3.view(), 0.0), -3.0 * T(2, 3));
}

// A warm start evaluates the earlier policies in the earlier box: with T1 of
// capital 1 alone in capital's approximation, the value at a point is capital
// 1 mapped from the earlier box [0.5, 1.5] onto [-1, 1], that is 2 k1 - 2; the
// technology of country 2 is mapped from its box [-0.4, 0.4] for consumption.
// Labour is the constant term alone: coc2 (3) times the centre value 0.3.
TEST_F(ApproximationTest, WarmStartEvaluatesEarlierPoliciesInTheirOwnBox) {
  static EarlierSolution earlier;
  for (int c = 1; c <= 2; ++c) {
    earlier.kmin(c) = 0.5;
    earlier.kmax(c) = 1.5;
    earlier.cap3(1, 2, c) = 1.0;
    earlier.cons3(4, 2, c) = 1.0;
    earlier.lab0(c) = 0.3;
  }
  earlier.zmin = -0.4;
  earlier.zmax = 0.4;
  PolicyFromSolution(earlier);
  // Rounding of the map and the sums: a few units of the last place.
  for (int c = 1; c <= 2; ++c) {
    EXPECT_TRUE(Close(ycap0(c), 2.0 * point0(1) - 2.0, 8 * testing::kEps));
    EXPECT_TRUE(Close(ylab0(c), 0.9, 8 * testing::kEps));
    for (int F = 1; F <= 4; ++F) {
      EXPECT_TRUE(Close(ycap3(1, F, c), 2.0 * points3(1, F, 1) - 2.0, 8 * testing::kEps)) << F;
      EXPECT_TRUE(Close(ycons3(4, F, c), points3(4, F, 4) / 0.4, 8 * testing::kEps)) << F;
    }
    EXPECT_TRUE(Close(ycap2(1, 2, 2, 1, c), 2.0 * points2(1, 2, 2, 1, 1) - 2.0, 8 * testing::kEps));
  }
}

TEST(GetIndex, DigitsMostSignificantFirst) {
  int idx[2];
  int n = 0;
  for (int a = 1; a <= 3; ++a) {
    for (int b = 1; b <= 3; ++b) {
      GetIndex(++n, 3, 2, idx);
      EXPECT_EQ(idx[0], a);
      EXPECT_EQ(idx[1], b);
    }
  }
  for (int m = 1; m <= 5; ++m) {
    GetIndex(m, 5, 1, idx);
    EXPECT_EQ(idx[0], m);
  }
  int idx3[3];
  GetIndex(2 * 25 + 3 * 5 + 4, 5, 3, idx3);  // digits (3, 4, 4)
  EXPECT_EQ(idx3[0], 3);
  EXPECT_EQ(idx3[1], 4);
  EXPECT_EQ(idx3[2], 4);
}

// The nodes are built with pi in single precision, so the transform reproduces
// data only to about 3e-7 relative.
constexpr double kFitTolerance = 3e-7;

TEST_F(ApproximationTest, RegressionReproducesNodeData) {
  double Y[5], B[5];
  for (int p = 1; p <= 5; ++p) Y[p - 1] = std::exp(0.5 * x(p)) + x(p) * x(p);
  ChebyshevRegression(1, 5, t3.data(), Y, B);
  for (int p = 1; p <= 5; ++p) {
    double value = 0.0;
    for (int q = 1; q <= 5; ++q) value += B[q - 1] * t3(p, q, 1);
    EXPECT_TRUE(Close(value, Y[p - 1], kFitTolerance));
  }
  // Data varying only in dimension 1 (the slow index): only degree 0 in dimension 2.
  const double Y2[9] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  double B2[9];
  ChebyshevRegression(2, 3, t2.data(), Y2, B2);
  for (int a = 1; a <= 9; ++a) {
    if (a % 3 != 1) {
      EXPECT_NEAR(B2[a - 1], 0.0, kFitTolerance * 3);
    }
  }
  EXPECT_NEAR(B2[0], 2.0, kFitTolerance * 2);
}

// Values at the 41 grid points of f(s), in the layout of the grid-value arrays.
template <typename Fn>
void GridValues(Fn f, double& y0, Array<double, 3, 4, 2, 2>& y2, Array<double, 4, 4>& y3) {
  y0 = f(point0.data());
  double s[4];
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      for (int m = 1; m <= 4; ++m) s[m - 1] = points3(i, F, m);
      y3(i, F) = f(s);
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          for (int m = 1; m <= 4; ++m) s[m - 1] = points2(i, j, u, v, m);
          y2(i, j, u, v) = f(s);
        }
      }
    }
  }
}

// The fit of f's 41 grid values, as the time iteration makes it, and its
// value at any state.
struct Fit {
  double y0;
  Array<double, 4, 3> c1;
  Array<double, 3, 4, 3, 3> c2;
  Array<double, 4, 5> c3;
  double operator()(const double* s) const {
    ChebTable T;
    ChebPoly(4, s, T.data());
    return ChebValue(T, c1.view(), c2.view(), c3.view(), y0);
  }
};
template <typename Fn>
Fit FitOf(Fn f) {
  Fit fit;
  Array<double, 3, 4, 2, 2> y2;
  Array<double, 4, 4> y3;
  GridValues(f, fit.y0, y2, y3);
  Interpolate(fit.y0, y2.view(), y3.view(), fit.c1.view(), fit.c2.view(), fit.c3.view());
  return fit;
}

TEST_F(ApproximationTest, InterpolateReproducesGridValues) {
  auto smooth = [](const double* s) {
    return 0.3 + 0.8 * s[0] - 0.2 * s[1] * s[1] + 0.5 * s[0] * s[2] + std::exp(s[3]) + 0.1 * s[1] * s[3];
  };
  double y0;
  Array<double, 3, 4, 2, 2> y2;
  Array<double, 4, 4> y3;
  GridValues(smooth, y0, y2, y3);
  const Fit fitted = FitOf(smooth);
  double f0;
  Array<double, 3, 4, 2, 2> f2;
  Array<double, 4, 4> f3;
  GridValues(fitted, f0, f2, f3);
  EXPECT_TRUE(Close(f0, y0, kFitTolerance));
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) EXPECT_TRUE(Close(f3(i, F), y3(i, F), kFitTolerance));
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) EXPECT_TRUE(Close(f2(i, j, u, v), y2(i, j, u, v), kFitTolerance));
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
double SpanPolynomial(const double* s, bool beyond) {
  double xhat[4];
  for (int i = 0; i < 2; ++i) xhat[i] = 2.0 * (s[i] - kmin(i + 1)) / (kmax(i + 1) - kmin(i + 1)) - 1.0;
  for (int i = 2; i < 4; ++i) xhat[i] = 2.0 * (s[i] - zmin) / (zmax - zmin) - 1.0;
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

// The grid rebuilt in the same box with its nodes at the extrema
// -cos(pi (j - 1) / 4) in double precision instead of those Grid builds with
// pi in single precision: the node tables of the fit (t2, t3) and the grid
// points.
void UseExactNodes() {
  const double pi = std::acos(-1.0);
  double node[5];
  for (int j = 1; j <= 5; ++j) node[j - 1] = -std::cos(pi * (j - 1) / 4.0);
  for (int d = 1; d <= 4; ++d) {
    for (int p = 1; p <= 5; ++p) {
      for (int q = 1; q <= 5; ++q) t3(p, q, d) = ChebyshevByPowers(q - 1, node[p - 1]);
    }
    for (int p = 1; p <= 3; ++p) {
      for (int q = 1; q <= 3; ++q) t2(p, q, d) = ChebyshevByPowers(q - 1, node[2 * p - 2]);
    }
  }
  auto coordinate = [&node](int dim, int j) {
    const double lo = dim <= 2 ? kmin(dim) : zmin;
    const double hi = dim <= 2 ? kmax(dim) : zmax;
    return lo + (hi - lo) * (1.0 + node[j - 1]) / 2.0;
  };
  for (int m = 1; m <= 4; ++m) point0(m) = coordinate(m, 3);
  const int axisNode[5] = {0, 1, 2, 4, 5};  // F = 1..4
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      for (int m = 1; m <= 4; ++m) points3(i, F, m) = m == i ? coordinate(i, axisNode[F]) : point0(m);
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          for (int m = 1; m <= 4; ++m) {
            points2(i, j, u, v, m) = m == i ? coordinate(i, 4 * u - 3) : (m == j ? coordinate(j, 4 * v - 3) : point0(m));
          }
        }
      }
    }
  }
}

// The largest error of the fit of f to the 41 grid values at 500 points of
// the box off the grid (uniform, from a fixed sequence).
template <typename Fn>
double LargestErrorOffTheGrid(Fn f) {
  const Fit fitted = FitOf(f);
  std::uint32_t seed = 2024;
  auto uniform = [&seed](double lo, double hi) {
    seed = 1664525u * seed + 1013904223u;  // the LCG of Numerical Recipes: the same points everywhere
    return lo + (hi - lo) * (seed / 4294967296.0);
  };
  double largest = 0.0;
  for (int n = 0; n < 500; ++n) {
    const double s[4] = {uniform(kmin(1), kmax(1)), uniform(kmin(2), kmax(2)), uniform(zmin, zmax),
                         uniform(zmin, zmax)};
    largest = std::fmax(largest, std::fabs(fitted(s) - f(s)));
  }
  return largest;
}

// The sparse-grid interpolant reproduces every polynomial of its span between
// the grid points too, and misses one just outside it.  The polynomial is
// below 4 in size over the box (the sum of its coefficients' magnitudes), and
// the errors are absolute.  On the grid as built the fit is
// exact only up to the mismatch of the nodes of single-precision pi
// (kFitTolerance, 3e-7; observed 1.8e-7); with the nodes at the exact extrema
// it is exact to rounding: the fit and the evaluation sum some 90 products of
// size up to 1 with roundings of 1e-16 each (observed 1.8e-15; 2e-14 leaves
// room).  The term outside the span, 0.1 in size, is missed by as much
// (observed 0.15) between the grid points, though the fit reproduces it at
// the grid points as it does any data.
TEST_F(ApproximationTest, InterpolateReproducesAPolynomialOfItsSpanOffTheGrid) {
  auto inSpan = [](const double* s) { return SpanPolynomial(s, false); };
  auto beyond = [](const double* s) { return SpanPolynomial(s, true); };
  const double asBuilt = LargestErrorOffTheGrid(inSpan);
  const double asBuiltBeyond = LargestErrorOffTheGrid(beyond);
  UseExactNodes();
  const double exact = LargestErrorOffTheGrid(inSpan);
  const double exactBeyond = LargestErrorOffTheGrid(beyond);
  std::printf("largest errors off the grid: %.3g (as built), %.3g (exact nodes); beyond the span %.3g, %.3g\n",
              asBuilt, exact, asBuiltBeyond, exactBeyond);
  EXPECT_LE(asBuilt, kFitTolerance);
  EXPECT_LE(exact, 2e-14);
  EXPECT_GE(asBuiltBeyond, 1e-2);
  EXPECT_GE(exactBeyond, 1e-2);
}

TEST_F(ApproximationTest, ConstantDataGiveOnlyConstantTerms) {
  const double y = 0.8;
  double y0;
  Array<double, 3, 4, 2, 2> y2;
  Array<double, 4, 4> y3;
  GridValues([&](const double*) { return y; }, y0, y2, y3);
  Array<double, 4, 3> c1;
  Array<double, 3, 4, 3, 3> c2;
  Array<double, 4, 5> c3;
  Interpolate(y0, y2.view(), y3.view(), c1.view(), c2.view(), c3.view());
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(Close(c1(i, 1), y, kFitTolerance));
    EXPECT_TRUE(Close(c3(i, 1), y, kFitTolerance));
    for (int m = 2; m <= 3; ++m) EXPECT_NEAR(c1(i, m), 0.0, kFitTolerance * y);
    for (int m = 2; m <= 5; ++m) EXPECT_NEAR(c3(i, m), 0.0, kFitTolerance * y);
  }
  EXPECT_TRUE(Close(c2(2, 3, 1, 1), y, kFitTolerance));
  EXPECT_EQ(c2(3, 2, 1, 1), 0.0) << "entries with j <= i are never written";
}

}  // namespace
}  // namespace twocountry
