/*
 * Turns a trial x at one grid point into the residuals of its equilibrium conditions.
 * StartGridPointProblem has to run first, since it fixes the point and clears what is remembered
 * there. Each EulerEq call then sets next-period capital and c1, obtains the static choices,
 * solved afresh or recalled, and fills f from them and the integrated expectations. The working
 * state lives in the GridPointProblem passed along; the checks report bad values but do not alter
 * them.
 */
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


void ReportInnerFailure();

// SolveFailed takes no argument, so this call belongs directly after the SolveNonlinear it judges,
// before another solve runs.
void CheckInnerSolve() {
  if (SolveFailed()) ReportInnerFailure();
}

void CheckLabour(const GridPointProblem& p, int c) {
  // The negated test also catches NaN, which lab <= 0 would let pass.
  if (!(p.lab(c) > 0.0)) {
    Say("negative labor in EulerEq for country", c);
    Pause();
  } else if (p.lab(c) > kTimeEndowment) {
    Say("labor supply above Le in EulerEq for country", c);
    Pause();
  }
}

void CheckConsumption(const GridPointProblem& p, int c) {
  if (!(p.cons(c) > 0.0)) {
    Say("negative consumption in EulerEq for country", c);
    Pause();
  }
}

// The point's state, an input of what is remembered at it.
PointStateKey PointState(const GridPointProblem& p) { return PointStateKey{p.state.data(), States()}; }

// E_c of the monomial rule at the grid point and next-period capital p.next.capNext.
double Expectation(GridPointProblem& p, int c) {
  return p.expectation[c - 1](
      [&p, c](const NextCapitalKey&, const PointStateKey&) {
        // The integrand reads capital from p.next rather than from its key, so MoveToCapital must
        // already have run for this x.
        double E;
        MonIntegrate(c, p.next, E);
        return E;
      },
      NextCapitalKey{p.next.capNext.data(), countries}, PointState(p));
}

void ReportInnerFailure() {
  Say("inner loop fails to converge in EulerEquation");
  Pause();
}

// The same by Newton's method from `start`, for the precise run; a failed
// solve is the default run's diagnostic of an inner solve that fails.
void SolveStaticChoicesPrecisely(GridPointProblem& p, const StaticStart& start) {
  if (!SolveLabourOne(p.cons(1), PointCapital(p, 1), PointTechnology(p, 1), start.lab(1), p.lab(1))) {
    ReportInnerFailure();
  }
  CheckLabour(p, 1);
  for (int c = 2; c <= countries; ++c) {
    // Country 1's labour is an input here, which is why it is solved before the loop.
    if (!SolveConsLabOther(p.cons(1), p.lab(1), PointCapital(p, c), PointTechnology(p, c), c,
                           start.otherKnown ? start.cons(c) : p.cons(1), start.otherKnown ? start.lab(c) : p.lab(1),
                           p.cons(c), p.lab(c))) {
      ReportInnerFailure();
    }
    CheckConsumption(p, c);
    CheckLabour(p, c);
  }
}

