// The static conditions solved by Newton's method with analytic derivatives,
// to rounding level: the precise run's way of solving what StaticFOC's
// residual routines give the nonlinear solver in the default run.
//   one    UlUc(c1, l1, 1) + Fl(k1, l1, z1, 1) = 0                  for l1;
//   other  pareto(1) Uc(c1, l1, 1) - pareto(j) Uc(cj, lj, j) = 0,
//          UlUc(cj, lj, j) + Fl(kj, lj, zj, j) = 0                  for (cj, lj).
// Each residual is measured relative to the size of its terms.  A solve aims
// at rounding level, kNewtonTarget, so that what it leaves to the grid-point
// systems and the time iteration is as little noise as the arithmetic allows:
// about twenty rounding units, since at a point right to rounding the pows of
// the terms, with exponents of several units, leave relative residuals of up
// to a few 1e-15, and a lower target would cost one more step that rounding
// mostly refuses.  Where rounding stops it short of that, it is still
// accepted with every relative residual at most kNewtonResidual.  Steps
// are halved until the trial point lies inside the domain (consumption above,
// labour strictly between the primitives' bounds) and the largest relative
// residual falls, so the primitives are never called outside their range.
// A solve that fails (no decrease, a value that is not a number, or too many
// iterations) returns false and leaves its last point.
#pragma once

namespace twocountry {

constexpr double kNewtonTarget = 4e-15;
constexpr double kNewtonResidual = 1e-13;
// A full Newton step this small relative to the point moves it by a few
// rounding units: the residual cannot fall further.
constexpr double kStationary = 1e-15;

bool SolveLabourOne(double c1, double k1, double z1, double start, double& l1);
bool SolveConsLabOther(double c1, double l1, double kj, double zj, int j, double startC, double startL,
                       double& cj, double& lj);

}  // namespace twocountry
