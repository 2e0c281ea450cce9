// The analysis of a finished run: the Hodrick-Prescott filter and the sample
// moments against independent computations, the run loaded back (its
// solution file agrees with it), the simulation's shock process and its
// deterministic limit, the moments of symmetric countries, and the program's
// refusal of run directories that are not complete runs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accuracy/AccCheck.h"
#include "accuracy/Simulation.h"
#include "analysis/EconomyPath.h"
#include "analysis/ErgodicAccuracy.h"
#include "analysis/HpFilter.h"
#include "analysis/Moments.h"
#include "analysis/Responses.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "program/LoadedRun.h"
#include "runtime/Threads.h"
#include "solution/Integration.h"
#include "tests/SolvedRun.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

namespace fs = std::filesystem;
using testing::ExitedWith;
using testing::kEps;
using testing::ProgramRun;
using testing::ScratchDir;
using testing::Slurp;

using testing::RunOf;
using testing::SolvedRun;

Vec<const double> All(const Table<double>& list) { return Vec<const double>(list.data(), list.rows()); }
Vec<const double> Column(const Table<double>& table, int c) { return Vec<const double>(&table(1, c), table.rows()); }
Table<double> ListOf(const std::vector<double>& values) {
  Table<double> list(static_cast<int>(values.size()));
  for (int t = 1; t <= list.rows(); ++t) list(t) = values[t - 1];
  return list;
}

// ---- the Hodrick-Prescott filter ---------------------------------------------

// I + lambda D'D by its definition, D the dense (T - 2) x T second-difference
// matrix, solved by Gaussian elimination with partial pivoting.
std::vector<double> DenseHpTrend(const std::vector<double>& y, double lambda) {
  const int n = static_cast<int>(y.size());
  std::vector<std::vector<double>> D(n - 2, std::vector<double>(n, 0.0));
  for (int r = 0; r < n - 2; ++r) {
    D[r][r] = 1.0;
    D[r][r + 1] = -2.0;
    D[r][r + 2] = 1.0;
  }
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (int i = 0; i < n; ++i) {
    a[i][i] = 1.0;
    for (int j = 0; j < n; ++j) {
      for (int r = 0; r < n - 2; ++r) a[i][j] += lambda * D[r][i] * D[r][j];
    }
    a[i][n] = y[i];
  }
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int i = col + 1; i < n; ++i) {
      if (std::fabs(a[i][col]) > std::fabs(a[pivot][col])) pivot = i;
    }
    std::swap(a[col], a[pivot]);
    for (int i = col + 1; i < n; ++i) {
      const double factor = a[i][col] / a[col][col];
      for (int j = col; j <= n; ++j) a[i][j] -= factor * a[col][j];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double sum = a[i][n];
    for (int j = i + 1; j < n; ++j) sum -= a[i][j] * x[j];
    x[i] = sum / a[i][i];
  }
  return x;
}

std::vector<double> NoisySeries(int periods, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> normal;
  std::vector<double> y(periods);
  double level = 0.0;
  for (int t = 0; t < periods; ++t) {
    level += 0.01 * normal(generator);
    y[t] = level + 0.005 * t + 0.02 * std::sin(0.3 * t);
  }
  return y;
}

// I + lambda D'D has condition number about 1 + 16 lambda: a solve loses that
// many roundings of the series' scale.
double HpSolveTolerance(double lambda, double scale) { return 64.0 * (1.0 + 16.0 * lambda) * kEps * scale; }

TEST(HpFilter, TheCycleOfALinearTrendIsZero) {
  for (const double lambda : {100.0, 1600.0, 129600.0}) {
    std::vector<double> line(400);
    for (int t = 0; t < 400; ++t) line[t] = 2.0 + 0.01 * (t + 1);
    const Table<double> list = ListOf(line);
    const Table<double> cycle = HpCycle(All(list), lambda);
    for (int t = 1; t <= cycle.rows(); ++t) {
      ASSERT_LE(std::fabs(cycle(t)), HpSolveTolerance(lambda, 6.0)) << "lambda " << lambda << " period " << t;
    }
  }
}

// The cycle y - tau = lambda D'D tau is orthogonal to the null space of D, the
// constants and the linear trends: it sums to zero and has no trend.
TEST(HpFilter, TrendPlusCycleIsTheSeriesAndTheCycleHasNoMeanNorTrend) {
  const std::vector<double> y = NoisySeries(500, 7);
  const Table<double> list = ListOf(y);
  const Table<double> trend = HpTrend(All(list), 1600.0);
  const Table<double> cycle = HpCycle(All(list), 1600.0);
  double sum = 0.0, weighted = 0.0, scale = 0.0;
  for (int t = 1; t <= list.rows(); ++t) {
    // cycle = y - trend and the sum each round once, at the scale of the larger
    EXPECT_NEAR(trend(t) + cycle(t), list(t), 2.0 * kEps * std::max(std::fabs(list(t)), std::fabs(trend(t)))) << t;
    sum += cycle(t);
    weighted += t * cycle(t);
    scale = std::max(scale, std::fabs(list(t)));
  }
  EXPECT_LE(std::fabs(sum), list.rows() * HpSolveTolerance(1600.0, scale));
  EXPECT_LE(std::fabs(weighted), list.rows() * list.rows() * HpSolveTolerance(1600.0, scale));
}

TEST(HpFilter, TheBandedSolveIsTheDenseSolveOfTheSameSystem) {
  for (const int periods : {3, 4, 5, 12, 40}) {
    const std::vector<double> y = NoisySeries(periods, 11);
    const Table<double> list = ListOf(y);
    const Table<double> trend = HpTrend(All(list), 1600.0);
    const std::vector<double> dense = DenseHpTrend(y, 1600.0);
    for (int t = 1; t <= periods; ++t) {
      EXPECT_NEAR(trend(t), dense[t - 1], HpSolveTolerance(1600.0, 1.0)) << periods << " periods, period " << t;
    }
  }
}

// ---- moments of hand-made series ---------------------------------------------

// Over whole periods of sin(w t), sum sin^2 = T / 2, sum sin(w t) sin(w (t - 1))
// = (T / 2) cos w (the term t = 1 holds sin 0), and sin and cos are orthogonal.
TEST(Moments, OfASineOverWholePeriods) {
  constexpr int kPeriod = 40, kPeriods = 25 * kPeriod;
  const double w = 2.0 * std::acos(-1.0) / kPeriod;
  Table<double> sine(kPeriods), cosine(kPeriods), affine(kPeriods);
  for (int t = 1; t <= kPeriods; ++t) {
    sine(t) = std::sin(w * t);
    cosine(t) = std::cos(w * t);
    affine(t) = 3.0 - 2.0 * sine(t);
  }
  const double rounding = 1e3 * kEps;  // sums of a thousand terms of order 1
  EXPECT_NEAR(Mean(All(sine)), 0.0, rounding);
  EXPECT_NEAR(StandardDeviation(All(sine)), std::sqrt(0.5), rounding);
  EXPECT_NEAR(Autocorrelation(All(sine)), std::cos(w), rounding);
  EXPECT_NEAR(Correlation(All(sine), All(cosine)), 0.0, rounding);
  EXPECT_NEAR(Correlation(All(sine), All(affine)), -1.0, rounding);
  EXPECT_NEAR(StandardDeviation(All(affine)), 2.0 * std::sqrt(0.5), rounding);
}

// A random walk, against the one-pass sums in long double.
TEST(Moments, OfARandomWalkAgreeWithOnePassSums) {
  const std::vector<double> walk = NoisySeries(5000, 3);
  std::vector<double> other = NoisySeries(5000, 4);
  long double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, lag = 0;
  const int n = static_cast<int>(walk.size());
  for (int t = 0; t < n; ++t) {
    sx += walk[t];
    sy += other[t];
    sxx += static_cast<long double>(walk[t]) * walk[t];
    syy += static_cast<long double>(other[t]) * other[t];
    sxy += static_cast<long double>(walk[t]) * other[t];
  }
  const long double mx = sx / n, my = sy / n;
  for (int t = 1; t < n; ++t) lag += (walk[t] - mx) * (walk[t - 1] - mx);
  const long double varX = sxx / n - mx * mx, varY = syy / n - my * my, cov = sxy / n - mx * my;
  const Table<double> x = ListOf(walk), y = ListOf(other);
  // The one-pass form cancels about |mean|^2 / variance of its digits.
  const double tolerance = 1e-9;
  EXPECT_NEAR(StandardDeviation(All(x)), static_cast<double>(std::sqrt(varX)), tolerance);
  EXPECT_NEAR(Correlation(All(x), All(y)), static_cast<double>(cov / std::sqrt(varX * varY)), tolerance);
  EXPECT_NEAR(Autocorrelation(All(x)), static_cast<double>(lag / (n * varX)), tolerance);
}

