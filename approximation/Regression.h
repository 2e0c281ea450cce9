// Coefficients of the sparse-grid approximation from values on the 41-point grid.
#pragma once

#include "runtime/Array.h"

namespace twocountry {

// Discrete Chebyshev transform on extrema nodes (end nodes weigh one half) in
// d = 1 or 2 dimensions with n = 3 or 5 nodes each: the coefficients B(1..n^d)
// of the tensor-product polynomial through the data Y(1..n^d).  T(p, q, k) is
// T_{q-1} at node p of dimension k, column-major n x n x (>= d) (t2 or t3).
// Data and coefficients run in the order of GetIndex: dimension 1 slowest.
void ChebyshevRegression(int d, int n, const double* T, const double* Y, double* B);

// Coefficients c1, c2, c3 of one variable of one country from its values at the
// centre (y0), the corner points y2(i, j, u, v) and the axis points y3(i, F).
void Interpolate(double y0, View<const double, 3, 4, 2, 2> y2, View<const double, 4, 4> y3,
                 View<double, 4, 3> c1, View<double, 3, 4, 3, 3> c2, View<double, 4, 5> c3);

}  // namespace twocountry
