// Residuals of the static conditions, for the nonlinear solver.
//
// Given capital, log technology and country 1's consumption, the "One"
// routines solve country 1's labour from its labour condition
//   UlUc(c1, l1, 1) + Fl(k1, l1, z1, 1) = 0            (x(1) = l1),
// and the "Other" routines then solve consumption and labour of a second
// country j from risk sharing and j's labour condition
//   pareto(1) Uc(c1, l1, 1) - pareto(j) Uc(cj, lj, j) = 0,
//   UlUc(cj, lj, j) + Fl(kj, lj, zj, j) = 0            (x(1) = ln cj, x(2) = ln lj or lj).
// The four families differ only in where the fixed inputs come from:
//   plain  the grid point stind, with c1 = eecons(1), l1 = eelab(1), j = foci;
//          x(2) = ln lj; they count their calls in iter2;
//   A      the simulated point (sn, tc - 1) of the simulation arrays, j = foci; x(2) = lj;
//   F      next period's point inside an expectation: excons1, exlab1, ktemp, exz1, exznc, j = foci;
//          x(2) = ln lj;
//   D      the point of the second slice set: deccons1, declab1, deccap1, decshock1,
//          deccapn, decshockn; j = 2; x(2) = lj.
// A trial labour outside (1e-6, 2.5) is reported, clamped for the evaluation
// and penalised with slope 100 in the residual, so that the solver turns back.
#pragma once

#include "runtime/Array.h"

namespace twocountry {

// Every solve of a static condition asks for a relative error of 1e-4 (in
// single precision) within 300 iterations.
constexpr double kStaticTolerance = 9.999999747378752e-05;
constexpr int kStaticIterations = 300;

void ConsLabOne(Vec<const double> x, Vec<double> f, int n);
void ConsLabOther(Vec<const double> x, Vec<double> f, int n);
void AConsLabOne(Vec<const double> x, Vec<double> f, int n);
void AConsLabOther(Vec<const double> x, Vec<double> f, int n);
void FConsLabOne(Vec<const double> x, Vec<double> f, int n);
void FConsLabOther(Vec<const double> x, Vec<double> f, int n);
void DConsLabOne(Vec<const double> x, Vec<double> f, int n);
void DConsLabOther(Vec<const double> x, Vec<double> f, int n);

}  // namespace twocountry