// The transforms of the moments: logs of output and consumption, levels over
// mean output of investment, technology as it is.
TEST(Moments, TheTransformsOfAHandMadePath) {
  constexpr int kPeriods = 800;
  const double w = 2.0 * std::acos(-1.0) / 40.0;
  EconomyPath path;
  path.periods = kPeriods;
  for (Table<double>* series : {&path.capital, &path.technology, &path.consumption, &path.labour, &path.output,
                                &path.investment, &path.netExports, &path.tradeBalance, &path.capitalNext}) {
    *series = Table<double>(kPeriods, kCountries);
  }
  for (int t = 1; t <= kPeriods; ++t) {
    for (int c = 1; c <= kCountries; ++c) {
      const double s = (c == 1 ? 1.0 : -1.0) * 0.01 * std::sin(w * t);
      path.output(t, c) = 2.0 * std::exp(s);
      path.consumption(t, c) = std::exp(0.5 * s);
      path.labour(t, c) = std::exp(-s);
      path.investment(t, c) = 0.3 * s;
      path.netExports(t, c) = -0.1 * s;
      path.technology(t, c) = s;
    }
  }
  const CycleMoments m = BusinessCycleMoments(path, 0.0);
  const double rounding = 1e-10;  // logs and sums of 800 terms
  for (int c = 1; c <= kCountries; ++c) {
    EXPECT_NEAR(m.moments(1, c).percentDeviation, 100.0 * 0.01 * std::sqrt(0.5), rounding);
    EXPECT_NEAR(m.moments(2, c).relativeToOutput, 0.5, rounding);  // consumption
    EXPECT_NEAR(m.moments(2, c).correlationWithOutput, 1.0, rounding);
    // investment 0.3 s over mean output, whose mean is 2 E[exp(s)] = 2 (1 + 0.01^2 / 4 + ...)
    EXPECT_NEAR(m.moments(3, c).relativeToOutput, 0.3 / Mean(Column(path.output, c)), rounding);
    EXPECT_NEAR(m.moments(4, c).correlationWithOutput, -1.0, rounding);  // net exports
    EXPECT_NEAR(m.moments(5, c).correlationWithOutput, -1.0, rounding);  // labour
    EXPECT_NEAR(m.moments(6, c).relativeToOutput, 1.0, rounding);        // technology
    for (int v = 1; v <= kCycleVariables; ++v) {
      EXPECT_NEAR(m.moments(v, c).correlationWithCountry(3 - c), -1.0, rounding) << v;
      EXPECT_NEAR(m.moments(v, c).autocorrelation, std::cos(w), rounding) << v;
    }
  }
}

// ---- summaries of hand-made errors --------------------------------------------

// Errors that are powers of ten have whole log10, so the figures are known by
// hand: the 99th percentile of n ordered logs lies at h = 1 + 0.99 (n - 1),
// between order statistics floor(h) and floor(h) + 1, and so is the median at
// 1 + (n - 1) / 2.  An exact zero is -inf: it makes the mean -inf, and an
// order statistic of -inf with any share in the interpolation makes the
// quantile -inf.  log10 of a power of ten is within an ulp of the integer.
TEST(ErgodicAccuracy, TheSummariesOfHandMadeErrors) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    std::vector<double> errors;
    double mean, median, p99, max;
  } cases[] = {
      // logs -6 .. -2; h = 4.96
      {"odd count", {1e-3, 1e-5, 1e-4, 1e-6, 1e-2}, -4.0, -4.0, -2.04, -2.0},
      // logs -4 .. -1; median at h = 2.5, p99 at h = 3.97
      {"even count", {1e-1, 1e-3, 1e-2, 1e-4}, -2.5, -2.5, -1.03, -1.0},
      // logs -inf, -3, -2; median at h = 2 exactly, p99 at 2.98
      {"one exact zero", {1e-3, 0.0, 1e-2}, -kInf, -3.0, -2.02, -2.0},
      // logs -inf, -inf, -4: the p99's lower order statistic is -inf
      {"mostly zeros", {0.0, 1e-4, 0.0}, -kInf, -kInf, -kInf, -4.0},
      {"all zeros", {0.0, 0.0}, -kInf, -kInf, -kInf, -kInf},
      {"a single error", {1e-7}, -7.0, -7.0, -7.0, -7.0},
  };
  constexpr double kLogRounding = 8 * kEps;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const Log10Summary m = SummariseLog10(Vec<const double>(test.errors.data(), static_cast<int>(test.errors.size())));
    const double expected[] = {test.mean, test.median, test.p99, test.max};
    const double actual[] = {m.mean, m.median, m.p99, m.max};
    for (int f = 0; f < 4; ++f) {
      if (std::isinf(expected[f])) {
        EXPECT_EQ(actual[f], expected[f]) << "figure " << f;
      } else {
        EXPECT_NEAR(actual[f], expected[f], kLogRounding * std::fabs(expected[f])) << "figure " << f;
      }
    }
    double sum = 0.0;
    for (double e : test.errors) sum += e;
    EXPECT_EQ(m.meanError, sum / test.errors.size());
  }
}

// An error that is not a number spoils every figure rather than passing unseen.
TEST(ErgodicAccuracy, AnErrorThatIsNotANumberMakesEveryFigureNaN) {
  const std::vector<double> errors = {1e-6, std::nan(""), 1e-5};
  const Log10Summary m = SummariseLog10(Vec<const double>(errors.data(), 3));
  for (double figure : {m.mean, m.median, m.p99, m.max, m.meanError}) EXPECT_TRUE(std::isnan(figure));
}

// The quantile against numpy's definition computed another way: over n
// values it is the fraction-weighted mean of the two order statistics that
// enclose rank p (n - 1), found here by counting, not by sorting.
TEST(ErgodicAccuracy, TheQuantileIsNumpysLinearInterpolation) {
  std::mt19937 generator(3);
  std::uniform_real_distribution<double> uniform(-9.0, -3.0);
  std::vector<double> values(101);
  for (double& v : values) v = uniform(generator);
  std::vector<double> ascending = values;
  std::sort(ascending.begin(), ascending.end());
  const Vec<const double> sorted(ascending.data(), static_cast<int>(ascending.size()));
  // The value of rank r (0-based): the one with exactly r values below it.
  auto ranked = [&](int r) {
    for (double v : values) {
      if (std::count_if(values.begin(), values.end(), [v](double w) { return w < v; }) == r) return v;
    }
    return std::nan("");
  };
  for (double p : {0.0, 0.013, 0.25, 0.5, 0.77, 0.99, 0.999, 1.0}) {
    const double rank = p * (values.size() - 1);
    const int below = static_cast<int>(rank);
    const double share = rank - below;
    const double expected = share == 0.0 ? ranked(below) : (1.0 - share) * ranked(below) + share * ranked(below + 1);
    // Two forms of the same interpolation between values below 10: a few ulp.
    EXPECT_NEAR(Quantile(sorted, p), expected, 16 * kEps * 10.0) << p;
  }
}

// ---- a run loaded back ---------------------------------------------------------

class LoadedRunTest : public testing::ModelTest {
 protected:
  static void SetUpTestSuite() { solved = new SolvedRun("analysis-default", "", {}); }
  static void TearDownTestSuite() { delete solved; }
  void SetUp() override {
    std::string message;
    ASSERT_TRUE(LoadRun(solved->dir(), run, message)) << message;
  }
  static SolvedRun* solved;
  LoadedRun run;
};
SolvedRun* LoadedRunTest::solved = nullptr;

