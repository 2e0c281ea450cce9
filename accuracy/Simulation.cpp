#include "accuracy/Simulation.h"

#include "model/Params.h"

namespace twocountry {

namespace {

// Whether a check has simulated since the program started.  The arrays start
// empty and every check that writes them empties them first, so the first
// check finds them empty without touching their pages (the first touch of
// their 15 MB costs more than that check's whole path on the threads).
bool simulated = false;

}  // namespace

void ClearSimulation() {
  const bool written = simulated;
  simulated = true;
  if (!written) return;
  simcapital.fill(0.0);
  simoutput.fill(0.0);
  simconsumption.fill(0.0);
  simlabor.fill(0.0);
}

void DrawPath(int s, const double* NR) {
  for (int t = 1; t <= kPathPeriods; ++t) {
    for (int c = 1; c <= kCountries; ++c) randnr(s, t, c) = Innovation(NR + kShocks * (t - 1), c);
  }
  for (int c = 1; c <= kCountries; ++c) {
    shock(s, 1, c) = NextTechnology(0.0, randnr(s, 1, c));
    for (int t = 2; t <= kPathPeriods; ++t) shock(s, t, c) = NextTechnology(shock(s, t - 1, c), randnr(s, t, c));
    simcapital(s, 1, c) = kss;
  }
}

namespace {

void PeriodState(int s, int t, double (&state)[kMaxStates]) {
  for (int c = 1; c <= kCountries; ++c) {
    state[c - 1] = simcapital(s, t, c);
    state[kCountries + c - 1] = shock(s, t, c);
  }
}

void StoreChoices(int s, int t, const Allocation& a) {
  for (int c = 1; c <= kCountries; ++c) {
    simconsumption(s, t, c) = a.cons[c - 1];
    simlabor(s, t, c) = a.lab[c - 1];
  }
  simoutput(s, t, 1) = F(simcapital(s, t, 1), a.lab[0], shock(s, t, 1), 1);
  simoutput(s, t, 2) = F(simcapital(s, t, 2), a.lab[1], shock(s, t, 2), 2);
}

}  // namespace

Allocation SimulatePeriod(int s, int t) {
  double state[kMaxStates];
  PeriodState(s, t, state);
  const Allocation a = SolveAllocation(state);
  for (int c = 1; c <= kCountries; ++c) simcapital(s, t + 1, c) = a.capNext[c - 1];
  StoreChoices(s, t, a);
  return a;
}

void SimulateCapitalPath(int s) {
  for (int t = 1; t < kPathPeriods; ++t) {
    double state[kMaxStates], capNext[kMaxCountries];
    PeriodState(s, t, state);
    NextCapital(state, capNext);
    for (int c = 1; c <= kCountries; ++c) simcapital(s, t + 1, c) = capNext[c - 1];
  }
}

void SimulateChoices(int s, int t) {
  double state[kMaxStates];
  PeriodState(s, t, state);
  StoreChoices(s, t, SolveAllocation(state));
}

}  // namespace twocountry
