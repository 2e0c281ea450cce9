#include "approximation/Grid.h"

#include <cmath>

#include "approximation/Chebyshev.h"
#include "model/Params.h"

namespace twocountry {

namespace {

constexpr double kPiSingle = 3.1415927410125732;      // pi in single precision: the nodes are built with it

// Rows of the node tables: T0..T(degrees-1) at node x, written with `stride`.
void NodeRow(double xj, int degrees, double* row, int stride) {
  double T[5];
  ChebColumn(xj, T);
  for (int q = 0; q < degrees; ++q) row[q * stride] = T[q];
}

// Node `node` of dimension `dim`: capital for dimensions 1, 2, log technology for 3, 4.
double NodeCoordinate(int dim, int node) { return dim <= 2 ? k(node, dim) : z(node, dim - 2); }

void SetBounds() {
  policy_runtime = 0.0;
  zmin = -kTechBound;
  zmax = kTechBound;
  kss = 1.0;
  kmin(1) = kCapitalLow;
  kmax(1) = kCapitalHigh;
  kmin(2) = kCapitalLow;
  kmax(2) = kCapitalHigh;
  coc1 = 3;
  coc2 = 3;
}

void SetSliceLines() {
  // Both differences are exact for the box of single-precision bounds.
  const double capitalWidth = kCapitalHigh - kCapitalLow;
  const double techWidth = 2.0 * kTechBound;
  for (int i = 1; i <= 400; ++i) {
    for (int c = 1; c <= 2; ++c) {
      knorm(i, c) = kCapitalLow + capitalWidth * ((i - 1) / 400.0);
      knorm2(i, c) = kCapitalLow + capitalWidth * (i / 400.0);
    }
  }
  for (int i = 1; i <= 400; ++i) {
    for (int c = 1; c <= 2; ++c) {
      znorm(i, c) = zmin + techWidth * ((i - 1) / 400.0);
      znorm2(i, c) = std::log(knorm2(i, c));
    }
  }
}

void SetNodes() {
  const double techWidth = 2.0 * kTechBound;
  for (int j = 1; j <= 5; ++j) {
    x(j) = -std::cos(kPiSingle * ((j - 1) / 4.0));
    for (int c = 1; c <= 2; ++c) {
      k(j, c) = ((kmax(c) - kmin(c)) * (1.0 + x(j))) / 2.0 + kmin(c);
      z(j, c) = (techWidth * (1.0 + x(j))) / 2.0 + zmin;
      NodeRow(x(j), 5, &t3(j, 1, c), 5);
      NodeRow(x(j), 5, &t3(j, 1, c + 2), 5);
      if (j % 2 == 1) {
        NodeRow(x(j), 3, &t2((j + 1) / 2, 1, c), 3);
        NodeRow(x(j), 3, &t2((j + 1) / 2, 1, c + 2), 3);
      }
    }
  }
}

void SetGridPoints() {
  for (const GridPlace& place : GridPlaces()) {
    for (int m = 1; m <= 4; ++m) AtPlace(place, point0, points2, points3, m) = NodeCoordinate(m, NodeIndex(place, m));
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

void Grid() {
  SetBounds();
  SetSliceLines();
  SetNodes();
  SetGridPoints();
}

}  // namespace twocountry
