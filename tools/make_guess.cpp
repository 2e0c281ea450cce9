// Writes the initial guess of the time iteration, "initguess2.csv", from the
// model itself: the policy of the model linearised around its steady state
// (the deterministic saddle path), evaluated at the 41 grid points.
//
// The equilibrium conditions of one period,
//   resources  sum_c [k_c + F_c - c_c - k'_c - AdjCost(k_c, k'_c)] = 0,
//   Euler c    beta lambda' (1 + Fk_c' - AdjCost_k(k'_c, k''_c)) / (1 + AdjCost_ktom(k_c, k'_c)) - lambda = 0,
// with lambda = pareto(1) Uc(c1, l1, 1) and c2, l1, l2 from the static
// conditions, are differentiated numerically at the steady state.  The linear
// policy c1 = css + G s^, k' = kss + P s^ (s^ the state's deviation) is found by
// iterating backwards from the terminal rule "back at the steady state next
// period" until it no longer changes: the limit is the stable solution.
//
// Usage: make_guess [--params FILE] [output file]   (default initguess2.csv)
// With a parameter file the guess is that calibration's own stable path;
// without one it is the built-in calibration's, data/initguess2.csv.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "numlib/Numlib.h"
#include "program/Options.h"
#include "program/ParamFile.h"
#include "runtime/Console.h"

namespace twocountry {
namespace {

constexpr double kTight = 1e-13;  // static solves far tighter than the derivative steps need
// Sum of squared residuals accepted as solved.  The residuals are differences
// of terms of order 0.02 to 1, so rounding leaves about 1e-16 each.  (Started
// at a root the solver may stop "without progress"; the residual decides.)
constexpr double kSolved = 1e-26;

std::string guessFile;  // the file the guess goes to, for the messages

// The guess is computed whole before its file is touched: a calibration that
// fails leaves the file as it was.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "make_guess: %s; \"%s\" is left as it was\n", what, guessFile.c_str());
  std::exit(1);
}

void NoPause() { Fail("a model function reported a problem"); }

struct Statics {
  double l1, c2, l2;
};

// Labour of both countries and consumption of country 2 at state s, given c1.
Statics SolveStatics(double c1, const double s[4]) {
  StaticProblem statics{&kSliceFamily, c1, 0.0, s[0], s[2], s[1], s[3], 2, nullptr};
  double fnorm;
  const double guess1[1] = {lss};
  double lab1[1];
  SolveNonlinear(LabourOneResidual, &statics, kTight, 1, 300, guess1, lab1, fnorm);
  if (!(fnorm < kSolved)) Fail("labour of country 1 not solved");
  statics.l1 = lab1[0];
  const double guess2[2] = {std::log(c1), lss};
  double other[2];
  SolveNonlinear(OtherCountryResidual, &statics, kTight, 2, 300, guess2, other, fnorm);
  if (!(fnorm < kSolved)) Fail("consumption and labour of country 2 not solved");
  return {lab1[0], std::exp(other[0]), other[1]};
}

// The variables of two consecutive periods.
enum Var { K1, K2, Z1, Z2, C1, KN1, KN2, ZN1, ZN2, C1N, KNN1, KNN2, kVars };

// The three equilibrium residuals (resources, Euler 1, Euler 2) at v.
void Residuals(const double v[kVars], double r[3]) {
  const double s[4] = {v[K1], v[K2], v[Z1], v[Z2]};
  const double next[4] = {v[KN1], v[KN2], v[ZN1], v[ZN2]};
  const Statics now = SolveStatics(v[C1], s);
  const Statics then = SolveStatics(v[C1N], next);
  const double c[2] = {v[C1], now.c2};
  const double l[2] = {now.l1, now.l2};
  const double lNext[2] = {then.l1, then.l2};
  r[0] = 0.0;
  for (int i = 0; i < 2; ++i) {
    r[0] += s[i] + F(s[i], l[i], s[i + 2], i + 1) - c[i] - next[i] - AdjCost(s[i], next[i]);
  }
  const double lambda = pareto(1) * Uc(v[C1], now.l1, 1);
  const double lambdaNext = pareto(1) * Uc(v[C1N], then.l1, 1);
  for (int i = 0; i < 2; ++i) {
    const double R = Fk(next[i], lNext[i], next[i + 2], i + 1) + 1.0 - AdjCost_k(next[i], v[KNN1 + i]);
    r[1 + i] = kBeta * lambdaNext * R / (1.0 + AdjCost_ktom(s[i], next[i])) - lambda;
  }
}

// Central differences at the steady state; steps scaled to each variable.
void Jacobian(const double v0[kVars], double J[3][kVars]) {
  for (int j = 0; j < kVars; ++j) {
    const double h = 1e-5 * std::fmax(std::fabs(v0[j]), 0.1);
    double v[kVars];
    for (int m = 0; m < kVars; ++m) v[m] = v0[m];
    double up[3], down[3];
    v[j] = v0[j] + h;
    Residuals(v, up);
    v[j] = v0[j] - h;
    Residuals(v, down);
    for (int r = 0; r < 3; ++r) J[r][j] = (up[r] - down[r]) / (2.0 * h);
  }
}

// Solves A u = b (3 x 3) by Gaussian elimination with partial pivoting.
void Solve3(double A[3][3], double b[3], double u[3]) {
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r) {
      if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
    }
    if (A[pivot][col] == 0.0) Fail("the linearised system is singular");
    for (int m = 0; m < 3; ++m) std::swap(A[col][m], A[pivot][m]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < 3; ++r) {
      const double factor = A[r][col] / A[col][col];
      for (int m = col; m < 3; ++m) A[r][m] -= factor * A[col][m];
      b[r] -= factor * b[col];
    }
  }
  for (int r = 2; r >= 0; --r) {
    double sum = b[r];
    for (int m = r + 1; m < 3; ++m) sum -= A[r][m] * u[m];
    u[r] = sum / A[r][r];
  }
}

