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

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/PolicyInitial.h"
#include "bench/AllocationCount.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/EulerEquation.h"
#include "solution/Expectations.h"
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

// The shared state a step leaves behind and the benchmarks read: the grid
// values, new and old, and the fit.
Table<double>* const kStepState[] = {&ycap, &ycons, &ylab, &oldycap, &oldycons, &oldylab,
                                     &coeffscap, &coeffscons, &coeffslab};
constexpr int kStepTables = sizeof kStepState / sizeof kStepState[0];
Table<double> snapshot[kStepTables];

void Transfer(bool restore) {
  for (int t = 0; t < kStepTables; ++t) {
    if (restore) {
      *kStepState[t] = snapshot[t];
    } else {
      snapshot[t] = *kStepState[t];
    }
  }
}

// The start state of every benchmark; built on first use, restored after.
// Copies into tables of the same size, which allocate nothing: safe inside a
// measured loop's paused section.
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
  x[0] = ycons(kCentrePoint, 1);
  x[1] = ycap(kCentrePoint, 1);
  x[2] = ycap(kCentrePoint, 2);
}
Array<int, kMaxStates> CentreNode() {
  Array<int, kMaxStates> node;
  node.fill(grid.centre);
  return node;
}

// The inputs of the next-period static solves of country c's expectation at
// the grid centre, at the rule's centre node (no shock: z' = rho z) and
// next-period capital that of the centre: country 1's consumption from its
// policy there, its labour solved.
StaticProblem InsideExpectation(int c) {
  double x[3];
  AtCentre(x);
  const double next[4] = {x[1], x[2], kRho * z(grid.centre, 1), kRho * z(grid.centre, 2)};
  StateTable table(grid);
  TabulateModelState(next, table);
  StaticProblem p{&kNextPeriodFamily, 0.0, 0.0, next[0], next[2], next[c - 1], next[c + 1], c, nullptr};
  p.c1 = PolicyValue(coeffscons, 1, table);
  SolveLabourOne(p.c1, p.k1, p.z1, 1.0, p.l1);
  return p;
}

// The next-period residuals do not count their calls; these do and hand on.
long residualCalls = 0;
void CountedLabourOne(Vec<const double> x, Vec<double> f, int n, void* problem) {
  ++residualCalls;
  LabourOneResidual(x, f, n, problem);
}
void CountedOtherCountry(Vec<const double> x, Vec<double> f, int n, void* problem) {
  ++residualCalls;
  OtherCountryResidual(x, f, n, problem);
}

// Read the allocation count before any counter is set: the counter map allocates.
void ReportCommon(benchmark::State& state, long allocationsBefore) {
  const long during = Allocations() - allocationsBefore;
  state.counters["allocs"] = static_cast<double>(during);
  state.counters["pauses"] = pauses;
}

// One policy at a state already tabulated.
void BM_PolicyValue(benchmark::State& state) {
  StartState();
  // An off-grid state well inside the box.
  const double s[4] = {kmin(1) + 0.3 * (kmax(1) - kmin(1)), kmin(2) + 0.6 * (kmax(2) - kmin(2)),
                       zmin + 0.45 * (zmax - zmin), zmin + 0.8 * (zmax - zmin)};
  StateTable table(grid);
  TabulateModelState(s, table);
  const long before = Allocations();
  for (auto _ : state) {
    benchmark::DoNotOptimize(table);
    double value = PolicyValue(coeffscap, 1, table);
    benchmark::DoNotOptimize(value);
  }
  ReportCommon(state, before);
}
BENCHMARK(BM_PolicyValue);

// One static solve of size n from `guess`, repeated; evals counts the
// residual calls per solve.
template <int n>
void TimeStaticSolve(benchmark::State& state, Residual counted, StaticProblem& problem, const double (&guess)[n]) {
  double final[n];
  double fnorm;
  residualCalls = 0;
  const long before = Allocations();
  for (auto _ : state) {
    SolveNonlinear(counted, &problem, kStaticTolerance, n, kStaticIterations, guess, final, fnorm);
    benchmark::DoNotOptimize(final);
  }
  ReportCommon(state, before);
  state.counters["evals"] = benchmark::Counter(static_cast<double>(residualCalls), benchmark::Counter::kAvgIterations);
  state.counters["code"] = IERCD();
}

void BM_StaticSolveOne(benchmark::State& state) {
  StartState();
  StaticProblem problem = InsideExpectation(1);
  const double GUESSA[1] = {1.0};
  TimeStaticSolve(state, CountedLabourOne, problem, GUESSA);
}
BENCHMARK(BM_StaticSolveOne);

// Argument: the country c of the expectation; for c = 1 the risk-sharing
// condition compares country 1 with itself.
void BM_StaticSolveTwo(benchmark::State& state) {
  StartState();
  StaticProblem problem = InsideExpectation(static_cast<int>(state.range(0)));
  const double GUESSB[2] = {std::log(problem.c1), 0.0};
  TimeStaticSolve(state, CountedOtherCountry, problem, GUESSB);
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
  GridPointProblem problem;
  StartGridPointProblem(problem, CentreNode(), false);
  const long before = Allocations();
  for (auto _ : state) {
    EulerEq(Vec<const double>(x[which], 3), Vec<double>(f, 3), 3, &problem);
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
