/*
 * Turns a simulated path into unit-free error figures. MeasureErgodicAccuracy runs MeasureWithRule
 * for the run's own shock rule and, if given, a second one; each run fills a period-by-series
 * error table through PathErrors and condenses its columns with SummariseLog10. CompareRules pairs
 * errors by period, so both tables must come from the same path. The shock rule is a shared
 * setting, switched around each table, so two tables must not be built at the same time.
 */
#include "analysis/ErgodicAccuracy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/Threads.h"

namespace twocountry {

namespace {

// The second check's expectations and resource constraint (program/Main.cpp
// runs AccCheck2(1, 2)): method 1, the shock rule; bcform 2, the gross form.
constexpr int kByRule = 1;
constexpr int kGrossForm = 2;

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// The first series of each kind.
int FirstRiskSharing() { return countries + 1; }
int FirstLabour() { return FirstRiskSharing() + countries - 1; }
int Resources() { return ErrorSeriesCount(); }

}  // namespace

// The kinds lie end to end, so the first bound above s gives the kind. With two countries, 1 and 2
// are Euler, 3 is risk sharing of country 2, 4 and 5 are labour, and 6 is resources; the + 2 is
// there because risk sharing starts at country 2.
ErrorSeries ErrorSeriesAt(int s) {
  if (s < FirstRiskSharing()) return {"euler", s};
  if (s < FirstLabour()) return {"risk_sharing", s - FirstRiskSharing() + 2};
  if (s < Resources()) return {"labour", s - FirstLabour() + 1};
  return {"resources", 0};
}

std::string ErrorSeriesColumn(int s) {
  const ErrorSeries series = ErrorSeriesAt(s);
  if (series.country == 0) return series.error;
  return std::string(series.error) + "_" + std::to_string(series.country);
}

double SeriesError(const PointErrors& e, int s) {
  const ErrorSeries series = ErrorSeriesAt(s);
  if (s < FirstRiskSharing()) return e.ERR1[series.country - 1];
  if (s < FirstLabour()) return e.ERR2[series.country - 1];
  if (s < Resources()) return e.ERR4[series.country - 1];
  return e.bc;
}

PointErrors PeriodErrors(const EconomyPath& path, int t) {
  double k[kMaxCountries], z[kMaxCountries], out[kMaxCountries];
  Allocation a;
  for (int c = 1; c <= countries; ++c) {
    k[c - 1] = path.capital(t, c);
    z[c - 1] = path.technology(t, c);
    out[c - 1] = path.output(t, c);
    a.cons[c - 1] = path.consumption(t, c);
    a.lab[c - 1] = path.labour(t, c);
    a.capNext[c - 1] = path.capitalNext(t, c);
  }
  double MPS[kMaxCountries];
  // MPS is computed from the path's stored next-period capital under whatever rule is in use, so a
  // caller who wants a given rule must set it first, as PathErrors does.
  DiscountedExpectations(kByRule, k, z, a.capNext, MPS);
  return ErrorsAt(a, k, z, out, MPS, kGrossForm);
}

Table<double> PathErrors(const EconomyPath& path, ShockRuleKind rule) {
  const ShockRuleKind before = ShockRuleInUse();
  UseShockRule(rule);
  Table<double> errors(path.periods, ErrorSeriesCount());
  // The rule is set before the tasks start and put back after they end, since they all work under
  // the same setting.
  RunInOrder(path.periods, [&](int t) {
    const PointErrors e = PeriodErrors(path, t);
    for (int s = 1; s <= ErrorSeriesCount(); ++s) errors(t, s) = SeriesError(e, s);
  });
  UseShockRule(before);
  return errors;
}

double Quantile(Vec<const double> ascending, double p) {
  const double h = 1.0 + (ascending.size() - 1) * p;
  const int below = static_cast<int>(std::floor(h));
  const double share = h - below;
  // A whole position needs no neighbour: with p = 1, h is n and x(n + 1) would lie past the end.
  if (share == 0.0) return ascending(below);
  // Interpolating from -inf would give NaN, as neither -inf + inf nor -inf - -inf has a value.
  if (ascending(below) == kMinusInfinity) return kMinusInfinity;
  return ascending(below) + share * (ascending(below + 1) - ascending(below));
}

Log10Summary SummariseLog10(Vec<const double> errors) {
  const int n = errors.size();
  std::vector<double> logs(static_cast<std::size_t>(n));
  double sumOfLogs = 0.0, sum = 0.0;
  for (int t = 1; t <= n; ++t) {
    // NaN has no place in the order std::sort relies on, so it must be caught before the sort.
    if (std::isnan(errors(t))) {
      const double nan = std::nan("");
      return {nan, nan, nan, nan, nan};
    }
    logs[t - 1] = std::log10(errors(t));
    sumOfLogs += logs[t - 1];
    sum += errors(t);
  }
  std::sort(logs.begin(), logs.end());
  const Vec<const double> ascending(logs.data(), n);
  Log10Summary summary;
  summary.mean = sumOfLogs / n;
  summary.median = Quantile(ascending, 0.5);
  summary.p99 = Quantile(ascending, 0.99);
  summary.max = ascending(n);
  summary.meanError = sum / n;
  return summary;
}

RuleAccuracy MeasureWithRule(const EconomyPath& path, const NamedRule& rule) {
  RuleAccuracy accuracy;
  accuracy.rule = rule.name;
  accuracy.errors = PathErrors(path, rule.kind);
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    // Column s is passed as one run of memory, which needs the table to keep a column's rows
    // adjacent.
    accuracy.summary(s) = SummariseLog10(Vec<const double>(&accuracy.errors(1, s), path.periods));
  }
  return accuracy;
}

RuleDifference CompareRules(const RuleAccuracy& a, const RuleAccuracy& b) {
  RuleDifference difference;
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    const Log10Summary &x = a.summary(s), &y = b.summary(s);
    double largest = 0.0;
    for (const auto figure : {&Log10Summary::mean, &Log10Summary::median, &Log10Summary::p99, &Log10Summary::max}) {
      // Two figures of -inf (exact zeros under both rules) do not differ.
      if (x.*figure != y.*figure) largest = Larger(largest, std::fabs(x.*figure - y.*figure));
    }
    difference.largestFigureDifference(s) = largest;
    double change = 0.0;
    for (int t = 1; t <= a.errors.rows(); ++t) change = Larger(change, std::fabs(a.errors(t, s) - b.errors(t, s)));
    difference.largestChangeLog10(s) = std::log10(change);
  }
  return difference;
}

ErgodicAccuracy MeasureErgodicAccuracy(const EconomyPath& path, const NamedRule& own,
                                       const std::optional<NamedRule>& second) {
  ErgodicAccuracy accuracy;
  accuracy.own = MeasureWithRule(path, own);
  if (second) {
    accuracy.second = MeasureWithRule(path, *second);
    accuracy.difference = CompareRules(accuracy.own, *accuracy.second);
  }
  return accuracy;
}

}  // namespace twocountry
