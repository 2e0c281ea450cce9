// The allocation implied by the solution at one state of the simulation
// arrays: what the accuracy checks and the decision-rule table evaluate at
// every point.
#pragma once

namespace twocountry {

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
