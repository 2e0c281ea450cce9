// Writes the initial guess of the time iteration, "initguess2.csv", from the
// model itself: the policy of the model linearised around its steady state
// (the deterministic saddle path), evaluated at the grid points (41 at
// level 2 for two countries), for the parameter file's number of countries N.
//
// The equilibrium conditions of one period,
//   resources  sum_c [k_c + F_c - c_c - k'_c - AdjCost(k_c, k'_c)] = 0,
//   Euler c    beta lambda' (1 + Fk_c' - AdjCost_k(k'_c, k''_c)) / (1 + AdjCost_ktom(k_c, k'_c)) - lambda = 0,
// with lambda = pareto(1) Uc(c1, l1, 1) and the other countries' consumption
// and every country's labour from the static conditions, are differentiated
// numerically at the steady state: N + 1 residuals in the unknowns c1 and
// the N next-period capitals.  The linear
// policy c1 = css + G s^, k' = kss + P s^ (s^ the state's deviation) is found by
// iterating backwards from the terminal rule "back at the steady state next
// period" until it no longer changes: the limit is the stable solution.
//
// Usage: make_guess [--params FILE] [--level L] [output file]   (default initguess2.csv)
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
#include "solution/EulerEquation.h"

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

// The choices of every country at a state: consumption and labour.
struct Statics {
  double c[kMaxCountries], l[kMaxCountries];
};

// Labour of every country and consumption of the others at state s
// (k1 .. kN, z1 .. zN), given c1: country 1's labour from its labour
// condition, then each other country's from risk sharing and its own.
Statics SolveStatics(double c1, const double s[kMaxStates]) {
  const int n = countries;
  StaticProblem statics{&kSliceFamily, c1, 0.0, s[0], s[n], 0.0, 0.0, 0, nullptr};
  double fnorm;
  const double guess1[1] = {lss};
  double lab1[1];
  SolveNonlinear(LabourOneResidual, &statics, kTight, 1, 300, guess1, lab1, fnorm);
  if (!(fnorm < kSolved)) Fail("labour of country 1 not solved");
  statics.l1 = lab1[0];
  Statics choices{};
  choices.c[0] = c1;
  choices.l[0] = lab1[0];
  for (int j = 2; j <= n; ++j) {
    statics.kj = s[j - 1];
    statics.zj = s[n + j - 1];
    statics.j = j;
    const double guess2[2] = {std::log(c1), lss};
    double other[2];
    SolveNonlinear(OtherCountryResidual, &statics, kTight, 2, 300, guess2, other, fnorm);
    if (!(fnorm < kSolved)) Fail("consumption and labour of another country not solved");
    choices.c[j - 1] = std::exp(other[0]);
    choices.l[j - 1] = other[1];
  }
  return choices;
}

// The variables of two consecutive periods, 5N + 2 of them: this period's
// state (k1 .. kN, z1 .. zN) and c1, next period's state and c1, and the
// capital of the period after.  Countries i = 0 .. N - 1.
int K(int i) { return i; }
int Z(int i) { return countries + i; }
int C1() { return 2 * countries; }
int KN(int i) { return 2 * countries + 1 + i; }
int ZN(int i) { return 3 * countries + 1 + i; }
int C1N() { return 4 * countries + 1; }
int KNN(int i) { return 4 * countries + 2 + i; }
int Vars() { return 5 * countries + 2; }
constexpr int kMaxVars = 5 * kMaxCountries + 2;

