// Conditional expectations of the Euler integrands over next period's shocks.
// Neither routine discounts nor divides by the adjustment-cost term.
#pragma once

#include "solution/Expectations.h"

namespace twocountry {

// Degree-5 monomial rule with 19 nodes in the three shocks, of ExpectFOC at
// the problem's point.
void MonIntegrate(int c, NextPeriodProblem& p, double& result);

// Mean of ExpectFOC_MCSimul over 10000 draws of the three shocks; the
// generator is seeded with 1 at every call, so every call uses the same draws.
void MCIntegrate(int c, const NextPeriodProblem& p, double& result);

}  // namespace twocountry
