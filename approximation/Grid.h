// The state box, the Chebyshev nodes and their images, the 41-point sparse
// grid and the lines of the decision-rule slices.
#pragma once

#include <array>

namespace twocountry {

// Fills the shared grid variables; depends on no model parameter.
void Grid();

// A grid point by its place in the grid arrays: the centre (point0, ycap0 and
// the like), a corner point (i, j, u, v), i < j, the ends u and v of
// dimensions i and j at node 1 or 5 (points2, ycap2), or an axis point
// (i, F), dimension i at node 1, 2, 4 or 5 for F = 1..4 (points3, ycap3).
// The dimensions are k1, k2, z1, z2; every other one is at the middle node 3.
struct GridPlace {
  enum Kind { kCentre, kCorner, kAxis } kind;
  int i, j, u, v, F;
};
constexpr int kGridPoints = 41;

// The grid points in the order the time iteration solves them: the centre,
// the corner points (i, j, u, v, the last fastest), the axis points (i, F).
std::array<GridPlace, kGridPoints> GridPlaces();

// The node (1..5) of the place's point in dimension m.
int NodeIndex(const GridPlace& p, int m);

// The entry at the place of a triple of grid arrays whose trailing index is
// `last`: a coordinate (point0, points2, points3) or a country (ycap0, ycap2,
// ycap3).  Always inlined: g++ would otherwise fold the instantiations for
// coordinates and for countries, whose code is the same, into one, and then
// warn that it indexes the arrays of the other extent.
template <typename A0, typename A2, typename A3>
[[gnu::always_inline]] inline decltype(auto) AtPlace(const GridPlace& p, A0& a0, A2& a2, A3& a3, int last) {
  if (p.kind == GridPlace::kCorner) return a2(p.i, p.j, p.u, p.v, last);
  if (p.kind == GridPlace::kAxis) return a3(p.i, p.F, last);
  return a0(last);
}

}  // namespace twocountry