// The coefficient file writes each coefficient with 12 decimals, within
// 5e-13 of the fit's, where solution.json holds the fit's own doubles.  Inside
// the box every |T_n| <= 1, so a policy loaded from the coefficient file lies
// within sum over the terms of |c(l)| x (its entries) x 5e-13 of the fit.
double CoefficientFileRounding() {
  double bound = 0.0;
  for (int e = 1; e <= grid.terms.rows(); ++e) bound += std::abs(grid.terms(e).combination) * grid.terms(e).size * 5e-13;
  return bound;
}

TEST_F(LoadedRunTest, ItsSolutionFileEvaluatesToTheLoadedPolicies) {
  std::ifstream in(solved->path() / "solution.json");
  const nlohmann::json file = nlohmann::json::parse(in);
  const std::map<std::string, const Table<double>*> tables = {
      {"capital_next", &coeffscap}, {"consumption", &coeffscons}, {"labour", &coeffslab}};
  std::mt19937 generator(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Vec<const StateInterval> box = ModelBox();
  StateTable table(grid);
  for (int sample = 0; sample < 50; ++sample) {
    double state[kMaxStates];
    for (int d = 1; d <= kStates; ++d) state[d - 1] = box(d).lo + (box(d).hi - box(d).lo) * unit(generator);
    TabulateModelState(state, table);
    for (const nlohmann::json& policy : file["policies"]) {
      const double loaded = PolicyValue(*tables.at(policy["name"]), policy["country"].get<int>(), table);
      EXPECT_NEAR(testing::SolutionFileValue(file, policy, state), loaded, CoefficientFileRounding())
          << policy["name"] << " " << policy["country"];
    }
  }
}

TEST_F(LoadedRunTest, ItIsTheRunItsRecordDescribes) {
  EXPECT_EQ(run.program, "twocountry");
  EXPECT_FALSE(run.precise);
  EXPECT_EQ(run.level, kDefaultLevel);
  EXPECT_TRUE(run.converged);
  EXPECT_EQ(kappa, kKappaSolved);
  EXPECT_EQ(grid.pointCount, 41);
}

// The simulation's shocks and allocation are the second accuracy check's:
// from the same seed, without a burn-in, its first periods are that check's
// path bit for bit.
TEST_F(LoadedRunTest, TheSimulationIsTheAccuracyChecksPathFromTheSameSeed) {
  ClearSimulation();
  static double draws[kMaxDrawsPerPath];
  RNSET(1);
  DRNNOA(DrawsPerPath(), draws);
  DrawPath(1, draws);
  for (int t = 1; t < kPathPeriods; ++t) SimulatePeriod(1, t);
  PathSettings settings;
  settings.periods = kPathPeriods - 1;
  settings.burn = 0;
  settings.seed = 1;
  const EconomyPath path = SimulateEconomy(settings);
  for (int t = 1; t < kPathPeriods; ++t) {
    for (int c = 1; c <= kCountries; ++c) {
      ASSERT_EQ(path.capital(t, c), simcapital(1, t, c)) << t;
      ASSERT_EQ(path.technology(t, c), shock(1, t, c)) << t;
      ASSERT_EQ(path.consumption(t, c), simconsumption(1, t, c)) << t;
      ASSERT_EQ(path.labour(t, c), simlabor(1, t, c)) << t;
      ASSERT_EQ(path.output(t, c), simoutput(1, t, c)) << t;
    }
  }
}

// ---- the accuracy on the ergodic set ---------------------------------------------

// The path of seed 1 after a burn-in of 200 is the second check's measured
// path (1000 periods): the errors along it are that check's errors, whose
// largest and mean values it reports.  Each series' largest error is one of
// the same doubles, and its mean the same sum in the same order.
TEST_F(LoadedRunTest, TheErrorsAlongTheSecondChecksPathAreItsErrors) {
  testing::CapturedConsole console;
  AccCheck2(1, 2);
  PathSettings settings;
  settings.periods = kCheck2MeasuredPeriods;
  settings.burn = 200;
  settings.seed = 1;
  const EconomyPath path = SimulateEconomy(settings);
  const RuleAccuracy accuracy = MeasureWithRule(path, {ShockRuleInUse(), run.integrationRule});
  // acc2out(c, .): the largest Euler, risk-sharing, resource and labour errors, then their means.
  const struct {
    const char* error;
    int column;
  } kinds[] = {{"euler", 1}, {"risk_sharing", 2}, {"resources", 3}, {"labour", 4}};
  int compared = 0;
  for (int s = 1; s <= kErrorSeries; ++s) {
    const ErrorSeries series = ErrorSeriesAt(s);
    const int c = std::max(series.country, 1);
    for (const auto& kind : kinds) {
      if (std::string(series.error) != kind.error) continue;
      SCOPED_TRACE(ErrorSeriesColumn(s));
      double largest = 0.0;
      for (int t = 1; t <= path.periods; ++t) largest = std::max(largest, accuracy.errors(t, s));
      EXPECT_EQ(largest, acc2out(c, kind.column));
      EXPECT_EQ(accuracy.summary(s).meanError, acc2out(c, kind.column + 4));
      ++compared;
    }
  }
  EXPECT_EQ(compared, kErrorSeries);
}

// The periods are independent tasks, each writing its own row: the table is
// the same to the bit on one thread and on four.
TEST_F(LoadedRunTest, TheErrorsAreTheSameOnOneThreadAndOnFour) {
  PathSettings settings;
  settings.periods = 500;
  const EconomyPath path = SimulateEconomy(settings);
  const int threads = ThreadCount();
  SetThreadCount(1);
  const Table<double> serial = PathErrors(path, ShockRuleInUse());
  SetThreadCount(4);
  const Table<double> threaded = PathErrors(path, ShockRuleInUse());
  SetThreadCount(threads);
  ASSERT_EQ(serial.rows(), threaded.rows());
  EXPECT_EQ(std::memcmp(serial.data(), threaded.data(), sizeof(double) * serial.rows() * kErrorSeries), 0);
}

// A rule of higher degree (hermite7, degree 13 in each shock) moves the
// errors by far less than their size, so the figures are the
// approximation's errors, not the rule's.  The rules of degree 5 and up
// differ in an expectation by about 1e-12 of it (docs/model.md: the integrand
// is smooth in the shocks, and the terms the degree-5 rule misses carry
// (sqrt(2) sigma)^6, about 1e-11), and the Euler error |1 - MPS / lambda|
// moves by the relative change of MPS.  That is what the precise run shows,
// its next-period static conditions solved to rounding: changes of some
// 1e-13 beside a median error of 6e-7.  The default run solves them to the
// solver's tolerance (kStaticTolerance), and each rule's nodes meet other
// solver errors: they, not the rule, move its errors by some 5e-8, a
// twentieth of the median error of 1e-6.  The bounds leave a factor of five
// to a hundred to spare.
TEST(ErgodicAccuracy, AHigherDegreeRuleMovesTheErrorsByFarLessThanTheirSize) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    double change;      // the largest change of an Euler error, over its median
    double difference;  // the largest difference of the log10 figures
  } modes[] = {{"default", {}, 0.25, 0.02}, {"precise", {"--precise"}, 1e-5, 1e-5}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    const SolvedRun solved(std::string("analysis-rule-") + mode.name, "", mode.options);
    testing::CountedPauses pauses;
    LoadedRun run;
    std::string message;
    ASSERT_TRUE(LoadRun(solved.dir(), run, message)) << message;
    PathSettings settings;
    settings.periods = 2000;
    const EconomyPath path = SimulateEconomy(settings);
    const ShockRuleKind own = ShockRuleInUse();
    const ErgodicAccuracy accuracy =
        MeasureErgodicAccuracy(path, {own, run.integrationRule}, NamedRule{ShockRuleKind::kHermite7, "hermite7"});
    EXPECT_EQ(ShockRuleInUse(), own) << "the run's own rule is in use again";
    ASSERT_TRUE(accuracy.second.has_value());
    for (int c = 1; c <= kCountries; ++c) {
      const double median = std::pow(10.0, accuracy.own.summary(c).median);
      EXPECT_LT(std::pow(10.0, accuracy.difference.largestChangeLog10(c)), mode.change * median) << "euler " << c;
      EXPECT_LT(accuracy.difference.largestFigureDifference(c), mode.difference) << "euler " << c;
    }
    EXPECT_EQ(pauses.Take(), 0);
  }
}

