#include "solution/Allocation.h"

#include <cmath>
#include <cstdio>

#include "approximation/Chebyshev.h"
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

StaticChoices SolveStaticChoicesPrecisely(const StaticFamily& family, const StaticPoint& at, double c1,
                                          double& lab1Input) {
  StaticChoices x;
  if (!SolveLabourOne(c1, at.cap[0], at.tech[0], lss, x.lab1)) ReportFailure(family.oneName);
  lab1Input = x.lab1;
  if (!SolveConsLabOther(c1, x.lab1, at.cap[1], at.tech[1], 2, c1, x.lab1, x.cons2, x.lab2)) {
    ReportFailure(family.otherName);
  }
  return x;
}

}  // namespace

StaticChoices SolveStaticChoices(const StaticFamily& family, const StaticPoint& at, double c1, double& lab1Input) {
  if (preciseMode) return SolveStaticChoicesPrecisely(family, at, c1, lab1Input);
  const Residual one = family.one;
  const Residual other = family.other;
  double fnorm;
  const double GUESSA[1] = {lss};
  double FINALA[1] = {1.0};
  DNEQNF(one, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  lab1Input = FINALA[0];
  const double GUESSB[2] = {std::log(c1), FINALA[0]};
  double FINALB[2] = {1.0, 1.0};
  DNEQNF(other, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
  return {FINALA[0], std::exp(FINALB[0]), FINALB[1]};
}

Allocation SolveAllocation(int s, int t) {
  Allocation a;
  sn = s;
  tc = t + 1;
  const double STATEVEC[4] = {simcapital(s, t, 1), simcapital(s, t, 2), shock(s, t, 1), shock(s, t, 2)};
  ChebTable TTEMP;
  ChebPoly(4, STATEVEC, TTEMP.data());
  a.cons[0] = ChebValue(TTEMP, coeffscons1.slice(1), coeffscons2.slice(1), coeffscons3.slice(1), ycons0(1));
  simconsumption(s, t, 1) = a.cons[0];
  for (int c = 1; c <= 2; ++c) {
    a.capNext[c - 1] = ChebValue(TTEMP, coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c), ycap0(c));
  }
  foci = 2;
  const StaticFamily family{AConsLabOne, AConsLabOther, "AConsLabOne", "AConsLabOther"};
  const StaticPoint at{{STATEVEC[0], STATEVEC[1]}, {STATEVEC[2], STATEVEC[3]}};
  const StaticChoices x = SolveStaticChoices(family, at, a.cons[0], simlabor(s, t, 1));
  a.lab[0] = x.lab1;
  a.cons[1] = x.cons2;
  a.lab[1] = x.lab2;
  return a;
}

}  // namespace twocountry
