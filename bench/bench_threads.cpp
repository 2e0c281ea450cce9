// Timings of the task lists on the threads, shaped like the time iteration's
// steps: 41 tasks, then some serial work before the next list.
//
// The tasks are a fixed amount of arithmetic each, of a cost that differs
// from task to task as the grid points' solves do (0.8 to 1.2 times the
// mean).  The time is wall time per list with its serial work; "cpu_s" is
// the process CPU seconds per list, which shows what threads that wait for
// work cost; "ideal_s" the wall time of the same arithmetic spread evenly
// over the threads with no cost of handing it out.  With tasks of no work at
// all the time is the cost of a list alone.
#include <benchmark/benchmark.h>

#include <thread>

#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry::bench {

namespace {

constexpr int kTasks = 41;
constexpr double kSerialShare = 0.05;  // of a mean task: the serial work between two lists

volatile double sink;

// `units` of arithmetic, a unit about a nanosecond.
void Arithmetic(long units) {
  double sum = 0.0;
  for (long m = 1; m <= units; ++m) sum += 1.0 / static_cast<double>(m);
  sink = sum;
}

long TaskUnits(int i, long mean) { return mean * (8 + (i * 7) % 5) / 10; }

// Arguments: the threads, and the mean task in units of arithmetic.
void BM_TaskList(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const long mean = state.range(1);
  SetThreadCount(threads);
  auto task = [mean](int i) { Arithmetic(TaskUnits(i, mean)); };
  auto serial = [mean] { Arithmetic(static_cast<long>(kSerialShare * static_cast<double>(mean))); };
  RunInOrder(kTasks, task);  // the threads started beforehand
  const double cpuBefore = CpuSeconds();
  for (auto _ : state) {
    RunInOrder(kTasks, task);
    serial();
  }
  const double cpu = CpuSeconds() - cpuBefore;
  // The ideal from the same arithmetic on this thread alone.
  const double wallBefore = WallSeconds();
  for (int i = 1; i <= kTasks; ++i) task(i);
  const double list = WallSeconds() - wallBefore;
  const double serialBefore = WallSeconds();
  serial();
  const double between = WallSeconds() - serialBefore;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["ideal_s"] = list / threads + between;
}
BENCHMARK(BM_TaskList)
    ->ArgNames({"threads", "task"})
    ->ArgsProduct({{1, static_cast<int>(std::thread::hardware_concurrency())}, {0, 500000}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->UseRealTime();

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
