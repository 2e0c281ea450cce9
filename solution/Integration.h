// Conditional expectations of the Euler integrands over next period's shocks.
// Neither routine discounts nor divides by the adjustment-cost term.
#pragma once

#include "numlib/IntegrationRule.h"

namespace twocountry {

// The rule for next period's three shocks (two idiosyncratic, one common):
// the 19-node monomial rule of degree 5 for the weight exp(-x.x).
const IntegrationRule& ShockRule();

// The shock rule applied to the integrand: kind 1 integrates ExpectFOC (today
// on the grid), kind 3 ExpectFOC_Simul (today in simtech).
void MonIntegrate(int c, double& result, int kind);

// Mean of ExpectFOC_MCSimul over 10000 draws of the three shocks; the
// generator is seeded with 1 at every call, so every call uses the same draws.
void MCIntegrate(int c, double& result);

}  // namespace twocountry
