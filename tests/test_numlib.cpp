// The numerical library layer: error actions, the nonlinear solver and its
// codes, the normal generator and the inverse of an SPD matrix.
#include <cminpack.h>
#include <dlfcn.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "numlib/Internal.h"
#include "numlib/Numlib.h"
#include "numlib/PowellHybrid.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using ::twocountry::testing::Close;

using testing::kEps;

// ---------------------------------------------------------------------------
// Error actions.
// ---------------------------------------------------------------------------

void RestoreDefaultActions() {
  ERSET(1, 0, 0);
  ERSET(2, 0, 0);
  ERSET(3, 1, 0);
  ERSET(4, 1, 1);
  ERSET(5, 1, 1);
}

struct ActionCase {
  const char* name;
  bool set;  // call ERSET(severity, print, stop) first
  int severity, print, stop;
  int level;     // of the error then reported
  bool printed;  // for errors that do not stop
  bool stops;
};

const ActionCase kActionCases[] = {
    {"defaults, level 1", false, 0, 0, 0, 1, false, false},
    {"defaults, level 2", false, 0, 0, 0, 2, false, false},
    {"defaults, level 3", false, 0, 0, 0, 3, true, false},
    {"defaults, level 4", false, 0, 0, 0, 4, true, true},
    {"defaults, level 5", false, 0, 0, 0, 5, true, true},
    {"level 4 stop off", true, 4, -1, 0, 4, true, false},
    {"level 1 print on", true, 1, 1, -1, 1, true, false},
    {"all print off", true, 0, 0, -1, 3, false, false},
    {"all print off, level 4 still stops", true, 0, 0, -1, 4, false, true},
    {"level 5 stop off is ignored", true, 5, -1, 0, 5, true, true},
    {"the program's setting stops level 1", true, 0, -1, 1, 1, false, true},
};

TEST(NumlibErrors, ActionsDecidePrintAndStop) {
  for (const ActionCase& c : kActionCases) {
    SCOPED_TRACE(c.name);
    if (c.stops) {
      // A stop always says why, whatever the print action.
      EXPECT_EXIT(
          {
            if (c.set) ERSET(c.severity, c.print, c.stop);
            numlib::LibraryError(c.level, 7, "TESTRT", "problem %d", 42);
          },
          ::testing::ExitedWithCode(kExitLibraryError), "TESTRT: problem 42");
      continue;
    }
    if (c.set) ERSET(c.severity, c.print, c.stop);
    ::testing::internal::CaptureStderr();
    numlib::LibraryError(c.level, 7, "TESTRT", "problem %d", 42);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.printed ? "TESTRT: problem 42\n" : "");
    EXPECT_EQ(IERCD(), 7);
    EXPECT_EQ(IERCD(), 7);  // reading it changes nothing
    RestoreDefaultActions();
  }
}

// Every invalid call of the layer is a fatal error: status 3 and a message
// naming the routine, even with all stop actions off.
struct FatalCase {
  const char* name;
  void (*call)();
  const char* message;
};

void Unused(Vec<const double>, Vec<double> f, int, void*) { f(1) = 0.0; }

const FatalCase kFatalCases[] = {
    {"ERSET severity 6", [] { ERSET(6, 0, 0); }, "ERSET: invalid"},
    {"ERSET action 2", [] { ERSET(0, 2, 0); }, "ERSET: invalid"},
    {"SolveNonlinear n 0",
     [] {
       double g[1] = {0}, x[1], fn;
       SolveNonlinear(Unused, nullptr, 1e-4, 0, 10, g, x, fn);
     },
     "SolveNonlinear: invalid"},
    {"SolveNonlinear n above its room",
     [] {
       double g[kMaxUnknowns + 1] = {}, x[kMaxUnknowns + 1], fn;
       SolveNonlinear(Unused, nullptr, 1e-4, kMaxUnknowns + 1, 10, g, x, fn);
     },
     "SolveNonlinear: invalid"},
    {"SolveNonlinear errrel < 0",
     [] {
       double g[1] = {0}, x[1], fn;
       SolveNonlinear(Unused, nullptr, -1.0, 1, 10, g, x, fn);
     },
     "SolveNonlinear: invalid"},
    {"RNSET seed < 0", [] { RNSET(-1); }, "RNSET: invalid"},
    {"DRNNOA count < 0", [] { DRNNOA(-1, nullptr); }, "DRNNOA: invalid"},
    {"DL2NDS lda < n",
     [] {
       double a[4] = {1, 0, 0, 1}, inv[4];
       DL2NDS(2, a, 1, inv, 2, nullptr);
     },
     "DL2NDS: invalid"},
};