// ---- the deterministic limit ----------------------------------------------------

// A run solved with shocks of 1e-6 has the deterministic model's policies
// (precautionary terms are of order sigma^2).  Simulated with sigma = 0 the
// path settles at the fixed point of those policies and stays there, and
// that fixed point is the model's steady state (capital and labour 1,
// consumption and output A, no investment, no trade) to the solution's
// accuracy: Euler errors of about 5e-7 (the run's check 2) move the return
// 1 + F_k by that much, F_k (about 0.01) by a hundred times as much, and
// capital by that over F_k's elasticity in capital, -0.64 (1 - mu), at least
// 0.45 in magnitude: some 1e-4 in all, which 1e-3 holds with room.
TEST(DeterministicLimit, WithoutShocksThePathStaysAtTheSteadyStateOfTheSolvedModel) {
  const SolvedRun solved("analysis-quiet", "shock_standard_deviation = 1e-6\n", {"--precise"});
  testing::CountedPauses pauses;
  ASSERT_TRUE(testing::Loaded(solved));
  kSigma = 0.0;
  PathSettings settings;
  settings.periods = 200;
  settings.burn = 20000;  // the capital stocks approach their fixed point at a rate of about 0.99 a period
  const EconomyPath path = SimulateEconomy(settings);
  constexpr double kAccuracy = 1e-3;
  constexpr double kSettled = 1e-12;  // what is left of the approach after the burn-in, and rounding
  for (int t = 1; t <= path.periods; ++t) {
    for (int c = 1; c <= kCountries; ++c) {
      ASSERT_NEAR(path.capital(t, c), path.capital(1, c), kSettled) << t;
      ASSERT_NEAR(path.consumption(t, c), path.consumption(1, c), kSettled) << t;
      ASSERT_EQ(path.technology(t, c), 0.0);
    }
  }
  for (int c = 1; c <= kCountries; ++c) {
    EXPECT_NEAR(path.capital(1, c), 1.0, kAccuracy);
    EXPECT_NEAR(path.labour(1, c), 1.0, kAccuracy);
    EXPECT_NEAR(path.consumption(1, c) / a_tfp, 1.0, kAccuracy);
    EXPECT_NEAR(path.output(1, c) / a_tfp, 1.0, kAccuracy);
    EXPECT_NEAR(path.investment(1, c) / a_tfp, 0.0, kSettled / a_tfp);  // k' = k at a fixed point
    EXPECT_NEAR(path.netExports(1, c) / a_tfp, 0.0, kAccuracy);
  }
  EXPECT_EQ(pauses.Take(), 0);
}

// ---- impulse responses -----------------------------------------------------------

// A short path and few short histories: enough for the properties, which hold
// in every history.
constexpr PathSettings kShortPath{2000, 100, 1};
ResponseSettings FewHistories(double shockSize) {
  ResponseSettings settings;
  settings.shockSize = shockSize;
  settings.horizon = 20;
  settings.histories = 40;
  return settings;
}

const Table<double>& TechnologyResponse(const Response& response, int c) {
  return response(VariableNumber(ResponseVariable::kTechnology), c);
}

// Whether shock s moves country c's technology: its own shock, or the common one.
bool Moves(int s, int c) { return s == c || s == kCommonShock; }

// Log technology is z' = rho z + sigma innovation in every path, so a shock of
// S standard deviations moves it by rho^(t-1) S sigma in period t, and moves
// nothing else.  From the steady state (z = 0, no later draws) the difference
// is formed exactly as that product; along a history both paths round their
// z, of at most 1 in magnitude, once a period, so the difference is that
// product within 2 t roundings of 1, times 100 (the mean's sum of 40 such
// differences, of at most 1.5, rounds by less).  Capital is chosen the
// period before: its response at impact is 0 in every history.
TEST_F(LoadedRunTest, AShockMovesTheTechnologyOfTheCountriesItHitsAndNoOthers) {
  const EconomyPath path = SimulateEconomy(kShortPath);
  const ImpulseResponses responses = ComputeResponses(path, kShortPath, FewHistories(-1.5));
  for (int s = 1; s <= kShocks; ++s) {
    const ShockResponse& shock = responses.shocks(s);
    for (int c = 1; c <= kCountries; ++c) {
      SCOPED_TRACE(ShockName(s) + " country " + std::to_string(c));
      const int capital = VariableNumber(ResponseVariable::kCapital);
      for (const Response* each : {&shock.mean, &shock.q05, &shock.q95, &shock.steadyState}) {
        EXPECT_EQ((*each)(capital, c)(1), 0.0);
      }
      double z = kSigma * -1.5;
      for (int t = 1; t <= responses.settings.horizon; ++t, z *= kRho) {
        const double expected = Moves(s, c) ? 100.0 * z : 0.0;
        EXPECT_EQ(TechnologyResponse(shock.steadyState, c)(t), expected) << t;
        for (const Response* each : {&shock.mean, &shock.q05, &shock.q95}) {
          if (Moves(s, c)) {
            EXPECT_NEAR(TechnologyResponse(*each, c)(t), expected, 100.0 * 2 * t * kEps) << t;
          } else {
            EXPECT_EQ(TechnologyResponse(*each, c)(t), 0.0) << t;
          }
        }
      }
    }
  }
}

