// The accuracy of the solution on its ergodic set: the unit-free errors of
// the program's second accuracy check (accuracy/Errors.h ErrorsAt) at every
// measured period of a long simulated path, and the distribution of their
// log10 over the path.  The second check measures 1000 periods; a path of
// 10^4 to 10^6 periods reaches the rarer states the economy visits too.
#pragma once

#include <optional>
#include <string>

#include "accuracy/Errors.h"
#include "analysis/EconomyPath.h"
#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "runtime/Array.h"
#include "solution/Integration.h"

namespace twocountry {

// The error series, in the order of accuracy_path.csv's columns: the Euler
// error of countries 1..N, risk sharing of countries 2..N (country 1's is
// zero by construction, the errors being relative to its marginal utility),
// labour of countries 1..N, and the world's resource constraint (country 0).
inline int ErrorSeriesCount() { return countries + (countries - 1) + countries + 1; }
constexpr int kMaxErrorSeries = 3 * kMaxCountries;
struct ErrorSeries {
  const char* error;  // "euler", "risk_sharing", "labour", "resources"
  int country;        // 0 for the world
};
ErrorSeries ErrorSeriesAt(int s);
// The column name of series s: euler_1, ..., risk_sharing_2, ..., labour_1, ..., resources.
std::string ErrorSeriesColumn(int s);
// Series s of the errors of one point.
double SeriesError(const PointErrors& e, int s);

// The errors of measured period t of the path at its state, allocation and
// next-period capital, with the expectations by the shock rule in use, as the
// second check takes them (rule, not Monte Carlo; the gross form of the
// resource constraint).
PointErrors PeriodErrors(const EconomyPath& path, int t);

// errors(t, s): series s of period t, for t = 1..periods, with the shock rule
// `rule`; the rule in use is restored after.  The periods are tasks on the
// threads, each writing its own row, so the table is the same at any count.
Table<double> PathErrors(const EconomyPath& path, ShockRuleKind rule);

// The distribution of log10 of errors e(1..T) >= 0, an exact 0 being -inf:
// the mean of the log10 (-inf if an error is 0), the median and the 99th
// percentile by Quantile, and the largest; beside them the mean of the
// errors themselves, the second check's kind of mean.  A NaN error makes
// every figure NaN.
struct Log10Summary {
  double mean = 0.0, median = 0.0, p99 = 0.0, max = 0.0;
  double meanError = 0.0;
};
Log10Summary SummariseLog10(Vec<const double> errors);

// The p-quantile (0 <= p <= 1) of ascending values x(1..n), n >= 1, by linear
// interpolation between order statistics (numpy's default): at h = 1 + (n -
// 1) p, x(floor h) + (h - floor h) (x(floor h + 1) - x(floor h)).  An order
// statistic of -inf with a positive share in the interpolation gives -inf.
double Quantile(Vec<const double> ascending, double p);

// A shock rule and its name (program/Options.h ShockRuleNames).
struct NamedRule {
  ShockRuleKind kind;
  std::string name;
};

// The accuracy of the path with one rule: the rule's name, the errors, the
// summary of each series.
struct RuleAccuracy {
  std::string rule;
  Table<double> errors;
  Array<Log10Summary, kMaxErrorSeries> summary;
};
RuleAccuracy MeasureWithRule(const EconomyPath& path, const NamedRule& rule);

// How far the figures of one rule are from those of another, per series:
// the largest difference of their four log10 figures (mean, median, 99th
// percentile, largest), and log10 of the largest change of an error between
// the rules in any period (-inf if none changes).
struct RuleDifference {
  Array<double, kMaxErrorSeries> largestFigureDifference;
  Array<double, kMaxErrorSeries> largestChangeLog10;
};
RuleDifference CompareRules(const RuleAccuracy& a, const RuleAccuracy& b);

// The accuracy with the run's own rule and, when asked, with a second rule
// and how far the second's figures are from the own's.
struct ErgodicAccuracy {
  RuleAccuracy own;
  std::optional<RuleAccuracy> second;
  RuleDifference difference;  // of the second from the own, when there is a second
};
ErgodicAccuracy MeasureErgodicAccuracy(const EconomyPath& path, const NamedRule& own,
                                       const std::optional<NamedRule>& second);

}  // namespace twocountry
