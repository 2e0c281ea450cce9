// The level-2 sparse grid in four dimensions written out by hand, as the
// program once had it, kept as the reference the sparse grid's tables are
// checked against: the 41 grid places and their order, the nodes and their
// T tables, the state's T table and the combination's summation
//   f(s) = sum_i P3_i + sum_{i<j} P2_ij - coc1 sum_i P1_i + coc2 y0,
// the regression of each piece on its own nodes, the record order of the
// guess file and the line order of the coefficient file.
//
// P3_i has degree <= 4 in dimension i (coefficients c3(i, m)), P1_i degree
// <= 2 (c1(i, m)), P2_ij is the tensor product of degree <= 2 in dimensions
// i < j (c2(i, j, m, n)), m and n being degree + 1, and y0 is the centre value.
#pragma once

#include <array>
#include <vector>

#include "approximation/Chebyshev.h"
#include "runtime/Array.h"

namespace twocountry::testing {

// The combination weights of the level-2 grid.
constexpr int kCoc1 = 3, kCoc2 = 3;

// A grid point by its place in the hand-written arrays: the centre (point0,
// y0), a corner point (i, j, u, v), i < j, the ends u and v of dimensions i
// and j at node 1 or 5 (points2, y2), or an axis point (i, F), dimension i at
// node 1, 2, 4 or 5 for F = 1..4 (points3, y3).  Every other dimension is at
// the middle node 3.
struct GridPlace {
  enum Kind { kCentre, kCorner, kAxis } kind;
  int i, j, u, v, F;
};
constexpr int kGridPoints = 41;

// The places in the order the time iteration solved them: the centre, the
// corner points (i, j, u, v, the last fastest), the axis points (i, F).
std::array<GridPlace, kGridPoints> GridPlaces();

// The node (1..5) of the place's point in dimension m.
int NodeIndex(const GridPlace& p, int m);

// The entry at the place of a triple of hand-written arrays whose trailing
// index is `last`: a coordinate (point0, points2, points3) or a country (y0,
// y2, y3).  Always inlined: g++ would otherwise fold the instantiations for
// coordinates and for countries into one and warn of the other's extent.
template <typename A0, typename A2, typename A3>
[[gnu::always_inline]] inline decltype(auto) AtPlace(const GridPlace& p, A0& a0, A2& a2, A3& a3, int last) {
  if (p.kind == GridPlace::kCorner) return a2(p.i, p.j, p.u, p.v, last);
  if (p.kind == GridPlace::kAxis) return a3(p.i, p.F, last);
  return a0(last);
}

// The nodes, their images and T tables, and the grid points' states, in the
// box of kmin, kmax, zmin, zmax (Grid sets it).
struct LevelTwoTables {
  Array<double, 5> x;                  // Chebyshev extrema on [-1, 1], ascending, pi in single precision
  Array<double, 5, 2> k, z;            // node images in capital and log technology (node, country)
  Array<double, 3, 3, 4> t2;           // T_{q-1} at nodes 1, 3, 5 (node, degree + 1, dimension)
  Array<double, 5, 5, 4> t3;           // T_{q-1} at the five nodes (node, degree + 1, dimension)
  Array<double, 4> point0;             // the centre's state
  Array<double, 3, 4, 2, 2, 4> points2;  // corner points (i, j, u, v, coordinate)
  Array<double, 4, 4, 4> points3;        // axis points (dimension, F, coordinate)
};
LevelTwoTables MakeLevelTwoTables();

// T(m, i) = T_{m-1}(xhat_i), m = 1..5, for the mapped coordinates of a state.
using ChebTable = Array<double, 5, 4>;

// T0..T4 of the mapped coordinates of the state s(1..4), through StateBox.
void ChebPoly(const double* s, ChebTable& T);

// The value of one approximation at the state tabulated in T.
double ChebValue(const ChebTable& T, View<const double, 4, 3> c1, View<const double, 3, 4, 3, 3> c2,
                 View<const double, 4, 5> c3, double y0);

// The coefficients c1, c2, c3 of one variable of one country from its values
// at the centre (y0), the corner points y2(i, j, u, v) and the axis points
// y3(i, F): each piece by the discrete Chebyshev transform on its own nodes.
void Interpolate(const LevelTwoTables& tables, double y0, View<const double, 3, 4, 2, 2> y2,
                 View<const double, 4, 4> y3, View<double, 4, 3> c1, View<double, 3, 4, 3, 3> c2,
                 View<double, 4, 5> c3);

// Record r of the guess file: the place of its point and its country.  The
// centre, the axis points (i, F), the corner points (i, j, u, v), each point
// for country 1 then 2.
struct GuessRecord {
  GridPlace place;
  int country;
};
std::array<GuessRecord, 2 * kGridPoints> GuessRecords();

// One coefficient of the hand-written fit: c3(i, m), c1(i, m), c2(i, j, m, n)
// or the centre value y0 (its other indices 0).
struct LevelTwoCoefficient {
  enum Piece { kP3, kP1, kP2, kCentre } piece;
  int i, j, m, n;
  bool operator==(const LevelTwoCoefficient&) const = default;
};

// A line of the coefficient file: the variable (1 consumption, 2 capital,
// 3 labour), the country and the coefficients it holds, in order.
struct LevelTwoLine {
  int variable, country;
  std::vector<LevelTwoCoefficient> coefficients;
};

// The lines as the file's reader expects them: the pieces P3, then P1, then
// P2, each for consumption, capital, labour; a univariate piece's line is
// c(i, 1..M) for i, then the country fastest; a bivariate one's c2(i, j,
// 1..3, n) for the pairs, then the country, then n fastest; last the centre
// values of consumption, capital and labour, each country.
std::vector<LevelTwoLine> LevelTwoCoefficientLines();

}  // namespace twocountry::testing
