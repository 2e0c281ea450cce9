// Business-cycle moments of a simulated path: of each country's output,
// consumption, investment, net exports, labour and technology, the standard
// deviation of the cyclical component (in %), its ratio to output's, its
// first-order autocorrelation, its correlation with the country's own output
// and with the same variable of every country.
//
// The cyclical component is the Hodrick-Prescott cycle of the log (log
// technology is z itself) or, with lambda 0, the log level less its mean.
// Investment and net exports can be negative or near zero and have no log:
// they are taken in levels over the country's mean output, so that their
// deviations are, like those of a log, fractions of output.
#pragma once

#include <string>

#include "analysis/EconomyPath.h"
#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "runtime/Array.h"

namespace twocountry {

// Sample statistics of x(1..T) about its mean, with the sums divided by T.
double Mean(Vec<const double> x);
double StandardDeviation(Vec<const double> x);
// sum_t (x_t - mx)(y_t - my) / sqrt(sum (x_t - mx)^2 sum (y_t - my)^2).
double Correlation(Vec<const double> x, Vec<const double> y);
// sum_{t >= 2} (x_t - m)(x_{t-1} - m) / sum_t (x_t - m)^2.
double Autocorrelation(Vec<const double> x);

enum class CycleVariable { kOutput, kConsumption, kInvestment, kNetExports, kLabour, kTechnology };
constexpr int kCycleVariables = 6;
constexpr CycleVariable kCycleVariableOrder[kCycleVariables] = {
    CycleVariable::kOutput,     CycleVariable::kConsumption, CycleVariable::kInvestment,
    CycleVariable::kNetExports, CycleVariable::kLabour,      CycleVariable::kTechnology};
const char* CycleVariableName(CycleVariable v);  // "output", "consumption", ...
// Investment and net exports: levels over mean output rather than logs.
bool InLevels(CycleVariable v);

// The cyclical component of variable v of country c along the path.
Table<double> CyclicalComponent(const EconomyPath& path, CycleVariable v, int c, double lambda);

struct VariableMoments {
  double percentDeviation = 0.0;       // 100 x standard deviation
  double relativeToOutput = 0.0;       // over output's standard deviation
  double autocorrelation = 0.0;        // first order
  double correlationWithOutput = 0.0;  // with the country's own output
  Array<double, kMaxCountries> correlationWithCountry;  // with the same variable of country j (1 for j = c)
};

// moments(v, c): variable v (its place in kCycleVariableOrder) of country c.
struct CycleMoments {
  double lambda = 0.0;
  Array<VariableMoments, kCycleVariables, kMaxCountries> moments;
};

CycleMoments BusinessCycleMoments(const EconomyPath& path, double lambda);

// The moments of one variable as moments.csv lists them: std_percent,
// relative_to_output, autocorrelation, correlation_with_output, then
// correlation_with_country_j for every j.
inline int MomentsPerVariable() { return 4 + countries; }
std::string MomentName(int m);
double MomentValue(const VariableMoments& moments, int m);

}  // namespace twocountry
