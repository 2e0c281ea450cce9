#include "solution/EulerNewton.h"

#include <algorithm>
#include <cmath>

#include "model/Params.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "solution/EulerEquation.h"

namespace twocountry {

namespace {

constexpr int kUnknowns = kPointUnknowns;
constexpr int kIterations = 30;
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
  double f[kUnknowns];
  double error;  // largest relative residual
  Array<double, kCountries> cons, lab;
};

Evaluation Evaluate(GridPointProblem& p, const double* x) {
  Evaluation e;
  EulerEq(Vec<const double>(x, kUnknowns), Vec<double>(e.f, kUnknowns), kUnknowns, &p);
  const double resources = PointCapital(p, 1) + PointCapital(p, 2);
  const double marginal = std::fabs(pareto(1) * Uc(p.cons(1), p.lab(1), 1));
  e.error = std::max({std::fabs(e.f[0]) / resources, std::fabs(e.f[1]) / marginal, std::fabs(e.f[2]) / marginal});
  if (std::isnan(e.error)) e.error = HUGE_VAL;
  e.cons = p.cons;
  e.lab = p.lab;
  return e;
}

bool Inside(const double* x) { return x[0] > LB && x[1] > LB && x[2] > LB; }

// The forward-difference Jacobian at x (residual f there), column-major.
void Jacobian(GridPointProblem& p, const double* x, const Evaluation& at, double* J) {
  for (int m = 0; m < kUnknowns; ++m) {
    double moved[kUnknowns] = {x[0], x[1], x[2]};
    const double h = kDifferenceStep * std::max(std::fabs(x[m]), LB);
    moved[m] = x[m] + h;
    const Evaluation e = Evaluate(p, moved);
    for (int r = 0; r < kUnknowns; ++r) J[r + kUnknowns * m] = (e.f[r] - at.f[r]) / (moved[m] - x[m]);
  }
}

// The step -J^-1 f; false when J is singular or the step is not finite.
bool StepFrom(const double* J, const Evaluation& at, double* step) {
  double factors[kUnknowns * kUnknowns];
  std::copy(J, J + kUnknowns * kUnknowns, factors);
  for (int r = 0; r < kUnknowns; ++r) step[r] = -at.f[r];
  return SolveLinear(kUnknowns, factors, step) && std::isfinite(step[0]) && std::isfinite(step[1]) &&
         std::isfinite(step[2]);
}

// Broyden's update of J after the step from x to `to`: the least change that
// makes J map the step onto the change of the residual.
void BroydenUpdate(const double* to, const double* x, const Evaluation& after, const Evaluation& before, double* J) {
  double dx[kUnknowns], miss[kUnknowns];
  double norm = 0.0;
  for (int m = 0; m < kUnknowns; ++m) {
    dx[m] = to[m] - x[m];
    norm += dx[m] * dx[m];
  }
  if (!(norm > 0.0)) return;
  for (int r = 0; r < kUnknowns; ++r) {
    miss[r] = after.f[r] - before.f[r];
    for (int m = 0; m < kUnknowns; ++m) miss[r] -= J[r + kUnknowns * m] * dx[m];
  }
  for (int r = 0; r < kUnknowns; ++r) {
    for (int m = 0; m < kUnknowns; ++m) J[r + kUnknowns * m] += miss[r] * dx[m] / norm;
  }
}

}  // namespace

// The Jacobian is kept, with Broyden's update after each step, while its
// steps cut the residual by kChordGain or more (each such step costs one
// evaluation, a fresh Jacobian four, for a cut of about 3e-7), and made afresh
// at the current point otherwise; a solve starts from the Jacobian the point's
// last solve kept.
bool SolveEulerPrecisely(GridPointProblem& p, const double* guess, double* x, const EulerMemory& kept,
                         EulerMemory& left) {
  constexpr double kChordGain = 0.1;
  for (int m = 0; m < kUnknowns; ++m) x[m] = guess[m];
  p.staticLatest = kept.statics;
  StartNodesFrom(kept.nodes, p.next);
  Evaluation at = Evaluate(p, x);
  double J[kUnknowns * kUnknowns];
  std::copy(kept.J, kept.J + kUnknowns * kUnknowns, J);
  bool made = kept.known;   // J holds a Jacobian of this point
  bool known = kept.known;  // ... that the next step may use
  bool fresh = false;       // ... made at x
  auto done = [&](bool solved) {  // what the solve leaves, however it ends
    left.known = made;
    std::copy(J, J + kUnknowns * kUnknowns, left.J);
    left.statics = p.staticLatest;
    LatestAtNodes(p.next, left.nodes);
    p.cons = at.cons;
    p.lab = at.lab;
    return solved;
  };
  for (int it = 0; it < kIterations; ++it) {
    if (at.error <= kEulerTarget) return done(true);
    if (!known) {
      Jacobian(p, x, at, J);
      made = known = fresh = true;
    }
    double step[kUnknowns];
    if (!StepFrom(J, at, step)) {
      if (fresh) break;
      known = false;
      continue;
    }
    const bool stationary = std::fabs(step[0]) <= kStationary * x[0] && std::fabs(step[1]) <= kStationary * x[1] &&
                            std::fabs(step[2]) <= kStationary * x[2];
    double t = 1.0;
    bool moved = false;
    // Below the guaranteed residual a full step that does not lower it means
    // rounding has the last word: no halving then, nor with a kept Jacobian,
    // which is made afresh first.
    const int halvings = stationary ? 0 : (fresh && at.error > kEulerResidual ? kHalvings : 1);
    for (int h = 0; h < halvings; ++h, t *= 0.5) {
      const double trial[kUnknowns] = {x[0] + t * step[0], x[1] + t * step[1], x[2] + t * step[2]};
      if (!Inside(trial)) continue;
      const Evaluation e = Evaluate(p, trial);
      if (e.error < at.error) {
        BroydenUpdate(trial, x, e, at, J);
        for (int m = 0; m < kUnknowns; ++m) x[m] = trial[m];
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
      return done(at.error <= kEulerResidual);
    }
  }
  return done(at.error <= kEulerResidual);
}

}  // namespace twocountry
