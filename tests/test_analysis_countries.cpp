// The analysis of a model of N countries: the path, its files' columns, the
// moments, the responses to each country's shock and the common one, and the
// accuracy's error series, for N other than two.  The policies are not
// solved: a simple rule, the same for every country, is fitted on the sparse
// grid, so that the tests need no run of the program and every country is
// the others' image under an exchange of countries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/AnalysisFiles.h"
#include "analysis/EconomyPath.h"
#include "analysis/ErgodicAccuracy.h"
#include "analysis/Moments.h"
#include "analysis/ResponseFiles.h"
#include "analysis/Responses.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "solution/Integration.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

constexpr PathSettings kShortPath{400, 100, 1};

// N identical countries, each with country 1's built-in consumption-leisure
// elasticity and technology, in the precise mode (static conditions solved
// to rounding).  Their intertemporal elasticity is that elasticity too, which
// makes utility separable in consumption and leisure: risk sharing then gives
// every country country 1's consumption.  The policies: next-period capital
// from the country's own state, k' = kss + 0.9 (k - kss) + 0.05 z; country
// 1's consumption from the means over the countries,
// c1 = F(kss, 1, 0) (1 + 0.2 mean z + 0.05 (mean k - kss)); labour the steady
// state's.  The allocation is then the same at any exchange of countries.
class CountriesTest : public testing::ModelTest {
 protected:
  void MakeModel(int n) {
    countries = n;
    for (int c = 1; c <= n; ++c) {
      kGamma(c) = kBuiltIn.chi[0];
      kChi(c) = kBuiltIn.chi[0];
      kMuh(c) = kBuiltIn.muh[0];
      kXmuh(c) = kBuiltIn.xmuh[0];
    }
    SetPreciseMode(true);
    ParamUpdate();
    Grid();
    const double steadyOutput = F(kss, 1.0, 0.0, 1);
    Table<double> cap(grid.pointCount, n), cons(grid.pointCount, n), lab(grid.pointCount, n);
    for (int p = 1; p <= grid.pointCount; ++p) {
      double meanK = 0.0, meanZ = 0.0;
      for (int c = 1; c <= n; ++c) {
        meanK += gridState(c, p) / n;
        meanZ += gridState(n + c, p) / n;
      }
      for (int c = 1; c <= n; ++c) {
        cap(p, c) = kss + 0.9 * (gridState(c, p) - kss) + 0.05 * gridState(n + c, p);
        cons(p, c) = steadyOutput * (1.0 + 0.2 * meanZ + 0.05 * (meanK - kss));
        lab(p, c) = lss;
      }
    }
    FitPolicies(cap, cons, lab);
  }

  void TearDown() override {
    testing::RestoreBuiltInCountries();
    testing::ModelTest::TearDown();
  }
};

class CountryCountTest : public CountriesTest, public ::testing::WithParamInterface<int> {};

TEST_P(CountryCountTest, ThePathAndItsColumnsHaveEveryCountry) {
  const int n = GetParam();
  MakeModel(n);
  const EconomyPath path = SimulateEconomy(kShortPath);
  for (const Table<double>* series : {&path.capital, &path.technology, &path.consumption, &path.labour,
                                      &path.output, &path.investment, &path.netExports, &path.tradeBalance}) {
    ASSERT_EQ(series->columns(), n);
    for (int t = 1; t <= path.periods; ++t) {
      for (int c = 1; c <= n; ++c) ASSERT_TRUE(std::isfinite((*series)(t, c))) << t << " " << c;
    }
  }
  // Eight series per country, six of the world.
  const std::vector<SimulationColumn> columns = SimulationColumns();
  ASSERT_EQ(columns.size(), static_cast<std::size_t>(8 * n + 6));
  EXPECT_EQ(columns[0].name, "capital_1");
  EXPECT_EQ(columns[n - 1].name, "capital_" + std::to_string(n));
  EXPECT_EQ(columns[n].name, "technology_1");
  EXPECT_EQ(columns[8 * n].name, "world_capital");
  // The world's capital is the sum of the countries', in their order.
  for (int t = 1; t <= path.periods; ++t) {
    double sum = 0.0;
    for (int c = 1; c <= n; ++c) sum += path.capital(t, c);
    ASSERT_EQ(ColumnValue(path, columns[8 * n], t), sum);
  }
}

