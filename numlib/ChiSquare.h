// The chi-square distribution's quantiles, for tests of moment conditions
// whose statistic is chi-square for an exact model.
#pragma once

namespace twocountry {

// The regularised lower incomplete gamma function
//   P(a, x) = (1 / Gamma(a)) int_0^x t^(a - 1) e^(-t) dt,   a > 0, x >= 0,
// by its power series below x = a + 1 and by the continued fraction of
// 1 - P above, each summed until a term no longer changes the sum.
double RegularizedGammaP(double a, double x);

// The p-quantile of chi-square with `degreesOfFreedom` (>= 1) degrees of
// freedom, 0 < p < 1: the x with P(df / 2, x / 2) = p, found by bisection
// down to adjacent doubles (the distribution function is increasing).
double ChiSquareQuantile(double p, int degreesOfFreedom);

}  // namespace twocountry
