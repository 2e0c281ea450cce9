// Simulated paths of the model under its policies, in the simulation arrays
// (sample, period, country).
#pragma once

#include "model/Params.h"
#include "solution/Allocation.h"

namespace twocountry {

constexpr int kPathPeriods = kSimulatedPeriods;  // 1200 periods and the capital after the last
// A period's normal draws: the common shock, then one own shock per country.
inline int DrawsPerPath() { return Shocks() * kPathPeriods; }
constexpr int kMaxDrawsPerPath = kMaxShocks * kPathPeriods;

// The shock process of every simulated path.  Country c's innovation is the
// period's common draw plus its own, and its log technology follows
// z' = rho z + sigma innovation (a path starts from z = 0 before its first
// period).
inline double Innovation(const double* periodDraws, int c) { return periodDraws[0] + periodDraws[c]; }
inline double NextTechnology(double z, double innovation) { return kRho * z + kSigma * innovation; }

// Every simulated path emptied before a check simulates anew.  Only the
// checks write the simulation arrays, each after this call.
void ClearSimulation();

// The shocks of sample s from its block of draws NR(1..DrawsPerPath()):
// randnr(s, t, c) the innovation of period t, shock(s, t, c) its log
// technology, and capital starting at kss.
void DrawPath(int s, const double* NR);

// Period t of sample s: the allocation at its state, stored with the output
// of period t and the capital of period t + 1.
Allocation SimulatePeriod(int s, int t);

// The same in two parts.  The capital of every period of sample s follows
// from the capital policies alone, serially; then each period's choices
// (consumption, labour, output) depend on no other period's and may be
// solved in any order.  Each part stores the bits SimulatePeriod stores.
void SimulateCapitalPath(int s);
void SimulateChoices(int s, int t);

}  // namespace twocountry
