/*
 * Simulates the economy in two passes and records its series by period and country. The first pass
 * is serial, because each period's capital is the choice of the period before, and it stores only
 * the states. The second solves the full allocation of each measured period from its stored state,
 * on several threads. The state vector shared by these routines holds the capitals of all
 * countries first and their log technologies after them.
 */
#include "analysis/EconomyPath.h"

#include <algorithm>

#include "accuracy/Errors.h"
#include "accuracy/Simulation.h"
#include "approximation/Grid.h"
#include "numlib/Numlib.h"
#include "runtime/Threads.h"
#include "solution/Allocation.h"

namespace twocountry {

namespace {

constexpr int kProgressEvery = 1000;  // periods between two reports of progress

// The tables get their full size here, so the threads can later fill separate rows without
// resizing anything.
EconomyPath EmptyPath(int periods) {
  EconomyPath path;
  path.periods = periods;
  for (Table<double>* series : {&path.capital, &path.technology, &path.consumption, &path.labour, &path.output,
                                &path.investment, &path.netExports, &path.tradeBalance, &path.capitalNext}) {
    *series = Table<double>(periods, countries);
  }
  return path;
}

// Period t's outcome.
void Record(EconomyPath& path, int t, const PeriodOutcome& period) {
  // Touches row t alone, which lets threads record different periods at once. Capital and
  // technology are rewritten with the values that the state was read from.
  for (int c = 1; c <= countries; ++c) {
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
}

// The states of the measured periods, serially: each period's technology
// moves by its draws and its capital is the last period's choice of capital,
// which the capital policies alone give.
void SimulateStates(const PathSettings& settings, EconomyPath& path) {
  double state[kMaxStates];
  for (int c = 1; c <= countries; ++c) {
    state[c - 1] = kss;
    state[countries + c - 1] = 0.0;
  }
  // Seeding here makes equal settings give equal draws, which CompareRuns depends on to put both
  // runs under the same shocks.
  RNSET(settings.seed);
  double draws[kMaxShocks];
  // One term is widened before the sum, so that the addition is done in long and not in int.
  const long total = static_cast<long>(settings.burn) + settings.periods;
  for (long t = 1; t <= total; ++t) {
    DRNNOA(Shocks(), draws);
    MoveTechnology(state, draws);
    // Technology has already moved and capital has not, so the recorded state pairs last period's
    // capital choice with this period's technology. With a burn-in of 500, t = 501 becomes
    // measured period 1.
    if (t > settings.burn) {
      const int measured = static_cast<int>(t - settings.burn);
      for (int c = 1; c <= countries; ++c) {
        path.capital(measured, c) = state[c - 1];
        path.technology(measured, c) = state[countries + c - 1];
      }
    }
    double capNext[kMaxCountries];
    NextCapital(state, capNext);
    // The new capital is copied back only after NextCapital has returned, so the choices of all
    // countries come from one unchanged state.
    for (int c = 1; c <= countries; ++c) state[c - 1] = capNext[c - 1];
  }
}

// Counts by dimension: a period with two coordinates outside raises two counters. A coordinate
// that is not a number counts as outside.
void CountPeriodsOutsideTheBox(EconomyPath& path) {
  const Vec<const StateInterval> box = ModelBox();
  for (int t = 1; t <= path.periods; ++t) {
    double state[kMaxStates];
    PathState(path, t, state);
    for (int d = 1; d <= States(); ++d) {
      if (!(state[d - 1] >= box(d).lo && state[d - 1] <= box(d).hi)) ++path.outside(d);
    }
  }
}

}  // namespace

// Net exports are what output leaves after consumption and investment, and investment includes the
// adjustment cost. With capital going from 10 to 10.3 at a cost of 0.01, investment is 0.31;
// output 1.2 and consumption 0.8 then leave net exports of 0.09 and a trade balance of 0.075.
PeriodOutcome OutcomeAt(const double (&state)[kMaxStates]) {
  const Allocation a = SolveAllocation(state);
  const double* k = state;
  const double* z = state + countries;
  double y[kMaxCountries];
  Outputs(a, k, z, y);
  PeriodOutcome period;
  for (int c = 1; c <= countries; ++c) {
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

// Changes the technology half of the state in place and leaves capital alone, so each call
// advances exactly one period. The draws must hold Shocks() values.
void MoveTechnology(double (&state)[kMaxStates], const double* periodDraws) {
  for (int c = 1; c <= countries; ++c) {
    state[countries + c - 1] = NextTechnology(state[countries + c - 1], Innovation(periodDraws, c));
  }
}

void MoveCapital(double (&state)[kMaxStates], const PeriodOutcome& period) {
  for (int c = 1; c <= countries; ++c) state[c - 1] = period.capitalNext(c);
}

long PathDraws(const PathSettings& settings) {
  return Shocks() * (static_cast<long>(settings.burn) + settings.periods);
}

EconomyPath SimulateEconomy(const PathSettings& settings, PathProgress progress) {
  EconomyPath path = EmptyPath(settings.periods);
  SimulateStates(settings, path);
  // Given its state, a period's allocation depends on no other period's: the
  // periods' static solves run on the threads, in blocks of kProgressEvery
  // periods, a batch of blocks between two reports of progress.
  const int blocks = (settings.periods + kProgressEvery - 1) / kProgressEvery;
  // With 8 threads a batch is 32 blocks, so reports come up to 32000 periods apart.
  const int batch = 4 * ThreadCount();
  for (int first = 1; first <= blocks; first += batch) {
    const int count = std::min(batch, blocks - first + 1);
    RunInOrder(count, [&](int b) {
      // Blocks count from 1 across all batches. Of 2500 periods, the third block of the first
      // batch starts at (1 + 3 - 2) * 1000 + 1 = 2001 and is cut to end at 2500.
      const int start = (first + b - 2) * kProgressEvery + 1;
      const int end = std::min(start + kProgressEvery - 1, settings.periods);
      for (int t = start; t <= end; ++t) {
        double state[kMaxStates];
        PathState(path, t, state);
        Record(path, t, OutcomeAt(state));
      }
    });
    if (progress != nullptr) {
      // The last block may be partly filled, hence the cap. The burn-in is counted as done, since
      // the serial pass finished it before the first report.
      const long done = std::min(static_cast<long>(first + count - 1) * kProgressEvery, static_cast<long>(settings.periods));
      progress(settings.burn + done, static_cast<long>(settings.burn) + settings.periods);
    }
  }
  // Runs after the threads are done, because it raises counters shared by all periods.
  CountPeriodsOutsideTheBox(path);
  return path;
}

// Needs the capital and technology rows that SimulateStates fills, with t counted from the first
// measured period.
void PathState(const EconomyPath& path, int t, double (&state)[kMaxStates]) {
  for (int c = 1; c <= countries; ++c) {
    state[c - 1] = path.capital(t, c);
    state[countries + c - 1] = path.technology(t, c);
  }
}

}  // namespace twocountry
