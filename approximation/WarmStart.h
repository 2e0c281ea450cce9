// A warm start: the grid values of an earlier solution, the approximation of
// another run (another calibration, possibly another box or level) evaluated
// at this run's grid points, so that a neighbouring calibration starts from a
// solved one instead of the linearised guess.
#pragma once

#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "runtime/Array.h"

namespace twocountry {

// An earlier run's policies as its coefficient file holds them, on its own
// grid, and the state box its approximation maps onto [-1, 1]^(2N), for
// as many countries as this run's.
struct EarlierSolution {
  SparseGrid grid;
  Table<double> cap, cons, lab;  // coefficients (entry, country)
  Array<double, kMaxCountries> kmin, kmax;
  double zmin = 0.0, zmax = 0.0;
};

// Fills the grid values of capital, consumption and labour (ycap, ycons,
// ylab) from `earlier` at this run's grid points (Grid must have run).
// Points outside the earlier box are extrapolated by its polynomials.
void PolicyFromSolution(const EarlierSolution& earlier);

}  // namespace twocountry
