// A long simulated path of the economy under the policies in use, with the
// shock process and the allocation of the program's accuracy checks
// (accuracy/Simulation.h, solution/Allocation.h): from capital kss and log
// technology 0, each period draws its shocks, moves log technology, and takes
// the allocation at its state; the first `burn` periods are dropped.
#pragma once

#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "runtime/Array.h"

namespace twocountry {

struct PathSettings {
  int periods = 10000;  // measured, after the burn-in
  int burn = 1000;
  int seed = 1;  // of the normal generator; 1 is the accuracy checks' seed
};

// The measured periods t = 1..periods, per country c, in the tables (t, c):
//   capital k and log technology z of the period's state;
//   consumption c and labour l of the allocation;
//   output y = F(k, l, z);
//   investment i = k' - k + AdjCost(k, k'), as the resource constraint counts it;
//   net exports nx = y - c - i, and the trade balance nx / y.
// The world resource constraint makes the countries' net exports sum to zero,
// to the solution's accuracy.  capitalNext(t, c) is k', the capital of t + 1.
struct EconomyPath {
  int periods = 0;
  Table<double> capital, technology, consumption, labour, output, investment, netExports, tradeBalance;
  Table<double> capitalNext;
  // Measured periods whose state lies outside the approximation's box, per
  // state k1, k2, z1, z2 (the policies are extrapolated there).
  Array<int, kMaxStates> outside;
};

// One period of the economy, per country c: its state and allocation and what
// follows from them, the series of EconomyPath.
struct PeriodOutcome {
  Array<double, kMaxCountries> capital, technology, consumption, labour, output, investment, netExports, tradeBalance;
  Array<double, kMaxCountries> capitalNext;
};

// The period at the state (k1, k2, z1, z2) under the policies in use.
PeriodOutcome OutcomeAt(const double (&state)[kMaxStates]);

// A period's step of the state, whose capital is the period's and whose log
// technology is still the last period's: technology moves by the period's
// Shocks() draws (the common shock first, accuracy/Simulation.h).
void MoveTechnology(double (&state)[kMaxStates], const double* periodDraws);
// After the period: its next-period capital becomes the state's capital.
void MoveCapital(double (&state)[kMaxStates], const PeriodOutcome& period);

// The normal draws a path of these settings takes from its generator, seeded
// with settings.seed: Shocks() a period, burn-in included.
long PathDraws(const PathSettings& settings);

// Told the periods simulated so far (burn-in included) and their total, now
// and then.
using PathProgress = void (*)(long done, long total);

EconomyPath SimulateEconomy(const PathSettings& settings, PathProgress progress = nullptr);

// The state (k1, k2, z1, z2) of measured period t.
void PathState(const EconomyPath& path, int t, double (&state)[kMaxStates]);

}  // namespace twocountry
