// Timings of the result files' number fields: the program's formatting of
// one field, beside the C library's "%*.12f" of the same field, over values
// of the magnitudes the results file holds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "output/Cells.h"

namespace twocountry::bench {

namespace {

// Signed values from 1e-6 to 1e3, evenly over the decades.
const std::vector<double>& Values() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> decade(-6.0, 3.0);
    std::vector<double> v(4096);
    for (double& x : v) x = std::pow(10.0, decade(random)) * (random() % 2 == 0 ? 1.0 : -1.0);
    return v;
  }();
  return values;
}

template <typename Format>
void TimeFields(benchmark::State& state, Format format) {
  const std::vector<double>& values = Values();
  char field[kResultField + 1];
  std::size_t next = 0;
  for (auto _ : state) {
    format(values[next], field);
    benchmark::DoNotOptimize(field);
    next = (next + 1) % values.size();
  }
}

void BM_NumberField(benchmark::State& state) {
  TimeFields(state, [](double value, char* field) { NumberField(value, kResultField, field); });
}
BENCHMARK(BM_NumberField);

void BM_LibraryField(benchmark::State& state) {
  TimeFields(state, [](double value, char* field) { std::snprintf(field, kResultField + 1, "%*.12f", kResultField, value); });
}
BENCHMARK(BM_LibraryField);

}  // namespace

}  // namespace twocountry::bench

BENCHMARK_MAIN();