// The N + 1 equilibrium residuals (resources, the Euler equation of each
// country) at v.
void Residuals(const double v[kMaxVars], double r[kMaxPointUnknowns]) {
  const int n = countries;
  double s[kMaxStates], next[kMaxStates];
  for (int d = 0; d < 2 * n; ++d) {
    s[d] = v[d];
    next[d] = v[KN(0) + d];
  }
  const Statics now = SolveStatics(v[C1()], s);
  const Statics then = SolveStatics(v[C1N()], next);
  r[0] = 0.0;
  for (int i = 0; i < n; ++i) {
    r[0] += s[i] + F(s[i], now.l[i], s[n + i], i + 1) - now.c[i] - next[i] - AdjCost(s[i], next[i]);
  }
  const double lambda = pareto(1) * Uc(v[C1()], now.l[0], 1);
  const double lambdaNext = pareto(1) * Uc(v[C1N()], then.l[0], 1);
  for (int i = 0; i < n; ++i) {
    const double R = Fk(next[i], then.l[i], next[n + i], i + 1) + 1.0 - AdjCost_k(next[i], v[KNN(i)]);
    r[1 + i] = kBeta * lambdaNext * R / (1.0 + AdjCost_ktom(s[i], next[i])) - lambda;
  }
}

// Central differences at the steady state; steps scaled to each variable.
void Jacobian(const double v0[kMaxVars], double J[kMaxPointUnknowns][kMaxVars]) {
  const int unknowns = PointUnknowns();
  for (int j = 0; j < Vars(); ++j) {
    const double h = 1e-5 * std::fmax(std::fabs(v0[j]), 0.1);
    double v[kMaxVars];
    for (int m = 0; m < Vars(); ++m) v[m] = v0[m];
    double up[kMaxPointUnknowns], down[kMaxPointUnknowns];
    v[j] = v0[j] + h;
    Residuals(v, up);
    v[j] = v0[j] - h;
    Residuals(v, down);
    for (int r = 0; r < unknowns; ++r) J[r][j] = (up[r] - down[r]) / (2.0 * h);
  }
}

// Solves A u = b (n x n) by Gaussian elimination with partial pivoting.
void SolveLinear(int n, double A[kMaxPointUnknowns][kMaxPointUnknowns], double b[kMaxPointUnknowns], double u[kMaxPointUnknowns]) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::fabs(A[r][col]) > std::fabs(A[pivot][col])) pivot = r;
    }
    if (A[pivot][col] == 0.0) Fail("the linearised system is singular");
    for (int m = 0; m < n; ++m) std::swap(A[col][m], A[pivot][m]);
    std::swap(b[col], b[pivot]);
    for (int r = col + 1; r < n; ++r) {
      const double factor = A[r][col] / A[col][col];
      for (int m = col; m < n; ++m) A[r][m] -= factor * A[col][m];
      b[r] -= factor * b[col];
    }
  }
  for (int r = n - 1; r >= 0; --r) {
    double sum = b[r];
    for (int m = r + 1; m < n; ++m) sum -= A[r][m] * u[m];
    u[r] = sum / A[r][r];
  }
}

// Linear policy: c1^ = G s^, k'^ = P s^ with s^ = (k1^ .. kN^, z1 .. zN).
struct LinearPolicy {
  double G[kMaxStates];
  double P[kMaxCountries][kMaxStates];
};

// The response of next period's choices to next period's state variable m,
// as the policy `next` gives it, in residual r's derivative: that of next
// period's c1 and of the capital after, on top of `direct`.
double ThroughNextPolicy(const double J[kMaxPointUnknowns][kMaxVars], int r, const LinearPolicy& next, int m,
                         double direct) {
  double total = direct + J[r][C1N()] * next.G[m];
  for (int q = 0; q < countries; ++q) total += J[r][KNN(q)] * next.P[q][m];
  return total;
}

