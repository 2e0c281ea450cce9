// Powell's hybrid method for a small dense system whose size is known when
// the program is compiled: MINPACK's hybrd with a forward-difference Jacobian
// over all unknowns (ml = mu = n - 1), epsfcn 0, scaling from the Jacobian's
// column norms (mode 1), initial step bound factor 100 and no printing, as
// SolveNonlinear calls it.  Every floating-point operation is MINPACK's (cminpack's C
// translation), in the same order, so the iterates and the result are the
// library's to the last bit (a NaN aside, whose sign and payload follow the
// operand order the compiler picks; no comparison depends on them).  What the
// fixed size saves is the per-iteration overhead of general loops and calls,
// which dominates the one- and two-unknown static solves of the model.
// Arrays are indexed from 1, as in MINPACK; the Jacobian and its Q factor are
// column-major.
//
// The routines follow MINPACK (Argonne National Laboratory, 1980: Burton S.
// Garbow, Kenneth E. Hillstrom, Jorge J. More), whose licence is in
// numlib/MINPACK-LICENSE; this product includes software developed by the
// University of Chicago, as Operator of Argonne National Laboratory.
#pragma once

#include <cfloat>
#include <cmath>
#include <iterator>

namespace twocountry::numlib {

// MINPACK's bounds of the moderate components of a norm: their squares
// neither overflow nor underflow (rgiant / n bounds them in a sum of n).
constexpr double kNormDwarf = 0x1.87eb1990b697cp-508;  // rdwarf
constexpr double kNormGiant = 0x1.999999999999bp+508;  // rgiant

// MINPACK's scaled Euclidean norm of x[0..n-1] for any n and any components
// (also cminpack's enorm, which the library's own solver calls).
double ScaledNorm(int n, const double* x);

// The same norm, the usual case inline: every component zero or moderate,
// where the scaled sums come to the root of the moderate sum.
inline double Norm(int n, const double* x) {
  constexpr double kGiant[] = {0.0, kNormGiant / 1.0, kNormGiant / 2.0, kNormGiant / 3.0};  // for n = 1..3
  if (n < 1 || n >= static_cast<int>(std::size(kGiant))) return ScaledNorm(n, x);
  double s2 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xabs = std::fabs(x[i]);
    if (xabs > kNormDwarf && xabs < kGiant[n]) {
      s2 += xabs * xabs;
    } else if (xabs != 0.0) {
      return ScaledNorm(n, x);
    }
  }
  return std::sqrt(s2);
}

