// Conditional expectations of the Euler integrands over next period's shocks.
// Neither routine discounts nor divides by the adjustment-cost term.
#pragma once

#include "numlib/IntegrationRule.h"
#include "solution/Expectations.h"

namespace twocountry {

// The rule for next period's three shocks (two idiosyncratic, one common):
// the 19-node monomial rule of degree 5 for the weight exp(-x.x).
const IntegrationRule& ShockRule();

// The shock rule applied to ExpectFOC at the problem's point.
void MonIntegrate(int c, NextPeriodProblem& p, double& result);

// Mean of ExpectFOC_MCSimul over 10000 draws of the three shocks; the
// generator is seeded with 1 at every call, so every call uses the same draws.
void MCIntegrate(int c, const NextPeriodProblem& p, double& result);

}  // namespace twocountry