TEST(NumlibErrors, InvalidCallsEndTheRun) {
  for (const FatalCase& c : kFatalCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          ERSET(0, 0, 0);
          c.call();
        },
        ::testing::ExitedWithCode(kExitLibraryError), c.message);
  }
}

// ---------------------------------------------------------------------------
// Solver.
// ---------------------------------------------------------------------------

// The point of the latest call of any test residual, to check that the
// solver's last evaluation is at the x it returns.
double lastSeen[kMaxUnknowns];
int lastSeenN = 0;
int calls = 0;

void Record(Vec<const double> x, int n) {
  ++calls;
  lastSeenN = n;
  for (int i = 1; i <= n; ++i) lastSeen[i - 1] = x(i);
}

void Cube(Vec<const double> x, Vec<double> f, int n, void*) {  // 2^(1/3)
  Record(x, n);
  f(1) = x(1) * x(1) * x(1) - 2.0;
}
void Exponential(Vec<const double> x, Vec<double> f, int n, void*) {  // ln 3
  Record(x, n);
  f(1) = std::exp(x(1)) - 3.0;
}
void Rosenbrock(Vec<const double> x, Vec<double> f, int n, void*) {  // (1, 1)
  Record(x, n);
  f(1) = 10.0 * (x(2) - x(1) * x(1));
  f(2) = 1.0 - x(1);
}
void CircleLine(Vec<const double> x, Vec<double> f, int n, void*) {  // (sqrt 2, sqrt 2)
  Record(x, n);
  f(1) = x(1) * x(1) + x(2) * x(2) - 4.0;
  f(2) = x(1) - x(2);
}
void Product(Vec<const double> x, Vec<double> f, int n, void*) {  // (1, 2, 3)
  Record(x, n);
  f(1) = x(1) * x(2) * x(3) - 6.0;
  f(2) = x(1) + x(2) * x(2) - 5.0;
  f(3) = x(3) - x(1) - x(2);
}
void NoRoot(Vec<const double> x, Vec<double> f, int n, void*) {  // |f| >= 1 everywhere
  Record(x, n);
  f(1) = x(1) * x(1) + 1.0;
}

struct Solved {
  double x[kMaxUnknowns];
  double fnorm;
  int code;
  int calls;  // of fcn by the solver
};

// Solves and checks what holds however the solve ends: fcn's last call was
// at the returned x (bitwise), and fnorm is the sum of squares there.
Solved SolveChecked(Residual fcn, int n, double errrel, int itmax, const double* guess) {
  Solved s{};
  lastSeenN = 0;
  calls = 0;
  SolveNonlinear(fcn, nullptr, errrel, n, itmax, guess, s.x, s.fnorm);
  s.calls = calls;
  s.code = IERCD();
  EXPECT_EQ(IERCD(), s.code);
  EXPECT_EQ(lastSeenN, n);
  EXPECT_EQ(std::memcmp(lastSeen, s.x, sizeof(double) * n), 0) << "last call not at x";
  double f[kMaxUnknowns];
  fcn(Vec<const double>(s.x, n), Vec<double>(f, n), n, nullptr);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += f[i] * f[i];
  EXPECT_EQ(s.fnorm, sum);
  return s;
}

struct SystemCase {
  const char* name;
  Residual fcn;
  int n;
  double guess[kMaxUnknowns];
  double root[kMaxUnknowns];
};

const SystemCase kSystems[] = {
    {"cube root", Cube, 1, {1.0}, {1.2599210498948732}},
    {"exponential", Exponential, 1, {0.0}, {1.0986122886681098}},
    {"Rosenbrock", Rosenbrock, 2, {-1.2, 1.0}, {1.0, 1.0}},
    {"circle and line", CircleLine, 2, {1.0, 0.5}, {1.4142135623730951, 1.4142135623730951}},
    {"product", Product, 3, {1.5, 1.5, 2.5}, {1.0, 2.0, 3.0}},
};

