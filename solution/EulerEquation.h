// The three equilibrium conditions at the grid point stind, as the residual
// of the time iteration's solve.  Unknowns x = (c1, k1', k2'):
//   f(1)     world resources: sum_c [k_c + F_c - c_c - k_c' - AdjCost(k_c, k_c')];
//   f(c + 1) Euler equation of country c's capital:
//            0.99 E_c / (1 + AdjCost_ktom(k_c, k_c')) - pareto(1) Uc(c1, l1, 1),
// with c2, l1, l2 from the static conditions and E_c the monomial-rule
// expectation of ExpectFOC.  Leaves eecons, eelab, ktemp and unitttemp for the
// caller and counts its calls in iter1.
#pragma once

#include "runtime/Array.h"

namespace twocountry {

void EulerEq(Vec<const double> x, Vec<double> f, int n);

}  // namespace twocountry
