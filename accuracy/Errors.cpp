/*
 * Turns one state and the allocation chosen there into relative errors that are zero when the
 * model's conditions hold exactly. Outputs and DiscountedExpectations must be evaluated at the
 * same k, z and allocation first, because ErrorsAt takes their results as inputs and cannot detect
 * a mismatch. Larger then folds such errors into a running maximum.
 */
#include "accuracy/Errors.h"

#include <cmath>

#include "model/Params.h"
#include "solution/Integration.h"

namespace twocountry {

void Outputs(const Allocation& a, const double k[kMaxCountries], const double z[kMaxCountries], double out[kMaxCountries]) {
  for (int c = 1; c <= countries; ++c) out[c - 1] = F(k[c - 1], a.lab[c - 1], z[c - 1], c);
}

void DiscountedExpectations(int method, const double k[kMaxCountries], const double z[kMaxCountries],
                            const double capNext[kMaxCountries], double MPS[kMaxCountries]) {
  NextPeriodProblem next;
  for (int c = 1; c <= countries; ++c) next.today[c - 1] = z[c - 1];
  // One problem serves every country's integral, since today's technology and next-period capital
  // are common to them.
  MoveToCapital(next, capNext);
  for (int c = 1; c <= countries; ++c) {
    double E;
    if (method == 1) {
      MonIntegrate(c, next, E);
    } else {
      MCIntegrate(c, next, E);
    }
    MPS[c - 1] = kBeta * E / (1.0 + AdjCost_ktom(k[c - 1], capNext[c - 1]));
  }
}

PointErrors ErrorsAt(const Allocation& a, const double k[kMaxCountries], const double z[kMaxCountries],
                     const double out[kMaxCountries], const double MPS[kMaxCountries], int bcform) {
  PointErrors e;
  // Country 1 sets the scale, so its own ERR2 is zero by construction.
  const double lambda = pareto(1) * Uc(a.cons[0], a.lab[0], 1);
  for (int c = 1; c <= countries; ++c) e.ERR1[c - 1] = std::fabs(1.0 - MPS[c - 1] / lambda);
  for (int c = 1; c <= countries; ++c) {
    e.ERR2[c - 1] = std::fabs(pareto(c) * Uc(a.cons[c - 1], a.lab[c - 1], c) / lambda - 1.0);
  }
  double numerator = 0.0;
  double denominator = 0.0;
  for (int c = 1; c <= countries; ++c) {
    const double G = AdjCost(k[c - 1], a.capNext[c - 1]);
    if (bcform == 1) {
      numerator += out[c - 1] - G;
      denominator += a.cons[c - 1] + a.capNext[c - 1] - k[c - 1];
    } else {
      // Capital moves to both sides here, which enlarges the denominator: with y = 0.11, k = 1, c
      // + k' = 1.10 and G = 0 the gross error is about 0.009, the net one 0.1.
      numerator += out[c - 1] + k[c - 1];
      denominator += a.cons[c - 1] + a.capNext[c - 1] + G;
    }
  }
  e.bc = std::fabs(numerator / denominator - 1.0);
  for (int c = 1; c <= countries; ++c) {
    const double MRS = UlUc(a.cons[c - 1], a.lab[c - 1], c);
    const double MPL = Fl(k[c - 1], a.lab[c - 1], z[c - 1], c);
    e.ERR4[c - 1] = std::fabs(MPL / MRS + 1.0);
  }
  return e;
}

double Larger(double running, double value) {
  // Comparisons with NaN are false, so without this test a NaN value would be dropped.
  if (std::isnan(running) || std::isnan(value)) return std::nan("");
  return value > running ? value : running;
}

}  // namespace twocountry
