#include "solution/EulerEquation.h"

#include <cmath>
#include <cstdint>

#include "approximation/Chebyshev.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "runtime/Bits.h"
#include "runtime/Console.h"
#include "solution/Integration.h"

namespace twocountry {

namespace {

constexpr double kEndowment = 2.5;

void CheckInnerSolve() {
  if (SolveFailed()) {
    Say("inner loop fails to converge in EulerEquation");
    Pause();
  }
}

void CheckLabour(int c) {
  if (!(eelab(c) > 0.0)) {
    Say("negative labor in EulerEq for country", c);
    Pause();
  } else if (eelab(c) > kEndowment) {
    Say("labor supply above Le in EulerEq for country", c);
    Pause();
  }
}

// The two expectations of the last evaluation.  They read only the grid
// point, next-period capital, the policies of the last fit and the adjustment
// cost, not today's consumption: the solver's Jacobian column that moves c1 alone, for one,
// meets them again.  Found by the exact bits of what they read, each used
// only if computing it reported nothing.
struct ExpectationKey {
  int stind[4];
  double ktemp[2], consCentre, capCentre[2], kappa;
  std::uint64_t generation;
};
struct RememberedExpectations {
  ExpectationKey key;
  bool silent[2];
  double E[2];
};
thread_local RememberedExpectations remembered{};

ExpectationKey CurrentKey() {
  ExpectationKey key{};  // no padding to leave undefined: keys are compared bit by bit
  for (int m = 0; m < 4; ++m) key.stind[m] = stind(m + 1);
  key.ktemp[0] = ktemp(1);
  key.ktemp[1] = ktemp(2);
  key.consCentre = oldycons0(1);
  key.capCentre[0] = oldycap0(1);
  key.capCentre[1] = oldycap0(2);
  key.kappa = kappa;
  key.generation = modelGeneration;
  return key;
}

// E_c of the monomial rule at the grid point and ktemp (unitttemp set).
double Expectation(int c) {
  const ExpectationKey key = CurrentKey();
  if (!SameBits(remembered.key, key)) {
    remembered = {};
    remembered.key = key;
  }
  if (!remembered.silent[c - 1]) {
    const unsigned long reports = ReportsSoFar();
    MonIntegrate(c, remembered.E[c - 1], 1);
    remembered.silent[c - 1] = ReportsSoFar() == reports;
  }
  return remembered.E[c - 1];
}

void CheckConsumptionTwo() {
  if (!(eecons(2) > 0.0)) {
    Say("negative consumption in EulerEq for country", 2);
    Pause();
  }
}

// The same by Newton's method, for the precise run; a failed solve is the
// default run's diagnostic of an inner solve that fails.
void SolveStaticChoicesPrecisely() {
  const double k1 = k(stind(1), 1);
  const double z1 = z(stind(3), 1);
  if (!SolveLabourOne(eecons(1), k1, z1, 1.0, eelab(1))) {
    Say("inner loop fails to converge in EulerEquation");
    Pause();
  }
  CheckLabour(1);
  if (!SolveConsLabOther(eecons(1), eelab(1), k(stind(2), 2), z(stind(4), 2), 2, eecons(1), eelab(1), eecons(2),
                         eelab(2))) {
    Say("inner loop fails to converge in EulerEquation");
    Pause();
  }
  CheckConsumptionTwo();
  CheckLabour(2);
}

// Labour of country 1, then consumption and labour of country 2, at the grid
// point and c1 = eecons(1), into eelab and eecons(2).
void SolveStaticChoices() {
  if (preciseMode) {
    SolveStaticChoicesPrecisely();
    return;
  }
  double GUESSA[1] = {1.0};
  double FINALA[1] = {1.0};
  double GUESSB[2] = {0.0, 0.0};
  double FINALB[2] = {1.0, 1.0};
  double fnorm;
  iter2 = 0;
  DNEQNF(ConsLabOne, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  CheckInnerSolve();
  eelab(1) = FINALA[0];
  CheckLabour(1);

  foci = 2;
  iter2 = 0;
  GUESSB[0] = std::log(eecons(1));
  DNEQNF(ConsLabOther, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
  CheckInnerSolve();
  eecons(2) = std::exp(FINALB[0]);
  eelab(2) = std::exp(FINALB[1]);
  CheckConsumptionTwo();
  CheckLabour(2);
}

// The static choices of the last evaluation.  They read only c1, the grid
// point and the model, so the Jacobian columns that move next-period capital
// alone meet them again.  Found by the exact bits of what they read, used
// only if solving them reported nothing; the call count of the second solve
// comes back with them.
struct StaticKey {
  int stind[4];
  double c1;
  std::uint64_t generation;
};
struct RememberedChoices {
  StaticKey key;
  bool silent;
  double lab1, cons2, lab2;
  int iter2;
};
thread_local RememberedChoices rememberedChoices{};

void StaticChoicesAtGridPoint() {
  StaticKey key{};  // no padding to leave undefined: keys are compared bit by bit
  for (int m = 0; m < 4; ++m) key.stind[m] = stind(m + 1);
  key.c1 = eecons(1);
  key.generation = modelGeneration;
  RememberedChoices& r = rememberedChoices;
  if (r.silent && SameBits(r.key, key)) {
    eelab(1) = r.lab1;
    eecons(2) = r.cons2;
    eelab(2) = r.lab2;
    iter2 = r.iter2;
    return;
  }
  const unsigned long reports = ReportsSoFar();
  SolveStaticChoices();
  r = {key, ReportsSoFar() == reports, eelab(1), eecons(2), eelab(2), iter2};
}

}  // namespace

void EulerEq(Vec<const double> x, Vec<double> f, int) {
  ktemp(1) = x(2);
  ktemp(2) = x(3);
  ++iter1;
  if (!(x(1) >= 0.0)) {
    Say("error: consumption negative in EulerEq", 1, iter1);
    Pause();
  }
  eecons(1) = x(1);

  StaticChoicesAtGridPoint();
  foci = 3;

  f(1) = 0.0;
  for (int c = 1; c <= 2; ++c) {
    const double kc = k(stind(c), c);
    const double zc = z(stind(c + 2), c);
    f(1) = (((kc - eecons(c)) - x(c + 1)) + F(kc, eelab(c), zc, c) - AdjCost(kc, x(c + 1))) + f(1);
  }

  ChebPoly(2, ktemp.data(), unitttemp.data());
  for (int c = 1; c <= 2; ++c) {
    const double E = Expectation(c);
    const double A = AdjCost_ktom(k(stind(c), c), ktemp(c));
    f(c + 1) = (kBeta * E) / (A + 1.0) + (-pareto(1)) * Uc(eecons(1), eelab(1), 1);
  }
}

}  // namespace twocountry
