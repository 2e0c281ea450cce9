// The allocation implied by the solution at one state: what the accuracy
// checks and the decision-rule tables evaluate at every point.
#pragma once

#include "approximation/SparseGrid.h"
#include "model/StaticFOC.h"

namespace twocountry {

// The static choices given country 1's consumption c1 at the capital and log
// technology of both countries in `at`, by the residuals of `family` (the
// simulated or the slice family, whose x(2) is labour itself): labour of
// country 1 from lss, then consumption and labour of country 2 from
// (ln c1, l1).  In the precise run both are solved by Newton's method
// instead, from the fit's labour and consumption at the state tabulated in
// `fitted` (the state of `at`); a failed solve is reported as "<solve> fails
// to converge" with a pause.
struct StaticChoices {
  double lab1, cons2, lab2;
};
struct StaticPoint {
  double cap[kCountries], tech[kCountries];
};
StaticChoices SolveStaticChoices(const StaticFamily& family, const StaticPoint& at, double c1,
                                 const StateTable& fitted);

// At the state (k1, k2, z1, z2): consumption of country 1 from its policy,
// labour of country 1 and consumption and labour of country 2 from the static
// conditions of the simulated family, and next-period capital from the
// capital policies.
struct Allocation {
  double cons[kCountries], lab[kCountries], capNext[kCountries];
};
Allocation SolveAllocation(const double (&state)[kStates]);
// Its next-period capital alone, from the capital policies: the part of the
// allocation that carries a path from one period to the next.
void NextCapital(const double (&state)[kStates], double (&capNext)[kCountries]);

}  // namespace twocountry
