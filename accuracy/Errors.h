// The errors of the solution at one state, shared by the accuracy checks.
#pragma once

#include "solution/Allocation.h"

namespace twocountry {

// Output of every country at capital k and log technology z with the labour of a.
void Outputs(const Allocation& a, const double k[kMaxCountries], const double z[kMaxCountries], double out[kMaxCountries]);

// 0.99 E_c / (1 + AdjCost_ktom(k_c, k'_c)) for every country: the expectation
// by the monomial rule (method 1) or by Monte Carlo (any other method), at
// today's log technology z and next-period capital capNext, under the final
// policies.
void DiscountedExpectations(int method, const double k[kMaxCountries], const double z[kMaxCountries],
                            const double capNext[kMaxCountries], double MPS[kMaxCountries]);

// Errors of one point, relative to lambda = pareto(1) Uc(c1, l1, 1):
//   ERR1(c) Euler equation |1 - MPS(c) / lambda|,
//   ERR2(c) risk sharing   |pareto(c) Uc(c_c, l_c, c) / lambda - 1|,
//   bc      resources, net form (bcform 1) |sum(y - G) / sum(c + k' - k) - 1|
//           or gross form |sum(y + k) / sum(c + k' + G) - 1|, G the adjustment cost,
//   ERR4(c) labour         |Fl / UlUc + 1|.
struct PointErrors {
  double ERR1[kMaxCountries], ERR2[kMaxCountries], bc, ERR4[kMaxCountries];
};
PointErrors ErrorsAt(const Allocation& a, const double k[kMaxCountries], const double z[kMaxCountries],
                     const double out[kMaxCountries], const double MPS[kMaxCountries], int bcform);

// The larger of the two, or a value that is not a number, which must never
// pass unnoticed.
double Larger(double running, double value);

}  // namespace twocountry
