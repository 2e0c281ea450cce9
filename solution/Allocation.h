// The allocation implied by the solution at one state: what the accuracy
// checks and the decision-rule tables evaluate at every point.
#pragma once

#include "approximation/SparseGrid.h"
#include "model/StaticFOC.h"

namespace twocountry {

// The static choices given country 1's consumption c1 at the state (k1 ..
// kN, z1 .. zN), by the residuals of `family` (the simulated or the slice
// family, whose x(2) is labour itself): labour of country 1 from lss, then
// consumption and labour of each other country from (ln c1, l1).  In the
// precise run they are solved by Newton's method instead, from the fit's
// labour and consumption at the state tabulated in `fitted`; a failed solve
// is reported as "<solve> fails to converge" with a pause.  Entry c is
// country c's (cons[0] is c1).
struct StaticChoices {
  double cons[kMaxCountries], lab[kMaxCountries];
};
StaticChoices SolveStaticChoices(const StaticFamily& family, const double (&state)[kMaxStates], double c1,
                                 const StateTable& fitted);

// At the state (k1 .. kN, z1 .. zN): consumption of country 1 from its
// policy, labour of country 1 and consumption and labour of the others from
// the static conditions of the simulated family, and next-period capital from
// the capital policies.
struct Allocation {
  double cons[kMaxCountries], lab[kMaxCountries], capNext[kMaxCountries];
};
Allocation SolveAllocation(const double (&state)[kMaxStates]);
// Its next-period capital alone, from the capital policies: the part of the
// allocation that carries a path from one period to the next.
void NextCapital(const double (&state)[kMaxStates], double (&capNext)[kMaxCountries]);

}  // namespace twocountry
