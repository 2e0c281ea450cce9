// Conditional expectations of the Euler integrands over next period's shocks.
// Neither routine discounts nor divides by the adjustment-cost term.
#pragma once

#include "numlib/IntegrationRule.h"
#include "solution/Expectations.h"

namespace twocountry {

// The rules for next period's three shocks (two idiosyncratic, one common),
// for the weight exp(-x.x): the 19-node monomial rule of degree 5 (the
// program's own), the 6-node monomial rule of degree 3, and the product
// Gauss-Hermite rules of 3, 5, 7 and 9 nodes per shock (27, 125, 343 and 729
// nodes).
enum class ShockRuleKind { kMonomial5, kMonomial3, kHermite3, kHermite5, kHermite7, kHermite9 };

// The rule that the solve and the accuracy checks use from now on (the
// degree-5 monomial rule unless a run chooses another before it solves).
void UseShockRule(ShockRuleKind kind);
ShockRuleKind ShockRuleInUse();

// The rule in use, built once.
const IntegrationRule& ShockRule();

// The shock rule applied to ExpectFOC at the problem's point.
void MonIntegrate(int c, NextPeriodProblem& p, double& result);

// Mean of ExpectFOC_MCSimul over 10000 draws of the three shocks; the
// generator is seeded with 1 at every call, so every call uses the same draws.
void MCIntegrate(int c, NextPeriodProblem& p, double& result);

}  // namespace twocountry
