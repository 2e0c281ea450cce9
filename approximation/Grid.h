// The run's sparse grid in the model's state (k1, k2, z1, z2): the tables of
// its points and terms for the level in use, the points' states in the box,
// the node images in capital and log technology, and the lines of the
// decision-rule slices.
#pragma once

#include <algorithm>

#include "approximation/SparseGrid.h"
#include "model/Params.h"

namespace twocountry {

// The level of the sparse grid: 2 unless a run chooses another before Grid().
// At level mu each dimension has 2^mu + 1 nodes; level 2 is the 41-point grid.
constexpr int kDefaultLevel = 2;
constexpr int kLargestLevel = 6;  // at level 6 the grid has 2^6 + 1 nodes per dimension
inline int gridLevel = kDefaultLevel;

inline SparseGrid grid;        // of 2N dimensions and level gridLevel (Grid)
inline Table<double> k, z;     // node images in capital and log technology (finest node, country)
inline Table<double> gridState;  // gridState(i, p): coordinate i of point p, in the solve's order

// The grid of the model's state at `level`.  At level 2 its nodes are built
// with pi in single precision, as the program has always built them: their
// fit then misses the data it is fitted to by about 3e-7, the floor of that
// grid's accuracy.  At every other level with pi itself, so that the fit
// interpolates to rounding.
SparseGrid GridOfLevel(int level);

// Builds the grid of level gridLevel in the box of the calibration and the
// slice lines, and sizes the policies to it; depends on no other model
// parameter.
void Grid();

// The box interval of each dimension, for the tables' mappings.
Vec<const StateInterval> ModelBox();

// How much more rounding a value of the fit carries than at two countries and
// level 2: every value sums a policy's coefficients, so in proportion to their
// number beyond that grid's 87 (at least 1).  The floors of the solves that
// read the fit grow with it.
inline double FitRoundingGrowth() {
  constexpr double kLevelTwoCoefficients = 87.0;
  return std::max(1.0, grid.coefficientCount / kLevelTwoCoefficients);
}

// The finest node of point p in dimension i.
inline int PointNode(int p, int i) { return grid.point(i, p); }

}  // namespace twocountry
