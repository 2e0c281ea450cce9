/*
 * Measures how the economy's path changes when one shock's first draw is shifted. ComputeResponses
 * takes start states spread along the simulated path and, for each, HistoryDifferences simulates
 * an unshocked path and one shocked path per shock under otherwise equal draws, so that their
 * difference is due to the impulse alone. The differences fill one column per history, addressed
 * by HistoryCell, and Summarise then reads across the columns for means and quantiles.
 */
#include "analysis/Responses.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "numlib/Numlib.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

// How a variable's difference is measured.
enum class Unit { kLog, kLevel, kOverSteadyOutput };
struct VariableOfPeriod {
  const char* name;
  Array<double, kMaxCountries> PeriodOutcome::*series;
  Unit unit;
};
// In the order of ResponseVariable.
constexpr VariableOfPeriod kVariables[kResponseVariables] = {
    {"capital", &PeriodOutcome::capital, Unit::kLog},
    {"technology", &PeriodOutcome::technology, Unit::kLevel},
    {"consumption", &PeriodOutcome::consumption, Unit::kLog},
    {"labour", &PeriodOutcome::labour, Unit::kLog},
    {"output", &PeriodOutcome::output, Unit::kLog},
    {"investment", &PeriodOutcome::investment, Unit::kOverSteadyOutput},
    {"net_exports", &PeriodOutcome::netExports, Unit::kOverSteadyOutput},
    {"trade_balance", &PeriodOutcome::tradeBalance, Unit::kLevel}};

constexpr int kSkipChunk = 4096;  // draws discarded at a time

// Shock s's place among a period's draws: the common shock first, then the
// countries' own (accuracy/Simulation.h).
int DrawOfShock(int s) { return s == CommonShock() ? 0 : s; }

// The H periods of a history from `start` under `draws`, Shocks() a period.
Table<PeriodOutcome> HistoryPath(const HistoryStart& start, const double* draws, int horizon) {
  double state[kMaxStates];
  std::copy(start, start + States(), state);
  Table<PeriodOutcome> periods(horizon);
  for (int t = 1; t <= horizon; ++t) {
    // The order matters: the outcome needs this period's technology together with the capital
    // chosen last period, and capital can move only once the outcome is known.
    MoveTechnology(state, draws + Shocks() * (t - 1));
    periods(t) = OutcomeAt(state);
    MoveCapital(state, periods(t));
  }
  return periods;
}

double Difference(const VariableOfPeriod& variable, int c, const PeriodOutcome& shocked,
                  const PeriodOutcome& unshocked, double steadyOutput) {
  const double x = (shocked.*variable.series)(c), x0 = (unshocked.*variable.series)(c);
  switch (variable.unit) {
    case Unit::kLog:
      // A log difference needs both values positive; a rise of 1% gives 100 x ln 1.01 = 0.995.
      return 100.0 * (std::log(x) - std::log(x0));
    case Unit::kLevel:
      return 100.0 * (x - x0);
    case Unit::kOverSteadyOutput:
      return 100.0 * (x - x0) / steadyOutput;
  }
  return 0.0;
}

// The p quantile of x(1..n), linear between the order statistics: at
// position 1 + (n - 1) p of the sorted values.  Reorders x.
double Quantile(std::vector<double>& x, double p) {
  // Counted from 0 here: 500 histories at p = 0.05 give 24.95, so the result lies 95% of the way
  // from x[24] to x[25] in sorted order.
  const double position = (static_cast<double>(x.size()) - 1.0) * p;
  const std::size_t below = static_cast<std::size_t>(std::floor(position));
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(below), x.end());
  const double low = x[below];
  if (below + 1 == x.size()) return low;
  // nth_element leaves no smaller value after place `below`, so the least of that tail is the next
  // order statistic and no full sort is needed.
  const double high = *std::min_element(x.begin() + static_cast<std::ptrdiff_t>(below) + 1, x.end());
  return low + (position - static_cast<double>(below)) * (high - low);
}

Response EmptyResponse(int horizon) {
  Response response;
  for (int v = 1; v <= kResponseVariables; ++v) {
    for (int c = 1; c <= countries; ++c) response(v, c) = Table<double>(horizon);
  }
  return response;
}

// The steady state as a history's start: capital kss, log technology 0.
void SteadyStart(HistoryStart& start) {
  for (int c = 1; c <= countries; ++c) {
    start[c - 1] = kss;
    start[countries + c - 1] = 0.0;
  }
}

// The mean and quantiles across the histories, differences(cell, r), of
// variable v of country c in the response to shock s, and the steady
// state's difference.
void Summarise(const Table<double>& differences, const Table<double>& steady, int s, int v, int c,
               ShockResponse& shock) {
  const int horizon = shock.mean(v, c).rows(), histories = differences.columns();
  std::vector<double> across(static_cast<std::size_t>(histories));
  for (int t = 1; t <= horizon; ++t) {
    const int cell = HistoryCell(s, v, c, t, horizon);
    double sum = 0.0;
    for (int r = 1; r <= histories; ++r) {
      // Quantile reorders `across`, so it is filled afresh each period; the second call is
      // unharmed by the first, as the values stay the same.
      across[r - 1] = differences(cell, r);
      sum += across[r - 1];
    }
    shock.mean(v, c)(t) = sum / histories;
    shock.q05(v, c)(t) = Quantile(across, 0.05);
    shock.q95(v, c)(t) = Quantile(across, 0.95);
    shock.steadyState(v, c)(t) = steady(cell);
  }
}

}  // namespace

std::string ShockName(int s) { return s == CommonShock() ? std::string("common") : "country" + std::to_string(s); }

