// The Hodrick-Prescott filter: the trend tau of a series y(1..T) minimises
//   sum_t (y_t - tau_t)^2 + lambda sum_t (tau_{t+1} - 2 tau_t + tau_{t-1})^2,
// so (I + lambda D'D) tau = y, D the (T - 2) x T matrix of second
// differences.  That matrix is symmetric positive definite with two bands
// below its diagonal, and is solved as such (numlib's SolveBandedPositive).
#pragma once

#include "approximation/SparseGrid.h"
#include "runtime/Array.h"

namespace twocountry {

// The bands of I + lambda D'D for T periods in LAPACK's lower band storage,
// bands(1 + i - j, j) = a(i, j) for j <= i <= j + 2: the main diagonal in
// row 1, the first and second diagonals below it in rows 2 and 3.
Table<double> HpBands(int periods, double lambda);

// The trend of y; lambda >= 0 (0 gives y itself).  A series of fewer than
// three periods has no second difference and is its own trend.
Table<double> HpTrend(Vec<const double> y, double lambda);

// The cycle y - trend.
Table<double> HpCycle(Vec<const double> y, double lambda);

}  // namespace twocountry