LinearPolicy StablePolicy(const double J[kMaxPointUnknowns][kMaxVars]) {
  const int n = countries, states = States(), unknowns = PointUnknowns();
  LinearPolicy next{};  // the steady state from next period on
  for (int step = 1; step <= 100000; ++step) {
    LinearPolicy now{};
    for (int j = 0; j < states; ++j) {
      double shat[kMaxStates] = {};
      shat[j] = 1.0;
      double znext[kMaxCountries];
      for (int m = 0; m < n; ++m) znext[m] = kRho * shat[n + m];
      double A[kMaxPointUnknowns][kMaxPointUnknowns], b[kMaxPointUnknowns], u[kMaxPointUnknowns];
      for (int r = 0; r < unknowns; ++r) {
        A[r][0] = J[r][C1()];
        for (int m = 0; m < n; ++m) A[r][1 + m] = ThroughNextPolicy(J, r, next, m, J[r][KN(m)]);
        b[r] = 0.0;
        for (int i = 0; i < states; ++i) b[r] -= J[r][i] * shat[i];
        for (int m = 0; m < n; ++m) b[r] -= ThroughNextPolicy(J, r, next, n + m, J[r][ZN(m)]) * znext[m];
      }
      SolveLinear(unknowns, A, b, u);
      now.G[j] = u[0];
      for (int m = 0; m < n; ++m) now.P[m][j] = u[1 + m];
    }
    double change = 0.0;
    for (int j = 0; j < states; ++j) {
      change = std::fmax(change, std::fabs(now.G[j] - next.G[j]));
      for (int m = 0; m < n; ++m) change = std::fmax(change, std::fabs(now.P[m][j] - next.P[m][j]));
    }
    next = now;
    if (change < 1e-15) return next;
  }
  Fail("the backward iteration of the linear policy did not settle");
}

// The record of `country` at state s: next-period capital and consumption.
std::string Record(const LinearPolicy& policy, const double s[kMaxStates], int country) {
  const int n = countries;
  double shat[kMaxStates];
  for (int d = 0; d < 2 * n; ++d) shat[d] = d < n ? s[d] - kss : s[d];
  double c1 = a_tfp;
  double kn = kss;
  for (int j = 0; j < 2 * n; ++j) {
    c1 += policy.G[j] * shat[j];
    kn += policy.P[country - 1][j] * shat[j];
  }
  const double consumption = country == 1 ? c1 : SolveStatics(c1, s).c[country - 1];
  char record[64];
  std::snprintf(record, sizeof record, "%.17g, %.17g", kn, consumption);
  return record;
}

// The records of every country at each grid point, in the order of the file.
std::vector<std::string> Records(const LinearPolicy& policy) {
  std::vector<std::string> records;
  for (int r = 1; r <= GuessRecordCount(); ++r) {
    records.push_back(Record(policy, &gridState(1, GuessRecordPoint(r)), GuessRecordCountry(r)));
  }
  return records;
}

// One row of the printed policy: its name, then its coefficient on each state variable.
void PrintRow(const char* name, const double (&row)[kMaxStates]) {
  std::printf("  %-4s", name);
  for (int d = 0; d < States(); ++d) std::printf(" %12.6f", row[d]);
  std::printf("\n");
}

void PrintPolicy(const LinearPolicy& policy) {
  std::string columns;
  for (int d = 1; d <= States(); ++d) {
    columns += (d == 1 ? "" : ", ") + std::string(d <= countries ? "k" : "z") +
               std::to_string(d <= countries ? d : d - countries);
  }
  std::printf("linear policy around the steady state (columns %s):\n", columns.c_str());
  PrintRow("c1", policy.G);
  for (int m = 0; m < countries; ++m) PrintRow(("k'" + std::to_string(m + 1)).c_str(), policy.P[m]);
}

}  // namespace

int MakeGuess(const char* path) {
  guessFile = path;
  CheckResultFile(path);
  SetPauseHandler(NoPause);
  ParamUpdate();
  Grid();
  kappa = kKappaSolved;
  // Steady state: capital 1, labour 1, consumption equal to output A in every country.
  double v0[kMaxVars];
  for (int i = 0; i < countries; ++i) {
    v0[K(i)] = v0[KN(i)] = v0[KNN(i)] = kss;
    v0[Z(i)] = v0[ZN(i)] = 0.0;
  }
  v0[C1()] = v0[C1N()] = a_tfp;
  double J[kMaxPointUnknowns][kMaxVars];
  Jacobian(v0, J);
  const LinearPolicy policy = StablePolicy(J);
  PrintPolicy(policy);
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
