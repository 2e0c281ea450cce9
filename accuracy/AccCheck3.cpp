#include <cmath>

#include "accuracy/AccCheck.h"
#include "accuracy/Simulation.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

constexpr int kSamples = 200;
constexpr int kFirstMeasured = 201;
constexpr int kLastMeasured = 1200;
constexpr int kMeasured = kLastMeasured - kFirstMeasured + 1;
constexpr int kInstruments = 15;
constexpr int kMoments = 2 * kInstruments;
// Quantiles 5 %, 50 %, 95 % of chi-square with 30 degrees of freedom, single precision.
constexpr double kLowQuantile = 18.489999771118164;
constexpr double kMedian = 29.34000015258789;
constexpr double kHighQuantile = 43.77000045776367;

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

// The monomials of degree <= 2 in (ln k1, ln k2, z1, z2) at period t of sample s.
void Instruments(int s, int t, double (&INST)[kInstruments]) {
  const double lk1 = std::log(simcapital(s, t, 1));
  const double lk2 = std::log(simcapital(s, t, 2));
  const double z1 = shock(s, t, 1);
  const double z2 = shock(s, t, 2);
  const double values[kInstruments] = {1.0,     lk1,     lk2,     z1,      z2,      lk1 * lk1, lk2 * lk2, z1 * z1,
                                       z2 * z2, lk1 * z1, lk1 * z2, lk2 * z1, lk2 * z2, lk1 * lk2, z1 * z2};
  for (int m = 0; m < kInstruments; ++m) INST[m] = values[m];
}

}  // namespace

Classified ClassifyStatistic(double J) {
  // A statistic exactly on the 5 % quantile is still below the median.
  return {J < kLowQuantile ? 1 : 0, J < kMedian ? 1 : 0, J > kHighQuantile ? 1 : 0};
}

double SampleStatistic(const double* B_T, const double* A_T, int periods) {
  double INVA_T[kMoments * kMoments];
  DL2NDS(kMoments, A_T, kMoments, INVA_T, kMoments, nullptr);
  double J = 0.0;
  for (int i = 0; i < kMoments; ++i) {
    double AB_T = 0.0;
    for (int j = 0; j < kMoments; ++j) AB_T += INVA_T[i + kMoments * j] * B_T[j];
    J += B_T[i] * AB_T;
  }
  return static_cast<double>(periods) * J;
}

namespace {

// The statistic J of sample s, simulated from its block of the draws NR.
double SampleJ(int s, const double* NR) {
  double B_T[kMoments] = {};
  double A_T[kMoments * kMoments] = {};
  DrawPath(s, NR + kDrawsPerPath * (s - 1));
  for (int t = 1; t < kPathPeriods; ++t) SimulatePeriod(s, t);

  for (int t = kFirstMeasured; t <= kLastMeasured; ++t) {
    const double ERR[kMaxCountries] = {RealisedError(s, t, 1), RealisedError(s, t, 2)};
    double INST[kInstruments];
    Instruments(s, t - 1, INST);
    double COLB[kMoments];
    for (int c = 0; c < kCountries; ++c) {
      for (int m = 0; m < kInstruments; ++m) COLB[kInstruments * c + m] = ERR[c] * INST[m];
    }
    for (int i = 0; i < kMoments; ++i) B_T[i] += COLB[i];
    for (int j = 0; j < kMoments; ++j) {
      for (int i = 0; i < kMoments; ++i) A_T[i + kMoments * j] += COLB[i] * COLB[j];
    }
  }
  for (double& b : B_T) b /= static_cast<double>(kMeasured);
  for (double& a : A_T) a /= static_cast<double>(kMeasured);
  return SampleStatistic(B_T, A_T, kMeasured);
}

}  // namespace

void AccCheck3() {
  time_begin = CpuSeconds();
  int low = 0, belowMedian = 0, high = 0;
  ClearSimulation();

  // One stream from seed 1; sample s takes the block NR(3603 (s - 1) + 1 .. 3603 s).
  static double NR[kSamples * kDrawsPerPath];
  RNSET(1);
  DRNNOA(kSamples * kDrawsPerPath, NR);

  // The samples are independent (each writes only its own sample of the
  // simulation arrays) and are simulated on the threads.
  static double J[kSamples];
  RunInOrder(kSamples, [](int s) { J[s - 1] = SampleJ(s, NR); });
  for (double j : J) {
    const Classified k = ClassifyStatistic(j);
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
