#include "accuracy/AccCheck.h"
#include "accuracy/Errors.h"
#include "accuracy/Simulation.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

constexpr int kBurnIn = 200;
constexpr int kMeasured = 1000;

}  // namespace

void AccCheck2(int method, int bcform) {
  time_begin = CpuSeconds();
  double MAXERR1[2] = {0, 0}, MAXERR2[2] = {0, 0}, MAXERR4[2] = {0, 0};
  double MEANERR1[2] = {0, 0}, MEANERR2[2] = {0, 0}, MEANERR4[2] = {0, 0};
  double maxBC = 0.0, meanBC = 0.0;
  double MINCONS[2] = {2, 2}, MINCAP[2] = {2, 2}, MINLAB[2] = {2, 2}, MINZ[2] = {2, 2};
  double MAXCAP[2] = {0, 0}, MAXLAB[2] = {0, 0}, MAXZ[2] = {-2, -2};

  ClearSimulation();
  static double NR[kDrawsPerPath];
  RNSET(1);
  DRNNOA(kDrawsPerPath, NR);
  DrawPath(1, NR);

  for (int t = 1; t < kPathPeriods; ++t) {
    const Allocation a = SimulatePeriod(1, t);
    const double k[2] = {simcapital(1, t, 1), simcapital(1, t, 2)};
    const double z[2] = {shock(1, t, 1), shock(1, t, 2)};
    const double out[2] = {simoutput(1, t, 1), simoutput(1, t, 2)};
    if (t <= kBurnIn) continue;

    for (int c = 1; c <= 2; ++c) {
      if (k[c - 1] < MINCAP[c - 1]) MINCAP[c - 1] = k[c - 1];
      if (k[c - 1] > MAXCAP[c - 1]) MAXCAP[c - 1] = k[c - 1];
      if (a.cons[c - 1] < MINCONS[c - 1]) MINCONS[c - 1] = a.cons[c - 1];
      if (a.lab[c - 1] < MINLAB[c - 1]) MINLAB[c - 1] = a.lab[c - 1];
      if (a.lab[c - 1] > MAXLAB[c - 1]) MAXLAB[c - 1] = a.lab[c - 1];
      if (z[c - 1] < MINZ[c - 1]) MINZ[c - 1] = z[c - 1];
      if (z[c - 1] > MAXZ[c - 1]) MAXZ[c - 1] = z[c - 1];
    }
    double MPS[2];
    DiscountedExpectations(method, k, z, a.capNext, MPS);
    const PointErrors e = ErrorsAt(a, k, z, out, MPS, bcform);
    for (int c = 0; c < 2; ++c) {
      MEANERR1[c] += e.ERR1[c];
      MEANERR2[c] += e.ERR2[c];
      MEANERR4[c] += e.ERR4[c];
      MAXERR1[c] = Larger(MAXERR1[c], e.ERR1[c]);
      MAXERR2[c] = Larger(MAXERR2[c], e.ERR2[c]);
      MAXERR4[c] = Larger(MAXERR4[c], e.ERR4[c]);
    }
    meanBC += e.bc;
    maxBC = Larger(maxBC, e.bc);
    if (method == 2) Say(tc);
  }

  for (int c = 0; c < 2; ++c) {
    MEANERR1[c] /= kMeasured;
    MEANERR2[c] /= kMeasured;
    MEANERR4[c] /= kMeasured;
  }
  meanBC /= kMeasured;
  for (int c = 1; c <= 2; ++c) {
    const int i = c - 1;
    const double row[15] = {MAXERR1[i], MAXERR2[i], maxBC,     MAXERR4[i], MEANERR1[i],
                            MEANERR2[i], meanBC,    MEANERR4[i], MINCAP[i], MAXCAP[i],
                            MINCONS[i],  MINLAB[i], MAXLAB[i],  MINZ[i],    MAXZ[i]};
    for (int s = 1; s <= 15; ++s) acc2out(c, s) = row[s - 1];
  }
  time_end = CpuSeconds();
  acc2_runtime = time_end - time_begin;
}

}  // namespace twocountry
