// Integrands of the expectation in the Euler equation of country c's capital.
//
// For one node e = (idiosyncratic shocks 1 .. N, common shock) next period's
// log technology is z_i' = rho z_i + sigma (e_i + e_(N+1)); the
// policies are evaluated at (k', z'), next period's static conditions are
// solved, and the return (1 + Fk - AdjCost_k) is valued with the planner's
// marginal utility of resources.
#pragma once

#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/StaticFOC.h"
#include "runtime/Array.h"
#include "runtime/Remembered.h"

namespace twocountry {

// Country 1's choices next period at one node: its consumption from the
// policy and its labour from its static condition.
struct CountryOneChoices {
  double consumption, labour;
};

// The keys of what is remembered at a node: the node's shocks e(1..N+1) and
// next-period capital k'(1..N), each list as long as the countries in use make it.
using NodeShocksKey = Leading<double, kMaxShocks>;
using NextCapitalKey = Leading<double, kMaxCountries>;

// What the integrand keeps at one node of the rule.
struct NodeSolves {
  // The policies the integrands read there, remembered for the other
  // countries' integrands, which visit the same nodes at the same
  // next-period capital.
  Remembered<"next-period policies", ConsumptionOneAndCapital(NodeShocksKey, NextCapitalKey)>
      policies;
  // Their term sums at this node, and the next-period technology they were
  // taken at: those of the terms without capital hold wherever it is the
  // same, in every evaluation.
  ConsumptionOneAndCapitalSums sums;
  bool sumsKnown = false;
  Array<double, kMaxCountries> sumsTechnology;
  // Country 1's choices, remembered for the other countries' integrands:
  // every country's expectation visits the same nodes at the same next-period
  // capital.  Keyed by the node, next-period capital and the start of the
  // labour solve (in the precise run the result depends on its start at
  // rounding level); used only if computing them reported nothing, so that a
  // report comes again wherever the computation would run.
  RememberedIfSilent<"country 1's next-period choices",
                     CountryOneChoices(NodeShocksKey, NextCapitalKey, double)>
      countryOne;
  // The precise run's warm starts: each solve at this node starts from its
  // solution in the problem's previous evaluation (at other next-period
  // capital), in the first evaluation from the one StartNodesFrom gives, or
  // cold; `latest` is this evaluation's, the next one's start.
  struct Start {
    bool labourKnown = false;
    double labour1 = 1.0;
    bool otherKnown = false;
    double other[kMaxCountries][2] = {};  // country c's (consumption, labour)
  } start, latest;
  // The precise run's cold starts at this node: every country's consumption
  // and labour from the policies of the fit, within its error of the
  // solutions, where no solution is known to start from.
  Remembered<"next-period cold starts", ColdStart(NodeShocksKey, NextCapitalKey)> coldStart;
};

// Where the expectations are taken, under the policies of the fit in use:
// today's log technology, next-period capital and its Chebyshev table, and
// what the integrands of this point keep at each node.  Next-period capital
// is set by MoveToCapital.
struct NextPeriodProblem {
  double today[kMaxCountries];
  Array<double, kMaxCountries> capNext;
  // The Chebyshev table of next period's state: the capital columns those of
  // capNext, the technology columns those of the node last integrated.
  StateTable table = StateTable(grid);
  // The policies' sums of the terms of capital alone at capNext, the same at
  // every node: taken at the first node of an evaluation.
  ConsumptionOneAndCapitalSums capitalSums;
  bool capitalSumsKnown = false;
  // Precise time iteration: the next-period solves of each node start from
  // the same node's solutions in the previous evaluation of this problem.
  bool warm = false;
  // The grid-point solve whose counts the records carry, or null.
  SolveCounters* counters = nullptr;
  std::vector<NodeSolves> nodes;  // node p of the rule at p - 1, as many as the integrands met
};

// Sets next-period capital capNext[0 .. N-1] and its table; at capital other than the last,
// a new evaluation, whose warm starts are the solutions of the last.
void MoveToCapital(NextPeriodProblem& p, const double* capNext);

// The warm starts of the problem's next evaluation set to `starts`, node by
// node (a node beyond them starts cold), and the solutions of its last
// evaluation at every node into `latest`.
void StartNodesFrom(const std::vector<NodeSolves::Start>& starts, NextPeriodProblem& p);
void LatestAtNodes(const NextPeriodProblem& p, std::vector<NodeSolves::Start>& latest);

// At e, node `node` (1, 2, ...) of the rule for weight exp(-x.x) (shocks
// scaled by sqrt(2) sigma).  The value carries the factor pi^(-3/2), so the
// rule's weighted sum is the expectation under the normal distribution.
double ExpectFOC(int node, const double* e, int c, NextPeriodProblem& p);

// For Monte-Carlo integration: e standard normal draws (shocks scaled by
// sigma); next-period labour and consumption taken from the policies of
// country c, valued with its own marginal utility; no solve, no report.
double ExpectFOC_MCSimul(const double* e, int c, NextPeriodProblem& p);

}  // namespace twocountry
