/*
 * Reduces a simulated path to standard deviations and correlations of its cyclical parts.
 * BusinessCycleMoments first has CyclicalComponent scale and filter each variable of each country,
 * then compares those cycles with one another. The spread and correlation statistics rest on
 * CrossProduct, which removes the means, so an unfiltered series can be passed as it is.
 * MomentName and MomentValue read the results by a running number that must mean the same moment
 * in both.
 */
#include "analysis/Moments.h"

#include <cmath>

#include "analysis/HpFilter.h"

namespace twocountry {

namespace {

// sum_{t >= 1 + lag} (x_t - mx)(y_{t-lag} - my).
double CrossProduct(Vec<const double> x, Vec<const double> y, int lag) {
  // Both means are over the full series even when the lag drops terms from the sum, so lagged and
  // unlagged sums share one centre.
  const double mx = Mean(x), my = Mean(y);
  double sum = 0.0;
  for (int t = 1 + lag; t <= x.size(); ++t) sum += (x(t) - mx) * (y(t - lag) - my);
  return sum;
}

Vec<const double> Column(const Table<double>& table, int c) { return Vec<const double>(&table(1, c), table.rows()); }
Vec<const double> All(const Table<double>& list) { return Vec<const double>(list.data(), list.rows()); }

const Table<double>& SeriesOf(const EconomyPath& path, CycleVariable v) {
  switch (v) {
    case CycleVariable::kOutput: return path.output;
    case CycleVariable::kConsumption: return path.consumption;
    case CycleVariable::kInvestment: return path.investment;
    case CycleVariable::kNetExports: return path.netExports;
    case CycleVariable::kLabour: return path.labour;
    case CycleVariable::kTechnology: return path.technology;
  }
  return path.output;
}

// The moments of a variable of its own country, before those with each country.
struct OwnMoment {
  const char* name;
  double VariableMoments::*value;
};
constexpr OwnMoment kOwnMomentList[] = {{"std_percent", &VariableMoments::percentDeviation},
                                        {"relative_to_output", &VariableMoments::relativeToOutput},
                                        {"autocorrelation", &VariableMoments::autocorrelation},
                                        {"correlation_with_output", &VariableMoments::correlationWithOutput}};
// MomentsPerVariable in the header counts these entries as a literal 4, so a new entry needs that
// number changed too.
constexpr int kOwnMoments = sizeof kOwnMomentList / sizeof kOwnMomentList[0];

}  // namespace

double Mean(Vec<const double> x) {
  double sum = 0.0;
  for (int t = 1; t <= x.size(); ++t) sum += x(t);
  return sum / x.size();
}

double StandardDeviation(Vec<const double> x) { return std::sqrt(CrossProduct(x, x, 0) / x.size()); }

double Correlation(Vec<const double> x, Vec<const double> y) {
  // The divisions by T cancel between numerator and root, so plain sums do. A series equal to its
  // mean throughout gives 0 / 0, a NaN.
  return CrossProduct(x, y, 0) / std::sqrt(CrossProduct(x, x, 0) * CrossProduct(y, y, 0));
}

// For 1, 2, 3, 4 the deviations are -1.5, -0.5, 0.5, 1.5: the lagged products sum to 1.25, the
// squares to 5, and the result is 0.25.
double Autocorrelation(Vec<const double> x) { return CrossProduct(x, x, 1) / CrossProduct(x, x, 0); }

const char* CycleVariableName(CycleVariable v) {
  switch (v) {
    case CycleVariable::kOutput: return "output";
    case CycleVariable::kConsumption: return "consumption";
    case CycleVariable::kInvestment: return "investment";
    case CycleVariable::kNetExports: return "net_exports";
    case CycleVariable::kLabour: return "labour";
    case CycleVariable::kTechnology: return "technology";
  }
  return "";
}

bool InLevels(CycleVariable v) { return v == CycleVariable::kInvestment || v == CycleVariable::kNetExports; }

Table<double> CyclicalComponent(const EconomyPath& path, CycleVariable v, int c, double lambda) {
  const Table<double>& series = SeriesOf(path, v);
  const double meanOutput = Mean(Column(path.output, c));
  Table<double> x(path.periods);
  for (int t = 1; t <= path.periods; ++t) {
    const double value = series(t, c);
    // Technology is a log already. The last branch takes a log, so output, consumption and labour
    // must be positive on the path.
    x(t) = v == CycleVariable::kTechnology ? value : InLevels(v) ? value / meanOutput : std::log(value);
  }
  if (lambda == 0.0) return x;  // the level itself: the statistics take out its mean
  return HpCycle(All(x), lambda);
}

CycleMoments BusinessCycleMoments(const EconomyPath& path, double lambda) {
  CycleMoments result;
  result.lambda = lambda;
  // The cycles are all kept before the first moment is taken, as a country's moments need its
  // output cycle and the cycles of countries that come after it.
  Table<double> cycles[kCycleVariables][kMaxCountries];
  for (int v = 1; v <= kCycleVariables; ++v) {
    for (int c = 1; c <= countries; ++c) {
      cycles[v - 1][c - 1] = CyclicalComponent(path, kCycleVariableOrder[v - 1], c, lambda);
    }
  }
  constexpr int kOutputPlace = 1;
  // The output cycle is found by its place in the order list; moving output in that list without
  // changing kOutputPlace stops the build.
  static_assert(kCycleVariableOrder[kOutputPlace - 1] == CycleVariable::kOutput);
  for (int v = 1; v <= kCycleVariables; ++v) {
    for (int c = 1; c <= countries; ++c) {
      const Vec<const double> x = All(cycles[v - 1][c - 1]);
      const Vec<const double> y = All(cycles[kOutputPlace - 1][c - 1]);
      VariableMoments& m = result.moments(v, c);
      m.percentDeviation = 100.0 * StandardDeviation(x);
      m.relativeToOutput = StandardDeviation(x) / StandardDeviation(y);
      m.autocorrelation = Autocorrelation(x);
      m.correlationWithOutput = Correlation(x, y);
      for (int j = 1; j <= countries; ++j) m.correlationWithCountry(j) = Correlation(x, All(cycles[v - 1][j - 1]));
    }
  }
  return result;
}

std::string MomentName(int m) {
  if (m <= kOwnMoments) return kOwnMomentList[m - 1].name;
  return "correlation_with_country_" + std::to_string(m - kOwnMoments);
}

double MomentValue(const VariableMoments& moments, int m) {
  if (m <= kOwnMoments) return moments.*kOwnMomentList[m - 1].value;
  return moments.correlationWithCountry(m - kOwnMoments);
}

}  // namespace twocountry
