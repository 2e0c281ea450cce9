// Timings of the solver's hot path, from the innermost piece outwards: one
// policy approximation, the two static solves inside an expectation, one
// evaluation of the equilibrium conditions at a grid point, one full step of
// the time iteration.
//
// Every benchmark starts from the same state: the grid values and coefficients
// left by one step from the committed initial guess, so that the solves see
// realistic coefficients and starting points.  The operator pause is replaced
// by a counter ("pauses", since the start of the run; it should stay 0, and a
// pause must never wait for an operator here).  "allocs" counts heap
// allocations inside the measured loop, which should be none.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "bench/AllocationCount.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/EulerEquation.h"
#include "solution/Expectations.h"
#include "solution/Integration.h"
#include "solution/Policy.h"

namespace twocountry::bench {

namespace {


int pauses = 0;
void CountPause() { ++pauses; }

[[noreturn]] void SetupFailed(const std::string& what) {
  std::fprintf(stderr, "bench_solver: %s\n", what.c_str());
  std::exit(1);
}

// PolicyInitial reads "initguess2.csv" from the working directory, so it gets
// a private directory holding a copy of the committed guess.
void ReadCommittedGuess() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/twocountry-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) SetupFailed("cannot create a directory from " + dir);
  const std::string copy = dir + "/initguess2.csv";

  std::FILE* in = std::fopen(COMMITTED_GUESS_PATH, "rb");
  if (in == nullptr) SetupFailed(std::string("cannot open ") + COMMITTED_GUESS_PATH);
  std::FILE* out = std::fopen(copy.c_str(), "wb");
  if (out == nullptr) SetupFailed("cannot create " + copy);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    if (std::fwrite(buffer, 1, got, out) != got) SetupFailed("cannot write " + copy);
  }
  std::fclose(in);
  if (std::fclose(out) != 0) SetupFailed("cannot write " + copy);

  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) SetupFailed("cannot read the working directory");
  if (chdir(dir.c_str()) != 0) SetupFailed("cannot enter " + dir);
  PolicyInitial();
  if (chdir(here) != 0) SetupFailed(std::string("cannot return to ") + here);
  std::remove(copy.c_str());
  rmdir(dir.c_str());
}

// The shared state a step leaves behind and the benchmarks read.  The old
// values of the corner and axis points are Policy's own, but a step without
// extrapolation sets them from the new values first, so these suffice.
struct Snapshot {
  decltype(twocountry::ycap0) ycap0, ycons0, ylab0, oldycap0, oldycons0, oldylab0;
  decltype(twocountry::ycap2) ycap2, ycons2, ylab2;
  decltype(twocountry::ycap3) ycap3, ycons3, ylab3;
  decltype(twocountry::coeffscap1) coeffscap1, coeffscons1, coeffslab1;
  decltype(twocountry::coeffscap2) coeffscap2, coeffscons2, coeffslab2;
  decltype(twocountry::coeffscap3) coeffscap3, coeffscons3, coeffslab3;
};
Snapshot snapshot;

void Transfer(bool restore) {
  const auto move = [restore](auto& shared, auto& kept) {
    if (restore) {
      shared = kept;
    } else {
      kept = shared;
    }
  };
  Snapshot& s = snapshot;
  move(ycap0, s.ycap0), move(ycons0, s.ycons0), move(ylab0, s.ylab0);
  move(oldycap0, s.oldycap0), move(oldycons0, s.oldycons0), move(oldylab0, s.oldylab0);
  move(ycap2, s.ycap2), move(ycons2, s.ycons2), move(ylab2, s.ylab2);
  move(ycap3, s.ycap3), move(ycons3, s.ycons3), move(ylab3, s.ylab3);
  move(coeffscap1, s.coeffscap1), move(coeffscons1, s.coeffscons1), move(coeffslab1, s.coeffslab1);
  move(coeffscap2, s.coeffscap2), move(coeffscons2, s.coeffscons2), move(coeffslab2, s.coeffslab2);
  move(coeffscap3, s.coeffscap3), move(coeffscons3, s.coeffscons3), move(coeffslab3, s.coeffslab3);
}

// The start state of every benchmark; built on first use, restored after.
// Copies only: safe inside a measured loop's paused section.
void StartState() {
  static const bool built = [] {
    SetPauseHandler(CountPause);
    ERSET(0, -1, 1);  // the program's own error actions
    ParamUpdate();
    Grid();
    ReadCommittedGuess();
    kappa = kKappaSolved;
    TimeIterationStep(false);
    Transfer(false);
    return true;
  }();
  (void)built;
  Transfer(true);
}

// Today's choices (c1, k1', k2') of the current solution at the grid centre.
void AtCentre(double* x) {
  for (int m = 1; m <= 4; ++m) stind(m) = 3;
  x[0] = ycons0(1);
  x[1] = ycap0(1);
  x[2] = ycap0(2);
}

// The inputs of the F residuals as ExpectFOC leaves them for country c at the
// centre node of the shock rule, with next-period capital that of the centre:
// excons1, exz1, exlab1 (solved), exznc, foci = c.
void InsideExpectation(int c) {
  double x[3];
  AtCentre(x);
  ktemp(1) = x[1];
  ktemp(2) = x[2];
  ChebPoly(2, ktemp.data(), unitttemp.data());
  benchmark::DoNotOptimize(ExpectFOC(2, ShockRule().Node(1), c));
}

