#include "approximation/WarmStart.h"

#include "approximation/Chebyshev.h"
#include "model/Params.h"

namespace twocountry {

namespace {

// The polynomial table of state s (k1, k2, z1, z2) in the earlier run's box.
ChebTable EarlierTable(const EarlierSolution& earlier, const double* s) {
  ChebTable T;
  for (int q = 1; q <= 2; ++q) {
    ChebColumn(ChebMap(s[q - 1], earlier.kmin(q), earlier.kmax(q)), &T(1, q));
    ChebColumn(ChebMap(s[q + 1], earlier.zmin, earlier.zmax), &T(1, q + 2));
  }
  return T;
}

// The three policies of country c at the state tabulated in T.
void Evaluate(const EarlierSolution& e, const ChebTable& T, int c, double& cap, double& cons, double& lab) {
  cap = ChebValue(T, e.cap1.slice(c), e.cap2.slice(c), e.cap3.slice(c), e.cap0(c));
  cons = ChebValue(T, e.cons1.slice(c), e.cons2.slice(c), e.cons3.slice(c), e.cons0(c));
  lab = ChebValue(T, e.lab1.slice(c), e.lab2.slice(c), e.lab3.slice(c), e.lab0(c));
}

}  // namespace

void PolicyFromSolution(const EarlierSolution& earlier) {
  ChebTable T = EarlierTable(earlier, point0.data());
  for (int c = 1; c <= 2; ++c) Evaluate(earlier, T, c, ycap0(c), ycons0(c), ylab0(c));
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      const double s[4] = {points3(i, F, 1), points3(i, F, 2), points3(i, F, 3), points3(i, F, 4)};
      T = EarlierTable(earlier, s);
      for (int c = 1; c <= 2; ++c) Evaluate(earlier, T, c, ycap3(i, F, c), ycons3(i, F, c), ylab3(i, F, c));
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          const double s[4] = {points2(i, j, u, v, 1), points2(i, j, u, v, 2), points2(i, j, u, v, 3),
                               points2(i, j, u, v, 4)};
          T = EarlierTable(earlier, s);
          for (int c = 1; c <= 2; ++c) {
            Evaluate(earlier, T, c, ycap2(i, j, u, v, c), ycons2(i, j, u, v, c), ylab2(i, j, u, v, c));
          }
        }
      }
    }
  }
}

}  // namespace twocountry