namespace hybrid {

constexpr double kEpsmch = DBL_EPSILON;  // MINPACK's dpmpar(1)
constexpr double kGiant = DBL_MAX;       // dpmpar(3)

// MINPACK's min and max: the second argument unless the first wins the test.
inline double Min(double a, double b) { return a <= b ? a : b; }
inline double Max(double a, double b) { return a >= b ? a : b; }

// An N x N matrix, column-major, indexed from 1.
template <int N>
struct Square {
  double a[N * N];
  double& operator()(int i, int j) { return a[(i - 1) + (j - 1) * N]; }
};

// Packed upper triangle of R by rows, indexed from 1.
template <int N>
using Packed = double[N * (N + 1) / 2 + 1];

// fdjac1: forward differences, one column per call of fcn (iflag 2).
template <int N, typename Fcn>
int ForwardJacobian(Fcn& fcn, double* x, const double* fvec, Square<N>& fjac, double* wa1) {
  const double eps = std::sqrt(Max(0.0, kEpsmch));
  for (int j = 1; j <= N; ++j) {
    const double temp = x[j];
    double h = eps * std::fabs(temp);
    if (h == 0.) h = eps;
    x[j] = temp + h;
    const int iflag = fcn(&x[1], &wa1[1], 2);
    if (iflag < 0) return iflag;
    x[j] = temp;
    for (int i = 1; i <= N; ++i) fjac(i, j) = (wa1[i] - fvec[i]) / h;
  }
  return 0;
}

// qrfac without pivoting: Householder QR of a in place, rdiag the diagonal of
// R, acnorm the column norms of a.  (What MINPACK's qrfac keeps besides
// serves pivoting only.)
template <int N>
void QrFactor(Square<N>& a, double* rdiag, double* acnorm) {
  for (int j = 1; j <= N; ++j) acnorm[j] = Norm(N, &a(1, j));
  for (int j = 1; j <= N; ++j) {
    double ajnorm = Norm(N - j + 1, &a(j, j));
    if (ajnorm != 0.) {
      if (a(j, j) < 0.) ajnorm = -ajnorm;
      for (int i = j; i <= N; ++i) a(i, j) /= ajnorm;
      a(j, j) += 1.;
      for (int k = j + 1; k <= N; ++k) {
        double sum = 0.;
        for (int i = j; i <= N; ++i) sum += a(i, j) * a(i, k);
        const double temp = sum / a(j, j);
        for (int i = j; i <= N; ++i) a(i, k) -= temp * a(i, j);
      }
    }
    rdiag[j] = -ajnorm;
  }
}

// qform: the orthogonal Q of QrFactor's Householder vectors, in place.
template <int N>
void FormQ(Square<N>& q, double* wa) {
  for (int j = 2; j <= N; ++j) {
    for (int i = 1; i <= j - 1; ++i) q(i, j) = 0.;
  }
  for (int l = 1; l <= N; ++l) {
    const int k = N - l + 1;
    for (int i = k; i <= N; ++i) {
      wa[i] = q(i, k);
      q(i, k) = 0.;
    }
    q(k, k) = 1.;
    if (wa[k] != 0.) {
      for (int j = k; j <= N; ++j) {
        double sum = 0.;
        for (int i = k; i <= N; ++i) sum += q(i, j) * wa[i];
        const double temp = sum / wa[k];
        for (int i = k; i <= N; ++i) q(i, j) -= temp * wa[i];
      }
    }
  }
}

// dogleg: the step x in the trust region of radius delta, from the
// Gauss-Newton direction and the scaled gradient.
template <int N>
void Dogleg(const Packed<N>& r, const double* diag, const double* qtb, double delta, double* x, double* wa1,
            double* wa2) {
  int jj = N * (N + 1) / 2 + 1;
  for (int k = 1; k <= N; ++k) {
    const int j = N - k + 1;
    jj -= k;
    int l = jj + 1;
    double sum = 0.;
    for (int i = j + 1; i <= N; ++i) {
      sum += r[l] * x[i];
      ++l;
    }
    double temp = r[jj];
    if (temp == 0.) {
      l = j;
      for (int i = 1; i <= j; ++i) {
        temp = Max(temp, std::fabs(r[l]));
        l = l + N - i;
      }
      temp = kEpsmch * temp;
      if (temp == 0.) temp = kEpsmch;
    }
    x[j] = (qtb[j] - sum) / temp;
  }
  for (int j = 1; j <= N; ++j) {
    wa1[j] = 0.;
    wa2[j] = diag[j] * x[j];
  }
  const double qnorm = Norm(N, &wa2[1]);
  if (qnorm <= delta) return;

  int l = 1;
  for (int j = 1; j <= N; ++j) {
    const double temp = qtb[j];
    for (int i = j; i <= N; ++i) {
      wa1[i] += r[l] * temp;
      ++l;
    }
    wa1[j] /= diag[j];
  }
  const double gnorm = Norm(N, &wa1[1]);
  double sgnorm = 0.;
  double alpha = delta / qnorm;
  if (gnorm != 0.) {
    for (int j = 1; j <= N; ++j) wa1[j] = wa1[j] / gnorm / diag[j];
    l = 1;
    for (int j = 1; j <= N; ++j) {
      double sum = 0.;
      for (int i = j; i <= N; ++i) {
        sum += r[l] * wa1[i];
        ++l;
      }
      wa2[j] = sum;
    }
    double temp = Norm(N, &wa2[1]);
    sgnorm = gnorm / temp / temp;
    alpha = 0.;
    if (sgnorm < delta) {
      const double bnorm = Norm(N, &qtb[1]);
      temp = bnorm / gnorm * (bnorm / qnorm) * (sgnorm / delta);
      double d1 = sgnorm / delta;
      const double d2 = temp - delta / qnorm;
      const double d3 = delta / qnorm;
      const double d4 = sgnorm / delta;
      temp = temp - delta / qnorm * (d1 * d1) + std::sqrt(d2 * d2 + (1. - d3 * d3) * (1. - d4 * d4));
      d1 = sgnorm / delta;
      alpha = delta / qnorm * (1. - d1 * d1) / temp;
    }
  }
  const double temp = (1. - alpha) * Min(sgnorm, delta);
  for (int j = 1; j <= N; ++j) x[j] = temp * wa1[j] + alpha * x[j];
}

// The Givens rotation that MINPACK's r1updt builds from (a, b): eliminates
// b against a; tau is what it stores for r1mpyq.
struct Rotation {
  double sine, cosine, tau;
};

inline Rotation RotationAgainst(double a, double b) {
  constexpr double p5 = .5, p25 = .25;
  Rotation g;
  if (std::fabs(a) < std::fabs(b)) {
    const double cotan = a / b;
    g.sine = p5 / std::sqrt(p25 + p25 * (cotan * cotan));
    g.cosine = g.sine * cotan;
    g.tau = 1.;
    if (std::fabs(g.cosine) * kGiant > 1.) g.tau = 1. / g.cosine;
  } else {
    const double tangent = b / a;
    g.cosine = p5 / std::sqrt(p25 + p25 * (tangent * tangent));
    g.sine = g.cosine * tangent;
    g.tau = g.sine;
  }
  return g;
}

// r1updt: R + u v^T = Q' R' for the packed R in s; v and w receive the
// rotations.  (MINPACK also reports whether R' is singular; hybrd never
// reads it.)
template <int N>
void RankOneUpdate(Packed<N>& s, const double* u, double* v, double* w) {
  int jj = N * (N + 1) / 2;
  w[N] = s[jj];
  for (int nmj = 1; nmj <= N - 1; ++nmj) {
    const int j = N - nmj;
    jj -= N - j + 1;
    w[j] = 0.;
    if (v[j] != 0.) {
      const Rotation g = RotationAgainst(v[N], v[j]);
      v[N] = g.sine * v[j] + g.cosine * v[N];
      v[j] = g.tau;
      int l = jj;
      for (int i = j; i <= N; ++i) {
        const double temp = g.cosine * s[l] - g.sine * w[i];
        w[i] = g.sine * s[l] + g.cosine * w[i];
        s[l] = temp;
        ++l;
      }
    }
  }
  for (int i = 1; i <= N; ++i) w[i] += v[N] * u[i];
  for (int j = 1; j <= N - 1; ++j) {
    if (w[j] != 0.) {
      const Rotation g = RotationAgainst(s[jj], w[j]);
      int l = jj;
      for (int i = j; i <= N; ++i) {
        const double temp = g.cosine * s[l] + g.sine * w[i];
        w[i] = -g.sine * s[l] + g.cosine * w[i];
        s[l] = temp;
        ++l;
      }
      w[j] = g.tau;
    }
    jj += N - j + 1;
  }
  s[jj] = w[N];
}

// The cosine and sine of a rotation stored as r1updt stores it.
inline void StoredRotation(double t, double& cosine, double& sine) {
  if (std::fabs(t) > 1.) {
    cosine = 1. / t;
    sine = std::sqrt(1. - cosine * cosine);
  } else {
    sine = t;
    cosine = std::sqrt(1. - sine * sine);
  }
}

// r1mpyq: a (M x N, column-major, leading dimension M, from a[0]) times the
// rotations in v and w.
template <int M, int N>
void ApplyRotations(double* a, const double* v, const double* w) {
  auto at = [a](int i, int j) -> double& { return a[(i - 1) + (j - 1) * M]; };
  for (int nmj = 1; nmj <= N - 1; ++nmj) {
    const int j = N - nmj;
    double cosine, sine;
    StoredRotation(v[j], cosine, sine);
    for (int i = 1; i <= M; ++i) {
      const double temp = cosine * at(i, j) - sine * at(i, N);
      at(i, N) = sine * at(i, j) + cosine * at(i, N);
      at(i, j) = temp;
    }
  }
  for (int j = 1; j <= N - 1; ++j) {
    double cosine, sine;
    StoredRotation(w[j], cosine, sine);
    for (int i = 1; i <= M; ++i) {
      const double temp = cosine * at(i, j) + sine * at(i, N);
      at(i, N) = -sine * at(i, j) + cosine * at(i, N);
      at(i, j) = temp;
    }
  }
}

}  // namespace hybrid

