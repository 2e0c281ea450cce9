#include <cmath>

#include "accuracy/AccCheck.h"
#include "accuracy/Errors.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

constexpr int kPoints = 100;
// The radii in single precision.
constexpr double kRadii[7] = {0.009999999776482582, 0.019999999552965164, 0.05000000074505806,
                              0.10000000149011612,  0.15000000596046448,  0.20000000298023224,
                              0.30000001192092896};

}  // namespace

void AccCheck1(int method, int bcform) {
  time_begin = CpuSeconds();
  double NR[kStates * kPoints];
  RNSET(1);
  DRNNOA(kStates * kPoints, NR);
  for (int j = 1; j <= kPoints; ++j) {
    for (int m = 1; m <= kStates; ++m) accpt(j, m) = NR[kStates * (j - 1) + m - 1];
  }
  for (int i = 1; i <= 7; ++i) {
    rad = kRadii[i - 1];
    double result;
    AccCheck1Sub(method, bcform, result);
    acc1out(i) = result;
  }
  time_end = CpuSeconds();
  acc1_runtime = time_end - time_begin;
}

namespace {

// Point j of the sphere of radius rad.
PointErrors SpherePointErrors(int method, int bcform, int j) {
  // The sphere lies in (capital, technology level) around (1, 1, 1, 1).
  double k[kCountries], z[kCountries];
  for (int c = 1; c <= kCountries; ++c) {
    k[c - 1] = 1.0 + accptr(j, c);
    z[c - 1] = std::log(1.0 + accptr(j, 2 + c));
  }
  const double state[kStates] = {k[0], k[1], z[0], z[1]};
  const Allocation a = SolveAllocation(state);
  double out[kCountries];
  Outputs(a, k, z, out);
  double MPS[kCountries];
  DiscountedExpectations(method, k, z, a.capNext, MPS);
  return ErrorsAt(a, k, z, out, MPS, bcform);
}

}  // namespace

void AccCheck1Sub(int method, int bcform, double& result) {
  double MAXERR1[kCountries] = {0.0, 0.0};
  double MAXERR2[kCountries] = {0.0, 0.0};
  double MAXERR4[kCountries] = {0.0, 0.0};
  double maxBC = 0.0;
  for (int j = 1; j <= kPoints; ++j) {
    const double length = std::sqrt(0.0 + accpt(j, 1) * accpt(j, 1) + accpt(j, 2) * accpt(j, 2) +
                                     accpt(j, 3) * accpt(j, 3) + accpt(j, 4) * accpt(j, 4));
    for (int m = 1; m <= kStates; ++m) accptr(j, m) = accpt(j, m) * rad / length;
  }
  static PointErrors ERRORS[kPoints];
  RunInOrder(kPoints, [&](int j) { ERRORS[j - 1] = SpherePointErrors(method, bcform, j); });
  for (const PointErrors& e : ERRORS) {
    for (int c = 0; c < kCountries; ++c) {
      MAXERR1[c] = Larger(MAXERR1[c], e.ERR1[c]);
      MAXERR2[c] = Larger(MAXERR2[c], e.ERR2[c]);
      MAXERR4[c] = Larger(MAXERR4[c], e.ERR4[c]);
    }
    maxBC = Larger(maxBC, e.bc);
  }
  result = maxBC;
  for (int c = 0; c < kCountries; ++c) {
    result = Larger(result, MAXERR1[c]);
    result = Larger(result, MAXERR2[c]);
    result = Larger(result, MAXERR4[c]);
  }
}

}  // namespace twocountry