TEST(NumlibSolver, SolvesSystemsToTheTolerance) {
  // errrel bounds the relative step between the last two iterates; near a
  // simple root the error is far smaller still, so 100 errrel on x and on the
  // residuals (all of unit scale here) leaves a wide margin.
  constexpr double kErrrel = 1e-10;
  constexpr double kTol = 100 * kErrrel;
  for (const SystemCase& c : kSystems) {
    SCOPED_TRACE(c.name);
    const Solved s = SolveChecked(c.fcn, c.n, kErrrel, 300, c.guess);
    EXPECT_EQ(s.code, 0);
    EXPECT_LE(std::sqrt(s.fnorm), kTol);
    for (int i = 0; i < c.n; ++i)
      EXPECT_TRUE(Close(s.x[i], c.root[i], kTol)) << "x(" << i + 1 << ")";
  }
}

TEST(NumlibSolver, IterationLimitStopsWithoutChangingThePath) {
  const double guess[2] = {-1.2, 1.0};
  const Solved full = SolveChecked(Rosenbrock, 2, 1e-10, 300, guess);
  ASSERT_EQ(full.code, 0);
  // The fewest iterations that converge; one fewer must report the limit.
  int needed = 0;
  while (needed < 300 && SolveChecked(Rosenbrock, 2, 1e-10, needed, guess).code != 0) ++needed;
  ASSERT_GT(needed, 2);
  const Solved exact = SolveChecked(Rosenbrock, 2, 1e-10, needed, guess);
  EXPECT_EQ(std::memcmp(exact.x, full.x, sizeof exact.x), 0);

  // itmax 0: the start, the Jacobian there (n calls), no trial step, and
  // once more at the start, since the last call was a Jacobian column.
  const Solved none = SolveChecked(Rosenbrock, 2, 1e-10, 0, guess);
  EXPECT_EQ(none.calls, 1 + 2 + 1);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(std::memcmp(none.x, guess, sizeof guess), 0);

  // Stopped early, x is the best point so far: never worse than the start,
  // never worse with more iterations, and it has left the start by then.
  double f[2];
  Rosenbrock(Vec<const double>(guess, 2), Vec<double>(f, 2), 2, nullptr);
  double previous = f[0] * f[0] + f[1] * f[1];  // at the start
  for (int itmax = 0; itmax < needed; ++itmax) {
    SCOPED_TRACE(itmax);
    const Solved s = SolveChecked(Rosenbrock, 2, 1e-10, itmax, guess);
    EXPECT_EQ(s.code, 1);
    EXPECT_LE(s.fnorm, previous);
    previous = s.fnorm;
  }
  EXPECT_NE(std::memcmp(SolveChecked(Rosenbrock, 2, 1e-10, needed - 1, guess).x, guess,
                        sizeof guess),
            0);
}

TEST(NumlibSolver, NoRootIsReportedAsNoProgress) {
  for (const double start : {1.0, 0.5, -2.0}) {
    SCOPED_TRACE(start);
    const double guess[1] = {start};
    const Solved s = SolveChecked(NoRoot, 1, 1.0e-4f, 300, guess);
    EXPECT_EQ(s.code, 3);
    EXPECT_GE(s.fnorm, 1.0);
  }
}

void SquareAndCube(Vec<const double> x, Vec<double> f, int n, void*) {  // (sqrt 2, cbrt 3)
  Record(x, n);
  f(1) = x(1) * x(1) - 2.0;
  f(2) = x(2) * x(2) * x(2) - 3.0;
}

TEST(NumlibSolver, ZeroToleranceEndsAtTheLimitOfTheArithmetic) {
  // No double makes these residuals vanish, and no step can be resolved
  // below about eps: code 2 at the roots rounded, within a few eps.
  const double guess[2] = {1.0, 1.0};
  const Solved s = SolveChecked(SquareAndCube, 2, 0.0, 300, guess);
  EXPECT_EQ(s.code, 2);
  EXPECT_TRUE(Close(s.x[0], 1.4142135623730951, 4 * kEps));
  EXPECT_TRUE(Close(s.x[1], 1.4422495703074083, 4 * kEps));
}

// Outer system in (a, b): b = cbrt(a), a + b = 10, root (8, 2).  Its
// residual runs an inner solve that must stop at its limit (code 1), then
// finds cbrt(a) by an inner solve, whose target a reaches it as its problem,
// and records the code seen after it.
struct InnerSolve {
  double target;
  int code;
};
std::vector<InnerSolve> innerSolves;
bool limitCodesRight = true;
double outerLast[2];

void InnerCube(Vec<const double> y, Vec<double> g, int, void* target) {
  g(1) = y(1) * y(1) * y(1) - *static_cast<const double*>(target);
}
void InnerNoRoot(Vec<const double> y, Vec<double> g, int, void*) { g(1) = y(1) * y(1) + 1.0; }

