// Timings of the sparse grid as tables: building them for a dimension and a
// level, evaluating one policy at a state (its value, its gradient) and
// fitting one policy to its values at the points; at d = 4, mu = 2 beside
// the hand-written ChebValue and Interpolate that they reproduce (kept with
// the tests, tests/LevelTwoReference.h) and beside the run's own evaluation
// of a policy (PolicyValue).  The
// policies are random, of a fixed seed; the state lies off the grid inside
// the model's box.  "allocs" counts heap allocations inside the measured
// loop.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/SparseGrid.h"
#include "bench/AllocationCount.h"
#include "model/Params.h"
#include "tests/LevelTwoReference.h"

namespace twocountry::bench {

namespace {

void ReportAllocations(benchmark::State& state, long allocationsBefore) {
  const long during = Allocations() - allocationsBefore;
  state.counters["allocs"] = static_cast<double>(during);
}

// The model's box and a state inside it, off the grid.
struct ModelState {
  ModelState() {
    Grid();
    for (int dim = 1; dim <= 4; ++dim) box.push_back(StateBox(dim));
    const double place[4] = {0.3, 0.6, 0.45, 0.8};
    for (int dim = 0; dim < 4; ++dim) s.push_back(box[dim].lo + place[dim] * (box[dim].hi - box[dim].lo));
  }
  std::vector<StateInterval> box;
  std::vector<double> s;
  Vec<const StateInterval> boxView() const { return Vec<const StateInterval>(box.data(), 4); }
  Vec<const double> sView() const { return Vec<const double>(s.data(), 4); }
};

// Entries uniform in [-1, 1] from the generator.
void FillRandom(double* a, int count, std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (int k = 0; k < count; ++k) a[k] = uniform(random);
}

std::vector<double> RandomList(int count, unsigned seed) {
  std::mt19937_64 random(seed);
  std::vector<double> list(count);
  FillRandom(list.data(), count, random);
  return list;
}

void BM_BuildSparseGrid(benchmark::State& state) {
  const int d = static_cast<int>(state.range(0)), mu = static_cast<int>(state.range(1));
  int points = 0;
  for (auto _ : state) {
    const SparseGrid grid = MakeSparseGrid(d, mu);
    points = grid.pointCount;
    benchmark::DoNotOptimize(points);
  }
  state.counters["points"] = points;
}
BENCHMARK(BM_BuildSparseGrid)
    ->ArgNames({"d", "mu"})
    ->Args({4, 2})
    ->Args({4, 3})
    ->Args({4, 4})
    ->Args({4, 5})
    ->Args({8, 3})
    ->Unit(benchmark::kMicrosecond);

// The hand-written evaluation: the table of the state, then the combination.
void BM_ChebValue(benchmark::State& state) {
  const ModelState at;
  std::mt19937_64 random(11);
  Array<double, 4, 3> c1;
  Array<double, 3, 4, 3, 3> c2;
  Array<double, 4, 5> c3;
  Array<double, 1> y0;
  FillRandom(c1.data(), c1.kSize, random);
  FillRandom(c2.data(), c2.kSize, random);
  FillRandom(c3.data(), c3.kSize, random);
  FillRandom(y0.data(), 1, random);
  const long before = Allocations();
  for (auto _ : state) {
    testing::ChebTable T;
    testing::ChebPoly(at.s.data(), T);
    double value = testing::ChebValue(T, c1.view(), c2.view(), c3.view(), y0(1));
    benchmark::DoNotOptimize(value);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_ChebValue);

// The run's evaluation on its grid (level 2): the state's table through the
// model's box, then country 1's capital policy.
void BM_PolicyValue(benchmark::State& state) {
  const ModelState at;
  const std::vector<double> c = RandomList(grid.coefficientCount, 11);
  for (int n = 1; n <= grid.coefficientCount; ++n) coeffscap(n, 1) = c[n - 1];
  StateTable table(grid);
  const long before = Allocations();
  for (auto _ : state) {
    TabulateModelState(at.s.data(), table);
    double value = PolicyValue(coeffscap, 1, table);
    benchmark::DoNotOptimize(value);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_PolicyValue);

// The tables' evaluation at d = 4: the state's table (with the derivatives), then the value.
void BM_SparseValue(benchmark::State& state) {
  const ModelState at;
  const SparseGrid grid = MakeSparseGrid(4, static_cast<int>(state.range(0)));
  const std::vector<double> c = RandomList(grid.coefficientCount, 11);
  StateTable table(grid);
  const long before = Allocations();
  for (auto _ : state) {
    TabulateState(grid, at.sView(), at.boxView(), table);
    double value = SparseValue(grid, table, Vec<const double>(c.data(), grid.coefficientCount));
    benchmark::DoNotOptimize(value);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_SparseValue)->ArgName("mu")->Arg(2)->Arg(3)->Arg(4);

void BM_SparseGradient(benchmark::State& state) {
  const ModelState at;
  const SparseGrid grid = MakeSparseGrid(4, static_cast<int>(state.range(0)));
  const std::vector<double> c = RandomList(grid.coefficientCount, 11);
  StateTable table(grid);
  std::vector<double> gradient(4);
  const long before = Allocations();
  for (auto _ : state) {
    TabulateState(grid, at.sView(), at.boxView(), table, true);
    SparseGradient(grid, table, Vec<const double>(c.data(), grid.coefficientCount), Vec<double>(gradient.data(), 4));
    benchmark::DoNotOptimize(gradient.data());
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_SparseGradient)->ArgName("mu")->Arg(2)->Arg(3)->Arg(4);

// The hand-written fit from the 41 grid values.
void BM_Interpolate(benchmark::State& state) {
  Grid();
  const testing::LevelTwoTables tables = testing::MakeLevelTwoTables();
  std::mt19937_64 random(13);
  Array<double, 1> y0;
  Array<double, 3, 4, 2, 2> y2;
  Array<double, 4, 4> y3;
  FillRandom(y0.data(), 1, random);
  FillRandom(y2.data(), y2.kSize, random);
  FillRandom(y3.data(), y3.kSize, random);
  Array<double, 4, 3> c1;
  Array<double, 3, 4, 3, 3> c2;
  Array<double, 4, 5> c3;
  const long before = Allocations();
  for (auto _ : state) {
    testing::Interpolate(tables, y0(1), y2.view(), y3.view(), c1.view(), c2.view(), c3.view());
    benchmark::DoNotOptimize(c2.data());
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_Interpolate);

void BM_SparseFit(benchmark::State& state) {
  const SparseGrid grid = MakeSparseGrid(4, static_cast<int>(state.range(0)));
  const std::vector<double> values = RandomList(grid.pointCount, 13);
  std::vector<double> c(grid.coefficientCount);
  const long before = Allocations();
  for (auto _ : state) {
    SparseFit(grid, Vec<const double>(values.data(), grid.pointCount), Vec<double>(c.data(), grid.coefficientCount));
    benchmark::DoNotOptimize(c.data());
  }
  ReportAllocations(state, before);
  state.counters["points"] = grid.pointCount;
}
BENCHMARK(BM_SparseFit)->ArgName("mu")->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