bool SameBits(const Response& a, const Response& b) {
  for (int v = 1; v <= kResponseVariables; ++v) {
    for (int c = 1; c <= kCountries; ++c) {
      if (a(v, c).rows() != b(v, c).rows() ||
          std::memcmp(a(v, c).data(), b(v, c).data(), sizeof(double) * a(v, c).rows()) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The histories and the summaries of the series run on the threads, each
// task writing only its own results: the threads change no bit.
TEST_F(LoadedRunTest, TheResponsesAreTheSameBitsOnOneThreadAndOnFour) {
  const EconomyPath path = SimulateEconomy(kShortPath);
  const int threads = ThreadCount();
  SetThreadCount(1);
  const ImpulseResponses serial = ComputeResponses(path, kShortPath, FewHistories(1.0));
  SetThreadCount(4);
  const ImpulseResponses parallel = ComputeResponses(path, kShortPath, FewHistories(1.0));
  SetThreadCount(threads);
  for (int s = 1; s <= kShocks; ++s) {
    EXPECT_TRUE(SameBits(serial.shocks(s).mean, parallel.shocks(s).mean)) << s;
    EXPECT_TRUE(SameBits(serial.shocks(s).q05, parallel.shocks(s).q05)) << s;
    EXPECT_TRUE(SameBits(serial.shocks(s).q95, parallel.shocks(s).q95)) << s;
    EXPECT_TRUE(SameBits(serial.shocks(s).steadyState, parallel.shocks(s).steadyState)) << s;
  }
}

// The largest magnitude of a response over all variables, countries, periods.
double Largest(const Response& response) {
  double largest = 0.0;
  for (int v = 1; v <= kResponseVariables; ++v) {
    for (int c = 1; c <= kCountries; ++c) {
      for (int t = 1; t <= response(v, c).rows(); ++t) largest = std::max(largest, std::fabs(response(v, c)(t)));
    }
  }
  return largest;
}

// Shock s's differences in one history, at a cell of variable v, country c,
// period t.
double HistoryDifference(const std::vector<double>& differences, int s, int v, int c, int t, int horizon) {
  return differences[HistoryCell(s, v, c, t, horizon) - 1];
}

// The summaries against the histories' own differences, recomputed one by
// one: the mean, and the quantiles as numpy's default takes them from the
// sorted values (at position (R - 1) p, counted from 0, linear between its
// neighbours), each within a few roundings of the differences' scale.
TEST_F(LoadedRunTest, TheMeanAndQuantilesAreThoseOfTheHistoriesDifferences) {
  const EconomyPath path = SimulateEconomy(kShortPath);
  const ResponseSettings settings = FewHistories(1.0);
  const int H = settings.horizon, R = settings.histories;
  const ImpulseResponses responses = ComputeResponses(path, kShortPath, settings);
  const Table<double> draws = HistoryDraws(kShortPath, settings);
  std::vector<std::vector<double>> histories(R, std::vector<double>(HistoryCells(H)));
  for (int r = 1; r <= R; ++r) {
    HistoryStart start;
    HistoryStartOf(path, r, R, start);
    HistoryDifferences(start, &draws(1, r), settings, histories[r - 1].data());
  }
  auto quantile = [](std::vector<double> x, double p) {
    std::sort(x.begin(), x.end());
    const double position = (x.size() - 1) * p;
    const std::size_t below = static_cast<std::size_t>(position);
    return x[below] + (position - below) * (x[std::min(below + 1, x.size() - 1)] - x[below]);
  };
  for (int s = 1; s <= kShocks; ++s) {
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= kCountries; ++c) {
        for (int t = 1; t <= H; ++t) {
          std::vector<double> x(R);
          double scale = 0.0;
          for (int r = 1; r <= R; ++r) {
            x[r - 1] = HistoryDifference(histories[r - 1], s, v, c, t, H);
            scale = std::max(scale, std::fabs(x[r - 1]));
          }
          const double rounding = 4.0 * kEps * scale;
          const ShockResponse& shock = responses.shocks(s);
          EXPECT_NEAR(shock.mean(v, c)(t), Mean(Vec<const double>(x.data(), R)), R * rounding);
          EXPECT_NEAR(shock.q05(v, c)(t), quantile(x, 0.05), rounding);
          EXPECT_NEAR(shock.q95(v, c)(t), quantile(x, 0.95), rounding);
        }
      }
    }
  }
}

// The response is odd in the impulse S to first order: r(S) + r(-S) = 2 b S^2
// + O(S^4) in each cell, b the second-order coefficient.  That sum at ten
// times the impulse measures b, and bounds the sum at S = 0.01 by (1/10)^2 of
// it, with a factor 2 for the fourth-order terms; a precise run solves its
// static conditions to rounding, which leaves some 1e-12 % in a response.
TEST(Responses, ImpulsesOfOppositeSignHaveOppositeResponsesToSecondOrder) {
  const SolvedRun solved("analysis-irf-precise", "", {"--precise"});
  testing::CountedPauses pauses;
  LoadedRun run;
  std::string message;
  ASSERT_TRUE(LoadRun(solved.dir(), run, message)) << message;
  const EconomyPath path = SimulateEconomy(kShortPath);
  constexpr double kSmall = 0.01, kRounding = 1e-12;
  double sums[2][kMaxShocks] = {};  // the largest |r(S) + r(-S)| per shock, at S = kSmall and 10 kSmall
  for (int size = 0; size < 2; ++size) {
    const double S = size == 0 ? kSmall : 10.0 * kSmall;
    const ImpulseResponses up = ComputeResponses(path, kShortPath, FewHistories(S));
    const ImpulseResponses down = ComputeResponses(path, kShortPath, FewHistories(-S));
    for (int s = 1; s <= kShocks; ++s) {
      for (int v = 1; v <= kResponseVariables; ++v) {
        for (int c = 1; c <= kCountries; ++c) {
          for (int t = 1; t <= up.settings.horizon; ++t) {
            for (Response ShockResponse::*response : {&ShockResponse::mean, &ShockResponse::steadyState}) {
              const double sum = (up.shocks(s).*response)(v, c)(t) + (down.shocks(s).*response)(v, c)(t);
              sums[size][s - 1] = std::max(sums[size][s - 1], std::fabs(sum));
            }
          }
        }
      }
      if (size == 0) {
        EXPECT_GT(Largest(up.shocks(s).mean), 100.0 * sums[0][s - 1]) << ShockName(s);
      }
    }
  }
  for (int s = 1; s <= kShocks; ++s) {
    EXPECT_LE(sums[0][s - 1], 2.0 * 0.01 * sums[1][s - 1] + kRounding) << ShockName(s);
  }
}

// ---- responses of identical countries

constexpr const char* kTwinParameters =
    "[country2]\nintertemporal_elasticity = 0.20000000298023224\n"
    "consumption_leisure_elasticity = 0.75\nproduction_exponent = -0.3\n";

// The other country of two, and the shock of the other country.
int Mirrored(int c) { return kCountries + 1 - c; }
int MirroredShock(int s) { return s == kCommonShock ? s : Mirrored(s); }

// History r's start and draws with the countries exchanged.
void MirroredHistory(const HistoryStart& start, const double* draws, int horizon, HistoryStart& mirrored,
                     std::vector<double>& mirroredDraws) {
  for (int c = 1; c <= kCountries; ++c) {
    mirrored[c - 1] = start[Mirrored(c) - 1];
    mirrored[kCountries + c - 1] = start[kCountries + Mirrored(c) - 1];
  }
  mirroredDraws.assign(draws, draws + kShocks * horizon);
  for (int t = 1; t <= horizon; ++t) {
    for (int c = 1; c <= kCountries; ++c) mirroredDraws[kShocks * (t - 1) + c] = draws[kShocks * (t - 1) + Mirrored(c)];
  }
}

// Two countries of the same preferences and technology are each other's
// mirror image: the responses of country c to country 1's shock are those of
// the other country to country 2's shock, when the start and the later draws
// are mirrored too.  The computed allocations are mirror images only to the
// solution's accuracy, as country 2's consumption comes from risk sharing at
// country 1's fitted consumption: the level-2 fit's errors, some 1e-5 of a
// level, do not mirror, and over the horizon they move a response, a
// difference of logs of about 1 %, by at most some 1e-3 % (the precise run,
// whose static conditions are solved to rounding, shows 2e-4).
//
// The histories as the path draws them are not mirrored: there the mean
// responses agree only up to sampling error.  Per history the difference of
// the two is e_r, of mean 0 as the ergodic set is symmetric; its mean over R
// histories has a standard error of sd(e) sqrt((1 + a) / (1 - a)) / sqrt(R)
// with a the first-order autocorrelation of e_r along the path's starts,
// which five standard errors hold.
TEST(Responses, IdenticalCountriesRespondAsMirrorImages) {
  const SolvedRun solved("analysis-irf-twins", kTwinParameters, {"--precise"});
  testing::CountedPauses pauses;
  ASSERT_TRUE(testing::Loaded(solved));
  const EconomyPath path = SimulateEconomy(kShortPath);
  ResponseSettings settings = FewHistories(1.0);
  settings.histories = 200;
  const int H = settings.horizon, R = settings.histories;
  const ImpulseResponses responses = ComputeResponses(path, kShortPath, settings);
  const Table<double> draws = HistoryDraws(kShortPath, settings);
  constexpr double kMirrorTolerance = 1e-3;  // %
  std::vector<std::vector<double>> asDrawn(R, std::vector<double>(HistoryCells(H)));
  std::vector<double> mirroredDifferences(HistoryCells(H)), mirroredDraws;
  for (int r = 1; r <= R; ++r) {
    HistoryStart start, mirrored;
    HistoryStartOf(path, r, R, start);
    MirroredHistory(start, &draws(1, r), H, mirrored, mirroredDraws);
    HistoryDifferences(start, &draws(1, r), settings, asDrawn[r - 1].data());
    HistoryDifferences(mirrored, mirroredDraws.data(), settings, mirroredDifferences.data());
    for (int s = 1; s <= kShocks; ++s) {
      for (int v = 1; v <= kResponseVariables; ++v) {
        for (int c = 1; c <= kCountries; ++c) {
          for (int t = 1; t <= H; ++t) {
            ASSERT_NEAR(HistoryDifference(asDrawn[r - 1], s, v, c, t, H),
                        HistoryDifference(mirroredDifferences, MirroredShock(s), v, Mirrored(c), t, H), kMirrorTolerance)
                << "history " << r << " " << ShockName(s) << " " << ResponseVariableName(v) << " " << c << " " << t;
          }
        }
      }
    }
  }
  for (int s = 1; s <= kShocks; ++s) {
    const ShockResponse &shock = responses.shocks(s), &mirror = responses.shocks(MirroredShock(s));
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= kCountries; ++c) {
        for (int t = 1; t <= H; ++t) {
          SCOPED_TRACE(ShockName(s) + " " + ResponseVariableName(v) + " " + std::to_string(c) + " " + std::to_string(t));
          EXPECT_NEAR(shock.steadyState(v, c)(t), mirror.steadyState(v, Mirrored(c))(t), kMirrorTolerance);
          std::vector<double> e(R);
          for (int r = 1; r <= R; ++r) {
            e[r - 1] = HistoryDifference(asDrawn[r - 1], s, v, c, t, H) -
                       HistoryDifference(asDrawn[r - 1], MirroredShock(s), v, Mirrored(c), t, H);
          }
          const Vec<const double> series(e.data(), R);
          const double a = std::max(0.0, Autocorrelation(series));
          const double standardError = StandardDeviation(series) * std::sqrt((1.0 + a) / (1.0 - a) / R);
          EXPECT_NEAR(shock.mean(v, c)(t), mirror.mean(v, Mirrored(c))(t), 5.0 * standardError + kMirrorTolerance);
        }
      }
    }
  }
}