constexpr double kInnerStart[1] = {2.0};
constexpr double kInnerErrrel = 1e-13;

void Outer(Vec<const double> x, Vec<double> f, int, void*) {
  outerLast[0] = x(1);
  outerLast[1] = x(2);
  double y[1], z[1], fn;
  SolveNonlinear(InnerNoRoot, nullptr, 1e-4, 1, 1, kInnerStart, z, fn);
  limitCodesRight = limitCodesRight && IERCD() == 1 && IERCD() == 1;

  double target = x(1);
  SolveNonlinear(InnerCube, &target, kInnerErrrel, 1, 300, kInnerStart, y, fn);
  innerSolves.push_back({x(1), IERCD()});
  limitCodesRight = limitCodesRight && IERCD() == innerSolves.back().code;

  f(1) = y[0] - x(2);
  f(2) = x(1) + x(2) - 10.0;
}

TEST(NumlibSolver, NestedSolvesKeepTheirOwnState) {
  innerSolves.clear();
  limitCodesRight = true;
  const double guess[2] = {5.0, 1.5};
  double x[2], fnorm;
  SolveNonlinear(Outer, nullptr, 1e-10, 2, 300, guess, x, fnorm);
  EXPECT_EQ(IERCD(), 0);
  EXPECT_EQ(std::memcmp(outerLast, x, sizeof x), 0) << "last outer call not at x";
  // The inner solves make the outer residual accurate to about 1e-13; the
  // outer errrel then dominates: 100 errrel as above.
  EXPECT_TRUE(Close(x[0], 8.0, 1e-8));
  EXPECT_TRUE(Close(x[1], 2.0, 1e-8));

  // After each inner solve IERCD gave that solve's own code: the one the same
  // solve gives on its own.
  EXPECT_TRUE(limitCodesRight);
  ASSERT_GT(innerSolves.size(), 3u);
  for (const InnerSolve& inner : innerSolves) {
    double target = inner.target;
    double y[1], fn;
    SolveNonlinear(InnerCube, &target, kInnerErrrel, 1, 300, kInnerStart, y, fn);
    EXPECT_EQ(IERCD(), inner.code) << "target " << inner.target;
  }

  // Stopped at once, the outer solve ends with a call at the start that runs
  // inner solves (the last one converging); the code is still the outer's.
  SolveNonlinear(Outer, nullptr, 1e-10, 2, 0, guess, x, fnorm);
  EXPECT_EQ(IERCD(), 1);
  EXPECT_EQ(innerSolves.back().code, 0);
  EXPECT_EQ(std::memcmp(outerLast, guess, sizeof guess), 0);
}

// ---------------------------------------------------------------------------
// Generator.
// ---------------------------------------------------------------------------

// The solver's norm is ours (numlib/Solver.cpp) in place of cminpack's: it
// must give the library's bits for every vector, moderate, tiny, huge, zero,
// infinite and NaN components, mixed, at each of our sizes and beyond.
TEST(NumlibSolver, NormHasTheBitsOfTheLibrarysNorm) {
  using Norm = double (*)(int, const double*);
  const Norm library = reinterpret_cast<Norm>(dlsym(RTLD_NEXT, "enorm"));
  ASSERT_NE(library, nullptr) << "cminpack's enorm not found";
  const Norm ours = reinterpret_cast<Norm>(dlsym(RTLD_DEFAULT, "enorm"));
  ASSERT_NE(ours, library) << "the solver does not use our norm";
  const double huge = 1e300, tiny = 1e-300, inf = INFINITY, nan = std::nan("");
  const std::vector<std::vector<double>> cases = {
      {},           {0.0},         {-3.0},          {1e-5, -2.5},      {0.1, 0.2, 0.3},
      {0.0, 0.0},   {0.0, 1.5},    {tiny},          {tiny, 1.0},       {tiny, 2 * tiny, 0.0},
      {huge},       {huge, 1.0},   {huge, -huge},   {1.0, huge, tiny}, {4.5e153, 1.0, 1e-154},
      {inf, 1.0},   {nan},         {1.0, nan, 2.0}, {tiny, nan},       {0.3, -0.7, 1.1, 2.9, -1e-160}};
  for (const std::vector<double>& x : cases) {
    const int n = static_cast<int>(x.size());
    const double want = library(n, x.data());
    const double got = ours(n, x.data());
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << n << " components: " << got << ", library " << want;
  }
  // Sums of squares that round: every bit of the moderate path counts.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1.0, 1.0);
  for (int trial = 0; trial < 3000; ++trial) {
    double x[4];
    const int n = 1 + trial % 4;
    for (double& v : x) v = spread(random) * std::pow(10.0, trial % 9 - 4);
    const double want = library(n, x);
    const double got = ours(n, x);
    ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << "trial " << trial;
  }
}