// Labour of country 1, then consumption and labour of each other country, at
// the grid point and c1 = p.cons(1), into p.lab and p.cons; the precise
// run's solves from `start`.
void SolveStaticChoices(GridPointProblem& p, const StaticStart& start) {
  if (preciseMode) {
    SolveStaticChoicesPrecisely(p, start);
    return;
  }
  double GUESSA[1] = {1.0};
  double FINALA[1] = {1.0};
  double fnorm;
  StaticProblem statics{&kGridPointFamily, p.cons(1), 0.0, PointCapital(p, 1), PointTechnology(p, 1),
                        0.0, 0.0, 0, &p.counters};
  p.counters.staticCalls = 0;
  SolveNonlinear(LabourOneResidual, &statics, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  CheckInnerSolve();
  p.lab(1) = FINALA[0];
  CheckLabour(p, 1);

  statics.l1 = p.lab(1);
  for (int c = 2; c <= countries; ++c) {
    // The unknowns are logs, so the start is consumption c1 and labour exp(0) = 1, and exp below
    // cannot return a negative value.
    double GUESSB[2] = {std::log(p.cons(1)), 0.0};
    double FINALB[2] = {1.0, 1.0};
    statics.kj = PointCapital(p, c);
    statics.zj = PointTechnology(p, c);
    statics.j = c;
    // Reset for each country, so the count that survives is the last country's.
    p.counters.staticCalls = 0;
    SolveNonlinear(OtherCountryResidual, &statics, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
    CheckInnerSolve();
    p.cons(c) = std::exp(FINALB[0]);
    p.lab(c) = std::exp(FINALB[1]);
    CheckConsumption(p, c);
    CheckLabour(p, c);
  }
}

void StaticChoicesAtGridPoint(GridPointProblem& p) {
  // The start is part of the key below, so it moves only when c1 does. For c1 = 0.8, 0.8, 0.9 the
  // second call keeps the first one's start and can recall its result; the third starts from the
  // solution at 0.8.
  if (p.warmNodes && !SameBits(p.cons(1), p.staticLatestC1)) p.staticStart = p.staticLatest;
  const StaticStart& start = p.staticStart;
  const StaticChoicesAtPoint x = p.choices(
      [&p, &start](double, const PointStateKey&, const StaticStartKey&, const StaticStartKey&, bool) {
        SolveStaticChoices(p, start);
        return StaticChoicesAtPoint{p.cons, p.lab, p.counters.staticCalls};
      },
      p.cons(1), PointState(p), StaticStartKey{start.cons.data(), countries},
      StaticStartKey{start.lab.data(), countries}, start.otherKnown);
  for (int c = 1; c <= countries; ++c) {
    // A recalled result does not run the solve, so the allocation is copied into p here; c1 is
    // already in place.
    if (c > 1) p.cons(c) = x.cons(c);
    p.lab(c) = x.lab(c);
  }
  p.counters.staticCalls = x.staticCalls;
  if (p.warmNodes) {
    p.staticLatest.cons = x.cons;
    p.staticLatest.cons(1) = 0.0;  // c1 itself is no start of these solves
    p.staticLatest.lab = x.lab;
    p.staticLatest.otherKnown = true;
    p.staticLatestC1 = p.cons(1);
  }
}

}  // namespace

void StartGridPointProblem(GridPointProblem& p, const Array<int, kMaxStates>& node, bool warmNodes) {
  // Comes first because PointCapital and PointTechnology read the node indices from the counters.
  p.counters = SolveCounters{node, 0};
  for (int c = 1; c <= countries; ++c) {
    p.state(c) = PointCapital(p, c);
    p.state(countries + c) = PointTechnology(p, c);
  }
  p.warmNodes = warmNodes;
  p.calls = 0;
  p.choices = {};
  p.staticStart = p.staticLatest = StaticStart{};
  p.staticLatestC1 = HUGE_VAL;
  // These values depend on the fit, which their keys do not contain, so they must not outlive it.
  for (auto& e : p.expectation) e = {};
  NextPeriodProblem& next = p.next;
  next = NextPeriodProblem{};
  for (int c = 1; c <= countries; ++c) next.today[c - 1] = z(node(countries + c), c);
  next.warm = warmNodes;
  // Points into p itself: a copy of p would still count into the original.
  next.counters = &p.counters;
}

double PointCapital(const GridPointProblem& p, int c) { return k(p.counters.node(c), c); }
double PointTechnology(const GridPointProblem& p, int c) { return z(p.counters.node(countries + c), c); }

void EulerEq(Vec<const double> x, Vec<double> f, int, void* problem) {
  GridPointProblem& p = *static_cast<GridPointProblem*>(problem);
  // x(2) onwards holds k1' .. kN' contiguously, as MoveToCapital expects.
  MoveToCapital(p.next, &x(2));
  ++p.calls;
  if (!(x(1) >= 0.0)) {
    Say("error: consumption negative in EulerEq", 1, p.calls);
    Pause();
  }
  p.cons(1) = x(1);

  StaticChoicesAtGridPoint(p);

  f(1) = 0.0;
  for (int c = 1; c <= countries; ++c) {
    const double kc = PointCapital(p, c);
    const double zc = PointTechnology(p, c);
    f(1) = (((kc - p.cons(c)) - x(c + 1)) + F(kc, p.lab(c), zc, c) - AdjCost(kc, x(c + 1))) + f(1);
  }

  for (int c = 1; c <= countries; ++c) {
    const double E = Expectation(p, c);
    const double A = AdjCost_ktom(PointCapital(p, c), p.next.capNext(c));
    // E already carries country 1's marginal value of resources, so the same value today is
    // subtracted for every c. With kBeta = 0.99, E = 1 and A = 0, the residual vanishes when
    // pareto(1) Uc is 0.99.
    f(c + 1) = (kBeta * E) / (A + 1.0) + (-pareto(1)) * Uc(p.cons(1), p.lab(1), 1);
  }
}

}  // namespace twocountry
