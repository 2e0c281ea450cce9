/*
 * Supplies the bounds of each state dimension, capitals before technologies, and the linear
 * scaling that sends lo to -1 and hi to 1.
 */
#include "approximation/Chebyshev.h"

#include "model/Params.h"

namespace twocountry {

double ChebMap(double v, double lo, double hi) { return ((v - lo) * 2.0) / (hi - lo) + (-1.0); }

StateInterval StateBox(int dim) {
  return dim <= countries ? StateInterval{kmin(dim), kmax(dim)} : StateInterval{zmin, zmax};
}

}  // namespace twocountry
