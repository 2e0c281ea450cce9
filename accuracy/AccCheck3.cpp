#include <cmath>
#include <vector>

#include "accuracy/AccCheck.h"
#include "accuracy/Simulation.h"
#include "model/Params.h"
#include "numlib/ChiSquare.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

constexpr int kSamples = kSimulatedSamples;
constexpr int kFirstMeasured = 201;
constexpr int kLastMeasured = 1200;
constexpr int kMeasured = kLastMeasured - kFirstMeasured + 1;

// The realised Euler error of country c between periods t - 1 and t of sample s.
double RealisedError(int s, int t, int c) {
  const double lambdaNow = pareto(1) * Uc(simconsumption(s, t, 1), simlabor(s, t, 1), 1);
  const double lambdaBefore = pareto(1) * Uc(simconsumption(s, t - 1, 1), simlabor(s, t - 1, 1), 1);
  const double kBefore = simcapital(s, t - 1, c);
  const double kNow = simcapital(s, t, c);
  const double kNext = simcapital(s, t + 1, c);
  const double MPS = (Fk(kNow, simlabor(s, t, c), shock(s, t, c), c) + 1.0 - AdjCost_k(kNow, kNext)) * kBeta *
                     lambdaNow / (AdjCost_ktom(kBefore, kNow) + 1.0);
  return lambdaBefore - MPS;
}

bool SecondOrderInstruments() { return countries <= kMaxSecondOrderCountries; }

}  // namespace

int InstrumentCount() {
  const int n = States();
  return SecondOrderInstruments() ? (n + 1) * (n + 2) / 2 : n + 1;
}

void Instruments(const double* x, double (&INST)[kMaxInstruments]) {
  const int n = States(), N = countries;
  int m = 0;
  INST[m++] = 1.0;
  for (int i = 0; i < n; ++i) INST[m++] = x[i];
  if (!SecondOrderInstruments()) return;
  for (int i = 0; i < n; ++i) INST[m++] = x[i] * x[i];
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) INST[m++] = x[i] * x[N + j];
  }
  for (int first : {0, N}) {
    for (int i = 0; i < N; ++i) {
      for (int j = i + 1; j < N; ++j) INST[m++] = x[first + i] * x[first + j];
    }
  }
}

namespace {

// The quantile as the test has always taken it from a table: to two
// decimals, in single precision (for 30 degrees of freedom 18.49, 29.34 and
// 43.77).  The fractions depend on it: a statistic of the default
// calibration's run lies between the exact median, 29.336, and 29.34.
double TableQuantile(double p, int degreesOfFreedom) {
  return static_cast<float>(std::round(100.0 * ChiSquareQuantile(p, degreesOfFreedom)) / 100.0);
}

}  // namespace

StatisticQuantiles QuantilesOf(int degreesOfFreedom) {
  return {TableQuantile(0.05, degreesOfFreedom), TableQuantile(0.5, degreesOfFreedom),
          TableQuantile(0.95, degreesOfFreedom)};
}

Classified ClassifyStatistic(double J, const StatisticQuantiles& q) {
  // A statistic exactly on the 5 % quantile is still below the median.
  return {J < q.low ? 1 : 0, J < q.median ? 1 : 0, J > q.high ? 1 : 0};
}

double SampleStatistic(int moments, const double* B_T, const double* A_T, int periods) {
  std::vector<double> INVA_T(static_cast<std::size_t>(moments) * moments);
  DL2NDS(moments, A_T, moments, INVA_T.data(), moments, nullptr);
  double J = 0.0;
  for (int i = 0; i < moments; ++i) {
    double AB_T = 0.0;
    for (int j = 0; j < moments; ++j) AB_T += INVA_T[i + moments * j] * B_T[j];
    J += B_T[i] * AB_T;
  }
  return static_cast<double>(periods) * J;
}

namespace {

// The instruments known at period t of sample s.
void PeriodInstruments(int s, int t, double (&INST)[kMaxInstruments]) {
  double x[kMaxStates];
  for (int c = 1; c <= countries; ++c) {
    x[c - 1] = std::log(simcapital(s, t, c));
    x[countries + c - 1] = shock(s, t, c);
  }
  Instruments(x, INST);
}

// The statistic J of sample s, simulated from its block of the draws NR.
double SampleJ(int s, const double* NR) {
  const int instruments = InstrumentCount();
  const int moments = StatisticDegreesOfFreedom();
  std::vector<double> B_T(moments, 0.0), A_T(static_cast<std::size_t>(moments) * moments, 0.0);
  std::vector<double> COLB(moments);
  DrawPath(s, NR + DrawsPerPath() * (s - 1));
  for (int t = 1; t < kPathPeriods; ++t) SimulatePeriod(s, t);

  for (int t = kFirstMeasured; t <= kLastMeasured; ++t) {
    double ERR[kMaxCountries];
    for (int c = 1; c <= countries; ++c) ERR[c - 1] = RealisedError(s, t, c);
    double INST[kMaxInstruments];
    PeriodInstruments(s, t - 1, INST);
    for (int c = 0; c < countries; ++c) {
      for (int m = 0; m < instruments; ++m) COLB[instruments * c + m] = ERR[c] * INST[m];
    }
    for (int i = 0; i < moments; ++i) B_T[i] += COLB[i];
    // The lower triangle; the products are symmetric, so is the sum.
    for (int j = 0; j < moments; ++j) {
      for (int i = j; i < moments; ++i) A_T[i + moments * j] += COLB[i] * COLB[j];
    }
  }
  for (int j = 0; j < moments; ++j) {
    for (int i = j + 1; i < moments; ++i) A_T[j + moments * i] = A_T[i + moments * j];
  }
  for (double& b : B_T) b /= static_cast<double>(kMeasured);
  for (double& a : A_T) a /= static_cast<double>(kMeasured);
  return SampleStatistic(moments, B_T.data(), A_T.data(), kMeasured);
}

}  // namespace

void AccCheck3() {
  time_begin = CpuSeconds();
  int low = 0, belowMedian = 0, high = 0;
  ClearSimulation();

  // One stream from seed 1; sample s takes the block
  // NR(DrawsPerPath() (s - 1) + 1 .. DrawsPerPath() s).
  std::vector<double> NR(static_cast<std::size_t>(kSamples) * DrawsPerPath());
  RNSET(1);
  DRNNOA(kSamples * DrawsPerPath(), NR.data());

  // The samples are independent (each writes only its own sample of the
  // simulation arrays) and are simulated on the threads.
  static double J[kSamples];
  RunInOrder(kSamples, [&NR](int s) { J[s - 1] = SampleJ(s, NR.data()); });
  const StatisticQuantiles quantiles = QuantilesOf(StatisticDegreesOfFreedom());
  for (double j : J) {
    const Classified k = ClassifyStatistic(j, quantiles);
    low += k.low;
    belowMedian += k.belowMedian;
    high += k.high;
  }
  acc3out(1) = low / static_cast<double>(kSamples);
  acc3out(2) = belowMedian / static_cast<double>(kSamples);
  acc3out(3) = high / static_cast<double>(kSamples);
  time_end = CpuSeconds();
  acc3_runtime = time_end - time_begin;
}

}  // namespace twocountry
