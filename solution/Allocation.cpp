/*
 * Turns a state into an allocation in two stages. The state is tabulated once on the grid, and the
 * policies read from that table give country 1's consumption and each country's next capital. The
 * static conditions then give labour and the other countries' consumption, country 1's labour
 * first because each other country's solve takes it as given. Path stepping needs capital alone
 * and skips the second stage.
 */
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

// Returns to the solve once Pause does, so the caller carries on with whatever the solver left in
// its outputs; a name too long for the buffer is cut.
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
StaticChoices SolveStaticChoicesPrecisely(const StaticFamily& family, const double (&state)[kMaxStates], double c1,
                                          const StateTable& fitted) {
  const ColdStart fit = ConsumptionAndLabourAt(fitted);
  const double startL1 = fit.lab(1) > LB && fit.lab(1) < UB ? fit.lab(1) : lss;
  StaticChoices x{};
  x.cons[0] = c1;
  if (!SolveLabourOne(c1, state[0], state[countries], startL1, x.lab[0])) ReportFailure(LabourSolveName(family));
  for (int c = 2; c <= countries; ++c) {
    // The fitted pair is used or dropped as a whole: labour outside its bounds also discards a
    // good consumption guess.
    const bool inDomain = fit.cons(c) > LB && fit.lab(c) > LB && fit.lab(c) < UB;
    if (!SolveConsLabOther(c1, x.lab[0], state[c - 1], state[countries + c - 1], c, inDomain ? fit.cons(c) : c1,
                           inDomain ? fit.lab(c) : x.lab[0], x.cons[c - 1], x.lab[c - 1])) {
      ReportFailure(OtherSolveName(family));
    }
  }
  return x;
}

}  // namespace

StaticChoices SolveStaticChoices(const StaticFamily& family, const double (&state)[kMaxStates], double c1,
                                 const StateTable& fitted) {
  if (preciseMode) return SolveStaticChoicesPrecisely(family, state, c1, fitted);
  StaticProblem statics{&family, c1, 0.0, state[0], state[countries], 0.0, 0.0, 0, nullptr};
  double fnorm;
  const double GUESSA[1] = {lss};
  double FINALA[1] = {1.0};
  SolveNonlinear(LabourOneResidual, &statics, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  // Must be set before the loop, whose residuals read it from the shared problem.
  statics.l1 = FINALA[0];
  StaticChoices x{};
  x.cons[0] = c1;
  x.lab[0] = FINALA[0];
  for (int c = 2; c <= countries; ++c) {
    // Capitals come first in the state, then the z values: with two countries, country 2 reads
    // state[1] and state[3].
    statics.kj = state[c - 1];
    statics.zj = state[countries + c - 1];
    statics.j = c;
    const double GUESSB[2] = {std::log(c1), FINALA[0]};
    double FINALB[2] = {1.0, 1.0};
    SolveNonlinear(OtherCountryResidual, &statics, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
    // The unknown was the logarithm of consumption, as in the guess, so the result is positive.
    x.cons[c - 1] = std::exp(FINALB[0]);
    x.lab[c - 1] = FINALB[1];
  }
  return x;
}

void NextCapital(const double (&state)[kMaxStates], double (&capNext)[kMaxCountries]) {
  StateTable T(grid);
  TabulateModelState(state, T);
  const ConsumptionOneAndCapital policies = ConsumptionOneAndCapitalAt(T);
  for (int c = 1; c <= countries; ++c) capNext[c - 1] = policies.capNext(c);
}

Allocation SolveAllocation(const double (&state)[kMaxStates]) {
  // Entries beyond the last country stay zero.
  Allocation a{};
  StateTable T(grid);
  TabulateModelState(state, T);
  const ConsumptionOneAndCapital policies = ConsumptionOneAndCapitalAt(T);
  for (int c = 1; c <= countries; ++c) a.capNext[c - 1] = policies.capNext(c);
  // The table that gave the policies also supplies the starting points in precise mode.
  const StaticChoices x = SolveStaticChoices(kSimulatedFamily, state, policies.cons1, T);
  for (int c = 1; c <= countries; ++c) {
    a.cons[c - 1] = x.cons[c - 1];
    a.lab[c - 1] = x.lab[c - 1];
  }
  return a;
}

}  // namespace twocountry
