// The sparse-grid Chebyshev approximation of one policy variable of one country.
//
// A state s = (k1, k2, z1, z2) is mapped linearly onto [-1, 1]^4 (not clipped)
// and the approximation is
//   f(s) = sum_i P3_i + sum_{i<j} P2_ij - coc1 sum_i P1_i + coc2 y0,
// with P3_i of degree <= 4 in dimension i (coefficients c3(i, m)), P1_i of degree
// <= 2 (c1(i, m)), P2_ij the tensor product of degree <= 2 in dimensions i and j
// (c2(i, j, m, n)), m and n being degree + 1, and y0 the value at the centre
// point: the level-2 Smolyak combination in four dimensions.
#pragma once

#include <vector>

#include "runtime/Array.h"

namespace twocountry {

// T(m, i) = T_{m-1}(x_i), m = 1..5, for the mapped coordinates of a state.
using ChebTable = Array<double, 5, 4>;

// Tabulates T0..T4 of the mapped coordinates of state s into the columns of
// the column-major table T (5 rows): columns 1 and 2 from s(1), s(2) with the
// capital bounds; with d = 4 also columns 3 and 4 from s(3), s(4) with the
// technology bounds (StateBox).  Any other d behaves like 2 and leaves columns
// 3 and 4.
void ChebPoly(int d, const double* s, double* T);

// The interval of dimension dim (k1, k2, z1, z2) of the state box that the
// approximation maps onto [-1, 1]: kmin(q) to kmax(q) for capital of country
// q, zmin to zmax for log technology.
struct StateInterval {
  double lo, hi;
};
StateInterval StateBox(int dim);

// The linear map of v in [lo, hi] onto [-1, 1] (not clipped).
double ChebMap(double v, double lo, double hi);

// T0..T4 at one mapped coordinate xhat, by the three-term recurrence.
void ChebColumn(double xhat, double* column);

// Value of one approximation at the state tabulated in T.
double ChebValue(const ChebTable& T, View<const double, 4, 3> c1, View<const double, 3, 4, 3, 3> c2,
                 View<const double, 4, 5> c3, double y0);

// One term of an approximation written as a plain sum of products:
// coefficient * prod_d T_{degree(d)}(xhat_d) over the four dimensions.
struct ChebTerm {
  Array<int, 4> degree;
  double coefficient;
};

// The approximation ChebValue evaluates with the combination summed out: one
// term per multi-index of degrees, the pieces that share it added up (T_0 = 1,
// so the constant term collects the constant of every piece and coc2 y0).
// The terms come as the pieces bring them: the constant, degrees 1 to 4 of
// each dimension alone, then the products of two dimensions.  In exact
// arithmetic their sum is ChebValue; the roundings differ.
std::vector<ChebTerm> ChebTerms(View<const double, 4, 3> c1, View<const double, 3, 4, 3, 3> c2,
                                View<const double, 4, 5> c3, double y0);

// Splits the running index n (1..base^d) into d digits idx(1..d), each
// 1..base, the first digit the most significant:
//   n = idx(d) + sum_{i<d} (idx(i) - 1) base^(d-i).
void GetIndex(int n, int base, int d, int* idx);

}  // namespace twocountry
