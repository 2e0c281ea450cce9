#include "tests/LevelTwoReference.h"

#include <cmath>

#include "model/Params.h"

namespace twocountry::testing {

namespace {

constexpr double kPiSingle = 3.1415927410125732;  // pi in single precision: the nodes are built with it

// T0..T4 at one mapped coordinate xhat, by the three-term recurrence.
void ChebColumn(double xhat, double* column) {
  const double t = 2.0 * xhat;
  column[0] = 1.0;
  column[1] = xhat;
  column[2] = xhat * t - 1.0;
  column[3] = column[2] * t - xhat;
  column[4] = t * column[3] - column[2];
}

// Rows of the node tables: T0..T(degrees-1) at node x, written with `stride`.
void NodeRow(double xj, int degrees, double* row, int stride) {
  double T[5];
  ChebColumn(xj, T);
  for (int q = 0; q < degrees; ++q) row[q * stride] = T[q];
}

// Splits the running index n (1..base^d) into d digits idx(1..d), each
// 1..base, the first digit the most significant.
void GetIndex(int n, int base, int d, int* idx) {
  int r = n;
  int p = 1;
  for (int i = 1; i < d; ++i) p *= base;  // base^(d-1)
  for (int i = 1; i <= d - 1; ++i) {
    idx[i - 1] = (r - 1) / p + 1;
    r = r - (idx[i - 1] - 1) * p;
    p /= base;
  }
  idx[d - 1] = r;
}

// Discrete Chebyshev transform on extrema nodes (end nodes weigh one half) in
// d = 1 or 2 dimensions with n = 3 or 5 nodes each: the coefficients B(1..n^d)
// of the tensor-product polynomial through the data Y(1..n^d).  T(p, q, k) is
// T_{q-1} at node p of dimension k (t2 or t3); data and coefficients run in
// the order of GetIndex, dimension 1 slowest.
void ChebyshevRegression(int d, int n, const double* T, const double* Y, double* B) {
  auto table = [&](int p, int q, int dim) { return T[(p - 1) + n * ((q - 1) + n * (dim - 1))]; };
  int N = 1;
  for (int dim = 1; dim <= d; ++dim) N *= n;
  int q[2];
  int p[2];
  for (int a = 1; a <= N; ++a) {
    GetIndex(a, n, d, q);
    double S = 0.0;
    for (int b = 1; b <= N; ++b) {
      GetIndex(b, n, d, p);
      double w = 1.0;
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
    B[a - 1] = (static_cast<double>(1 << interior) * S) / scale;
  }
}

}  // namespace

std::array<GridPlace, kGridPoints> GridPlaces() {
  std::array<GridPlace, kGridPoints> places;
  int n = 0;
  places[n++] = {GridPlace::kCentre, 0, 0, 0, 0, 0};
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) places[n++] = {GridPlace::kCorner, i, j, u, v, 0};
      }
    }
  }
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) places[n++] = {GridPlace::kAxis, i, 0, 0, 0, F};
  }
  return places;
}

int NodeIndex(const GridPlace& p, int m) {
  constexpr int kAxisNode[5] = {0, 1, 2, 4, 5};  // F = 1..4 -> node
  if (p.kind == GridPlace::kCorner && m == p.i) return p.u == 1 ? 1 : 5;
  if (p.kind == GridPlace::kCorner && m == p.j) return p.v == 1 ? 1 : 5;
  if (p.kind == GridPlace::kAxis && m == p.i) return kAxisNode[p.F];
  return 3;
}

LevelTwoTables MakeLevelTwoTables() {
  LevelTwoTables t;
  const double techWidth = 2.0 * kTechBound;
  for (int j = 1; j <= 5; ++j) {
    t.x(j) = -std::cos(kPiSingle * ((j - 1) / 4.0));
    for (int c = 1; c <= 2; ++c) {
      t.k(j, c) = ((kmax(c) - kmin(c)) * (1.0 + t.x(j))) / 2.0 + kmin(c);
      t.z(j, c) = (techWidth * (1.0 + t.x(j))) / 2.0 + zmin;
      NodeRow(t.x(j), 5, &t.t3(j, 1, c), 5);
      NodeRow(t.x(j), 5, &t.t3(j, 1, c + 2), 5);
      if (j % 2 == 1) {
        NodeRow(t.x(j), 3, &t.t2((j + 1) / 2, 1, c), 3);
        NodeRow(t.x(j), 3, &t.t2((j + 1) / 2, 1, c + 2), 3);
      }
    }
  }
  for (const GridPlace& place : GridPlaces()) {
    for (int m = 1; m <= 4; ++m) {
      const int node = NodeIndex(place, m);
      AtPlace(place, t.point0, t.points2, t.points3, m) = m <= 2 ? t.k(node, m) : t.z(node, m - 2);
    }
  }
  return t;
}

void ChebPoly(const double* s, ChebTable& T) {
  for (int dim = 1; dim <= 4; ++dim) {
    const StateInterval box = StateBox(dim);
    ChebColumn(ChebMap(s[dim - 1], box.lo, box.hi), &T(1, dim));
  }
}