TEST_P(CountryCountTest, TheMomentsCorrelateWithEveryCountry) {
  const int n = GetParam();
  MakeModel(n);
  const CycleMoments moments = BusinessCycleMoments(SimulateEconomy(kShortPath), 1600.0);
  ASSERT_EQ(MomentsPerVariable(), 4 + n);
  EXPECT_EQ(MomentName(4 + n), "correlation_with_country_" + std::to_string(n));
  // A series' correlation with itself is 1 to rounding in its sums.
  constexpr double kSelfCorrelation = 1e-12;
  for (int v = 1; v <= kCycleVariables; ++v) {
    for (int c = 1; c <= n; ++c) {
      const VariableMoments& m = moments.moments(v, c);
      EXPECT_NEAR(m.correlationWithCountry(c), 1.0, kSelfCorrelation) << v << " " << c;
      for (int j = 1; j <= n; ++j) EXPECT_TRUE(std::isfinite(m.correlationWithCountry(j))) << v << " " << c << " " << j;
    }
  }
}

// Shock s moves the technology of the countries it hits by S sigma at
// impact, rho^(t-1) S sigma after, and no other country's: in every history
// the shocked and unshocked paths take the same later draws, and log
// technology does not depend on the policies.
TEST_P(CountryCountTest, EachShockMovesTheTechnologyOfTheCountriesItHits) {
  const int n = GetParam();
  MakeModel(n);
  const EconomyPath path = SimulateEconomy(kShortPath);
  const ResponseSettings settings{1.0, 8, 20};
  const ImpulseResponses responses = ComputeResponses(path, kShortPath, settings);
  ASSERT_EQ(Shocks(), n + 1);
  EXPECT_EQ(ResponseFileName(1), "irf_country1.csv");
  EXPECT_EQ(ResponseFileName(n), "irf_country" + std::to_string(n) + ".csv");
  EXPECT_EQ(ResponseFileName(n + 1), "irf_common.csv");
  // 100 rho^(t-1) sigma, the differences of z taken in the same rounding.
  constexpr double kLawRounding = 1e-12;
  const int technology = VariableNumber(ResponseVariable::kTechnology);
  for (int s = 1; s <= n + 1; ++s) {
    for (int c = 1; c <= n; ++c) {
      const bool hit = s == c || s == CommonShock();
      for (int t = 1; t <= settings.horizon; ++t) {
        const double law = hit ? 100.0 * kSigma * std::pow(kRho, t - 1) : 0.0;
        for (const Response* r : {&responses.shocks(s).mean, &responses.shocks(s).q05, &responses.shocks(s).q95,
                                  &responses.shocks(s).steadyState}) {
          ASSERT_NEAR((*r)(technology, c)(t), law, kLawRounding) << ShockName(s) << " " << c << " " << t;
        }
      }
    }
  }
}

