// The N + 1 equilibrium conditions at one grid point, as the residual of the
// time iteration's solve.  Unknowns x = (c1, k1' .. kN'):
//   f(1)     world resources: sum_c [k_c + F_c - c_c - k_c' - AdjCost(k_c, k_c')];
//   f(c + 1) Euler equation of country c's capital:
//            0.99 E_c / (1 + AdjCost_ktom(k_c, k_c')) - pareto(1) Uc(c1, l1, 1),
// with l1 and every other country's consumption and labour from the static
// conditions and E_c the monomial-rule
// expectation of ExpectFOC, under the policies of the last fit.
#pragma once

#include <cmath>

#include "runtime/Array.h"
#include "runtime/Remembered.h"
#include "solution/Expectations.h"

namespace twocountry {

// The unknowns of a grid point: country 1's consumption and every country's
// next-period capital.
constexpr int kMaxPointUnknowns = 1 + kMaxCountries;
inline int PointUnknowns() { return 1 + countries; }

// Labour of country 1, consumption and labour of the others (entries 2..N),
// and the calls of the static residuals in the latest of their solves.
struct StaticChoicesAtPoint {
  Array<double, kMaxCountries> cons, lab;
  int staticCalls;
};

// Where the precise run's static solves at the grid point start: country 1's
// labour (entry 1 of lab), and the other countries' consumption and labour
// when known (otherwise country 1's choices).  The default is the cold start.
struct StaticStart {
  StaticStart() { lab(1) = 1.0; }
  Array<double, kMaxCountries> cons, lab;
  bool otherKnown = false;
};

// The keys of what is remembered at the point: its state (k1 .. kN, z1 ..
// zN), and the start of its static solves (each country's consumption, each
// country's labour, whether the other countries' are known).
using PointStateKey = Leading<double, kMaxStates>;
using StaticStartKey = Leading<double, kMaxCountries>;

// One grid point's solve: its fixed inputs, what the last evaluation of its
// conditions leaves (the allocation at its x), and what its evaluations
// remember from one another.
struct GridPointProblem {
  // Set by the caller: the node indices of the point (in counters.node) and
  // whether the next-period solves start warm (precise run).
  SolveCounters counters;  // also the calls of the static residuals in the latest static solve
  Array<double, kMaxStates> state;  // the point's (k1 .. kN, z1 .. zN)
  bool warmNodes = false;
  // Left by each evaluation.
  int calls = 0;           // evaluations so far
  Array<double, kMaxCountries> cons, lab;
  NextPeriodProblem next;  // at the last evaluation's next-period capital
  // The static choices of the last evaluation.  They read only c1 (and the
  // point and, in the precise run, the start of their solves), so the
  // Jacobian columns that move next-period capital alone meet them again.
  // Used only if solving them reported nothing; the call count of the second
  // solve comes back with them.
  RememberedIfSilent<"static choices at the grid point",
                     StaticChoicesAtPoint(double, PointStateKey, StaticStartKey, StaticStartKey, bool)>
      choices;
  // The precise run's warm starts of those solves: at a c1 other than the
  // last one's, they start from the last one's solution, `latest` (at first
  // the one the point's last solve left, or cold), so that the evaluations
  // at one c1 share their start and meet the choices above again.
  StaticStart staticStart, staticLatest;
  double staticLatestC1 = HUGE_VAL;
  // Each country's expectation of the last evaluation.  It reads only
  // next-period capital (and the point and the fit), not today's consumption:
  // the solver's Jacobian column that moves c1 alone, for one, meets it again.
  // Used only if computing it reported nothing.
  RememberedIfSilent<"expectation at the grid point", double(NextCapitalKey, PointStateKey)> expectation[kMaxCountries];
};

// A problem for the grid point of node indices (k1, k2, z1, z2), under the
// fit of the time iteration's old values.
void StartGridPointProblem(GridPointProblem& p, const Array<int, kMaxStates>& node, bool warmNodes);

// Capital and log technology of country c at the problem's point.
double PointCapital(const GridPointProblem& p, int c);
double PointTechnology(const GridPointProblem& p, int c);

// The residual routine; `problem` is a GridPointProblem.
void EulerEq(Vec<const double> x, Vec<double> f, int n, void* problem);

}  // namespace twocountry