// The fixed-size solver of one and two unknowns must be the library's hybrd,
// bit for bit: the same calls of fcn at the same points, the same end, the
// same result.  Cases: the test systems above from several starts (a start
// at a root, at zero, far away), each tolerance regime (ordinary, zero,
// maxfev reached), a system without a root (no progress), a singular
// Jacobian, residuals that are huge, tiny or NaN (the scaled norm), a stop
// from fcn; then random quadratic systems.
struct Call {
  int iflag;
  double x[2];
};

struct Recorder {
  std::function<void(const double*, double*)> f;
  int n;
  int stopAfter;  // fcn returns -1 at this call (0: never)
  std::vector<Call> calls;

  // Out of line: inlined into the one-unknown solver, the compiler would
  // warn of the second component it cannot see is never read there.
  [[gnu::noinline]] int operator()(const double* x, double* fvec, int iflag) {
    Call c{iflag, {x[0], n == 2 ? x[1] : 0.0}};
    calls.push_back(c);
    if (stopAfter != 0 && static_cast<int>(calls.size()) == stopAfter) return -1;
    f(x, fvec);
    return 0;
  }
};

int LibraryCallback(void* p, int, const double* x, double* fvec, int iflag) {
  return (*static_cast<Recorder*>(p))(x, fvec, iflag);
}

struct HybridRun {
  int info, nfev;
  double x[2], fvec[2];
  std::vector<Call> calls;
};

HybridRun LibraryHybrid(Recorder rec, const double* start, double xtol, int maxfev) {
  const int n = rec.n;
  HybridRun run{};
  double diag[2], fjac[4], r[3], qtf[2], wa1[2], wa2[2], wa3[2], wa4[2];
  for (int i = 0; i < n; ++i) run.x[i] = start[i];
  run.info = hybrd(LibraryCallback, &rec, n, run.x, run.fvec, xtol, maxfev, n - 1, n - 1, 0.0, diag, 1, 100.0, 0,
                   &run.nfev, fjac, n, r, n * (n + 1) / 2, qtf, wa1, wa2, wa3, wa4);
  run.calls = rec.calls;
  return run;
}

HybridRun FixedSizeHybrid(Recorder rec, const double* start, double xtol, int maxfev) {
  HybridRun run{};
  for (int i = 0; i < rec.n; ++i) run.x[i] = start[i];
  run.info = rec.n == 1 ? numlib::PowellHybrid<1>(rec, run.x, run.fvec, xtol, maxfev, run.nfev)
                        : numlib::PowellHybrid<2>(rec, run.x, run.fvec, xtol, maxfev, run.nfev);
  run.calls = rec.calls;
  return run;
}

// Equal bits, or both NaN: which NaN an operation on a NaN gives (its sign
// and payload) follows the order in which the compiler put the operands,
// which IEEE arithmetic leaves open; no comparison, and so no step, depends
// on it.
bool SameBits(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0 && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
  }
  return true;
}

void ExpectSameRun(const Recorder& rec, const double* start, double xtol, int maxfev) {
  const HybridRun want = LibraryHybrid(rec, start, xtol, maxfev);
  const HybridRun got = FixedSizeHybrid(rec, start, xtol, maxfev);
  const int n = rec.n;
  EXPECT_EQ(got.info, want.info);
  EXPECT_EQ(got.nfev, want.nfev);
  EXPECT_TRUE(SameBits(got.x, want.x, n)) << got.x[0] << " library " << want.x[0];
  EXPECT_TRUE(SameBits(got.fvec, want.fvec, n) || want.info < 0);  // a stopped solve leaves fvec as it was
  ASSERT_EQ(got.calls.size(), want.calls.size());
  for (std::size_t k = 0; k < want.calls.size(); ++k) {
    EXPECT_EQ(got.calls[k].iflag, want.calls[k].iflag) << "call " << k;
    EXPECT_TRUE(SameBits(got.calls[k].x, want.calls[k].x, n)) << "call " << k;
  }
}