TEST_P(CountryCountTest, TheAccuracyHasTheErrorSeriesOfEveryCountry) {
  const int n = GetParam();
  MakeModel(n);
  ASSERT_EQ(ErrorSeriesCount(), 3 * n);
  std::vector<std::string> names;
  for (int s = 1; s <= ErrorSeriesCount(); ++s) names.push_back(ErrorSeriesColumn(s));
  std::vector<std::string> expected;
  for (int c = 1; c <= n; ++c) expected.push_back("euler_" + std::to_string(c));
  for (int c = 2; c <= n; ++c) expected.push_back("risk_sharing_" + std::to_string(c));
  for (int c = 1; c <= n; ++c) expected.push_back("labour_" + std::to_string(c));
  expected.push_back("resources");
  EXPECT_EQ(names, expected);
  // Every series is an error of every period; risk sharing is solved for by
  // the static conditions, to rounding (a relative 1e-13 leaves room for the
  // Newton solve's last step).
  const EconomyPath path = SimulateEconomy(kShortPath);
  const Table<double> errors = PathErrors(path, ShockRuleInUse());
  ASSERT_EQ(errors.columns(), 3 * n);
  constexpr double kRiskSharingRounding = 1e-13;
  for (int t = 1; t <= path.periods; ++t) {
    for (int s = 1; s <= ErrorSeriesCount(); ++s) {
      ASSERT_TRUE(errors(t, s) >= 0.0 && std::isfinite(errors(t, s))) << t << " " << names[s - 1];
      if (ErrorSeriesAt(s).error == std::string("risk_sharing")) ASSERT_LE(errors(t, s), kRiskSharingRounding) << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Countries, CountryCountTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// ---- identical countries

// The exchange of countries 1 and j (a permutation of the countries).
int Exchanged(int c, int j) { return c == 1 ? j : c == j ? 1 : c; }
int ExchangedShock(int s, int j) { return s == CommonShock() ? s : Exchanged(s, j); }

// History's start and draws with countries 1 and j exchanged; the common
// shock, the first draw of each period, stays.
void ExchangedHistory(const HistoryStart& start, const double* draws, int horizon, int j, HistoryStart& exchanged,
                      std::vector<double>& exchangedDraws) {
  for (int c = 1; c <= countries; ++c) {
    exchanged[c - 1] = start[Exchanged(c, j) - 1];
    exchanged[countries + c - 1] = start[countries + Exchanged(c, j) - 1];
  }
  exchangedDraws.assign(draws, draws + Shocks() * horizon);
  for (int t = 1; t <= horizon; ++t) {
    for (int c = 1; c <= countries; ++c) exchangedDraws[Shocks() * (t - 1) + c] = draws[Shocks() * (t - 1) + Exchanged(c, j)];
  }
}

double Cell(const std::vector<double>& differences, int s, int v, int c, int t, int horizon) {
  return differences[HistoryCell(s, v, c, t, horizon) - 1];
}

// With identical countries the policies are the same at any exchange of the
// countries, to the rounding of the fit (a sum of the grid's terms, 1e-16
// relative) and the static solves (to rounding): the responses to country
// j's shock are those to country 1's with countries 1 and j exchanged, in
// each history from exchanged starts and draws and from the steady state.
// A response is 100 x a difference of logs of order 1; the rounding, grown
// over 20 periods of a stable path, stays some 1e-13: 1e-10 holds it.
class ExchangeTest : public CountriesTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExchangeTest, TheResponsesToCountryJsShockAreCountryOnesExchanged) {
  constexpr int kN = 3;
  const int j = GetParam();
  MakeModel(kN);
  const EconomyPath path = SimulateEconomy(kShortPath);
  const ResponseSettings settings{1.0, 20, 10};
  const int H = settings.horizon;
  const Table<double> draws = HistoryDraws(kShortPath, settings);
  constexpr double kExchangeTolerance = 1e-10;  // %
  std::vector<double> asDrawn(HistoryCells(H)), exchanged(HistoryCells(H)), exchangedDraws;
  for (int r = 1; r <= settings.histories; ++r) {
    HistoryStart start, exchangedStart;
    HistoryStartOf(path, r, settings.histories, start);
    ExchangedHistory(start, &draws(1, r), H, j, exchangedStart, exchangedDraws);
    HistoryDifferences(start, &draws(1, r), settings, asDrawn.data());
    HistoryDifferences(exchangedStart, exchangedDraws.data(), settings, exchanged.data());
    for (int s = 1; s <= Shocks(); ++s) {
      for (int v = 1; v <= kResponseVariables; ++v) {
        for (int c = 1; c <= kN; ++c) {
          for (int t = 1; t <= H; ++t) {
            ASSERT_NEAR(Cell(asDrawn, s, v, c, t, H), Cell(exchanged, ExchangedShock(s, j), v, Exchanged(c, j), t, H),
                        kExchangeTolerance)
                << "history " << r << " " << ShockName(s) << " " << ResponseVariableName(v) << " " << c << " " << t;
          }
        }
      }
    }
  }
  const ImpulseResponses responses = ComputeResponses(path, kShortPath, settings);
  for (int v = 1; v <= kResponseVariables; ++v) {
    for (int c = 1; c <= kN; ++c) {
      for (int t = 1; t <= H; ++t) {
        SCOPED_TRACE(std::string(ResponseVariableName(v)) + " " + std::to_string(c) + " " + std::to_string(t));
        EXPECT_NEAR(responses.shocks(j).steadyState(v, Exchanged(c, j))(t), responses.shocks(1).steadyState(v, c)(t),
                    kExchangeTolerance);
        // The common shock hits every country alike from the symmetric steady state.
        EXPECT_NEAR(responses.shocks(CommonShock()).steadyState(v, c)(t),
                    responses.shocks(CommonShock()).steadyState(v, 1)(t), kExchangeTolerance);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Countries, ExchangeTest, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& info) { return "country" + std::to_string(info.param); });

}  // namespace
}  // namespace twocountry
