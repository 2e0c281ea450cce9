// The map of the state box onto [-1, 1]^d on which the policies' Chebyshev
// polynomials are taken: a state s = (k1, k2, z1, z2) is mapped linearly,
// dimension by dimension (not clipped).
#pragma once

namespace twocountry {

// The interval of dimension dim (k1, k2, z1, z2) of the state box that the
// approximation maps onto [-1, 1]: kmin(q) to kmax(q) for capital of country
// q, zmin to zmax for log technology.
struct StateInterval {
  double lo, hi;
};
StateInterval StateBox(int dim);

// The linear map of v in [lo, hi] onto [-1, 1] (not clipped).
double ChebMap(double v, double lo, double hi);

}  // namespace twocountry