struct HybridCase {
  const char* name;
  int n;
  std::function<void(const double*, double*)> f;
  double start[2];
  double xtol;
  int maxfev;
  int stopAfter;
};

TEST(NumlibSolver, FixedSizeSolverTakesTheLibrarysSteps) {
  const double nan = std::nan("");
  const auto cube = [](const double* x, double* f) { f[0] = x[0] * x[0] * x[0] - 2.0; };
  const auto rosenbrock = [](const double* x, double* f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
  };
  const auto circleLine = [](const double* x, double* f) {
    f[0] = x[0] * x[0] + x[1] * x[1] - 4.0;
    f[1] = x[0] - x[1];
  };
  const HybridCase cases[] = {
      {"cube", 1, cube, {1.0, 0.0}, 1e-8, 300, 0},
      {"cube from zero", 1, cube, {0.0, 0.0}, 1e-8, 300, 0},
      {"cube from far", 1, cube, {-1e3, 0.0}, 1e-10, 3000, 0},
      {"cube, zero tolerance", 1, cube, {1.0, 0.0}, 0.0, 300, 0},
      {"cube, few calls", 1, cube, {5.0, 0.0}, 1e-10, 4, 0},
      {"cube stopped by fcn", 1, cube, {5.0, 0.0}, 1e-10, 300, 4},
      {"at a root", 1, [](const double* x, double* f) { f[0] = x[0] - 0.5; }, {0.5, 0.0}, 1e-8, 300, 0},
      {"exponential", 1, [](const double* x, double* f) { f[0] = std::exp(x[0]) - 3.0; }, {0.0, 0.0}, 1e-10, 300, 0},
      {"no root", 1, [](const double* x, double* f) { f[0] = x[0] * x[0] + 1.0; }, {0.5, 0.0}, 1e-4, 300, 0},
      {"huge residuals", 1, [](const double* x, double* f) { f[0] = 1e200 * (x[0] - 1.0) + 1e180; }, {3.0, 0.0},
       1e-8, 300, 0},
      {"tiny residuals", 1, [](const double* x, double* f) { f[0] = 1e-200 * (x[0] * x[0] - 2.0); }, {1.0, 0.0},
       1e-8, 300, 0},
      {"NaN residual", 1, [nan](const double* x, double* f) { f[0] = x[0] > 1.5 ? nan : x[0] * x[0] - 4.0; },
       {1.0, 0.0}, 1e-8, 300, 0},
      {"Rosenbrock", 2, rosenbrock, {-1.2, 1.0}, 1e-10, 600, 0},
      {"Rosenbrock from zero", 2, rosenbrock, {0.0, 0.0}, 1e-10, 600, 0},
      {"Rosenbrock, zero tolerance", 2, rosenbrock, {-1.2, 1.0}, 0.0, 600, 0},
      {"Rosenbrock, few calls", 2, rosenbrock, {-1.2, 1.0}, 1e-10, 9, 0},
      {"Rosenbrock stopped in a Jacobian", 2, rosenbrock, {-1.2, 1.0}, 1e-10, 600, 3},
      {"circle and line", 2, circleLine, {1.0, 0.5}, 1e-10, 600, 0},
      {"circle and line from afar", 2, circleLine, {-50.0, 80.0}, 1e-10, 600, 0},
      {"singular Jacobian", 2, [](const double* x, double* f) { f[0] = x[0] * x[0] - 2.0; f[1] = x[0] - 1.5; },
       {1.0, 1.0}, 1e-10, 600, 0},
      {"one residual constant", 2, [](const double* x, double* f) { f[0] = x[0] + x[1] - 1.0; f[1] = 2.0; },
       {0.3, 0.3}, 1e-10, 600, 0},
      {"mixed scales", 2, [](const double* x, double* f) { f[0] = 1e-170 * (x[0] - 1.0); f[1] = 1e170 * (x[1] - x[0]); },
       {2.0, 3.0}, 1e-10, 600, 0},
      {"NaN in the Jacobian", 2,
       [nan](const double* x, double* f) { f[0] = x[0] * x[0] - 2.0; f[1] = x[1] != 1.0 ? nan : x[1] - x[0]; },
       {1.0, 1.0}, 1e-10, 600, 0},
  };
  for (const HybridCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameRun(Recorder{c.f, c.n, c.stopAfter, {}}, c.start, c.xtol, c.maxfev);
  }

  // Random quadratic systems x_i^2 + a_i x_j + b_i = 0, some without a root,
  // from random starts at several tolerances.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-3.0, 3.0);
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 1 + trial % 2;
    const double a[2] = {spread(random), spread(random)}, b[2] = {spread(random), spread(random)};
    const double start[2] = {spread(random), spread(random)};
    const auto quadratic = [n, a, b](const double* x, double* f) {
      for (int i = 0; i < n; ++i) f[i] = x[i] * x[i] + a[i] * x[(i + 1) % n] + b[i];
    };
    const double xtol = trial % 3 == 0 ? 0.0 : (trial % 3 == 1 ? 1e-10 : 1e-4);
    ExpectSameRun(Recorder{quadratic, n, 0, {}}, start, xtol, 200 * (n + 2));
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(NumlibRandom, SeedFixesTheSequence) {
  double a[1000], b[1000], c[1000];
  RNSET(1);
  DRNNOA(1000, a);
  RNSET(1);
  DRNNOA(400, b);  // in two calls: the same numbers in the same order
  DRNNOA(600, b + 400);
  RNSET(0);  // taken as 1
  DRNNOA(1000, c);
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(std::memcmp(a, c, sizeof a), 0);
  RNSET(2);
  DRNNOA(1000, c);
  EXPECT_NE(std::memcmp(a, c, sizeof a), 0);
}

// A large draw takes its quantiles block by block on the threads: the
// numbers are those of the same draw in small pieces, which one block holds,
// at any thread count and with a last block that is not full.
TEST(NumlibRandom, ALargeDrawIsTheSameOnAnyThreadsAsInSmallPieces) {
  constexpr int kCount = 100003;
  std::vector<double> pieces(kCount);
  RNSET(5);
  for (int start = 0; start < kCount; start += 1000) DRNNOA(std::min(1000, kCount - start), pieces.data() + start);
  const int threads = ThreadCount();
  for (int count : {1, 3, 8}) {
    SCOPED_TRACE(count);
    SetThreadCount(count);
    std::vector<double> whole(kCount);
    RNSET(5);
    DRNNOA(kCount, whole.data());
    EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), kCount * sizeof(double)), 0);
  }
  SetThreadCount(threads);
}

