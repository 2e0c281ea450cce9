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

// Period t's outcome, and whether its state lies outside the box.
void Record(EconomyPath& path, int t, const double (&state)[kStates], const PeriodOutcome& period) {
  for (int c = 1; c <= kCountries; ++c) {
    path.capital(t, c) = period.capital(c);
    path.technology(t, c) = period.technology(c);
    path.consumption(t, c) = period.consumption(c);
    path.labour(t, c) = period.labour(c);
    path.output(t, c) = period.output(c);
    path.investment(t, c) = period.investment(c);
    path.netExports(t, c) = period.netExports(c);
    path.tradeBalance(t, c) = period.tradeBalance(c);
    path.capitalNext(t, c) = period.capitalNext(c);
  }
  const Vec<const StateInterval> box = ModelBox();
  for (int d = 1; d <= kStates; ++d) {
    if (!(state[d - 1] >= box(d).lo && state[d - 1] <= box(d).hi)) ++path.outside(d);
  }
}

}  // namespace

PeriodOutcome OutcomeAt(const double (&state)[kStates]) {
  const Allocation a = SolveAllocation(state);
  const double* k = state;
  const double* z = state + kCountries;
  double y[kCountries];
  Outputs(a, k, z, y);
  PeriodOutcome period;
  for (int c = 1; c <= kCountries; ++c) {
    const double kNext = a.capNext[c - 1];
    const double investment = kNext - k[c - 1] + AdjCost(k[c - 1], kNext);
    const double netExports = y[c - 1] - a.cons[c - 1] - investment;
    period.capital(c) = k[c - 1];
    period.technology(c) = z[c - 1];
    period.consumption(c) = a.cons[c - 1];
    period.labour(c) = a.lab[c - 1];
    period.output(c) = y[c - 1];
    period.investment(c) = investment;
    period.netExports(c) = netExports;
    period.tradeBalance(c) = netExports / y[c - 1];
    period.capitalNext(c) = kNext;
  }
  return period;
}

void MoveTechnology(double (&state)[kStates], const double* periodDraws) {
  for (int c = 1; c <= kCountries; ++c) {
    state[kCountries + c - 1] = NextTechnology(state[kCountries + c - 1], Innovation(periodDraws, c));
  }
}

void MoveCapital(double (&state)[kStates], const PeriodOutcome& period) {
  for (int c = 1; c <= kCountries; ++c) state[c - 1] = period.capitalNext(c);
}

long PathDraws(const PathSettings& settings) {
  return kShocks * (static_cast<long>(settings.burn) + settings.periods);
}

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
    MoveTechnology(state, draws);
    const PeriodOutcome period = OutcomeAt(state);
    if (t > settings.burn) Record(path, static_cast<int>(t - settings.burn), state, period);
    MoveCapital(state, period);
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
