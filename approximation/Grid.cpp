/*
 * Lays out the state box and the tables that depend on it, in a fixed order. Grid() builds the
 * sparse grid first, because the node tables take their length from its finest node set and the
 * policy tables theirs from its counts. The bounds follow, since the slice lines and node images
 * are scaled with them. The results stay in shared globals, except the box kept here, which
 * ModelBox() exposes.
 */
#include "approximation/Grid.h"

#include <cmath>

#include "approximation/Chebyshev.h"
#include "approximation/Policies.h"
#include "model/Params.h"

namespace twocountry {

namespace {

StateInterval box[kMaxStates];

void SetBounds() {
  policy_runtime = 0.0;
  zmin = -kTechBound;
  zmax = kTechBound;
  kss = 1.0;
  for (int c = 1; c <= countries; ++c) {
    kmin(c) = kCapitalLow;
    kmax(c) = kCapitalHigh;
  }
  // StateBox reads kmin, kmax, zmin and zmax, so this must come after their assignment above.
  for (int i = 1; i <= States(); ++i) box[i - 1] = StateBox(i);
}

void SetSliceLines() {
  // Both differences are exact for the box of single-precision bounds.
  const double capitalWidth = kCapitalHigh - kCapitalLow;
  const double techWidth = 2.0 * kTechBound;
  for (int i = 1; i <= 400; ++i) {
    for (int c = 1; c <= countries; ++c) {
      // The width is cut into 400 equal cells, with knorm at the lower end and knorm2 at the
      // upper: i = 1 gives the fractions 0 and 1/400, i = 400 gives 399/400 and 1.
      knorm(i, c) = kCapitalLow + capitalWidth * ((i - 1) / 400.0);
      knorm2(i, c) = kCapitalLow + capitalWidth * (i / 400.0);
    }
  }
  for (int i = 1; i <= 400; ++i) {
    for (int c = 1; c <= countries; ++c) {
      znorm(i, c) = zmin + techWidth * ((i - 1) / 400.0);
      znorm2(i, c) = std::log(knorm2(i, c));
    }
  }
}

// The images of the finest nodes in each country's capital and technology,
// and the points' states: the same images.
void SetNodes() {
  const NodeSet& finest = grid.finestSet();
  k = Table<double>(finest.count, countries);
  z = Table<double>(finest.count, countries);
  const double techWidth = 2.0 * kTechBound;
  for (int j = 1; j <= finest.count; ++j) {
    for (int c = 1; c <= countries; ++c) {
      // A node at -1 lands on kmin, one at 0 on the midpoint and one at 1 on kmax.
      k(j, c) = ((kmax(c) - kmin(c)) * (1.0 + finest.x(j))) / 2.0 + kmin(c);
      z(j, c) = (techWidth * (1.0 + finest.x(j))) / 2.0 + zmin;
    }
  }
  gridState = Table<double>(States(), grid.pointCount);
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= countries; ++c) {
      gridState(c, p) = k(PointNode(p, c), c);
      gridState(countries + c, p) = z(PointNode(p, countries + c), c);
    }
  }
}

}  // namespace

SparseGrid GridOfLevel(int level) {
  return MakeSparseGrid(States(), level, level == kDefaultLevel ? kPiSingle : std::acos(-1.0));
}

Vec<const StateInterval> ModelBox() { return Vec<const StateInterval>(box, States()); }

void Grid() {
  grid = GridOfLevel(gridLevel);
  SetBounds();
  SetSliceLines();
  SetNodes();
  SizePolicies();
}

}  // namespace twocountry
