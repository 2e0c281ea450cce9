// Simulated paths of the model under its policies, in the simulation arrays
// (sample, period, country).
#pragma once

#include "solution/Allocation.h"

namespace twocountry {

constexpr int kPathPeriods = 1201;              // 1200 periods and the capital after the last
constexpr int kDrawsPerPath = kShocks * kPathPeriods;  // per period: common shock, own shock 1, own shock 2

// Every simulated path emptied before a check simulates anew.
void ClearSimulation();

// The shocks of sample s from its block of draws NR(1..kDrawsPerPath):
// randnr(s, t, c) = common + own shock, log technology z' = rho z + sigma randnr
// starting from sigma randnr(s, 1, c), and capital starting at kss.
void DrawPath(int s, const double* NR);

// Period t of sample s: the allocation at its state, stored with the output
// of period t and the capital of period t + 1.
Allocation SimulatePeriod(int s, int t);

}  // namespace twocountry
