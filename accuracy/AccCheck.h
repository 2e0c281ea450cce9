// Accuracy of the solution away from the grid.
//   method 1: expectations by the monomial rule (ExpectFOC); any other
//             value: by Monte Carlo (ExpectFOC_MCSimul, 10000 draws);
//   bcform 1: net form of the resource-constraint error; any other: gross form.
#pragma once

#include "model/Params.h"

namespace twocountry {

// Errors on seven spheres (radii 0.01 ... 0.30) around the steady state in
// the 2N dimensions of (capital, technology level), 100 random directions
// drawn once: acc1out(r) is the largest error of any kind on sphere r;
// acc1_runtime its CPU seconds.
void AccCheck1(int method, int bcform);

// Errors along one simulated path of 1200 periods from the steady-state
// capital, after a burn-in of 200: maxima and means of each error kind and the
// ranges of capital, consumption, labour and technology, into acc2out (a row
// per country); acc2_runtime its CPU seconds.  With Monte Carlo it prints
// each period.
// acc2meancapital holds each country's mean capital over the measured
// periods, acc2outside counts those outside the box per state variable; a
// warning on the console names them when there are any.
void AccCheck2(int method, int bcform);
constexpr int kCheck2MeasuredPeriods = 1000;

// The statistical test of the solution over 200 simulated samples: on each,
// the realised Euler errors of every country times the instruments give the
// statistic J = T b' A^-1 b, chi-square with StatisticDegreesOfFreedom()
// degrees of freedom for an exact solution (30 for two countries).  acc3out
// holds the fractions of samples with J below the 5 % quantile, below the
// median, and above the 95 % quantile; acc3_runtime its CPU seconds.
void AccCheck3();

// The instruments at a state x(1..2N) = (ln k_1 .. ln k_N, z_1 .. z_N): for
// up to kMaxSecondOrderCountries countries the monomials of degree <= 2 in
// x, in the order 1; x_1 .. x_2N; their squares; ln k_i z_j (i, then j);
// ln k_i ln k_j and z_i z_j (i < j) -- for two countries
//   1, lk1, lk2, z1, z2, lk1^2, lk2^2, z1^2, z2^2,
//   lk1 z1, lk1 z2, lk2 z1, lk2 z2, lk1 lk2, z1 z2;
// for more countries, whose (2N + 1)(N + 1) monomials would outnumber what
// 1000 periods can estimate, the constant and the 2N states.
constexpr int kMaxSecondOrderCountries = 3;
constexpr int kMaxInstruments = (2 * kMaxSecondOrderCountries + 1) * (kMaxSecondOrderCountries + 1);
int InstrumentCount();
void Instruments(const double* x, double (&INST)[kMaxInstruments]);
// Every country's errors times every instrument.
inline int StatisticDegreesOfFreedom() { return countries * InstrumentCount(); }

// The statistic's quantiles under chi-square with the degrees of freedom in
// use, to two decimals in single precision as a table gives them, and the
// counters of the three fractions that a statistic J adds to.
struct StatisticQuantiles {
  double low, median, high;  // 5 %, 50 %, 95 %
};
StatisticQuantiles QuantilesOf(int degreesOfFreedom);
struct Classified {
  int low, belowMedian, high;
};
Classified ClassifyStatistic(double J, const StatisticQuantiles& q);

// The statistic of one sample from the mean moment vector B_T (moments) and
// the mean moment matrix A_T (moments x moments, column-major), with the
// number of periods.
double SampleStatistic(int moments, const double* B_T, const double* A_T, int periods);

}  // namespace twocountry