TEST(NumlibRandom, GoldenNumbersAndMoments) {
  // Defined by our own code and IEEE arithmetic alone: any change is a change
  // of every result of the program.
  const double kFirst[] = {-0.20951784091624304, 0.58380574426814114, -3.6849476695383654,
                           -0.51770351523547664, -1.050448881657976};
  constexpr double kLastOf720600 = -0.38945360610187768;

  constexpr int kCount = 720600;
  std::vector<double> r(kCount);
  RNSET(1);
  DRNNOA(kCount, r.data());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r[i], kFirst[i]) << i;
  EXPECT_EQ(r[kCount - 1], kLastOf720600);

  double sum = 0.0, squares = 0.0;
  int tail = 0;
  for (const double v : r) {
    ASSERT_TRUE(std::isfinite(v));
    sum += v;
    squares += v * v;
    if (std::fabs(v) > 1.959963984540054) ++tail;
  }
  const double mean = sum / kCount;
  const double variance = squares / kCount - mean * mean;
  // Standard errors for N(0, 1): mean 1/sqrt(N), variance sqrt(2/N), share
  // beyond the 97.5% point sqrt(0.05 * 0.95 / N).  The numbers are fixed, so
  // 4 standard errors is a check of the method, not a chance of failure.
  const double n = kCount;
  EXPECT_LE(std::fabs(mean), 4.0 / std::sqrt(n));
  EXPECT_LE(std::fabs(variance - 1.0), 4.0 * std::sqrt(2.0 / n));
  EXPECT_LE(std::fabs(tail / n - 0.05), 4.0 * std::sqrt(0.05 * 0.95 / n));
}

TEST(NumlibRandom, QuantileAtKnownPoints) {
  // Reference: the quantile of the double p, to 20 digits.  AS 241 is good
  // to about 1e-16 relative; a few roundings of ours on top: 1e-15.
  struct {
    double p, z;
  } const kPoints[] = {
      {0.5, 0.0},
      {0.7, 0.52440051270804065631},
      {0.9, 1.2815515655446005935},
      {0.975, 1.9599639845400538556},
      {0.025, -1.9599639845400542118},
      {0.999, 3.0902323061678132778},
      {1e-10, -6.3613409024040561991},
      {1e-20, -9.2623400897984075796},  // the far-tail branch
      {1e-300, -37.047096299361199237},
  };
  for (const auto& point : kPoints) {
    SCOPED_TRACE(point.p);
    const double z = numlib::NormalQuantile(point.p);
    EXPECT_LE(std::fabs(z - point.z), 1e-15 * std::fabs(point.z));
  }
}