// ---- the deterministic limit of the responses

// In the run solved with shocks of 1e-6 and simulated without them (see the
// deterministic limit of the path below), every history starts from the
// fixed point k* of the policies, z = 0, and its later draws, of 1e-6, move
// the state by some 1e-5: its responses, of order 1e-4 %, are those from the
// steady state up to their dependence on the state, which the start's
// distance from kss dominates.  A response's elasticity in the start is of
// order 1 (the share of the shock that goes to labour and to capital
// depends on it): ten times |k* - kss| plus the draws' spread, relative to
// the largest response, holds it.
TEST(Responses, WithoutShocksTheHistoriesRespondAsTheSteadyStateDoes) {
  const SolvedRun solved("analysis-irf-quiet", "shock_standard_deviation = 1e-6\n", {"--precise"});
  testing::CountedPauses pauses;
  ASSERT_TRUE(testing::Loaded(solved));
  const double sigma = kSigma;
  kSigma = 0.0;
  PathSettings settled;
  settled.periods = 200;
  settled.burn = 20000;  // as the path's deterministic limit below
  const EconomyPath path = SimulateEconomy(settled);
  kSigma = sigma;
  const ImpulseResponses responses = ComputeResponses(path, settled, FewHistories(1.0));
  double startDistance = 0.0;
  for (int c = 1; c <= kCountries; ++c) startDistance = std::max(startDistance, std::fabs(path.capitalNext(1, c) - kss));
  const double relative = 10.0 * (startDistance + 5.0 * TechnologySpread(kSigma, kRho));
  for (int s = 1; s <= kShocks; ++s) {
    const ShockResponse& shock = responses.shocks(s);
    const double tolerance = relative * Largest(shock.steadyState);
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= kCountries; ++c) {
        for (int t = 1; t <= responses.settings.horizon; ++t) {
          EXPECT_NEAR(shock.mean(v, c)(t), shock.steadyState(v, c)(t), tolerance)
              << ShockName(s) << " " << ResponseVariableName(v) << " " << c << " " << t;
        }
      }
    }
  }
  EXPECT_EQ(pauses.Take(), 0);
}

// ---- the program on solved runs -------------------------------------------------

// moments.csv as a map from (variable, country) to its line's cells by name.
using MomentsFile = std::map<std::pair<std::string, int>, std::map<std::string, double>>;
MomentsFile ReadMoments(const fs::path& file) {
  const std::vector<std::string> lines = testing::Lines(Slurp(file));
  std::vector<std::string> names;
  std::stringstream header(lines.at(0));
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  MomentsFile moments;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    if (lines[l].empty()) continue;
    std::stringstream row(lines[l]);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    auto& line = moments[{cells.at(0), std::stoi(cells.at(1))}];
    for (std::size_t n = 3; n < cells.size(); ++n) line[names.at(n)] = std::stod(cells[n]);
  }
  return moments;
}

// Log technology of each country is the AR(1) z' = rho z + sigma (own +
// common): over T periods its standard deviation is sigma_z = sigma sqrt(2 /
// (1 - rho^2)), and the estimators have the large-sample variances
// Var(s) = sigma_z^2 (1 + rho^2) / (2 T (1 - rho^2)) and Var(rho^) = (1 - rho^2) / T;
// four of their standard errors hold the sample.
TEST(AnalysisProgram, TechnologyHasTheTheoreticalMomentsOfItsAutoregression) {
  const SolvedRun solved("analysis-ar1", "", {});
  const ProgramRun analysis = RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), {".", "--hp", "0"});
  ASSERT_TRUE(ExitedWith(analysis.status, 0)) << analysis.output;
  const MomentsFile moments = ReadMoments(solved.path() / "moments.csv");
  constexpr int kPeriods = 10000;
  const double rho = kBuiltIn.rho, sigma = kBuiltIn.sigma;
  const double sigmaZ = sigma * std::sqrt(2.0 / (1.0 - rho * rho));
  const double sdError = sigmaZ * std::sqrt((1.0 + rho * rho) / (2.0 * kPeriods * (1.0 - rho * rho)));
  const double rhoError = std::sqrt((1.0 - rho * rho) / kPeriods);
  for (int c = 1; c <= kCountries; ++c) {
    const auto& z = moments.at({"technology", c});
    EXPECT_NEAR(z.at("std_percent") / 100.0, sigmaZ, 4.0 * sdError) << c;
    EXPECT_NEAR(z.at("autocorrelation"), rho, 4.0 * rhoError) << c;
  }
}

// Two countries of the same preferences and technology, hit by shocks of the
// same distribution, have the same moments; one sample's estimates differ
// by sampling error.  Taking each cycle as an AR(1) of its own sample
// autocorrelation a, over T periods: Var(s) / s^2 = (1 + a^2) / (2 T (1 - a^2)),
// Var(a^) = (1 - a^2) / T, and a correlation r has Var(r^) = (1 - r^2)^2 (1 +
// a^2) / (T (1 - a^2)) (Bartlett).  The two countries' estimates differ by at
// most sqrt(2) of that when independent (the common shock correlates them,
// which makes the difference smaller); five standard errors hold the sample.
TEST(AnalysisProgram, IdenticalCountriesHaveTheSameMomentsWithinSamplingError) {
  const SolvedRun solved("analysis-twins",
                         "[country2]\nintertemporal_elasticity = 0.20000000298023224\n"
                         "consumption_leisure_elasticity = 0.75\nproduction_exponent = -0.3\n",
                         {});
  const ProgramRun analysis = RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), {"."});
  ASSERT_TRUE(ExitedWith(analysis.status, 0)) << analysis.output;
  const MomentsFile moments = ReadMoments(solved.path() / "moments.csv");
  constexpr double kPeriods = 10000, kErrors = 5.0;
  for (const char* variable : {"output", "consumption", "investment", "net_exports", "labour", "technology"}) {
    const auto& one = moments.at({variable, 1});
    const auto& two = moments.at({variable, 2});
    const double a = one.at("autocorrelation");
    const double persistence = (1.0 + a * a) / (1.0 - a * a);
    const double spread = kErrors * std::sqrt(2.0);
    EXPECT_NEAR(two.at("std_percent") / one.at("std_percent"), 1.0, spread * std::sqrt(persistence / (2 * kPeriods)))
        << variable;
    EXPECT_NEAR(two.at("autocorrelation"), a, spread * std::sqrt((1.0 - a * a) / kPeriods)) << variable;
    const double r = one.at("correlation_with_output");
    EXPECT_NEAR(two.at("correlation_with_output"), r, spread * (1.0 - r * r) * std::sqrt(persistence / kPeriods))
        << variable;
    EXPECT_EQ(one.at("correlation_with_country_2"), two.at("correlation_with_country_1")) << variable;
  }
}

