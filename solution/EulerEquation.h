// The three equilibrium conditions at one grid point, as the residual of the
// time iteration's solve.  Unknowns x = (c1, k1', k2'):
//   f(1)     world resources: sum_c [k_c + F_c - c_c - k_c' - AdjCost(k_c, k_c')];
//   f(c + 1) Euler equation of country c's capital:
//            0.99 E_c / (1 + AdjCost_ktom(k_c, k_c')) - pareto(1) Uc(c1, l1, 1),
// with c2, l1, l2 from the static conditions and E_c the monomial-rule
// expectation of ExpectFOC, under the policies of the last fit.
#pragma once

#include "runtime/Array.h"
#include "solution/Expectations.h"

namespace twocountry {

// One grid point's solve: its fixed inputs, what the last evaluation of its
// conditions leaves (the allocation at its x), and what its evaluations
// remember from one another.
struct GridPointProblem {
  // Set by the caller: the node indices of the point (in counters.node) and
  // whether the next-period solves start warm (precise run).
  SolveCounters counters;  // also the calls of the static residuals in the latest static solve
  bool warmNodes = false;
  // Left by each evaluation.
  int calls = 0;           // evaluations so far
  Array<double, kCountries> cons, lab;
  NextPeriodProblem next;  // at the last evaluation's next-period capital
  // The static choices of the last evaluation.  They read only c1 (and the
  // point), so the Jacobian columns that move next-period capital alone meet
  // them again.  Used only if solving them reported nothing; the call count
  // of the second solve comes back with them.
  struct {
    bool known = false, silent = false;
    double c1 = 0.0;
    double lab1 = 0.0, cons2 = 0.0, lab2 = 0.0;
    int staticCalls = 0;
  } choices;
  // The two expectations of the last evaluation.  They read only next-period
  // capital (and the point and the fit), not today's consumption: the
  // solver's Jacobian column that moves c1 alone, for one, meets them again.
  // Each used only if computing it reported nothing.
  struct {
    bool known = false;
    double capNext[kCountries] = {0.0, 0.0};
    bool silent[kCountries] = {false, false};
    double E[kCountries] = {0.0, 0.0};
  } expectations;
};

// A problem for the grid point of node indices (k1, k2, z1, z2), under the
// fit of the time iteration's old values.
void StartGridPointProblem(GridPointProblem& p, const Array<int, kStates>& node, bool warmNodes);

// Capital and log technology of country c at the problem's point.
double PointCapital(const GridPointProblem& p, int c);
double PointTechnology(const GridPointProblem& p, int c);

// The residual routine; `problem` is a GridPointProblem.
void EulerEq(Vec<const double> x, Vec<double> f, int n, void* problem);

}  // namespace twocountry
