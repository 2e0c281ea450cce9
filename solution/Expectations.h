// Integrands of the expectation in the Euler equation of country c's capital.
//
// For one node e = (idiosyncratic shock 1, idiosyncratic shock 2, common shock)
// next period's log technology is z_i' = rho z_i + sigma (e_i + e_3); the
// policies are evaluated at (ktemp, z'), next period's static conditions are
// solved, and the return (1 + Fk - AdjCost_k) is valued with the planner's
// marginal utility of resources.  The caller sets ktemp and its Chebyshev
// values unitttemp; n (the number of countries) is always 2.
#pragma once

namespace twocountry {

// Node of the rule for weight exp(-x.x) (shocks scaled by sqrt(2) sigma);
// today's technology at the grid point stind; centre values oldycons0, oldycap0.
// The value carries the factor pi^(-3/2), so the rule's weighted sum is the
// expectation under the normal distribution.
double ExpectFOC(int n, const double* e, int c);

// In the precise run, the next-period solves of ExpectFOC start from the same
// node's solutions in the grid point's previous evaluation.  A grid point's
// solve begins by forgetting those of any other, so that what a solve does
// depends on its own history alone, whichever thread runs it.
void ForgetNodeStarts();

// The same at an arbitrary state: today's technology simtech, centre values
// of the final policies ycons0, ycap0.
double ExpectFOC_Simul(int n, const double* e, int c);

// For Monte-Carlo integration: e standard normal draws (shocks scaled by
// sigma); next-period labour and consumption taken from the policies of
// country c, valued with its own marginal utility; no solve, no report.
double ExpectFOC_MCSimul(int n, const double* e, int c);

}  // namespace twocountry
