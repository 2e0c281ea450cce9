#include "analysis/EconomyPath.h"

#include "accuracy/Errors.h"
#include "accuracy/Simulation.h"
#include "approximation/Grid.h"
#include "numlib/Numlib.h"
#include "solution/Allocation.h"

namespace twocountry {

namespace {

constexpr int kProgressEvery = 1000;  // periods between two reports of progress

EconomyPath EmptyPath(int periods) {
  EconomyPath path;
  path.periods = periods;
  for (Table<double>* series : {&path.capital, &path.technology, &path.consumption, &path.labour, &path.output,
                                &path.investment, &path.netExports, &path.tradeBalance, &path.capitalNext}) {
    *series = Table<double>(periods, kCountries);
  }
  return path;
}

// Period t's state, allocation and what follows from them.
void Record(EconomyPath& path, int t, const double (&state)[kStates], const Allocation& a) {
  const double* k = state;
  const double* z = state + kCountries;
  double y[kCountries];
  Outputs(a, k, z, y);
  for (int c = 1; c <= kCountries; ++c) {
    const double kNext = a.capNext[c - 1];
    const double investment = kNext - k[c - 1] + AdjCost(k[c - 1], kNext);
    const double netExports = y[c - 1] - a.cons[c - 1] - investment;
    path.capital(t, c) = k[c - 1];
    path.technology(t, c) = z[c - 1];
    path.consumption(t, c) = a.cons[c - 1];
    path.labour(t, c) = a.lab[c - 1];
    path.output(t, c) = y[c - 1];
    path.investment(t, c) = investment;
    path.netExports(t, c) = netExports;
    path.tradeBalance(t, c) = netExports / y[c - 1];
    path.capitalNext(t, c) = kNext;
  }
  const Vec<const StateInterval> box = ModelBox();
  for (int d = 1; d <= kStates; ++d) {
    if (!(state[d - 1] >= box(d).lo && state[d - 1] <= box(d).hi)) ++path.outside(d);
  }
}

}  // namespace

EconomyPath SimulateEconomy(const PathSettings& settings, PathProgress progress) {
  EconomyPath path = EmptyPath(settings.periods);
  const long total = static_cast<long>(settings.burn) + settings.periods;
  double state[kStates];
  for (int c = 1; c <= kCountries; ++c) {
    state[c - 1] = kss;
    state[kCountries + c - 1] = 0.0;
  }
  RNSET(settings.seed);
  double draws[kShocks];
  for (long t = 1; t <= total; ++t) {
    DRNNOA(kShocks, draws);
    for (int c = 1; c <= kCountries; ++c) {
      state[kCountries + c - 1] = NextTechnology(state[kCountries + c - 1], Innovation(draws, c));
    }
    const Allocation a = SolveAllocation(state);
    if (t > settings.burn) Record(path, static_cast<int>(t - settings.burn), state, a);
    for (int c = 1; c <= kCountries; ++c) state[c - 1] = a.capNext[c - 1];
    if (progress != nullptr && (t % kProgressEvery == 0 || t == total)) progress(t, total);
  }
  return path;
}

void PathState(const EconomyPath& path, int t, double (&state)[kStates]) {
  for (int c = 1; c <= kCountries; ++c) {
    state[c - 1] = path.capital(t, c);
    state[kCountries + c - 1] = path.technology(t, c);
  }
}

}  // namespace twocountry