// The items one command at a time: each writes its own files and section,
// and the record in the output directory keeps the sections of earlier
// commands on the same run, until a command on another run replaces it.
TEST(AnalysisProgram, ItemByItemTheRecordKeepsWhatEarlierCommandsOfTheSameRunWrote) {
  const SolvedRun solved("analysis-items", "", {});
  ScratchDir out("analysis-out");
  const fs::path into = out / "a" / "b";  // made, as the run's --dir is
  const ProgramRun moments = RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), {".", "--moments", "--out", into.string()});
  ASSERT_TRUE(ExitedWith(moments.status, 0)) << moments.output;
  EXPECT_TRUE(fs::exists(into / "moments.csv"));
  EXPECT_FALSE(testing::Occupied(into / "simulation.csv"));
  EXPECT_FALSE(testing::Occupied(solved.path() / "moments.csv"));
  const ProgramRun series =
      RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), {".", "--simulate", "--periods", "500", "--out", into.string()});
  ASSERT_TRUE(ExitedWith(series.status, 0)) << series.output;
  const nlohmann::json both = nlohmann::json::parse(Slurp(into / "analysis.json"));
  EXPECT_EQ(both["sections"]["moments"]["path"]["periods"], 10000);
  EXPECT_EQ(both["sections"]["simulation"]["path"]["periods"], 500);
  EXPECT_EQ(both["files"], nlohmann::json::parse(R"(["moments.csv", "simulation.csv", "analysis.json"])"));
  EXPECT_EQ(testing::Lines(Slurp(into / "simulation.csv")).size(), 501u);

  const SolvedRun other("analysis-other", "shock_standard_deviation = 0.012\n", {});
  const ProgramRun replaced = RunOf(TWOCOUNTRY_ANALYZE_PATH, other.path(), {".", "--simulate", "--out", into.string()});
  ASSERT_TRUE(ExitedWith(replaced.status, 0)) << replaced.output;
  const nlohmann::json alone = nlohmann::json::parse(Slurp(into / "analysis.json"));
  EXPECT_FALSE(alone["sections"].contains("moments"));
  EXPECT_EQ(alone["files"], nlohmann::json::parse(R"(["simulation.csv", "analysis.json"])"));
}

// simulation.csv's columns by name.
std::map<std::string, std::vector<double>> ReadSeries(const fs::path& file) {
  const std::vector<std::string> lines = testing::Lines(Slurp(file));
  std::vector<std::string> names;
  std::stringstream header(lines.at(0));
  for (std::string name; std::getline(header, name, ',');) names.push_back(name);
  std::map<std::string, std::vector<double>> series;
  for (std::size_t l = 1; l < lines.size(); ++l) {
    std::stringstream row(lines[l]);
    std::size_t n = 0;
    for (std::string cell; std::getline(row, cell, ','); ++n) series[names.at(n)].push_back(std::stod(cell));
  }
  return series;
}

double LargestMagnitude(const std::vector<double>& x) {
  double largest = 0.0;
  for (double v : x) largest = std::max(largest, std::abs(v));
  return largest;
}

// The accuracy's files: the same bytes on one thread and on four; one line
// per error series and rule in accuracy.csv, whose largest log10 error is
// the largest of the series' column in accuracy_path.csv (one period a
// line), the same text read back; the second rule changes only the Euler
// errors' lines; the record holds the run's own second-check figures.
// --accuracy-rule is a setting of the accuracy item and is refused without it.
TEST(AnalysisProgram, TheAccuracyFilesAreTheSameOnAnyThreadsAndAgreeWithEachOther) {
  const SolvedRun solved("analysis-accuracy", "", {});
  ScratchDir out("analysis-accuracy-out");
  for (const char* threads : {"1", "4"}) {
    const ProgramRun analysis =
        RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(),
              {".", "--accuracy", "--accuracy-rule", "hermite3", "--periods", "1000", "--threads", threads, "--out",
               (out / threads).string()});
    ASSERT_TRUE(ExitedWith(analysis.status, 0)) << analysis.output;
  }
  for (const char* file : {"accuracy.csv", "accuracy_path.csv"}) {
    EXPECT_EQ(Slurp(out / "1" / file), Slurp(out / "4" / file)) << file;
  }
  const std::vector<std::string> summaries = testing::Lines(Slurp(out / "1" / "accuracy.csv"));
  ASSERT_EQ(summaries.size(), 1u + 2 * kErrorSeries);
  EXPECT_EQ(summaries[0], "error,country,rule,periods,mean_log10,median_log10,p99_log10,max_log10");
  const auto path = ReadSeries(out / "1" / "accuracy_path.csv");
  EXPECT_EQ(path.size(), 1u + kErrorSeries);
  EXPECT_EQ(path.at("period").size(), 1000u);
  for (int s = 1; s <= kErrorSeries; ++s) {
    std::stringstream row(summaries[s]);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    const ErrorSeries series = ErrorSeriesAt(s);
    EXPECT_EQ(cells.at(0), series.error);
    EXPECT_EQ(cells.at(1), std::to_string(series.country));
    EXPECT_EQ(cells.at(2), "monomial5");
    EXPECT_EQ(cells.at(3), "1000");
    const std::vector<double>& column = path.at(ErrorSeriesColumn(s));
    EXPECT_EQ(std::stod(cells.at(7)), *std::max_element(column.begin(), column.end())) << ErrorSeriesColumn(s);
    // Only the Euler errors take an expectation: the others do not see the rule.
    const std::string second = summaries[kErrorSeries + s];
    EXPECT_EQ(second.find(std::string(series.error) + "," + cells[1] + ",hermite3,1000,"), 0u) << second;
    if (std::string(series.error) != "euler") {
      EXPECT_EQ(second.substr(second.find(",1000,")), summaries[s].substr(summaries[s].find(",1000,")));
    }
  }
  // The record carries the run's own second-check figures beside the path's.
  const nlohmann::json check = nlohmann::json::parse(Slurp(solved.path() / "run.json"))["accuracy"]["check2_path"];
  const nlohmann::json section = nlohmann::json::parse(Slurp(out / "1" / "analysis.json"))["sections"]["accuracy"];
  EXPECT_EQ(section["rule"], "monomial5");
  EXPECT_EQ(section["second_rule"]["rule"], "hermite3");
  const nlohmann::json& euler2 = section["second_check"]["series"].at(1);
  EXPECT_EQ(euler2["error"], "euler");
  EXPECT_EQ(euler2["country"], 2);
  EXPECT_EQ(euler2["max_error"], check["country2"]["MaxEEerr"]);
  EXPECT_EQ(euler2["mean_error"], check["country2"]["AvgEEerr"]);
  const ProgramRun refused =
      RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), {".", "--moments", "--accuracy-rule", "hermite5"});
  EXPECT_TRUE(ExitedWith(refused.status, 2)) << refused.output;
  EXPECT_NE(refused.output.find("--accuracy-rule"), std::string::npos) << refused.output;
}

// A run at level 3 (137 points), started from the default run's solution,
// analysed on its own grid.  The shocks do not depend on the policies, so
// both paths have the same technology bit for bit.  The two solutions differ
// by the coarser grid's error: some 1e-5 in consumption and 1e-4 in labour
// (the size of the default run's check errors), which the path accumulates
// in capital, the slow state (it keeps 0.99 of a deviation a period), to a
// few 1e-4; 2e-3 holds it with room, and the moments, ratios of such paths'
// spreads, agree to 1e-3 of their size.  The world's net exports are the
// resource constraint's error: the finer, precisely solved run meets it
// more closely, by far more than a factor of ten.
TEST(AnalysisProgram, ALevelThreeRunIsAnalysedOnItsOwnGrid) {
  const SolvedRun coarse("analysis-level2", "", {});
  const SolvedRun fine("analysis-level3", "",
                       {"--level", "3", "--precise", "--warm-start", coarse.dir(), "--fixed-point-tolerance", "1e-6"});
  for (const SolvedRun* solved : {&coarse, &fine}) {
    const ProgramRun analysis = RunOf(TWOCOUNTRY_ANALYZE_PATH, solved->path(), {"."});
    ASSERT_TRUE(ExitedWith(analysis.status, 0)) << analysis.output;
  }
  const nlohmann::json record = nlohmann::json::parse(Slurp(fine.path() / "analysis.json"));
  EXPECT_EQ(record["run"]["grid_level"], 3);
  EXPECT_EQ(record["run"]["mode"], "precise");

  const auto two = ReadSeries(coarse.path() / "simulation.csv");
  const auto three = ReadSeries(fine.path() / "simulation.csv");
  for (int c = 1; c <= kCountries; ++c) {
    const std::string country = std::to_string(c);
    EXPECT_EQ(three.at("technology_" + country), two.at("technology_" + country));
    const std::vector<double>& k2 = two.at("capital_" + country);
    const std::vector<double>& k3 = three.at("capital_" + country);
    for (std::size_t t = 0; t < k2.size(); ++t) ASSERT_NEAR(k3[t], k2[t], 2e-3) << t;
  }
  EXPECT_LT(LargestMagnitude(three.at("world_net_exports")), 0.1 * LargestMagnitude(two.at("world_net_exports")));

  const MomentsFile momentsTwo = ReadMoments(coarse.path() / "moments.csv");
  const MomentsFile momentsThree = ReadMoments(fine.path() / "moments.csv");
  for (const auto& [which, line] : momentsTwo) {
    const double spread = line.at("std_percent");
    EXPECT_NEAR(momentsThree.at(which).at("std_percent"), spread, 1e-3 * spread) << which.first << which.second;
  }
}

