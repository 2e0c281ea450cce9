#include "accuracy/Simulation.h"

#include "model/Params.h"

namespace twocountry {

namespace {

// Whether a check has simulated since the program started.  The arrays start
// empty and every check that writes them empties them first, so the first
// check finds them empty without touching their pages (the first touch of
// pages in use, 15 MB for two countries, costs more than that check's whole
// path on the threads).
bool simulated = false;

// The block of the countries in use of one simulation array: the country is
// its slowest index.
void ClearCountriesInUse(SimulationArray& path) {
  for (int c = 1; c <= countries; ++c) {
    for (int t = 1; t <= kSimulatedPeriods; ++t) {
      for (int s = 1; s <= kSimulatedSamples; ++s) path(s, t, c) = 0.0;
    }
  }
}

}  // namespace

void ClearSimulation() {
  const bool written = simulated;
  simulated = true;
  if (!written) return;
  ClearCountriesInUse(simcapital);
  ClearCountriesInUse(simoutput);
  ClearCountriesInUse(simconsumption);
  ClearCountriesInUse(simlabor);
}

void DrawPath(int s, const double* NR) {
  for (int t = 1; t <= kPathPeriods; ++t) {
    for (int c = 1; c <= countries; ++c) randnr(s, t, c) = Innovation(NR + Shocks() * (t - 1), c);
  }
  for (int c = 1; c <= countries; ++c) {
    shock(s, 1, c) = NextTechnology(0.0, randnr(s, 1, c));
    for (int t = 2; t <= kPathPeriods; ++t) shock(s, t, c) = NextTechnology(shock(s, t - 1, c), randnr(s, t, c));
    simcapital(s, 1, c) = kss;
  }
}

namespace {

void PeriodState(int s, int t, double (&state)[kMaxStates]) {
  for (int c = 1; c <= countries; ++c) {
    state[c - 1] = simcapital(s, t, c);
    state[countries + c - 1] = shock(s, t, c);
  }
}

void StoreChoices(int s, int t, const Allocation& a) {
  for (int c = 1; c <= countries; ++c) {
    simconsumption(s, t, c) = a.cons[c - 1];
    simlabor(s, t, c) = a.lab[c - 1];
    simoutput(s, t, c) = F(simcapital(s, t, c), a.lab[c - 1], shock(s, t, c), c);
  }
}

}  // namespace

Allocation SimulatePeriod(int s, int t) {
  double state[kMaxStates];
  PeriodState(s, t, state);
  const Allocation a = SolveAllocation(state);
  for (int c = 1; c <= countries; ++c) simcapital(s, t + 1, c) = a.capNext[c - 1];
  StoreChoices(s, t, a);
  return a;
}

void SimulateCapitalPath(int s) {
  for (int t = 1; t < kPathPeriods; ++t) {
    double state[kMaxStates], capNext[kMaxCountries];
    PeriodState(s, t, state);
    NextCapital(state, capNext);
    for (int c = 1; c <= countries; ++c) simcapital(s, t + 1, c) = capNext[c - 1];
  }
}

void SimulateChoices(int s, int t) {
  double state[kMaxStates];
  PeriodState(s, t, state);
  StoreChoices(s, t, SolveAllocation(state));
}

}  // namespace twocountry
