// Timings of the impulse responses of a solved run: every shock's responses
// from 1000 histories of 40 periods (the analysis's defaults), with the
// histories on one thread and on all the machine's cores.  The time is wall
// time per computation of all of them; the path they start from is
// simulated once beforehand (10,000 periods after 1,000, as the analysis
// does).
//
// The run analysed is the default run, solved once at the start by the
// program itself in a private directory from the committed guess.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "analysis/EconomyPath.h"
#include "analysis/Responses.h"
#include "numlib/Numlib.h"
#include "program/LoadedRun.h"
#include "runtime/Threads.h"

namespace twocountry::bench {

namespace {

[[noreturn]] void SetupFailed(const std::string& what) {
  std::fprintf(stderr, "bench_responses: %s\n", what.c_str());
  std::exit(1);
}

// The default run in a fresh directory, bounded in time, with no operator.
std::string SolveDefaultRun() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/twocountry-bench-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) SetupFailed("cannot create a directory from " + dir);
  const std::string command = "cp '" COMMITTED_GUESS_PATH "' '" + dir + "/' && cd '" + dir +
                              "' && timeout -s KILL 300 '" TWOCOUNTRY_PATH
                              "' --on-diagnostic stop </dev/null >console.txt 2>&1";
  if (std::system(command.c_str()) != 0) SetupFailed("the default run failed in " + dir);
  return dir;
}

const EconomyPath& SolvedPath() {
  static const EconomyPath path = [] {
    LoadedRun run;
    std::string message;
    ERSET(0, -1, 1);
    const std::string dir = SolveDefaultRun();
    if (!LoadRun(dir, run, message)) SetupFailed(message);
    std::filesystem::remove_all(dir);
    return SimulateEconomy(PathSettings{});
  }();
  return path;
}

// Argument: the threads (0: the machine's cores).
void BM_AllResponses(benchmark::State& state) {
  const EconomyPath& path = SolvedPath();
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0))
                                         : static_cast<int>(std::thread::hardware_concurrency());
  SetThreadCount(threads);
  const ResponseSettings settings;  // 1000 histories of 40 periods
  for (auto _ : state) {
    const ImpulseResponses responses = ComputeResponses(path, PathSettings{}, settings);
    benchmark::DoNotOptimize(responses.shocks(1).mean(1, 1)(2));
  }
  state.counters["threads"] = threads;
}
BENCHMARK(BM_AllResponses)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
