// Accuracy of the solution away from the grid.
//   method 1: expectations by the monomial rule (ExpectFOC); any other
//             value: by Monte Carlo (ExpectFOC_MCSimul, 10000 draws);
//   bcform 1: net form of the resource-constraint error; any other: gross form.
#pragma once

namespace twocountry {

// Errors on seven spheres (radii 0.01 ... 0.30) around the steady state in
// (capital, technology level), 100 random directions drawn once: acc1out(r)
// is the largest error of any kind on sphere r; acc1_runtime its CPU seconds.
void AccCheck1(int method, int bcform);

// Errors along one simulated path of 1200 periods from the steady-state
// capital, after a burn-in of 200: maxima and means of each error kind and the
// ranges of capital, consumption, labour and technology, into acc2out;
// acc2_runtime its CPU seconds.  With Monte Carlo it prints each period.
// acc2meancapital holds each country's mean capital over the measured
// periods, acc2outside counts those outside the box per state variable; a
// warning on the console names them when there are any.
void AccCheck2(int method, int bcform);
constexpr int kCheck2MeasuredPeriods = 1000;

// The statistical test of the solution over 200 simulated samples: on each,
// the realised Euler errors of both countries times 15 instruments (the
// monomials of degree <= 2 in ln k1, ln k2, z1, z2) give the statistic
// J = T b' A^-1 b, chi-square with 30 degrees of freedom for an exact
// solution.  acc3out holds the fractions of samples with J below the 5 %
// quantile, below the median, and above the 95 % quantile; acc3_runtime its
// CPU seconds.
void AccCheck3();

// The counters of the three fractions that a statistic J adds to.
struct Classified {
  int low, belowMedian, high;
};
Classified ClassifyStatistic(double J);

// The statistic of one sample from the mean moment vector B_T (30) and the
// mean moment matrix A_T (30 x 30, column-major), with the number of periods.
double SampleStatistic(const double* B_T, const double* A_T, int periods);

}  // namespace twocountry
