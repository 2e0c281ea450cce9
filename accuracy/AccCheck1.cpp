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
constexpr int kSpheres = 7;
// The radii in single precision.
constexpr double kRadii[kSpheres] = {0.009999999776482582, 0.019999999552965164, 0.05000000074505806,
                              0.10000000149011612,  0.15000000596046448,  0.20000000298023224,
                              0.30000001192092896};

// The points of the sphere of radius rad, from the directions accpt, into accptr.
void ScaleDirectionsToRadius() {
  for (int j = 1; j <= kPoints; ++j) {
    double squares = 0.0;
    for (int m = 1; m <= States(); ++m) squares += accpt(j, m) * accpt(j, m);
    const double length = std::sqrt(squares);
    for (int m = 1; m <= States(); ++m) accptr(j, m) = accpt(j, m) * rad / length;
  }
}

// The errors at one point of a sphere, in (capital, technology level) around
// capital 1 and technology level 1 in every country.
PointErrors SpherePointErrors(int method, int bcform, const double (&point)[kMaxStates]) {
  double k[kMaxCountries], z[kMaxCountries], state[kMaxStates];
  for (int c = 1; c <= countries; ++c) {
    k[c - 1] = 1.0 + point[c - 1];
    z[c - 1] = std::log(1.0 + point[countries + c - 1]);
    state[c - 1] = k[c - 1];
    state[countries + c - 1] = z[c - 1];
  }
  const Allocation a = SolveAllocation(state);
  double out[kMaxCountries];
  Outputs(a, k, z, out);
  double MPS[kMaxCountries];
  DiscountedExpectations(method, k, z, a.capNext, MPS);
  return ErrorsAt(a, k, z, out, MPS, bcform);
}

// The largest error of any kind over the points of one sphere.
double LargestError(const PointErrors (&errors)[kPoints]) {
  double MAXERR1[kMaxCountries] = {};
  double MAXERR2[kMaxCountries] = {};
  double MAXERR4[kMaxCountries] = {};
  double maxBC = 0.0;
  for (const PointErrors& e : errors) {
    for (int c = 0; c < countries; ++c) {
      MAXERR1[c] = Larger(MAXERR1[c], e.ERR1[c]);
      MAXERR2[c] = Larger(MAXERR2[c], e.ERR2[c]);
      MAXERR4[c] = Larger(MAXERR4[c], e.ERR4[c]);
    }
    maxBC = Larger(maxBC, e.bc);
  }
  double result = maxBC;
  for (int c = 0; c < countries; ++c) {
    result = Larger(result, MAXERR1[c]);
    result = Larger(result, MAXERR2[c]);
    result = Larger(result, MAXERR4[c]);
  }
  return result;
}

}  // namespace

void AccCheck1(int method, int bcform) {
  time_begin = CpuSeconds();
  // The directions: kPoints normal vectors in the 2N dimensions of the state,
  // one after the other from one stream.
  double NR[kMaxStates * kPoints];
  RNSET(1);
  DRNNOA(States() * kPoints, NR);
  for (int j = 1; j <= kPoints; ++j) {
    for (int m = 1; m <= States(); ++m) accpt(j, m) = NR[States() * (j - 1) + m - 1];
  }
  // The points of every sphere are independent of each other: one task each,
  // sphere by sphere, on the threads.  accptr and rad are left at the last sphere.
  static double POINTS[kSpheres][kPoints][kMaxStates];
  for (int i = 1; i <= kSpheres; ++i) {
    rad = kRadii[i - 1];
    ScaleDirectionsToRadius();
    for (int j = 1; j <= kPoints; ++j) {
      for (int m = 1; m <= States(); ++m) POINTS[i - 1][j - 1][m - 1] = accptr(j, m);
    }
  }
  static PointErrors ERRORS[kSpheres][kPoints];
  RunInOrder(kSpheres * kPoints, [&](int task) {
    const int i = (task - 1) / kPoints, j = (task - 1) % kPoints;
    ERRORS[i][j] = SpherePointErrors(method, bcform, POINTS[i][j]);
  });
  for (int i = 1; i <= kSpheres; ++i) acc1out(i) = LargestError(ERRORS[i - 1]);
  time_end = CpuSeconds();
  acc1_runtime = time_end - time_begin;
}

}  // namespace twocountry