const char* ResponseVariableName(int v) { return kVariables[v - 1].name; }

int PeakPeriod(const Table<double>& response) {
  int peak = 1;
  for (int t = 2; t <= response.rows(); ++t) {
    // The strict comparison keeps the earliest of equal peaks: 0.5, -0.8, 0.8 gives period 2.
    if (std::fabs(response(t)) > std::fabs(response(peak))) peak = t;
  }
  return peak;
}

void HistoryStartOf(const EconomyPath& path, int r, int histories, HistoryStart& start) {
  // Starts are evenly spaced: 10000 periods and 500 histories give t = 1, 21, ..., 9981. The
  // product is taken in long because it can exceed an int. With more histories than periods, some
  // starts repeat.
  const int t = 1 + static_cast<int>(static_cast<long>(r - 1) * path.periods / histories);
  for (int c = 1; c <= countries; ++c) {
    // Next-period capital goes with this period's technology because HistoryPath moves technology
    // before it uses the state; a history's first period thus stands for t + 1.
    start[c - 1] = path.capitalNext(t, c);
    start[countries + c - 1] = path.technology(t, c);
  }
}

int HistoryCells(int horizon) { return Shocks() * kResponseVariables * countries * horizon; }

int HistoryCell(int s, int v, int c, int t, int horizon) {
  // The period runs fastest, then country, variable and shock. With 2 countries and horizon 40, s
  // = 1, v = 2, c = 1, t = 3 gives 3 + 40 x 2 = 83.
  return t + horizon * ((c - 1) + countries * ((v - 1) + kResponseVariables * (s - 1)));
}

void HistoryDifferences(const HistoryStart& start, const double* draws, const ResponseSettings& settings,
                        double* differences) {
  const int horizon = settings.horizon;
  Array<double, kMaxCountries> steadyOutput;
  for (int c = 1; c <= countries; ++c) steadyOutput(c) = F(kss, 1.0, 0.0, c);
  const Table<PeriodOutcome> unshocked = HistoryPath(start, draws, horizon);
  std::vector<double> shockedDraws(draws, draws + Shocks() * horizon);
  for (int s = 1; s <= Shocks(); ++s) {
    // The index falls among period 1's draws, so later periods keep theirs.
    shockedDraws[DrawOfShock(s)] = draws[DrawOfShock(s)] + settings.shockSize;
    const Table<PeriodOutcome> shocked = HistoryPath(start, shockedDraws.data(), horizon);
    // Copied back rather than subtracted, so no rounding is left for the next shock's run.
    shockedDraws[DrawOfShock(s)] = draws[DrawOfShock(s)];
    for (int v = 1; v <= kResponseVariables; ++v) {
      for (int c = 1; c <= countries; ++c) {
        for (int t = 1; t <= horizon; ++t) {
          differences[HistoryCell(s, v, c, t, horizon) - 1] =
              Difference(kVariables[v - 1], c, shocked(t), unshocked(t), steadyOutput(c));
        }
      }
    }
  }
}

Table<double> HistoryDraws(const PathSettings& path, const ResponseSettings& settings) {
  RNSET(path.seed);
  double skipped[kSkipChunk];
  // The path has used these draws already; passing over them gives the histories fresh ones. For
  // example, 10000 draws go in chunks of 4096, 4096 and 1808.
  for (long left = PathDraws(path); left > 0; left -= kSkipChunk) {
    DRNNOA(static_cast<int>(std::min<long>(left, kSkipChunk)), skipped);
  }
  Table<double> draws(Shocks() * settings.horizon, settings.histories);
  for (int r = 1; r <= settings.histories; ++r) DRNNOA(draws.rows(), &draws(1, r));
  return draws;
}

ImpulseResponses ComputeResponses(const EconomyPath& path, const PathSettings& pathSettings,
                                  const ResponseSettings& settings) {
  const int cells = HistoryCells(settings.horizon);
  const Table<double> draws = HistoryDraws(pathSettings, settings);
  Table<double> differences(cells, settings.histories);
  RunInOrder(settings.histories, [&](int r) {
    HistoryStart start;
    HistoryStartOf(path, r, settings.histories, start);
    HistoryDifferences(start, &draws(1, r), settings, &differences(1, r));
  });
  HistoryStart steady;
  SteadyStart(steady);
  // Nothing fills this table, so the steady run relies on a new Table holding zeros.
  const Table<double> noDraws(Shocks() * settings.horizon);
  Table<double> steadyDifferences(cells);
  HistoryDifferences(steady, noDraws.data(), settings, steadyDifferences.data());

  ImpulseResponses responses;
  responses.settings = settings;
  // The tables get their size before the tasks below, as Summarise takes the horizon from the
  // mean's rows.
  for (int s = 1; s <= Shocks(); ++s) {
    for (Response* response : {&responses.shocks(s).mean, &responses.shocks(s).q05, &responses.shocks(s).q95,
                               &responses.shocks(s).steadyState}) {
      *response = EmptyResponse(settings.horizon);
    }
  }
  // Each series (shock, variable, country) a task of its own.
  RunInOrder(Shocks() * kResponseVariables * countries, [&](int n) {
    // Undoes the running number n with the country fastest: with 2 countries and 8 variables, n =
    // 19 gives c = 1, v = 2, s = 2.
    const int c = 1 + (n - 1) % countries, v = 1 + (n - 1) / countries % kResponseVariables;
    const int s = 1 + (n - 1) / (countries * kResponseVariables);
    Summarise(differences, steadyDifferences, s, v, c, responses.shocks(s));
  });
  return responses;
}

}  // namespace twocountry
