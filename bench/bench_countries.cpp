// The cost of one step of the precise time iteration as a function of the
// number of countries N and the grid level: per step on one thread, with
// the grid's points, the shock rule's nodes and the evaluations of the
// equilibrium conditions a grid point's solve makes ("evals cold" from no
// kept Jacobian or starts, "evals warm" from what that solve kept).
//
// The countries alternate between the two built-in ones (N = 2 is the
// built-in model).  Each benchmark starts from the grid values three steps
// from a guess in which every country keeps its capital and consumes its
// output, so that the solves see realistic coefficients; every measured step
// starts from those values again, with the warm starts the previous step left.
#include <benchmark/benchmark.h>

#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/EulerNewton.h"
#include "solution/Integration.h"
#include "solution/Policy.h"

namespace twocountry::bench {

namespace {

int pauses = 0;
void CountPause() { ++pauses; }

void SetCountries(int n, int level) {
  const BuiltInCalibration built;
  countries = n;
  for (int c = 1; c <= n; ++c) {
    const int like = 1 + (c - 1) % 2;
    kGamma(c) = built.gamma[like - 1];
    kChi(c) = built.chi[like - 1];
    kMuh(c) = built.muh[like - 1];
    kXmuh(c) = built.xmuh[like - 1];
  }
  gridLevel = level;
  ParamUpdate();
  Grid();
  SetPreciseMode(true);
  kappa = kKappaSolved;
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int c = 1; c <= n; ++c) {
      ycap(p, c) = gridState(c, p);
      ycons(p, c) = F(gridState(c, p), lss, gridState(n + c, p), c);
      ylab(p, c) = lss;
    }
  }
}

// Evaluations of the equilibrium conditions per grid-point solve, from the
// old values of the step in place and the fit of them: cold, then warm from
// what the cold solve kept.
void CountEvaluations(double& cold, double& warm) {
  long coldCalls = 0, warmCalls = 0;
  for (int n = 1; n <= grid.pointCount; ++n) {
    Array<int, kMaxStates> node;
    for (int m = 1; m <= States(); ++m) node(m) = PointNode(n, m);
    double guess[kMaxPointUnknowns], x[kMaxPointUnknowns];
    guess[0] = oldycons(n, 1);
    for (int c = 1; c <= countries; ++c) guess[c] = oldycap(n, c);
    EulerMemory memory;
    for (long* calls : {&coldCalls, &warmCalls}) {
      GridPointProblem problem;
      StartGridPointProblem(problem, node, true);
      SolveEulerPrecisely(problem, guess, x, memory, memory);
      *calls += problem.calls;
    }
  }
  cold = static_cast<double>(coldCalls) / grid.pointCount;
  warm = static_cast<double>(warmCalls) / grid.pointCount;
}

void BM_PreciseStep(benchmark::State& state) {
  SetPauseHandler(CountPause);
  SetThreadCount(1);
  SetCountries(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  FoldCapitalRecords();  // next-period capital outside the box at the outer points, counted, not written
  for (int s = 0; s < 3; ++s) TimeIterationStep(false);
  const std::vector<Table<double>> start = {ycap, ycons, ylab, oldycap, oldycons, oldylab};
  for (auto _ : state) {
    state.PauseTiming();
    ycap = start[0], ycons = start[1], ylab = start[2];
    oldycap = start[3], oldycons = start[4], oldylab = start[5];
    state.ResumeTiming();
    benchmark::DoNotOptimize(TimeIterationStep(false));
  }
  double cold = 0.0, warm = 0.0;
  CountEvaluations(cold, warm);
  state.counters["points"] = grid.pointCount;
  state.counters["rule nodes"] = ShockRule().NodeCount();
  state.counters["evals cold"] = cold;
  state.counters["evals warm"] = warm;
  state.counters["pauses"] = pauses;
}
BENCHMARK(BM_PreciseStep)
    ->ArgNames({"N", "level"})
    ->Args({1, 2})->Args({2, 2})->Args({3, 2})->Args({4, 2})
    ->Args({1, 3})->Args({2, 3})->Args({3, 3})
    ->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
