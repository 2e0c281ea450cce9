// The accuracy on the ergodic set of a solved default run: a path of 100,000
// measured periods (after the default burn-in of 1000) and the second
// check's errors at each of its periods with their log10 summaries, on the
// machine's cores; beside it each part alone (the path is simulated on one
// thread, the periods' errors on all of them, the summaries on one).
//
// The run is solved first by the program itself in a private directory
// from the committed guess, and loaded back as twocountry-analyze loads it.
// "cpu_s" is the CPU seconds of all threads per iteration, "wall_s" the wall
// seconds: over the yardstick's CPU seconds (bench/run_cost.py) they are
// the cost in yardsticks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/EconomyPath.h"
#include "analysis/ErgodicAccuracy.h"
#include "program/LoadedRun.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry::bench {

namespace {

constexpr int kPeriods = 100000;

[[noreturn]] void SetupFailed(const std::string& what) {
  std::fprintf(stderr, "bench_accuracy: %s\n", what.c_str());
  std::exit(1);
}

// A default run solved in a private directory (input /dev/null, killed after
// 900 s), then loaded.
LoadedRun SolvedDefaultRun() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/twocountry-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) SetupFailed("cannot create a directory from " + dir);
  const std::string command = "cd '" + dir + "' && cp '" COMMITTED_GUESS_PATH "' initguess2.csv && timeout -s KILL 900 '" +
                              TWOCOUNTRY_PATH + "' --on-diagnostic stop </dev/null >console.txt 2>&1";
  if (std::system(command.c_str()) != 0) SetupFailed("the run in " + dir + " failed (see its console.txt)");
  LoadedRun run;
  std::string message;
  if (!LoadRun(dir, run, message)) SetupFailed(message);
  return run;
}

const LoadedRun& Run() {
  static const LoadedRun run = SolvedDefaultRun();
  return run;
}

PathSettings LongPath() {
  PathSettings settings;
  settings.periods = kPeriods;
  return settings;
}

// CPU and wall seconds per iteration, and periods per wall second.
template <typename F>
void Measure(benchmark::State& state, F&& work) {
  Run();
  SetDiagnosticAction(DiagnosticAction::kStop);
  const double cpuBefore = CpuSeconds(), wallBefore = WallSeconds();
  for (auto _ : state) work();
  state.counters["cpu_s"] = benchmark::Counter(CpuSeconds() - cpuBefore, benchmark::Counter::kAvgIterations);
  state.counters["wall_s"] = benchmark::Counter(WallSeconds() - wallBefore, benchmark::Counter::kAvgIterations);
  state.counters["periods"] = benchmark::Counter(static_cast<double>(kPeriods) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  state.counters["threads"] = ThreadCount();
}

void BM_ErgodicAccuracy(benchmark::State& state) {
  Measure(state, [] {
    const EconomyPath path = SimulateEconomy(LongPath());
    benchmark::DoNotOptimize(MeasureErgodicAccuracy(path, {ShockRuleInUse(), Run().integrationRule}, std::nullopt));
  });
}
BENCHMARK(BM_ErgodicAccuracy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Simulation(benchmark::State& state) {
  Measure(state, [] { benchmark::DoNotOptimize(SimulateEconomy(LongPath())); });
}
BENCHMARK(BM_Simulation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PathErrors(benchmark::State& state) {
  Run();
  static const EconomyPath path = SimulateEconomy(LongPath());
  Measure(state, [] { benchmark::DoNotOptimize(PathErrors(path, ShockRuleInUse())); });
}
BENCHMARK(BM_PathErrors)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Summaries(benchmark::State& state) {
  Run();
  static const Table<double> errors = PathErrors(SimulateEconomy(LongPath()), ShockRuleInUse());
  Measure(state, [] {
    for (int s = 1; s <= ErrorSeriesCount(); ++s) {
      benchmark::DoNotOptimize(SummariseLog10(Vec<const double>(&errors(1, s), kPeriods)));
    }
  });
}
BENCHMARK(BM_Summaries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
