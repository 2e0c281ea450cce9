// The numerical library the program calls: error actions, a nonlinear solver,
// the code of the last error, normal random numbers and the inverse of a
// symmetric positive definite matrix.  Arguments are as the callers give them;
// vectors are plain arrays of doubles (element 1 first).
#pragma once

#include "runtime/Array.h"

namespace twocountry {

// Residual routine of a nonlinear system: fills f(1..n) from x(1..n); its
// fixed inputs come through `problem`, the pointer given to the solver.
using Residual = void (*)(Vec<const double> x, Vec<double> f, int n, void* problem);

// Error actions.  severity 1..5 (0: all levels); print and stop actions:
// 0 off, 1 on, -1 leave unchanged.  Defaults: print from level 3 up, stop
// from level 4 up; level 5 (fatal) always stops, and a stop ends the run with
// a message and status kExitLibraryError.  The main program calls
// ERSET(0, -1, 1).
void ERSET(int severity, int printAction, int stopAction);

// Solves r(x) = 0 in n unknowns (1 <= n <= kMaxUnknowns) by Powell's hybrid
// method with a forward-difference Jacobian, starting from xguess; every call
// of fcn is given `problem`.
//   errrel  relative error of the root accepted between two iterates (>= 0);
//   itmax   most iterations (trial steps after the start point; >= 0);
//   x       on return always the solver's final point, converged or not, and
//           fcn's last call was at x, so what it left in `problem` belongs
//           to x;
//   fnorm   sum of squares of the residuals at x.
// Returns nothing; IERCD() tells how the solve ended.  Calls nest: `fcn` may
// start solves of its own, each on its own stack workspace.  Bad arguments
// (n, errrel, itmax) are a fatal library error.
constexpr int kMaxUnknowns = 11;  // a grid point of ten countries: consumption and ten capitals
void SolveNonlinear(Residual fcn, void* problem, double errrel, int n, int itmax, const double* xguess,
                    double* x, double& fnorm);

// Solves a x = b for x (into b) with a(1..n, 1..n) column-major, n <= kMaxUnknowns;
// a is overwritten by its factors.  False when a is singular.
bool SolveLinear(int n, double* a, double* b);
// The x(1..cols) minimising |a x - b| for a(1..rows, 1..cols) column-major of full
// rank, rows >= cols; x in b(1..cols), a and b overwritten.  False when a is
// rank-deficient.
bool LeastSquares(int rows, int cols, double* a, double* b);

// Solves a x = b for x (into b(1..n)) with a symmetric positive definite band
// matrix a of `bands` diagonals below the main one, given in LAPACK's lower
// band storage: ab(1 + i - j, j) = a(i, j) for j <= i <= min(n, j + bands),
// column-major with leading dimension bands + 1 (LAPACK's dpbsv, by Cholesky
// factorisation); ab is overwritten by the factor.  False when a is not
// positive definite.
bool SolveBandedPositive(int n, int bands, double* ab, double* b);

// Code left by the last SolveNonlinear, or by the last library error if that came
// later (RNSET, DRNNOA and DL2NDS set none when they succeed).  For SolveNonlinear
//   0  converged: the relative step fell below errrel, or the residual is zero;
//   1  the iteration limit itmax was reached before convergence;
//   2  errrel is below what the arithmetic can resolve; x is as good as it gets;
//   3  the iteration is not making good progress: the residual stopped
//      falling (away from a root, or at its rounding level when errrel is
//      very tight).
// After a nested solve it is the code of that solve.  Repeated calls return
// the same code until the next library call that sets one.
int IERCD();

// Whether the last SolveNonlinear failed as its callers count a failure: it hit the
// iteration limit (1) or stopped making progress (3).
inline bool SolveFailed() { return IERCD() == 3 || IERCD() == 1; }

// Seed of the normal generator (seed >= 1; 0 is taken as 1; a negative seed
// is a fatal library error).
void RNSET(int seed);
// r(1..count) = independent standard normal numbers, the same sequence for the
// same seed on every run and platform.
void DRNNOA(int count, double* r);

// ainv(1..n, 1..n) = inverse of the symmetric positive definite a(1..n, 1..n)
// (column-major, leading dimensions lda and ldainv).  A matrix that is not
// positive definite is a fatal library error: message and exit status
// kExitLibraryError.  wk is not needed and may be null.
void DL2NDS(int n, const double* a, int lda, double* ainv, int ldainv, double* wk);

}  // namespace twocountry
