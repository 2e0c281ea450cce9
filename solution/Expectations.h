// Integrands of the expectation in the Euler equation of country c's capital.
//
// For one node e = (idiosyncratic shock 1, idiosyncratic shock 2, common shock)
// next period's log technology is z_i' = rho z_i + sigma (e_i + e_3); the
// policies are evaluated at (k', z'), next period's static conditions are
// solved, and the return (1 + Fk - AdjCost_k) is valued with the planner's
// marginal utility of resources.  n (the number of countries) is always 2.
#pragma once

#include "model/StaticFOC.h"
#include "runtime/Array.h"

namespace twocountry {

// Country 1's part of the integrand at one node: its next-period consumption
// from the policy and its labour from its static condition.  Both countries'
// expectations visit the same nodes at the same next-period capital, so the
// second integration finds the part the first computed.  An entry is found
// by the exact bits of what varies within a problem (the node and
// next-period capital), and used only if computing it reported nothing: a
// report must come again wherever the computation would run.
struct CountryOnePart {
  double e[3] = {0.0, 0.0, 0.0};
  double capNext[kCountries] = {0.0, 0.0};
  bool known = false;
  bool silent = false;  // consumption1 and labour1 were computed without a report
  double consumption1 = 0.0, labour1 = 0.0;
  // The precise time iteration's warm starts: where this node's solves begin
  // (the same node's solutions in the grid point's previous evaluation, or
  // the cold starts), and country 2's solution here, the next one's start.
  double labourStart = 1.0;
  bool otherStartKnown = false;
  double otherStart[2] = {0.0, 0.0};
  bool otherKnown = false;
  double other[2] = {0.0, 0.0};
};
constexpr int kRememberedParts = 19;  // the nodes of one integration

// Where the expectations are taken: today's log technology, next-period
// capital and its Chebyshev table, the centre values of the policies in use
// (the constant of their fit), and what the integrands of this point remember.
// The caller sets capNext and capNextTable before each integration.
struct NextPeriodProblem {
  double today[kCountries];
  Array<double, kCountries> capNext;
  Array<double, 5, kCountries> capNextTable;  // T0..T4 of the mapped capNext (degree + 1, country)
  const Array<double, kCountries>* consCentre;
  const Array<double, kCountries>* capCentre;
  // Precise time iteration: the next-period solves of each node start from
  // the same node's solutions in the previous evaluation of this problem.
  bool warm = false;
  // The grid-point solve whose counts the records carry, or null.
  SolveCounters* counters = nullptr;
  CountryOnePart parts[kRememberedParts];
  int nextPart = 0;  // the oldest entry: the one looked at, and where a new part goes
};

// Node of the rule for weight exp(-x.x) (shocks scaled by sqrt(2) sigma).  The
// value carries the factor pi^(-3/2), so the rule's weighted sum is the
// expectation under the normal distribution.
double ExpectFOC(int n, const double* e, int c, NextPeriodProblem& p);

// For Monte-Carlo integration: e standard normal draws (shocks scaled by
// sigma); next-period labour and consumption taken from the policies of
// country c, valued with its own marginal utility; no solve, no report.
double ExpectFOC_MCSimul(int n, const double* e, int c, const NextPeriodProblem& p);

}  // namespace twocountry
