#include "model/StaticNewton.h"

#include <algorithm>
#include <cmath>

#include "model/Params.h"

namespace twocountry {

namespace {

constexpr int kIterations = 60;
constexpr int kHalvings = 60;

// Steps are halved only while the residual is above what a solve guarantees:
// below it, a full step that does not lower the residual means rounding has
// the last word, and the solve ends there.
int HalvingsAt(double error) { return error > kNewtonResidual ? kHalvings : 1; }

bool InDomain(double c, double l) { return c > LB && l > LB && l < UB; }

// Damped Newton in N unknowns from x, left at the last point reached.
// evaluate(x) gives the system at x: its largest relative residual Error()
// and its Newton step Step(dx) (false when that is not finite); inside(x)
// tells whether x lies in the domain.
template <int N, typename Evaluate, typename Inside>
bool DampedNewton(double (&x)[N], Evaluate evaluate, Inside inside) {
  if (!inside(x)) return false;
  auto at = evaluate(x);
  for (int it = 0; it < kIterations; ++it) {
    const double error = at.Error();
    if (!std::isfinite(error)) return false;
    if (error <= kNewtonTarget) return true;
    double dx[N];
    if (!at.Step(dx)) return false;
    bool stationary = true;
    for (int m = 0; m < N; ++m) stationary = stationary && std::fabs(dx[m]) <= kStationary * std::fabs(x[m]);
    if (stationary) return error <= kNewtonResidual;
    double t = 1.0;
    bool moved = false;
    for (int h = 0; h < HalvingsAt(error) && !moved; ++h, t *= 0.5) {
      double trial[N];
      for (int m = 0; m < N; ++m) trial[m] = x[m] + t * dx[m];
      if (!inside(trial)) continue;
      const auto next = evaluate(trial);
      if (next.Error() < error) {
        std::copy(trial, trial + N, x);
        at = next;
        moved = true;
      }
    }
    if (!moved) return error <= kNewtonResidual;
  }
  return false;
}

// The labour condition at (c, l), its relative residual, and its Newton step
// in labour.  The derivative is computed for the step alone: a solve's last
// evaluation, at its solution, needs none.
struct LabourCondition {
  double c, l, kc;
  int i;
  double fl, r, scale;
  double Error() const { return std::fabs(r) / scale; }
  double Derivative() const { return UlUc_l(c, l, i) + FllAt(fl, kc, l, i); }
  bool Step(double (&dx)[1]) const {
    dx[0] = -r / Derivative();
    return std::isfinite(dx[0]);
  }
};
LabourCondition LabourAt(double c, double l, double kc, double zc, int i) {
  const double ul = UlUc(c, l, i);
  const double fl = Fl(kc, l, zc, i);
  return {c, l, kc, i, fl, ul + fl, std::max(std::fabs(ul), std::fabs(fl))};
}

// The "other" system at (c, l), its relative residuals, and its Newton step
// from its Jacobian in (c, l), computed for the step alone (as above).
struct OtherSystem {
  LabourCondition labour;
  double f[2], scale[2];
  double Error() const { return std::max(std::fabs(f[0]) / scale[0], std::fabs(f[1]) / scale[1]); }
  bool Step(double (&dx)[2]) const {
    const double c = labour.c, l = labour.l;
    const int j = labour.i;
    const double J00 = -pareto(j) * Ucc(c, l, j);
    const double J01 = -pareto(j) * Ucl(c, l, j);
    const double J10 = UlUc_c(c, l, j);
    const double J11 = labour.Derivative();
    const double det = J00 * J11 - J01 * J10;
    dx[0] = -(J11 * f[0] - J01 * f[1]) / det;
    dx[1] = -(J00 * f[1] - J10 * f[0]) / det;
    return std::isfinite(dx[0]) && std::isfinite(dx[1]);
  }
};
OtherSystem OtherAt(double marginal1, double c, double l, double kj, double zj, int j) {
  const double mj = pareto(j) * Uc(c, l, j);
  const LabourCondition labour = LabourAt(c, l, kj, zj, j);
  return {labour, {marginal1 - mj, labour.r}, {std::fabs(marginal1), labour.scale}};
}

}  // namespace

bool SolveLabourOne(double c1, double k1, double z1, double start, double& l1) {
  double x[1] = {start};
  const bool solved = DampedNewton(
      x, [&](const double (&p)[1]) { return LabourAt(c1, p[0], k1, z1, 1); },
      [c1](const double (&p)[1]) { return InDomain(c1, p[0]); });
  l1 = x[0];
  return solved;
}

bool SolveConsLabOther(double c1, double l1, double kj, double zj, int j, double startC, double startL,
                       double& cj, double& lj) {
  const double marginal1 = pareto(1) * Uc(c1, l1, 1);
  double x[2] = {startC, startL};
  const bool solved = DampedNewton(
      x, [&](const double (&p)[2]) { return OtherAt(marginal1, p[0], p[1], kj, zj, j); },
      [](const double (&p)[2]) { return InDomain(p[0], p[1]); });
  cj = x[0];
  lj = x[1];
  return solved;
}

}  // namespace twocountry
