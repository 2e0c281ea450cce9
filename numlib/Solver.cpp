// SolveNonlinear on MINPACK's hybrd: Powell's hybrid method with a forward-difference
// Jacobian, cminpack's for three unknowns and its fixed-size form
// (PowellHybrid.h) for one and two.  Everything a solve needs lives on its
// own stack frame, so a residual routine may start solves of its own.
#include <cminpack.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "numlib/Internal.h"
#include "numlib/Numlib.h"
#include "numlib/PowellHybrid.h"

namespace twocountry {

namespace {

// What the hybrd callback sees through its user pointer.
struct Solve {
  Residual fcn;
  void* problem;
  int n;
  int itmax;
  int iterations;     // ordinary evaluations after the one at the start point
  bool started;       // the start point has been evaluated
  bool evaluated;     // last and lastF hold an evaluation
  double last[kMaxUnknowns];   // point of the latest call of fcn ...
  double lastF[kMaxUnknowns];  // ... and its residuals
};

// Copies of at most kMaxUnknowns doubles, element by element: for so few a
// call of memcpy costs more than the copy, and these run at every evaluation.
void Copy(double* to, const double* from, int n) {
  for (int i = 0; i < n; ++i) to[i] = from[i];
}

void Evaluate(Solve& s, const double* x, double* f) {
  Copy(s.last, x, s.n);
  s.fcn(Vec<const double>(x, s.n), Vec<double>(f, s.n), s.n, s.problem);
  Copy(s.lastF, f, s.n);
  s.evaluated = true;
}

// hybrd calls with iflag 1 for the start point and each trial step (one per
// iteration) and with iflag 2 for Jacobian columns.  A negative return stops
// hybrd, which then returns that value as its info.  noexcept: nothing may
// unwind through the C solver.
int Callback(void* p, int /*n: s.n*/, const double* x, double* f, int iflag) noexcept {
  Solve& s = *static_cast<Solve*>(p);
  if (iflag == 1) {
    if (s.started) {
      if (s.iterations >= s.itmax) return -1;
      ++s.iterations;
    }
    s.started = true;
  }
  Evaluate(s, x, f);
  return 0;
}

}  // namespace

// MINPACK's scaled norm: large, moderate and small components summed apart,
// scaled so that none overflows or underflows; the same operations in the
// same order as cminpack's, so the same bits.  Norm() in PowellHybrid.h takes
// the usual case inline.
[[gnu::noinline]] double numlib::ScaledNorm(int n, const double* x) {
  const double agiant = numlib::kNormGiant / n;
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, x1max = 0.0, x3max = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xabs = std::fabs(x[i]);
    if (xabs >= agiant) {
      if (xabs > x1max) {
        const double d = x1max / xabs;
        s1 = 1.0 + s1 * (d * d);
        x1max = xabs;
      } else {
        const double d = xabs / x1max;
        s1 += d * d;
      }
    } else if (xabs <= numlib::kNormDwarf) {
      if (xabs > x3max) {
        const double d = x3max / xabs;
        s3 = 1.0 + s3 * (d * d);
        x3max = xabs;
      } else if (xabs != 0.0) {
        const double d = xabs / x3max;
        s3 += d * d;
      }
    } else {
      s2 += xabs * xabs;  // also a NaN component
    }
  }
  if (s1 != 0.0) return x1max * std::sqrt(s1 + s2 / x1max / x1max);
  if (s2 != 0.0) {
    const double temp = s2 >= x3max ? s2 * (1.0 + x3max / s2 * (x3max * s3)) : x3max * (s2 / x3max + x3max * s3);
    return std::sqrt(temp);
  }
  return x3max * std::sqrt(s3);
}

// The norm that cminpack's own solver takes several times per iteration: ours
// in its place (the library calls it through its PLT).
extern "C" double enorm(int n, const double* x) { return numlib::Norm(n, x); }

// fcn residual routine; errrel >= 0 step tolerance (hybrd's xtol); n in
// 1..kMaxUnknowns; itmax >= 0 iterations; xguess start (n values); x result
// (n values, may be xguess); fnorm sum of squares of the residuals at x.
// Code for IERCD: hybrd info 1 -> 0, info 2 or our iteration stop -> 1,
// info 3 -> 2, info 4 and 5 -> 3.  Bad arguments are a fatal library error.
// Workspace: fixed arrays on this frame, sized for kMaxUnknowns.
void SolveNonlinear(Residual fcn, void* problem, double errrel, int n, int itmax, const double* xguess,
                    double* x, double& fnorm) {
  if (n < 1 || n > kMaxUnknowns || !(errrel >= 0.0) || itmax < 0 || fcn == nullptr) {
    numlib::LibraryError(numlib::kLevelFatal, 4, "SolveNonlinear",
                         "invalid arguments (n %d, errrel %g, itmax %d)", n, errrel, itmax);
    return;
  }

  double xs[kMaxUnknowns], fvec[kMaxUnknowns];
  Copy(xs, xguess, n);

  Solve s{};
  s.fcn = fcn;
  s.problem = problem;
  s.n = n;
  s.itmax = itmax;

  // Our iteration count stops the solve; maxfev only has to stay out of the
  // way: an iteration costs at most one Jacobian (n calls) and one trial.
  const long long wanted = (static_cast<long long>(itmax) + 1) * (n + 2);
  const int maxfev = wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted);
  // The static solves of one and two unknowns, nearly every solve of a run,
  // take the fixed-size form of the library's method: the same bits, less
  // overhead.
  int nfev = 0;
  const auto call = [&s](const double* at, double* f, int iflag) { return Callback(&s, s.n, at, f, iflag); };
  int info;
  switch (n) {
    case 1: info = numlib::PowellHybrid<1>(call, xs, fvec, errrel, maxfev, nfev); break;
    case 2: info = numlib::PowellHybrid<2>(call, xs, fvec, errrel, maxfev, nfev); break;
    default: {
      constexpr int kLr = kMaxUnknowns * (kMaxUnknowns + 1) / 2;
      double diag[kMaxUnknowns], qtf[kMaxUnknowns], wa1[kMaxUnknowns], wa2[kMaxUnknowns], wa3[kMaxUnknowns],
          wa4[kMaxUnknowns], fjac[kMaxUnknowns * kMaxUnknowns], r[kLr];
      info = hybrd(Callback, &s, n, xs, fvec, errrel, maxfev, n - 1, n - 1, 0.0, diag, 1, 100.0, 0, &nfev, fjac, n,
                   r, n * (n + 1) / 2, qtf, wa1, wa2, wa3, wa4);
    }
  }
  if (info == 0) {
    numlib::LibraryError(numlib::kLevelFatal, 4, "SolveNonlinear", "the solver rejected its input (n %d)",
                         n);
    return;
  }

  // Callers read what fcn left in the problem, so its last call must be
  // at the returned point; hybrd may have ended on a rejected trial or a
  // Jacobian column.  This call may run nested solves: set our code after it.
  if (!s.evaluated || std::memcmp(s.last, xs, sizeof(double) * n) != 0) Evaluate(s, xs, fvec);

  Copy(x, xs, n);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += s.lastF[i] * s.lastF[i];
  fnorm = sum;

  int code;
  switch (info) {
    case 1: code = 0; break;
    case 3: code = 2; break;
    case 4:
    case 5: code = 3; break;
    default: code = 1; break;  // 2 (maxfev) or our negative stop
  }
  numlib::SetErrorCode(code);
}

}  // namespace twocountry
