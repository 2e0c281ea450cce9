#include "solution/Allocation.h"

#include <cmath>
#include <cstdio>

#include "approximation/Policies.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "runtime/Console.h"
#include "numlib/Numlib.h"

namespace twocountry {

namespace {

void ReportFailure(const char* name) {
  char text[64];
  std::snprintf(text, sizeof text, "%s fails to converge", name);
  Say(text);
  Pause();
}

// The solves start from the fit's choices at the state, within the fit's
// error of the solutions, and so from the same place whatever else runs; a
// start outside the domain falls back to the steady state's labour and to
// country 1's choices.
StaticChoices SolveStaticChoicesPrecisely(const StaticFamily& family, const StaticPoint& at, double c1,
                                          const StateTable& fitted) {
  const ColdStart fit = ConsumptionAndLabourAt(fitted);
  const double startL1 = fit.lab(1) > LB && fit.lab(1) < UB ? fit.lab(1) : lss;
  StaticChoices x;
  if (!SolveLabourOne(c1, at.cap[0], at.tech[0], startL1, x.lab1)) ReportFailure(LabourSolveName(family));
  const bool inDomain = fit.cons(2) > LB && fit.lab(2) > LB && fit.lab(2) < UB;
  if (!SolveConsLabOther(c1, x.lab1, at.cap[1], at.tech[1], 2, inDomain ? fit.cons(2) : c1,
                         inDomain ? fit.lab(2) : x.lab1, x.cons2, x.lab2)) {
    ReportFailure(OtherSolveName(family));
  }
  return x;
}

}  // namespace

StaticChoices SolveStaticChoices(const StaticFamily& family, const StaticPoint& at, double c1,
                                 const StateTable& fitted) {
  if (preciseMode) return SolveStaticChoicesPrecisely(family, at, c1, fitted);
  StaticProblem statics{&family, c1, 0.0, at.cap[0], at.tech[0], at.cap[1], at.tech[1], 2, nullptr};
  double fnorm;
  const double GUESSA[1] = {lss};
  double FINALA[1] = {1.0};
  SolveNonlinear(LabourOneResidual, &statics, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  statics.l1 = FINALA[0];
  const double GUESSB[2] = {std::log(c1), FINALA[0]};
  double FINALB[2] = {1.0, 1.0};
  SolveNonlinear(OtherCountryResidual, &statics, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
  return {FINALA[0], std::exp(FINALB[0]), FINALB[1]};
}

void NextCapital(const double (&state)[kStates], double (&capNext)[kCountries]) {
  StateTable T(grid);
  TabulateModelState(state, T);
  const ConsumptionOneAndCapital policies = ConsumptionOneAndCapitalAt(T);
  for (int c = 1; c <= kCountries; ++c) capNext[c - 1] = policies.capNext(c);
}

Allocation SolveAllocation(const double (&state)[kStates]) {
  Allocation a;
  StateTable T(grid);
  TabulateModelState(state, T);
  const ConsumptionOneAndCapital policies = ConsumptionOneAndCapitalAt(T);
  a.cons[0] = policies.cons1;
  for (int c = 1; c <= kCountries; ++c) a.capNext[c - 1] = policies.capNext(c);
  const StaticPoint at{{state[0], state[1]}, {state[2], state[3]}};
  const StaticChoices x = SolveStaticChoices(kSimulatedFamily, at, a.cons[0], T);
  a.lab[0] = x.lab1;
  a.cons[1] = x.cons2;
  a.lab[1] = x.lab2;
  return a;
}

}  // namespace twocountry
