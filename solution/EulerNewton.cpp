#include "solution/EulerNewton.h"

#include <algorithm>
#include <cmath>

#include "approximation/Grid.h"
#include "model/Params.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "solution/EulerEquation.h"

namespace twocountry {

namespace {

constexpr int kIterations = 30;
constexpr double kLeastAcceptedResidual = 1e-12;
// The floor of a point's residual moves by some tens of percent from step to
// step (measured at ten countries: 1.1e-12 to 1.4e-12).
constexpr double kFloorSlack = 2.0;
constexpr int kHalvings = 40;
// The residual carries the rounding of the static solves and the expectation,
// a relative noise of at most eta = 1e-13.  A forward difference with step h
// has truncation error of order h and noise error of order eta / h; the step
// sqrt(eta) |x| balances them, leaving a Jacobian correct to about 3e-7, so
// each Newton step cuts the residual by about that factor.
constexpr double kDifferenceStep = 3.2e-7;

// The residual at one x, and the allocation there that EulerEq leaves in the
// problem, so that the solve can hand back the allocation of its last point
// without evaluating there again.
struct Evaluation {
  double f[kMaxPointUnknowns];
  double error;  // largest relative residual
  Array<double, kMaxCountries> cons, lab;
};

Evaluation Evaluate(GridPointProblem& p, const double* x) {
  const int n = PointUnknowns();
  Evaluation e;
  EulerEq(Vec<const double>(x, n), Vec<double>(e.f, n), n, &p);
  double resources = 0.0;
  for (int c = 1; c <= countries; ++c) resources += PointCapital(p, c);
  const double marginal = std::fabs(pareto(1) * Uc(p.cons(1), p.lab(1), 1));
  e.error = std::fabs(e.f[0]) / resources;
  for (int c = 1; c <= countries; ++c) e.error = std::max(e.error, std::fabs(e.f[c]) / marginal);
  if (std::isnan(e.error)) e.error = HUGE_VAL;
  e.cons = p.cons;
  e.lab = p.lab;
  return e;
}

bool Inside(const double* x) {
  for (int m = 0; m < PointUnknowns(); ++m) {
    if (!(x[m] > LB)) return false;
  }
  return true;
}

// The forward-difference Jacobian at x (residual f there), column-major.
void Jacobian(GridPointProblem& p, const double* x, const Evaluation& at, double* J) {
  const int n = PointUnknowns();
  for (int m = 0; m < n; ++m) {
    double moved[kMaxPointUnknowns];
    std::copy(x, x + n, moved);
    const double h = kDifferenceStep * std::max(std::fabs(x[m]), LB);
    moved[m] = x[m] + h;
    const Evaluation e = Evaluate(p, moved);
    for (int r = 0; r < n; ++r) J[r + n * m] = (e.f[r] - at.f[r]) / (moved[m] - x[m]);
  }
}

// The step -J^-1 f; false when J is singular or the step is not finite.
bool StepFrom(const double* J, const Evaluation& at, double* step) {
  const int n = PointUnknowns();
  double factors[kMaxPointUnknowns * kMaxPointUnknowns];
  std::copy(J, J + n * n, factors);
  for (int r = 0; r < n; ++r) step[r] = -at.f[r];
  return SolveLinear(n, factors, step) && std::all_of(step, step + n, [](double s) { return std::isfinite(s); });
}

// Broyden's update of J after the step from x to `to`: the least change that
// makes J map the step onto the change of the residual.
void BroydenUpdate(const double* to, const double* x, const Evaluation& after, const Evaluation& before, double* J) {
  const int n = PointUnknowns();
  double dx[kMaxPointUnknowns], miss[kMaxPointUnknowns];
  double norm = 0.0;
  for (int m = 0; m < n; ++m) {
    dx[m] = to[m] - x[m];
    norm += dx[m] * dx[m];
  }
  if (!(norm > 0.0)) return;
  for (int r = 0; r < n; ++r) {
    miss[r] = after.f[r] - before.f[r];
    for (int m = 0; m < n; ++m) miss[r] -= J[r + n * m] * dx[m];
  }
  for (int r = 0; r < n; ++r) {
    for (int m = 0; m < n; ++m) J[r + n * m] += miss[r] * dx[m] / norm;
  }
}

double AcceptedEulerResidual() { return kLeastAcceptedResidual * FitRoundingGrowth(); }

}  // namespace

// The Jacobian is kept, with Broyden's update after each step, while its
// steps cut the residual by kChordGain or more (each such step costs one
// evaluation, a fresh Jacobian four, for a cut of about 3e-7), and made afresh
// at the current point otherwise; a solve starts from the Jacobian the point's
// last solve kept.
bool SolveEulerPrecisely(GridPointProblem& p, const double* guess, double* x, const EulerMemory& kept,
                         EulerMemory& left) {
  constexpr double kChordGain = 0.1;
  const int n = PointUnknowns();
  const double accepted = AcceptedEulerResidual();
  for (int m = 0; m < n; ++m) x[m] = guess[m];
  p.staticLatest = kept.statics;
  StartNodesFrom(kept.nodes, p.next);
  Evaluation at = Evaluate(p, x);
  double J[kMaxPointUnknowns * kMaxPointUnknowns];
  std::copy(kept.J, kept.J + n * n, J);
  bool made = kept.known;   // J holds a Jacobian of this point
  bool known = kept.known;  // ... that the next step may use
  bool fresh = false;       // ... made at x
  const double keptFloor = kept.roundingFloor;  // read before `left`, which may be `kept`, is written
  // What the solve leaves, however it ends; `met` the rounding floor it met.
  auto done = [&](bool solved, double met = 0.0) {
    left.known = made;
    left.roundingFloor = met;
    std::copy(J, J + n * n, left.J);
    left.statics = p.staticLatest;
    LatestAtNodes(p.next, left.nodes);
    p.cons = at.cons;
    p.lab = at.lab;
    return solved;
  };
  for (int it = 0; it < kIterations; ++it) {
    if (at.error <= kEulerTarget) return done(true);
    if (!known) {
      // At a point whose last solve met its rounding floor above the target,
      // a Jacobian that stops gaining within kFloorSlack of that floor has met
      // it again: a fresh one would cost n evaluations for nothing.
      if (made && at.error <= std::min(kFloorSlack * keptFloor, accepted)) return done(true, keptFloor);
      Jacobian(p, x, at, J);
      made = known = fresh = true;
    }
    double step[kMaxPointUnknowns];
    if (!StepFrom(J, at, step)) {
      if (fresh) break;
      known = false;
      continue;
    }
    bool stationary = true;
    for (int m = 0; m < n; ++m) stationary = stationary && std::fabs(step[m]) <= kStationary * x[m];
    double t = 1.0;
    bool moved = false;
    // Below the guaranteed residual a full step that does not lower it means
    // rounding has the last word: no halving then, nor with a kept Jacobian,
    // which is made afresh first.
    const int halvings = stationary ? 0 : (fresh && at.error > accepted ? kHalvings : 1);
    for (int h = 0; h < halvings; ++h, t *= 0.5) {
      double trial[kMaxPointUnknowns];
      for (int m = 0; m < n; ++m) trial[m] = x[m] + t * step[m];
      if (!Inside(trial)) continue;
      const Evaluation e = Evaluate(p, trial);
      if (e.error < at.error) {
        BroydenUpdate(trial, x, e, at, J);
        for (int m = 0; m < n; ++m) x[m] = trial[m];
        known = e.error <= kChordGain * at.error;
        fresh = false;
        at = e;
        moved = true;
        break;
      }
    }
    if (!moved) {
      if (!fresh && !stationary) {
        known = false;
        continue;
      }
      const bool solved = at.error <= accepted;
      return done(solved, solved && fresh ? at.error : 0.0);
    }
  }
  return done(at.error <= accepted);
}

}  // namespace twocountry
