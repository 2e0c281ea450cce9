#include <string>

#include "accuracy/AccCheck.h"
#include "accuracy/Errors.h"
#include "accuracy/Simulation.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

constexpr int kBurnIn = 200;
constexpr int kMeasured = kCheck2MeasuredPeriods;

// The errors of period t of the path in sample 1, once the path is simulated.
PointErrors PeriodErrors(int method, int bcform, int t) {
  double k[kMaxCountries], z[kMaxCountries], out[kMaxCountries];
  Allocation a = {};
  for (int c = 1; c <= countries; ++c) {
    k[c - 1] = simcapital(1, t, c);
    z[c - 1] = shock(1, t, c);
    out[c - 1] = simoutput(1, t, c);
    a.cons[c - 1] = simconsumption(1, t, c);
    a.lab[c - 1] = simlabor(1, t, c);
    a.capNext[c - 1] = simcapital(1, t + 1, c);
  }
  double MPS[kMaxCountries];
  DiscountedExpectations(method, k, z, a.capNext, MPS);
  return ErrorsAt(a, k, z, out, MPS, bcform);
}

// The names of the state variables, "k1, k2, z1, z2" for two countries.
std::string StateNames() {
  std::string names;
  for (const char* variable : {"k", "z"}) {
    for (int c = 1; c <= countries; ++c) names += (names.empty() ? "" : ", ") + (variable + std::to_string(c));
  }
  return names;
}

// Where the path leaves the box the policies are extrapolated, and its errors
// measure the extrapolation rather than the fit.
void WarnOfPeriodsOutsideTheBox() {
  int outside = 0;
  for (int d = 1; d <= States(); ++d) outside += acc2outside(d);
  if (outside == 0) return;
  Say("Warning: periods of the second check's path outside the box, of", kMeasured, " (per state " + StateNames() +
      "; the policies are extrapolated there):", StatesOf(acc2outside));
}

}  // namespace

void AccCheck2(int method, int bcform) {
  time_begin = CpuSeconds();
  double MAXERR1[kMaxCountries] = {}, MAXERR2[kMaxCountries] = {}, MAXERR4[kMaxCountries] = {};
  double MEANERR1[kMaxCountries] = {}, MEANERR2[kMaxCountries] = {}, MEANERR4[kMaxCountries] = {};
  double maxBC = 0.0, meanBC = 0.0;
  // The ranges start beyond any value of a path: the minima at 2, the maxima
  // at 0 (technology at -2).
  double MINCONS[kMaxCountries], MINCAP[kMaxCountries], MINLAB[kMaxCountries], MINZ[kMaxCountries];
  double MAXCAP[kMaxCountries] = {}, MAXLAB[kMaxCountries] = {}, MAXZ[kMaxCountries];
  for (int c = 0; c < countries; ++c) {
    MINCONS[c] = MINCAP[c] = MINLAB[c] = MINZ[c] = 2.0;
    MAXZ[c] = -2.0;
  }

  ClearSimulation();
  static double NR[kMaxDrawsPerPath];
  RNSET(1);
  DRNNOA(DrawsPerPath(), NR);
  DrawPath(1, NR);

  // The periods' capital follows from the capital policies alone; given it,
  // each period's choices and errors are independent of the other periods'
  // and are evaluated on the threads, their diagnostics in the serial order.
  SimulateCapitalPath(1);
  static PointErrors ERRORS[kMeasured];
  RunInOrder(kPathPeriods - 1, [&](int t) {
    SimulateChoices(1, t);
    if (t <= kBurnIn) return;
    ERRORS[t - kBurnIn - 1] = PeriodErrors(method, bcform, t);
    if (method == 2) Say(t + 1);
  });

  acc2outside.fill(0);
  acc2meancapital.fill(0.0);
  for (int t = kBurnIn + 1; t < kPathPeriods; ++t) {
    for (int c = 1; c <= countries; ++c) {
      acc2meancapital(c) += simcapital(1, t, c) / kMeasured;
      if (!(simcapital(1, t, c) >= kmin(c) && simcapital(1, t, c) <= kmax(c))) ++acc2outside(c);
      if (!(shock(1, t, c) >= zmin && shock(1, t, c) <= zmax)) ++acc2outside(countries + c);
      const double k = simcapital(1, t, c), cons = simconsumption(1, t, c), lab = simlabor(1, t, c);
      const double z = shock(1, t, c);
      if (k < MINCAP[c - 1]) MINCAP[c - 1] = k;
      if (k > MAXCAP[c - 1]) MAXCAP[c - 1] = k;
      if (cons < MINCONS[c - 1]) MINCONS[c - 1] = cons;
      if (lab < MINLAB[c - 1]) MINLAB[c - 1] = lab;
      if (lab > MAXLAB[c - 1]) MAXLAB[c - 1] = lab;
      if (z < MINZ[c - 1]) MINZ[c - 1] = z;
      if (z > MAXZ[c - 1]) MAXZ[c - 1] = z;
    }
    const PointErrors& e = ERRORS[t - kBurnIn - 1];
    for (int c = 0; c < countries; ++c) {
      MEANERR1[c] += e.ERR1[c];
      MEANERR2[c] += e.ERR2[c];
      MEANERR4[c] += e.ERR4[c];
      MAXERR1[c] = Larger(MAXERR1[c], e.ERR1[c]);
      MAXERR2[c] = Larger(MAXERR2[c], e.ERR2[c]);
      MAXERR4[c] = Larger(MAXERR4[c], e.ERR4[c]);
    }
    meanBC += e.bc;
    maxBC = Larger(maxBC, e.bc);
  }

  for (int c = 0; c < countries; ++c) {
    MEANERR1[c] /= kMeasured;
    MEANERR2[c] /= kMeasured;
    MEANERR4[c] /= kMeasured;
  }
  meanBC /= kMeasured;
  for (int c = 1; c <= countries; ++c) {
    const int i = c - 1;
    const double row[15] = {MAXERR1[i], MAXERR2[i], maxBC,     MAXERR4[i], MEANERR1[i],
                            MEANERR2[i], meanBC,    MEANERR4[i], MINCAP[i], MAXCAP[i],
                            MINCONS[i],  MINLAB[i], MAXLAB[i],  MINZ[i],    MAXZ[i]};
    for (int s = 1; s <= 15; ++s) acc2out(c, s) = row[s - 1];
  }
  WarnOfPeriodsOutsideTheBox();
  time_end = CpuSeconds();
  acc2_runtime = time_end - time_begin;
}

}  // namespace twocountry
