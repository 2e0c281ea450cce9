/*
 * Turns values on the grid points into Chebyshev coefficients. Interpolate gathers centre, axis
 * and corner values into small tensor grids, and ChebyshevRegression transforms each one: a
 * five-node and a three-node fit per axis, then a 3 x 3 fit per pair of axes. The centre value
 * enters every fit.
 */
#include "approximation/Regression.h"

#include "approximation/Chebyshev.h"
#include "model/Params.h"

namespace twocountry {

void ChebyshevRegression(int d, int n, const double* T, const double* Y, double* B) {
  auto table = [&](int p, int q, int dim) { return T[(p - 1) + n * ((q - 1) + n * (dim - 1))]; };
  int N = 1;
  for (int dim = 1; dim <= d; ++dim) N *= n;
  // Two slots limit d to 2.
  int q[2];
  int p[2];
  for (int a = 1; a <= N; ++a) {
    GetIndex(a, n, d, q);
    double S = 0.0;
    for (int b = 1; b <= N; ++b) {
      GetIndex(b, n, d, p);
      double w = 1.0;
      // Last dimension first, as in FitTerm; another order could change the rounding and break
      // their bit-for-bit agreement.
      for (int dim = d; dim >= 2; --dim) w *= table(p[dim - 1], q[dim - 1], dim);
      w *= table(p[0], q[0], 1);
      w *= Y[b - 1];
      int ends = 0;
      for (int dim = 0; dim < d; ++dim) ends += (p[dim] == 1 || p[dim] == n) ? 1 : 0;
      S = S + w / static_cast<double>(1 << ends);
    }
    int interior = 0;
    for (int dim = 0; dim < d; ++dim) interior += (q[dim] != 1 && q[dim] != n) ? 1 : 0;
    double scale = 1.0;
    for (int dim = 1; dim <= d; ++dim) scale *= static_cast<double>(n - 1);
    // With d = 1, n = 3 and Y = {1, 0, 1} at nodes -1, 0, 1, S is 1, 0, 1, so B = {0.5, 0, 0.5},
    // which is x squared.
    B[a - 1] = (static_cast<double>(1 << interior) * S) / scale;
  }
}

void Interpolate(double y0, View<const double, 3, 4, 2, 2> y2, View<const double, 4, 4> y3,
                 View<double, 4, 3> c1, View<double, 3, 4, 3, 3> c2, View<double, 4, 5> c3) {
  // Advances on every call, even if the coefficients come out unchanged.
  ++modelGeneration;
  for (int i = 1; i <= 4; ++i) {
    // Values along axis i at all five nodes, and at nodes 1, 3, 5.
    const double ALLDATA3[5] = {y3(i, 1), y3(i, 2), y0, y3(i, 3), y3(i, 4)};
    const double ALLDATA1[3] = {y3(i, 1), y0, y3(i, 4)};
    double coeffs3[5];
    double coeffs1[3];
    ChebyshevRegression(1, 5, t3.data(), ALLDATA3, coeffs3);
    ChebyshevRegression(1, 3, t2.data(), ALLDATA1, coeffs1);
    for (int m = 1; m <= 5; ++m) c3(i, m) = coeffs3[m - 1];
    for (int m = 1; m <= 3; ++m) c1(i, m) = coeffs1[m - 1];
  }
  for (int i = 1; i <= 3; ++i) {
    // Only pairs with i < j are filled; other entries of c2 keep their old contents.
    for (int j = i + 1; j <= 4; ++j) {
      // The 3 x 3 plane of dimensions i and j: corners from the corner points,
      // edge midpoints from the axis points, the middle from the centre.
      const double ALLDATA2[9] = {y2(i, j, 1, 1), y3(i, 1), y2(i, j, 1, 2),
                                  y3(j, 1),       y0,       y3(j, 4),
                                  y2(i, j, 2, 1), y3(i, 4), y2(i, j, 2, 2)};
      double TEMPCOEFFS2VEC[9];
      ChebyshevRegression(2, 3, t2.data(), ALLDATA2, TEMPCOEFFS2VEC);
      for (int m = 1; m <= 3; ++m) {
        // Dimension i is the slow index, matching ALLDATA2: m = 2, n = 3 reads entry 5.
        for (int n = 1; n <= 3; ++n) c2(i, j, m, n) = TEMPCOEFFS2VEC[3 * (m - 1) + n - 1];
      }
    }
  }
}

}  // namespace twocountry