TEST(NumlibRandom, OwnLogarithm) {
  // Reference: the correctly rounded log; ours rounds a few times: 2 ulp.
  struct {
    double x, log;
  } const kPoints[] = {
      {4.9406564584124654e-324, -744.4400719213812},  // smallest subnormal
      {1e-300, -690.7755278982137},
      {0x1p-54, -37.42994775023705},  // smallest tail DRNNOA passes
      {0.075, -2.5902671654458267},
      {0.5, -0.6931471805599453},
      {0.7071067811865475, -0.34657359027997275},
      {0.7071067811865476, -0.3465735902799726},
      {1.0000000000000002, 2.2204460492503128e-16},
      {1.4142135623730951, 0.3465735902799727},
      {3.0, 1.0986122886681098},
      {1e10, 23.025850929940457},
      {DBL_MAX, 709.782712893384},
  };
  EXPECT_EQ(numlib::Log(1.0), 0.0);
  for (const auto& point : kPoints) {
    SCOPED_TRACE(point.x);
    EXPECT_LE(std::fabs(numlib::Log(point.x) - point.log), 2 * kEps * std::fabs(point.log));
  }
}

// ---------------------------------------------------------------------------
// Inverse.
// ---------------------------------------------------------------------------

struct InverseCase {
  const char* name;
  int n, lda, ldainv;
  double shift;  // smallest eigenvalue bound: a = Hilbert + shift I
};

const InverseCase kInverseCases[] = {
    {"30, as called", 30, 30, 30, 1.0},
    {"30, ill-conditioned, padded", 30, 32, 31, 1e-6},
    {"1", 1, 1, 1, 0.5},
};

TEST(NumlibInverse, ProductWithTheInverseIsTheIdentity) {
  for (const InverseCase& c : kInverseCases) {
    SCOPED_TRACE(c.name);
    const int n = c.n;
    std::vector<double> a(c.lda * n, -7.0), inv(c.ldainv * n, -7.0);  // -7: padding
    double norm = 0.0;  // of the 1-norm, a bound of the largest eigenvalue
    for (int j = 0; j < n; ++j) {
      double column = 0.0;
      for (int i = 0; i < n; ++i) {
        a[i + c.lda * j] = 1.0 / (i + j + 1) + (i == j ? c.shift : 0.0);
        column += std::fabs(a[i + c.lda * j]);
      }
      norm = std::fmax(norm, column);
    }
    const std::vector<double> original = a;
    DL2NDS(n, a.data(), c.lda, inv.data(), c.ldainv, nullptr);
    EXPECT_EQ(a, original);

    // Backward stable inversion: |a inv - I| is a modest multiple of
    // n eps cond(a); the Hilbert part is positive semidefinite, so
    // cond <= norm / shift.
    const double tol = 10.0 * n * kEps * norm / c.shift;
    double worst = 0.0;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(inv[i + c.ldainv * j], inv[j + c.ldainv * i]);  // full and symmetric
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += a[i + c.lda * k] * inv[k + c.ldainv * j];
        worst = std::fmax(worst, std::fabs(sum - (i == j ? 1.0 : 0.0)));
      }
      for (int i = n; i < c.ldainv; ++i) EXPECT_EQ(inv[i + c.ldainv * j], -7.0);
    }
    EXPECT_LE(worst, tol);
  }
}

// The identity with a(5, 5) = -1: the leading minor of order 5 fails.
void InvertIndefinite() {
  double a[30 * 30] = {};
  double inv[30 * 30];
  for (int i = 0; i < 30; ++i) a[i + 30 * i] = 1.0;
  a[4 + 30 * 4] = -1.0;
  DL2NDS(30, a, 30, inv, 30, nullptr);
}

TEST(NumlibInverse, NotPositiveDefiniteEndsTheRun) {
  EXPECT_EXIT(InvertIndefinite(), ::testing::ExitedWithCode(kExitLibraryError),
              "DL2NDS: .*not positive definite.*order 5");
}

}  // namespace
}  // namespace twocountry