// The F residuals do not count their calls; these do and hand on.
long residualCalls = 0;
void CountedFConsLabOne(Vec<const double> x, Vec<double> f, int n) {
  ++residualCalls;
  FConsLabOne(x, f, n);
}
void CountedFConsLabOther(Vec<const double> x, Vec<double> f, int n) {
  ++residualCalls;
  FConsLabOther(x, f, n);
}

// Read the allocation count before any counter is set: the counter map allocates.
void ReportCommon(benchmark::State& state, long allocationsBefore) {
  const long during = Allocations() - allocationsBefore;
  state.counters["allocs"] = static_cast<double>(during);
  state.counters["pauses"] = pauses;
}

void BM_ChebValue(benchmark::State& state) {
  StartState();
  // An off-grid state well inside the box.
  const double s[4] = {kmin(1) + 0.3 * (kmax(1) - kmin(1)), kmin(2) + 0.6 * (kmax(2) - kmin(2)),
                       zmin + 0.45 * (zmax - zmin), zmin + 0.8 * (zmax - zmin)};
  ChebTable T;
  ChebPoly(4, s, T.data());
  const long before = Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(T);
    double value = ChebValue(T, coeffscap1.slice(1), coeffscap2.slice(1), coeffscap3.slice(1), oldycap0(1));
    benchmark::DoNotOptimize(value);
  }
  ReportCommon(state, before);
}
BENCHMARK(BM_ChebValue);

// One static solve of size n from `guess`, repeated; evals counts the
// residual calls per solve.
template <int n>
void TimeStaticSolve(benchmark::State& state, Residual counted, const double (&guess)[n]) {
  double final[n];
  double fnorm;
  residualCalls = 0;
  const long before = Allocations();
  for (auto _ : state) {
    DNEQNF(counted, kStaticTolerance, n, kStaticIterations, guess, final, fnorm);
    benchmark::DoNotOptimize(final);
  }
  ReportCommon(state, before);
  state.counters["evals"] = benchmark::Counter(static_cast<double>(residualCalls), benchmark::Counter::kAvgIterations);
  state.counters["code"] = IERCD();
}

void BM_StaticSolveOne(benchmark::State& state) {
  StartState();
  InsideExpectation(1);
  const double GUESSA[1] = {1.0};
  TimeStaticSolve(state, CountedFConsLabOne, GUESSA);
}
BENCHMARK(BM_StaticSolveOne);

// Argument: the country c of the expectation (foci); for c = 1 the risk-sharing
// condition compares country 1 with itself.
void BM_StaticSolveTwo(benchmark::State& state) {
  StartState();
  InsideExpectation(static_cast<int>(state.range(0)));
  const double GUESSB[2] = {std::log(excons1), 0.0};
  TimeStaticSolve(state, CountedFConsLabOther, GUESSB);
}
BENCHMARK(BM_StaticSolveTwo)->ArgName("c")->Arg(1)->Arg(2);

void BM_EulerEq(benchmark::State& state) {
  StartState();
  double x[2][3];
  AtCentre(x[0]);
  AtCentre(x[1]);
  // Next-period capital alternates between two neighbours, so that every call
  // integrates: a call at the last point finds its expectations remembered.
  x[1][1] *= 1.0 + 1e-9;
  double f[3];
  int which = 0;
  const long before = Allocations();
  for (auto _ : state) {
    EulerEq(Vec<const double>(x[which], 3), Vec<double>(f, 3), 3);
    which = 1 - which;
    benchmark::DoNotOptimize(f);
  }
  ReportCommon(state, before);
  // Not observed but fixed by the code: two solves at the grid point; at each
  // of the 19 nodes two for country 1's expectation and one for country 2's,
  // which shares country 1's labour.
  state.counters["inner_solves"] = 2 + 19 * 3;
}
BENCHMARK(BM_EulerEq)->Unit(benchmark::kMicrosecond);

// Every measured step starts from the same state, so the steps are alike.
// A step takes some milliseconds: a minimum time gives enough of them.
// Arguments: the threads the 41 grid points are solved on, and whether the
// solves are the precise run's (Newton to rounding level) or the default
// run's; the time is wall time (a step on N threads uses N cores), "cpu_s"
// the process CPU seconds per step.
void BM_TimeIterationStep(benchmark::State& state) {
  SetThreadCount(static_cast<int>(state.range(0)));
  SetPreciseMode(state.range(1) != 0);
  // One step beforehand starts the threads, which allocates once.
  StartState();
  TimeIterationStep(false);
  StartState();
  const long before = Allocations();
  const double cpuBefore = CpuSeconds();
  for (auto _ : state) {
    state.PauseTiming();
    StartState();
    state.ResumeTiming();
    TimeIterationStep(false);
  }
  const double cpu = CpuSeconds() - cpuBefore;
  ReportCommon(state, before);
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  SetPreciseMode(false);
}
BENCHMARK(BM_TimeIterationStep)
    ->ArgNames({"threads", "precise"})
    ->ArgsProduct({{1, static_cast<int>(std::thread::hardware_concurrency())}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
