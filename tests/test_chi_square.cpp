// The chi-square quantiles against the distribution function in closed form
// and against printed tables.

#include <cmath>

#include "numlib/ChiSquare.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

// P(chi-square_df <= x) in closed form, independent of the incomplete gamma
// function's expansions: with y = x / 2, for even df = 2m
//   1 - e^-y sum_{i<m} y^i / i!,
// for odd df = 2m + 1
//   erf(sqrt y) - e^-y sum_{i<m} y^(i+1/2) / Gamma(i + 3/2).
double ClosedFormDistribution(double x, int df) {
  const double y = 0.5 * x;
  const int m = df / 2;
  double sum = 0.0;
  if (df % 2 == 0) {
    double term = std::exp(-y);
    for (int i = 0; i < m; ++i) {
      sum += term;
      term *= y / (i + 1);
    }
    return 1.0 - sum;
  }
  double term = std::exp(-y) * 2.0 * std::sqrt(y / M_PI);
  for (int i = 0; i < m; ++i) {
    sum += term;
    term *= y / (i + 1.5);
  }
  return std::erf(std::sqrt(y)) - sum;
}

TEST(ChiSquare, QuantilesInvertTheDistributionFunction) {
  // The closed form adds up to about a hundred terms below 1, each rounded:
  // it is good to some 1e-14, and the bisection leaves adjacent doubles, so
  // the probabilities agree to 1e-12.
  constexpr double kProbability = 1e-12;
  for (int df : {1, 2, 3, 6, 15, 28, 30, 84, 99, 210}) {
    for (double p : {0.05, 0.5, 0.95}) {
      SCOPED_TRACE(::testing::Message() << "df " << df << ", p " << p);
      const double q = ChiSquareQuantile(p, df);
      EXPECT_NEAR(ClosedFormDistribution(q, df), p, kProbability);
      EXPECT_NEAR(RegularizedGammaP(0.5 * df, 0.5 * q), p, kProbability);
    }
  }
}

TEST(ChiSquare, QuantilesAsTablesPrintThem) {
  // Printed to the digits given; the tolerance is half a unit of the last one.
  struct Case {
    int df;
    double p, printed, halfUnit;
  } cases[] = {
      {1, 0.95, 3.841, 5e-4},   {1, 0.05, 0.00393, 5e-6}, {2, 0.5, 1.386, 5e-4},  {10, 0.05, 3.940, 5e-4},
      {10, 0.95, 18.307, 5e-4}, {30, 0.05, 18.49, 5e-3},  {30, 0.5, 29.34, 5e-3}, {30, 0.95, 43.77, 5e-3},
      {100, 0.95, 124.342, 5e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "df " << c.df << ", p " << c.p);
    EXPECT_NEAR(ChiSquareQuantile(c.p, c.df), c.printed, c.halfUnit);
  }
  // Two degrees of freedom: exponential with mean 2, quantile -2 ln(1 - p)
  // (a few roundings of the logarithm and the bisection's last step).
  for (double p : {0.05, 0.5, 0.95}) EXPECT_TRUE(testing::Close(ChiSquareQuantile(p, 2), -2.0 * std::log1p(-p), 1e-14));
}

TEST(ChiSquare, IncompleteGammaLimits) {
  EXPECT_EQ(RegularizedGammaP(3.0, 0.0), 0.0);
  EXPECT_NEAR(RegularizedGammaP(3.0, 1e3), 1.0, 1e-15);
  // a = 1: the exponential distribution, on both sides of the switch at x = a + 1.
  for (double x : {0.1, 1.0, 1.9, 2.1, 5.0, 30.0}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(RegularizedGammaP(1.0, x), -std::expm1(-x), 4 * testing::kEps);
  }
}

}  // namespace
}  // namespace twocountry
