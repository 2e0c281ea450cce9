// The allocation implied by the solution at one state of sample 1 of the
// simulation arrays: what the accuracy checks and the decision-rule table
// evaluate at every point.
#pragma once

namespace twocountry {

// At period t of sample 1, whose capital and log technology (simcapital,
// shock at (1, t, .)) the caller has set: consumption of country 1 from its
// policy, labour of country 1 and consumption and labour of country 2 from the
// static conditions of the A family (which read the slot (sn, tc - 1): the
// caller sets sn = 1, tc = t + 1), and next-period capital from the capital
// policies.  Writes simconsumption(1, t, 1) and simlabor(1, t, 1), which the
// static solves read, and leaves foci = 2.
struct Allocation {
  double cons[2], lab[2], capNext[2];
};
Allocation SolveAllocation(int t);

}  // namespace twocountry
