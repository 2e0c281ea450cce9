#include "model/StaticNewton.h"

#include <algorithm>
#include <cmath>

#include "model/Params.h"

namespace twocountry {

namespace {

constexpr double kLeast = 9.999999974752427e-07;  // least consumption and labour the primitives accept
constexpr double kMost = 2.4999990000000025;      // most labour they accept
constexpr int kIterations = 60;
constexpr int kHalvings = 60;
// A full Newton step this small relative to the point moves it by a few
// rounding units: the residual cannot fall further.
constexpr double kStationary = 1e-15;

// Steps are halved only while the residual is above what a solve guarantees:
// below it, a full step that does not lower the residual means rounding has
// the last word, and the solve ends there.
int HalvingsAt(double error) { return error > kNewtonResidual ? kHalvings : 1; }

bool InDomain(double c, double l) { return c > kLeast && l > kLeast && l < kMost; }

// Largest relative residual of the labour condition and its derivative in labour.
struct LabourCondition {
  double r, scale, dr_dl;
};
LabourCondition LabourAt(double c, double l, double kc, double zc, int i) {
  const double ul = UlUc(c, l, i);
  const double fl = Fl(kc, l, zc, i);
  return {ul + fl, std::max(std::fabs(ul), std::fabs(fl)), UlUc_l(c, l, i) + Fll(kc, l, zc, i)};
}

}  // namespace

bool SolveLabourOne(double c1, double k1, double z1, double start, double& l1) {
  double l = start;
  if (!InDomain(c1, l)) return false;
  LabourCondition at = LabourAt(c1, l, k1, z1, 1);
  for (int it = 0; it < kIterations; ++it) {
    const double error = std::fabs(at.r) / at.scale;
    if (!std::isfinite(error)) break;
    if (error <= kNewtonTarget) {
      l1 = l;
      return true;
    }
    const double step = -at.r / at.dr_dl;
    if (!std::isfinite(step)) break;
    if (std::fabs(step) <= kStationary * l) {
      l1 = l;
      return error <= kNewtonResidual;
    }
    double t = 1.0;
    bool moved = false;
    for (int h = 0; h < HalvingsAt(error); ++h, t *= 0.5) {
      const double trial = l + t * step;
      if (!InDomain(c1, trial)) continue;
      const LabourCondition next = LabourAt(c1, trial, k1, z1, 1);
      if (std::fabs(next.r) / next.scale < error) {
        l = trial;
        at = next;
        moved = true;
        break;
      }
    }
    if (!moved) {
      l1 = l;
      return error <= kNewtonResidual;
    }
  }
  l1 = l;
  return false;
}

namespace {

// Relative residuals of the "other" system at (c, l) and its Jacobian in (c, l).
struct OtherSystem {
  double f[2], scale[2], J[2][2];
  double Error() const { return std::max(std::fabs(f[0]) / scale[0], std::fabs(f[1]) / scale[1]); }
};
OtherSystem OtherAt(double marginal1, double c, double l, double kj, double zj, int j) {
  OtherSystem s;
  const double mj = pareto(j) * Uc(c, l, j);
  const LabourCondition labour = LabourAt(c, l, kj, zj, j);
  s.f[0] = marginal1 - mj;
  s.scale[0] = std::fabs(marginal1);
  s.f[1] = labour.r;
  s.scale[1] = labour.scale;
  s.J[0][0] = -pareto(j) * Ucc(c, l, j);
  s.J[0][1] = -pareto(j) * Ucl(c, l, j);
  s.J[1][0] = UlUc_c(c, l, j);
  s.J[1][1] = labour.dr_dl;
  return s;
}

}  // namespace

bool SolveConsLabOther(double c1, double l1, double kj, double zj, int j, double startC, double startL,
                       double& cj, double& lj) {
  const double marginal1 = pareto(1) * Uc(c1, l1, 1);
  double c = startC;
  double l = startL;
  cj = c;
  lj = l;
  if (!InDomain(c, l)) return false;
  OtherSystem at = OtherAt(marginal1, c, l, kj, zj, j);
  for (int it = 0; it < kIterations; ++it) {
    const double error = at.Error();
    if (!std::isfinite(error)) break;
    if (error <= kNewtonTarget) {
      cj = c;
      lj = l;
      return true;
    }
    const double det = at.J[0][0] * at.J[1][1] - at.J[0][1] * at.J[1][0];
    const double dc = -(at.J[1][1] * at.f[0] - at.J[0][1] * at.f[1]) / det;
    const double dl = -(at.J[0][0] * at.f[1] - at.J[1][0] * at.f[0]) / det;
    if (!std::isfinite(dc) || !std::isfinite(dl)) break;
    if (std::fabs(dc) <= kStationary * c && std::fabs(dl) <= kStationary * l) {
      cj = c;
      lj = l;
      return error <= kNewtonResidual;
    }
    double t = 1.0;
    bool moved = false;
    for (int h = 0; h < HalvingsAt(error); ++h, t *= 0.5) {
      const double trialC = c + t * dc;
      const double trialL = l + t * dl;
      if (!InDomain(trialC, trialL)) continue;
      const OtherSystem next = OtherAt(marginal1, trialC, trialL, kj, zj, j);
      if (next.Error() < error) {
        c = trialC;
        l = trialL;
        at = next;
        moved = true;
        break;
      }
    }
    if (!moved) {
      cj = c;
      lj = l;
      return error <= kNewtonResidual;
    }
  }
  cj = c;
  lj = l;
  return false;
}

}  // namespace twocountry
