// Residuals of the static conditions, for the nonlinear solver.
//
// Given capital, log technology and country 1's consumption, the labour
// residual solves country 1's labour from its labour condition
//   UlUc(c1, l1, 1) + Fl(k1, l1, z1, 1) = 0            (x(1) = l1),
// and the other-country residual then solves consumption and labour of a
// second country j from risk sharing and j's labour condition
//   pareto(1) Uc(c1, l1, 1) - pareto(j) Uc(cj, lj, j) = 0,
//   UlUc(cj, lj, j) + Fl(kj, lj, zj, j) = 0            (x(1) = ln cj, x(2) = ln lj or lj).
// Both take their fixed inputs from a StaticProblem given to the solver.  The
// points the program solves them at come in four families, which differ only
// in how a trial labour outside (1e-6, 2.5) is reported, clamped for the
// evaluation and penalised (with slope 100, so that the solver turns back),
// in the form of x(2), and in whether the calls are counted:
//   grid point     the time iteration's grid point; x(2) = ln lj; counts its calls;
//   simulated      a simulated point of the accuracy checks and the first slice set; x(2) = lj;
//   next period    next period's point inside an expectation; x(2) = ln lj;
//   slice          the point of the second slice set; x(2) = lj.
#pragma once

#include "model/Params.h"
#include "runtime/Array.h"

namespace twocountry {

// Every solve of a static condition asks for a relative error of 1e-4 (in
// single precision) within 300 iterations.
constexpr double kStaticTolerance = 9.999999747378752e-05;
constexpr int kStaticIterations = 300;

// The grid-point solve a record of the static residuals names: the node
// indices of its point (k1, k2, z1, z2) and the calls of its static
// residuals in its latest static solve.
struct SolveCounters {
  Array<int, kMaxStates> node;
  int staticCalls = 0;
};

struct StaticFamily;
extern const StaticFamily kGridPointFamily, kSimulatedFamily, kNextPeriodFamily, kSliceFamily;
// The family's names in the records of a solve that fails.
const char* LabourSolveName(const StaticFamily& family);
const char* OtherSolveName(const StaticFamily& family);

// The fixed inputs of one static solve.  `counters`, when given, is the
// grid-point solve whose counts the family's records carry (and where the
// grid-point family counts its calls).
struct StaticProblem {
  const StaticFamily* family;
  double c1, l1;  // country 1's consumption, and its labour for the other country's system
  double k1, z1;  // country 1's capital and log technology
  double kj, zj;  // the other country's
  int j;          // the other country
  SolveCounters* counters;
};

void LabourOneResidual(Vec<const double> x, Vec<double> f, int n, void* problem);
void OtherCountryResidual(Vec<const double> x, Vec<double> f, int n, void* problem);

}  // namespace twocountry