// Linear policy: c1^ = G s^, k'^ = P s^ with s^ = (k1^, k2^, z1, z2).
struct LinearPolicy {
  double G[4];
  double P[2][4];
};

LinearPolicy StablePolicy(const double J[3][kVars]) {
  LinearPolicy next{};  // the steady state from next period on
  for (int step = 1; step <= 100000; ++step) {
    LinearPolicy now{};
    for (int j = 0; j < 4; ++j) {
      double shat[4] = {0, 0, 0, 0};
      shat[j] = 1.0;
      const double znext[2] = {kRho * shat[2], kRho * shat[3]};
      double A[3][3], b[3], u[3];
      for (int r = 0; r < 3; ++r) {
        A[r][0] = J[r][C1];
        for (int m = 0; m < 2; ++m) {
          A[r][1 + m] = J[r][KN1 + m] + J[r][C1N] * next.G[m] + J[r][KNN1] * next.P[0][m] +
                        J[r][KNN2] * next.P[1][m];
        }
        b[r] = 0.0;
        for (int i = 0; i < 4; ++i) b[r] -= J[r][i] * shat[i];
        for (int m = 0; m < 2; ++m) {
          b[r] -= (J[r][ZN1 + m] + J[r][C1N] * next.G[2 + m] + J[r][KNN1] * next.P[0][2 + m] +
                   J[r][KNN2] * next.P[1][2 + m]) *
                  znext[m];
        }
      }
      Solve3(A, b, u);
      now.G[j] = u[0];
      now.P[0][j] = u[1];
      now.P[1][j] = u[2];
    }
    double change = 0.0;
    for (int j = 0; j < 4; ++j) {
      change = std::fmax(change, std::fabs(now.G[j] - next.G[j]));
      for (int m = 0; m < 2; ++m) change = std::fmax(change, std::fabs(now.P[m][j] - next.P[m][j]));
    }
    next = now;
    if (change < 1e-15) return next;
  }
  Fail("the backward iteration of the linear policy did not settle");
}

// The record of `country` at state s: next-period capital and consumption.
std::string Record(const LinearPolicy& policy, const double s[4], int country) {
  const double shat[4] = {s[0] - kss, s[1] - kss, s[2], s[3]};
  double c1 = a_tfp;
  double kn = kss;
  for (int j = 0; j < 4; ++j) {
    c1 += policy.G[j] * shat[j];
    kn += policy.P[country - 1][j] * shat[j];
  }
  const double consumption = country == 1 ? c1 : SolveStatics(c1, s).c2;
  char record[64];
  std::snprintf(record, sizeof record, "%.17g, %.17g", kn, consumption);
  return record;
}

// The records of both countries at each grid point, in the order of the file.
std::vector<std::string> Records(const LinearPolicy& policy) {
  std::vector<std::string> records;
  for (int r = 1; r <= GuessRecordCount(); ++r) {
    records.push_back(Record(policy, &gridState(1, GuessRecordPoint(r)), GuessRecordCountry(r)));
  }
  return records;
}

}  // namespace

int MakeGuess(const char* path) {
  guessFile = path;
  CheckResultFile(path);
  SetPauseHandler(NoPause);
  ParamUpdate();
  Grid();
  kappa = kKappaSolved;
  // Steady state: capital 1, labour 1, consumption equal to output A in both countries.
  const double v0[kVars] = {kss, kss, 0.0, 0.0, a_tfp, kss, kss, 0.0, 0.0, a_tfp, kss, kss};
  double J[3][kVars];
  Jacobian(v0, J);
  const LinearPolicy policy = StablePolicy(J);
  std::printf("linear policy around the steady state (columns k1, k2, z1, z2):\n");
  std::printf("  c1   %12.6f %12.6f %12.6f %12.6f\n", policy.G[0], policy.G[1], policy.G[2], policy.G[3]);
  for (int m = 0; m < 2; ++m) {
    std::printf("  k'%d  %12.6f %12.6f %12.6f %12.6f\n", m + 1, policy.P[m][0], policy.P[m][1], policy.P[m][2],
                policy.P[m][3]);
  }
  const std::vector<std::string> records = Records(policy);
  // Written on the result channel: under a temporary name, then renamed.
  OpenResultFile(path);
  for (const std::string& record : records) WriteResultLine(record);
  CommitResultFiles();
  std::printf("wrote %d records to %s\n", GuessRecordCount(), path);
  return 0;
}

}  // namespace twocountry

int main(int argc, char** argv) {
  twocountry::StartRun();
  CLI::App app("Writes the initial guess of the time iteration: the policy linearised around the steady state.",
               "make_guess");
  std::string params;
  std::string output = twocountry::kGuessFile;
  app.add_option("--params", params, "parameter file (TOML); default: the built-in calibration")
      ->check(CLI::ExistingFile)
      ->type_name("FILE");
  app.add_option("--level", twocountry::gridLevel,
                 "level of the sparse grid the guess is for (default 2, the 41-point grid; the program's --level)")
      ->check(CLI::Range(1, twocountry::kLargestLevel))
      ->type_name("L");
  app.add_option("output", output, "the guess file to write (default initguess2.csv)")->type_name("FILE");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "make_guess: %s\n", error.what());
    return twocountry::kExitUsage;
  }
  std::string message;
  if (!params.empty() && !twocountry::ReadParameterFile(params, message)) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return twocountry::kExitUsage;
  }
  return twocountry::MakeGuess(output.c_str());
}
