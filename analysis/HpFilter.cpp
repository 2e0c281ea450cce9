#include "analysis/HpFilter.h"

#include <stdexcept>

#include "numlib/Numlib.h"

namespace twocountry {

namespace {

constexpr int kBands = 2;  // D'D couples periods two apart

}  // namespace

Table<double> HpBands(int periods, double lambda) {
  Table<double> bands(kBands + 1, periods);
  for (int t = 1; t <= periods; ++t) bands(1, t) = 1.0;
  // Row r of D is (1, -2, 1) at periods r, r + 1, r + 2: it adds lambda times
  // the outer product of that row to the block of those periods.
  const double row[kBands + 1] = {1.0, -2.0, 1.0};
  for (int r = 1; r + kBands <= periods; ++r) {
    for (int j = 0; j <= kBands; ++j) {
      for (int i = j; i <= kBands; ++i) bands(1 + i - j, r + j) += lambda * row[i] * row[j];
    }
  }
  return bands;
}

Table<double> HpTrend(Vec<const double> y, double lambda) {
  const int periods = y.size();
  Table<double> trend(periods);
  for (int t = 1; t <= periods; ++t) trend(t) = y(t);
  if (periods <= kBands || lambda == 0.0) return trend;
  Table<double> bands = HpBands(periods, lambda);
  // I + lambda D'D is at least I for lambda >= 0: positive definite.
  if (!SolveBandedPositive(periods, kBands, bands.data(), trend.data())) {
    throw std::logic_error("the Hodrick-Prescott system is not positive definite");
  }
  return trend;
}

Table<double> HpCycle(Vec<const double> y, double lambda) {
  Table<double> cycle = HpTrend(y, lambda);
  for (int t = 1; t <= y.size(); ++t) cycle(t) = y(t) - cycle(t);
  return cycle;
}

}  // namespace twocountry