// The response files of a small analysis: one per shock, a line per variable,
// country and period in that order, the same bytes on one thread and on
// four; the record's section names them.  Options out of their ranges are
// refused with one message and status 2.
TEST(AnalysisProgram, TheResponseFilesHoldEveryVariableCountryAndPeriodAtAnyThreadCount) {
  const SolvedRun solved("analysis-irf-files", "", {});
  constexpr int kHorizon = 6;
  const std::vector<std::string> small = {".", "--irf", "--periods", "300", "--burn", "0", "--histories", "30",
                                          "--horizon", std::to_string(kHorizon), "--shock-size", "-2"};
  std::map<std::string, std::string> files[2];
  for (const int threads : {1, 4}) {
    ScratchDir out("analysis-irf-out");
    std::vector<std::string> arguments = small;
    arguments.insert(arguments.end(), {"--threads", std::to_string(threads), "--out", out.path().string()});
    const ProgramRun analysis = RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), arguments);
    ASSERT_TRUE(ExitedWith(analysis.status, 0)) << analysis.output;
    EXPECT_FALSE(testing::Occupied(out / "simulation.csv"));
    const nlohmann::json record = nlohmann::json::parse(Slurp(out / "analysis.json"));
    EXPECT_EQ(record["sections"]["irf"]["files"],
              nlohmann::json::parse(R"(["irf_country1.csv", "irf_country2.csv", "irf_common.csv"])"));
    EXPECT_EQ(record["sections"]["irf"]["shock_size"], -2.0);
    for (int s = 1; s <= kShocks; ++s) {
      const std::string name = "irf_" + ShockName(s) + ".csv";
      files[threads == 1 ? 0 : 1][name] = Slurp(out / name);
      const std::vector<std::string> lines = testing::Lines(files[threads == 1 ? 0 : 1][name]);
      ASSERT_EQ(lines.size(), 1u + kResponseVariables * kCountries * kHorizon) << name;
      EXPECT_EQ(lines[0], "variable,country,period,mean,q05,q95,steady_state");
      std::size_t l = 1;
      for (int v = 1; v <= kResponseVariables; ++v) {
        for (int c = 1; c <= kCountries; ++c) {
          for (int t = 1; t <= kHorizon; ++t, ++l) {
            const std::string key = std::string(ResponseVariableName(v)) + "," + std::to_string(c) + "," +
                                    std::to_string(t) + ",";
            EXPECT_EQ(lines[l].rfind(key, 0), 0u) << name << " line " << l << ": " << lines[l];
          }
        }
      }
    }
  }
  EXPECT_EQ(files[0], files[1]);

  const std::vector<std::vector<std::string>> refused = {
      {"--shock-size", "0"}, {"--shock-size", "10.5"}, {"--horizon", "0"}, {"--horizon", "1001"},
      {"--histories", "0"},  {"--histories", "100001"}, {"--histories", "100000", "--horizon", "11"},
      {"--shock-size", "nan"}, {"--hp", "nan"}};
  for (const std::vector<std::string>& options : refused) {
    std::vector<std::string> arguments = {".", "--irf"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramRun analysis = RunOf(TWOCOUNTRY_ANALYZE_PATH, solved.path(), arguments);
    EXPECT_TRUE(ExitedWith(analysis.status, 2)) << options[0] << " " << options[1] << ": " << analysis.output;
    EXPECT_EQ(testing::Lines(analysis.output).size(), 1u) << analysis.output;
    EXPECT_FALSE(testing::Occupied(solved.path() / "irf_common.csv"));
  }
}

// A directory that holds no complete run: one message naming the file and
// what is wrong, status 2, and no file of the analysis.
TEST(AnalysisProgram, ARunDirectoryThatIsNotACompleteRunIsRefused) {
  const SolvedRun solved("analysis-source", "", {});
  const std::string coefficients = Slurp(solved.path() / "coeff2.csv");
  const std::string record = Slurp(solved.path() / "run.json");
  nlohmann::json uncalibrated = nlohmann::json::parse(record);
  uncalibrated.erase("parameters");
  const std::string noCalibration = uncalibrated.dump();
  const std::string solution = Slurp(solved.path() / "solution.json");
  // Another run's solution: its fitted values a millionth apart, about the
  // difference of two calibrations' policies and far beyond rounding.
  nlohmann::json moved = nlohmann::json::parse(solution);
  for (nlohmann::json& point : moved["grid"]["points"]) point["fitted_values"][0] = point["fitted_values"][0].get<double>() * (1.0 + 1e-6);
  const std::string anotherRun = moved.dump();
  nlohmann::json beyond = nlohmann::json::parse(solution);
  beyond["policies"][0]["country"] = 100000000;
  nlohmann::json none = nlohmann::json::parse(solution);
  none["policies"] = nlohmann::json::array();
  const struct {
    const char* name;
    const char* file;  // the file changed
    std::string text;  // its new text, unless it is removed
    bool removed;
    const char* said;   // what the message says
  } cases[] = {
      {"no coefficient file", "coeff2.csv", "", true, "coeff2.csv\": cannot be opened"},
      {"no record", "run.json", "", true, "run.json\": cannot be opened"},
      {"truncated coefficients", "coeff2.csv", coefficients.substr(0, coefficients.size() / 2), false, "coeff2.csv\" line"},
      {"truncated record", "run.json", record.substr(0, record.size() / 2), false, "run.json\": not a run record"},
      {"a foreign record", "run.json", R"({"program": "other", "box": {"kmin": [0.8, 0.8], "kmax": [1.2, 1.2], "zmin": -0.16, "zmax": 0.16}})",
       false, "not the record of a twocountry run"},
      {"no calibration", "run.json", noCalibration, false, "parameters.given has no number"},
      {"no solution file", "solution.json", "", true, "solution.json\": cannot be opened"},
      {"truncated solution file", "solution.json", solution.substr(0, solution.size() / 2), false,
       "solution.json\": not a solution file of twocountry"},
      {"a foreign solution file", "solution.json", R"({"format": "other", "version": 1})", false,
       "solution.json\": not a solution file of twocountry"},
      {"another run's solution file", "solution.json", anotherRun, false,
       "solution.json\": not the solution of this run"},
      {"a policy of no country", "solution.json", beyond.dump(), false, "solution.json\": not the solution of this run"},
      {"no policies", "solution.json", none.dump(), false, "solution.json\": not the solution of this run"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    ScratchDir dir("analysis-broken");
    for (const char* file : {"coeff2.csv", "run.json", "solution.json"}) {
      fs::copy_file(solved.path() / file, dir / file);
    }
    if (test.removed) {
      fs::remove(dir / test.file);
    } else {
      testing::Put(dir / test.file, test.text);
    }
    const ProgramRun analysis = RunOf(TWOCOUNTRY_ANALYZE_PATH, dir.path(), {"."});
    EXPECT_TRUE(ExitedWith(analysis.status, 2)) << analysis.output;
    EXPECT_EQ(testing::Lines(analysis.output).size(), 1u) << analysis.output;
    EXPECT_NE(analysis.output.find("Error: cannot analyse"), std::string::npos) << analysis.output;
    EXPECT_NE(analysis.output.find(test.said), std::string::npos) << analysis.output;
    EXPECT_FALSE(testing::Occupied(dir / "moments.csv"));
    EXPECT_FALSE(testing::Occupied(dir / "simulation.csv"));
  }
}

}  // namespace
}  // namespace twocountry
