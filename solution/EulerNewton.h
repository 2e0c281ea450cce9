// The precise run's solve of the N + 1 equilibrium conditions at one grid
// point (EulerEq) by Newton's method with a forward-difference Jacobian,
// kept across steps and updated by Broyden's rule while it gains:
// the resource residual relative to the capital of all countries, the Euler
// residuals relative to pareto(1) Uc of country 1.  It aims at kEulerTarget,
// a hundred rounding units: the noise it leaves is the floor of the time
// iteration's changes, and the certificate of the fixed point is read from
// changes of about 1e-12, which that floor leaves clear, while the last steps
// to rounding level itself cost evaluations that rounding mostly refuses.  It
// accepts at most AcceptedEulerResidual() where rounding stops it short:
// 1e-12 for two countries at level 2, more where the expectations sum a
// larger fit (at ten countries the residuals stop near 1.2e-12).  Steps are
// halved until the largest relative residual falls and consumption and
// next-period capital stay positive.  On return the
// problem's allocation (cons, lab) is the one at x.  False when the solve
// fails.
#pragma once

#include <vector>

#include "solution/EulerEquation.h"
#include "solution/Expectations.h"

namespace twocountry {

constexpr double kEulerTarget = 1e-14;

// What a grid point's solve hands on to its solve in the next step: the
// Jacobian it ended with, when it has one, and the solutions of the static
// solves at the point and of the next-period solves at each node in its last
// evaluation; and the rounding floor of its residual, where one was met
// above kEulerTarget.  The time iteration's fixed point changes little from
// step to step, so the kept Jacobian serves the chord steps of the next solve
// until they stop gaining, the solutions are the warm starts of its first
// evaluation, and a point whose residual cannot reach the target is not given
// fresh Jacobians near its floor again.
struct EulerMemory {
  bool known = false;
  double roundingFloor = 0.0;  // the residual at which a fresh Jacobian stopped gaining; 0 if none
  double J[kMaxPointUnknowns * kMaxPointUnknowns];
  StaticStart statics;
  std::vector<NodeSolves::Start> nodes;
};

// `kept` is what the point's last solve left, `left` receives what this one
// leaves (the two may be one).
bool SolveEulerPrecisely(GridPointProblem& p, const double* guess, double* x, const EulerMemory& kept,
                         EulerMemory& left);

}  // namespace twocountry
