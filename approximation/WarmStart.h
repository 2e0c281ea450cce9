// A warm start: the grid values of an earlier solution, the approximation of
// another run (another calibration, possibly another box) evaluated at this
// run's grid points, so that a neighbouring calibration starts from a solved
// one instead of the linearised guess.
#pragma once

#include "runtime/Array.h"

namespace twocountry {

// An earlier run's policies as its coefficient file holds them, and the state
// box its approximation maps onto [-1, 1]^4.
struct EarlierSolution {
  Array<double, 4, 3, 2> cap1, cons1, lab1;
  Array<double, 3, 4, 3, 3, 2> cap2, cons2, lab2;
  Array<double, 4, 5, 2> cap3, cons3, lab3;
  Array<double, 2> cap0, cons0, lab0;
  Array<double, 2> kmin, kmax;
  double zmin = 0.0, zmax = 0.0;
};

// Fills the grid values of capital, consumption and labour (ycap0 ... ylab3)
// from `earlier` at this run's 41 grid points (Grid must have run).  Points
// outside the earlier box are extrapolated by its polynomials.
void PolicyFromSolution(const EarlierSolution& earlier);

}  // namespace twocountry