// hybrd as SolveNonlinear calls it, for N unknowns.  fcn(x, f, iflag) fills f[0..N-1]
// from x[0..N-1]; iflag 1 for the start point and each trial step, 2 for a
// Jacobian column; a negative return stops the solve with that value as the
// info.  x (N values) is the start and on return the last accepted point;
// fvec its residuals.  Returns MINPACK's info: 0 bad input (xtol < 0 or
// maxfev < 1), 1 converged (relative step below xtol), 2 maxfev calls,
// 3 xtol too small, 4 and 5 no progress.
template <int N, typename Fcn>
int PowellHybrid(Fcn&& fcn, double* xInOut, double* fvecOut, double xtol, int maxfev, int& nfev) {
  using namespace hybrid;
  constexpr double p1 = .1, p5 = .5, p001 = .001, p0001 = 1e-4, factor = 100.;
  nfev = 0;
  if (xtol < 0. || maxfev <= 0) return 0;

  double x[N + 1], fvec[N + 1], diag[N + 1], qtf[N + 1], wa1[N + 1], wa2[N + 1], wa3[N + 1], wa4[N + 1];
  Square<N> fjac;
  Packed<N> r;
  for (int j = 1; j <= N; ++j) x[j] = xInOut[j - 1];

  int info = 0;
  double delta = 0., xnorm = 0.;
  int iflag = fcn(&x[1], &fvec[1], 1);
  nfev = 1;
  if (iflag >= 0) {
    double fnorm = Norm(N, &fvec[1]);
    int iter = 1, ncsuc = 0, ncfail = 0, nslow1 = 0, nslow2 = 0;
    for (;;) {  // outer loop: a new Jacobian
      bool jeval = true;
      iflag = ForwardJacobian<N>(fcn, x, fvec, fjac, wa1);
      nfev += N;
      if (iflag < 0) break;
      QrFactor<N>(fjac, wa1, wa2);
      if (iter == 1) {
        for (int j = 1; j <= N; ++j) {
          diag[j] = wa2[j];
          if (wa2[j] == 0.) diag[j] = 1.;
        }
        for (int j = 1; j <= N; ++j) wa3[j] = diag[j] * x[j];
        xnorm = Norm(N, &wa3[1]);
        delta = factor * xnorm;
        if (delta == 0.) delta = factor;
      }
      // Q^T fvec into qtf, R into r.
      for (int i = 1; i <= N; ++i) qtf[i] = fvec[i];
      for (int j = 1; j <= N; ++j) {
        if (fjac(j, j) != 0.) {
          double sum = 0.;
          for (int i = j; i <= N; ++i) sum += fjac(i, j) * qtf[i];
          const double temp = -sum / fjac(j, j);
          for (int i = j; i <= N; ++i) qtf[i] += fjac(i, j) * temp;
        }
      }
      for (int j = 1; j <= N; ++j) {
        int l = j;
        for (int i = 1; i <= j - 1; ++i) {
          r[l] = fjac(i, j);
          l = l + N - i;
        }
        r[l] = wa1[j];
      }
      FormQ<N>(fjac, wa1);
      for (int j = 1; j <= N; ++j) diag[j] = Max(diag[j], wa2[j]);

      for (;;) {  // inner loop: trial steps with Broyden updates
        Dogleg<N>(r, diag, qtf, delta, wa1, wa2, wa3);
        for (int j = 1; j <= N; ++j) {
          wa1[j] = -wa1[j];
          wa2[j] = x[j] + wa1[j];
          wa3[j] = diag[j] * wa1[j];
        }
        const double pnorm = Norm(N, &wa3[1]);
        if (iter == 1) delta = Min(delta, pnorm);
        iflag = fcn(&wa2[1], &wa4[1], 1);
        ++nfev;
        if (iflag < 0) break;
        const double fnorm1 = Norm(N, &wa4[1]);

        // Actual and predicted reductions, and the new step bound.
        double actred = -1.;
        if (fnorm1 < fnorm) {
          const double d1 = fnorm1 / fnorm;
          actred = 1. - d1 * d1;
        }
        int l = 1;
        for (int i = 1; i <= N; ++i) {
          double sum = 0.;
          for (int j = i; j <= N; ++j) {
            sum += r[l] * wa1[j];
            ++l;
          }
          wa3[i] = qtf[i] + sum;
        }
        const double temp = Norm(N, &wa3[1]);
        double prered = 0.;
        if (temp < fnorm) {
          const double d1 = temp / fnorm;
          prered = 1. - d1 * d1;
        }
        double ratio = 0.;
        if (prered > 0.) ratio = actred / prered;
        if (ratio < p1) {
          ncsuc = 0;
          ++ncfail;
          delta = p5 * delta;
        } else {
          ncfail = 0;
          ++ncsuc;
          if (ratio >= p5 || ncsuc > 1) delta = Max(delta, pnorm / p5);
          if (std::fabs(ratio - 1.) <= p1) delta = pnorm / p5;
        }
        if (ratio >= p0001) {  // successful step
          for (int j = 1; j <= N; ++j) {
            x[j] = wa2[j];
            wa2[j] = diag[j] * x[j];
            fvec[j] = wa4[j];
          }
          xnorm = Norm(N, &wa2[1]);
          fnorm = fnorm1;
          ++iter;
        }
        ++nslow1;
        if (actred >= p001) nslow1 = 0;
        if (jeval) ++nslow2;
        if (actred >= p1) nslow2 = 0;

        if (delta <= xtol * xnorm || fnorm == 0.) info = 1;
        if (info != 0) break;
        if (nfev >= maxfev) info = 2;
        if (p1 * Max(p1 * delta, pnorm) <= kEpsmch * xnorm) info = 3;
        if (nslow2 == 5) info = 4;
        if (nslow1 == 10) info = 5;
        if (info != 0) break;
        if (ncfail == 2) break;  // for a new Jacobian

        // Broyden's rank-one update of R and of Q^T fvec.
        for (int j = 1; j <= N; ++j) {
          double sum = 0.;
          for (int i = 1; i <= N; ++i) sum += fjac(i, j) * wa4[i];
          wa2[j] = (sum - wa3[j]) / pnorm;
          wa1[j] = diag[j] * (diag[j] * wa1[j] / pnorm);
          if (ratio >= p0001) qtf[j] = sum;
        }
        RankOneUpdate<N>(r, wa1, wa2, wa3);
        ApplyRotations<N, N>(fjac.a, wa2, wa3);
        ApplyRotations<1, N>(&qtf[1], wa2, wa3);
        jeval = false;
      }
      if (iflag < 0 || info != 0) break;  // the solve ended in the inner loop
    }
  }
  if (iflag < 0) info = iflag;
  for (int j = 1; j <= N; ++j) {
    xInOut[j - 1] = x[j];
    fvecOut[j - 1] = fvec[j];
  }
  return info;
}

}  // namespace twocountry::numlib