double ChebValue(const ChebTable& T, View<const double, 4, 3> c1, View<const double, 3, 4, 3, 3> c2,
                 View<const double, 4, 5> c3, double y0) {
  Array<double, 4> CHEBVALUE3, CHEBVALUE1;
  Array<double, 3, 4> CHEBVALUE2;
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 5; ++m) CHEBVALUE3(i) += c3(i, m) * T(m, i);
  }
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 3; ++m) CHEBVALUE1(i) += c1(i, m) * T(m, i);
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int m = 1; m <= 3; ++m) {
        for (int n = 1; n <= 3; ++n) CHEBVALUE2(i, j) += c2(i, j, m, n) * T(m, i) * T(n, j);
      }
    }
  }
  double S = 0.0;
  for (int i = 1; i <= 4; ++i) S += CHEBVALUE3(i);
  for (int i = 1; i <= 4; ++i) S = S + CHEBVALUE1(i) * (-kCoc1);
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) S = S + CHEBVALUE2(i, j);
  }
  return S + kCoc2 * y0;
}

void Interpolate(const LevelTwoTables& tables, double y0, View<const double, 3, 4, 2, 2> y2,
                 View<const double, 4, 4> y3, View<double, 4, 3> c1, View<double, 3, 4, 3, 3> c2,
                 View<double, 4, 5> c3) {
  for (int i = 1; i <= 4; ++i) {
    // Values along axis i at all five nodes, and at nodes 1, 3, 5.
    const double ALLDATA3[5] = {y3(i, 1), y3(i, 2), y0, y3(i, 3), y3(i, 4)};
    const double ALLDATA1[3] = {y3(i, 1), y0, y3(i, 4)};
    double coeffs3[5];
    double coeffs1[3];
    ChebyshevRegression(1, 5, tables.t3.data(), ALLDATA3, coeffs3);
    ChebyshevRegression(1, 3, tables.t2.data(), ALLDATA1, coeffs1);
    for (int m = 1; m <= 5; ++m) c3(i, m) = coeffs3[m - 1];
    for (int m = 1; m <= 3; ++m) c1(i, m) = coeffs1[m - 1];
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      // The 3 x 3 plane of dimensions i and j: corners from the corner points,
      // edge midpoints from the axis points, the middle from the centre.
      const double ALLDATA2[9] = {y2(i, j, 1, 1), y3(i, 1), y2(i, j, 1, 2),
                                  y3(j, 1),       y0,       y3(j, 4),
                                  y2(i, j, 2, 1), y3(i, 4), y2(i, j, 2, 2)};
      double TEMPCOEFFS2VEC[9];
      ChebyshevRegression(2, 3, tables.t2.data(), ALLDATA2, TEMPCOEFFS2VEC);
      for (int m = 1; m <= 3; ++m) {
        for (int n = 1; n <= 3; ++n) c2(i, j, m, n) = TEMPCOEFFS2VEC[3 * (m - 1) + n - 1];
      }
    }
  }
}

std::array<GuessRecord, 2 * kGridPoints> GuessRecords() {
  std::array<GuessRecord, 2 * kGridPoints> records;
  int r = 0;
  for (int c = 1; c <= 2; ++c) records[r++] = {{GridPlace::kCentre, 0, 0, 0, 0, 0}, c};
  for (int i = 1; i <= 4; ++i) {
    for (int F = 1; F <= 4; ++F) {
      for (int c = 1; c <= 2; ++c) records[r++] = {{GridPlace::kAxis, i, 0, 0, 0, F}, c};
    }
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int u = 1; u <= 2; ++u) {
        for (int v = 1; v <= 2; ++v) {
          for (int c = 1; c <= 2; ++c) records[r++] = {{GridPlace::kCorner, i, j, u, v, 0}, c};
        }
      }
    }
  }
  return records;
}

namespace {

constexpr int kConsumption = 1, kCapital = 2, kLabour = 3;

// A univariate piece (P3 of M = 5 coefficients, P1 of 3): for i, then the
// country fastest, the line c(i, 1..M).
void UnivariateLines(int variable, LevelTwoCoefficient::Piece piece, int M, std::vector<LevelTwoLine>& lines) {
  for (int i = 1; i <= 4; ++i) {
    for (int c = 1; c <= 2; ++c) {
      LevelTwoLine line{variable, c, {}};
      for (int m = 1; m <= M; ++m) line.coefficients.push_back({piece, i, 0, m, 0});
      lines.push_back(line);
    }
  }
}

// The bivariate pieces: for the pairs i < j, then the country, then n
// fastest, the line c2(i, j, 1..3, n).
void BivariateLines(int variable, std::vector<LevelTwoLine>& lines) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int c = 1; c <= 2; ++c) {
        for (int n = 1; n <= 3; ++n) {
          LevelTwoLine line{variable, c, {}};
          for (int m = 1; m <= 3; ++m) line.coefficients.push_back({LevelTwoCoefficient::kP2, i, j, m, n});
          lines.push_back(line);
        }
      }
    }
  }
}

}  // namespace

std::vector<LevelTwoLine> LevelTwoCoefficientLines() {
  std::vector<LevelTwoLine> lines;
  const int variables[3] = {kConsumption, kCapital, kLabour};
  for (int v : variables) UnivariateLines(v, LevelTwoCoefficient::kP3, 5, lines);
  for (int v : variables) UnivariateLines(v, LevelTwoCoefficient::kP1, 3, lines);
  for (int v : variables) BivariateLines(v, lines);
  for (int v : variables) {
    for (int c = 1; c <= 2; ++c) lines.push_back({v, c, {{LevelTwoCoefficient::kCentre, 0, 0, 0, 0}}});
  }
  return lines;
}

}  // namespace twocountry::testing
