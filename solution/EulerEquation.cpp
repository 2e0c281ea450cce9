#include "solution/EulerEquation.h"

#include <cmath>

#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "runtime/Bits.h"
#include "runtime/Console.h"
#include "solution/Integration.h"

namespace twocountry {

namespace {


void CheckInnerSolve() {
  if (SolveFailed()) {
    Say("inner loop fails to converge in EulerEquation");
    Pause();
  }
}

void CheckLabour(const GridPointProblem& p, int c) {
  if (!(p.lab(c) > 0.0)) {
    Say("negative labor in EulerEq for country", c);
    Pause();
  } else if (p.lab(c) > kTimeEndowment) {
    Say("labor supply above Le in EulerEq for country", c);
    Pause();
  }
}

void CheckConsumptionTwo(const GridPointProblem& p) {
  if (!(p.cons(2) > 0.0)) {
    Say("negative consumption in EulerEq for country", 2);
    Pause();
  }
}

// The point's state (k1, k2, z1, z2), an input of what is remembered at it.
Array<double, kStates> PointState(const GridPointProblem& p) {
  Array<double, kStates> state;
  for (int c = 1; c <= kCountries; ++c) {
    state(c) = PointCapital(p, c);
    state(kCountries + c) = PointTechnology(p, c);
  }
  return state;
}

// E_c of the monomial rule at the grid point and next-period capital p.next.capNext.
double Expectation(GridPointProblem& p, int c) {
  return p.expectation[c - 1](
      [&p, c](const Array<double, kCountries>&, const Array<double, kStates>&) {
        double E;
        MonIntegrate(c, p.next, E);
        return E;
      },
      p.next.capNext, PointState(p));
}

// The same by Newton's method from `start`, for the precise run; a failed
// solve is the default run's diagnostic of an inner solve that fails.
void SolveStaticChoicesPrecisely(GridPointProblem& p, const StaticStart& start) {
  if (!SolveLabourOne(p.cons(1), PointCapital(p, 1), PointTechnology(p, 1), start.lab1, p.lab(1))) {
    Say("inner loop fails to converge in EulerEquation");
    Pause();
  }
  CheckLabour(p, 1);
  if (!SolveConsLabOther(p.cons(1), p.lab(1), PointCapital(p, 2), PointTechnology(p, 2), 2,
                         start.otherKnown ? start.cons2 : p.cons(1), start.otherKnown ? start.lab2 : p.lab(1),
                         p.cons(2), p.lab(2))) {
    Say("inner loop fails to converge in EulerEquation");
    Pause();
  }
  CheckConsumptionTwo(p);
  CheckLabour(p, 2);
}

// Labour of country 1, then consumption and labour of country 2, at the grid
// point and c1 = p.cons(1), into p.lab and p.cons(2); the precise run's
// solves from `start`.
void SolveStaticChoices(GridPointProblem& p, const StaticStart& start) {
  if (preciseMode) {
    SolveStaticChoicesPrecisely(p, start);
    return;
  }
  double GUESSA[1] = {1.0};
  double FINALA[1] = {1.0};
  double GUESSB[2] = {0.0, 0.0};
  double FINALB[2] = {1.0, 1.0};
  double fnorm;
  StaticProblem statics{&kGridPointFamily, p.cons(1), 0.0, PointCapital(p, 1), PointTechnology(p, 1),
                        PointCapital(p, 2), PointTechnology(p, 2), 2, &p.counters};
  p.counters.staticCalls = 0;
  SolveNonlinear(LabourOneResidual, &statics, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  CheckInnerSolve();
  p.lab(1) = FINALA[0];
  CheckLabour(p, 1);

  statics.l1 = p.lab(1);
  p.counters.staticCalls = 0;
  GUESSB[0] = std::log(p.cons(1));
  SolveNonlinear(OtherCountryResidual, &statics, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
  CheckInnerSolve();
  p.cons(2) = std::exp(FINALB[0]);
  p.lab(2) = std::exp(FINALB[1]);
  CheckConsumptionTwo(p);
  CheckLabour(p, 2);
}

void StaticChoicesAtGridPoint(GridPointProblem& p) {
  if (p.warmNodes && !SameBits(p.cons(1), p.staticLatestC1)) p.staticStart = p.staticLatest;
  const StaticChoicesAtPoint x = p.choices(
      [&p](double, const Array<double, kStates>&, const StaticStart& start) {
        SolveStaticChoices(p, start);
        return StaticChoicesAtPoint{p.lab(1), p.cons(2), p.lab(2), p.counters.staticCalls};
      },
      p.cons(1), PointState(p), p.staticStart);
  p.lab(1) = x.lab1;
  p.cons(2) = x.cons2;
  p.lab(2) = x.lab2;
  p.counters.staticCalls = x.staticCalls;
  if (p.warmNodes) {
    p.staticLatest = StaticStart{x.lab1, x.cons2, x.lab2, true};
    p.staticLatestC1 = p.cons(1);
  }
}

}  // namespace

void StartGridPointProblem(GridPointProblem& p, const Array<int, kStates>& node, bool warmNodes) {
  p.counters = SolveCounters{node, 0};
  p.warmNodes = warmNodes;
  p.calls = 0;
  p.choices = {};
  p.staticStart = p.staticLatest = StaticStart{};
  p.staticLatestC1 = HUGE_VAL;
  for (auto& e : p.expectation) e = {};
  NextPeriodProblem& next = p.next;
  next = NextPeriodProblem{};
  next.today[0] = z(node(3), 1);
  next.today[1] = z(node(4), 2);
  next.warm = warmNodes;
  next.counters = &p.counters;
}

double PointCapital(const GridPointProblem& p, int c) { return k(p.counters.node(c), c); }
double PointTechnology(const GridPointProblem& p, int c) { return z(p.counters.node(c + 2), c); }

void EulerEq(Vec<const double> x, Vec<double> f, int, void* problem) {
  GridPointProblem& p = *static_cast<GridPointProblem*>(problem);
  MoveToCapital(p.next, x(2), x(3));
  ++p.calls;
  if (!(x(1) >= 0.0)) {
    Say("error: consumption negative in EulerEq", 1, p.calls);
    Pause();
  }
  p.cons(1) = x(1);

  StaticChoicesAtGridPoint(p);

  f(1) = 0.0;
  for (int c = 1; c <= kCountries; ++c) {
    const double kc = PointCapital(p, c);
    const double zc = PointTechnology(p, c);
    f(1) = (((kc - p.cons(c)) - x(c + 1)) + F(kc, p.lab(c), zc, c) - AdjCost(kc, x(c + 1))) + f(1);
  }

  for (int c = 1; c <= kCountries; ++c) {
    const double E = Expectation(p, c);
    const double A = AdjCost_ktom(PointCapital(p, c), p.next.capNext(c));
    f(c + 1) = (kBeta * E) / (A + 1.0) + (-pareto(1)) * Uc(p.cons(1), p.lab(1), 1);
  }
}

}  // namespace twocountry
