// The allocation implied by the solution at one state of the simulation
// arrays: what the accuracy checks and the decision-rule table evaluate at
// every point.
#pragma once

#include "numlib/Numlib.h"

namespace twocountry {

// The static choices given country 1's consumption c1, for the A or the D
// family (whose x(2) is labour itself), with the family's other fixed inputs
// set by the caller: labour of country 1 by `one` from lss, stored also in
// `lab1Input`, the shared variable `other` reads it from; then consumption and
// labour of the second country by `other` from (ln c1, l1).
// In the precise run both are solved by Newton's method instead, at the
// capital and log technology of both countries given in `at`; a failed solve
// is reported as "<family> fails to converge" with a pause.
struct StaticChoices {
  double lab1, cons2, lab2;
};
struct StaticFamily {
  Residual one, other;
  const char* oneName;
  const char* otherName;
};
struct StaticPoint {
  double cap[2], tech[2];
};
StaticChoices SolveStaticChoices(const StaticFamily& family, const StaticPoint& at, double c1, double& lab1Input);

// At period t of sample s, whose capital and log technology (simcapital,
// shock at (s, t, .)) the caller has set: consumption of country 1 from its
// policy, labour of country 1 and consumption and labour of country 2 from the
// static conditions of the A family, and next-period capital from the capital
// policies.  The static solves read the slot (sn, tc - 1), so sn = s and
// tc = t + 1 on return; simconsumption(s, t, 1) and simlabor(s, t, 1) are
// written for them, and foci is left at 2.
struct Allocation {
  double cons[2], lab[2], capNext[2];
};
Allocation SolveAllocation(int s, int t);

}  // namespace twocountry
