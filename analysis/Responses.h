// Generalised impulse responses of the solved model.  The model is
// nonlinear, so a response depends on the state the shock meets and on the
// shocks that follow it: it is the mean, over histories, of a shocked path
// less the unshocked path from the same state under the same later shocks.
//
// A history starts from a state of the ergodic set, the simulated path's
// state at one of R equally spaced measured periods, and continues it for H
// periods with draws of its own.  Its unshocked path takes those draws; the
// path shocked by shock s takes the same draws, plus S on shock s in period 1
// (the impact period, in which the shock moves log technology).  Beside the
// mean over the histories are the 5 % and 95 % quantiles across them, and
// the response from the deterministic steady state: capital kss, log
// technology 0 and no later shocks.
#pragma once

#include <string>

#include "analysis/EconomyPath.h"
#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "runtime/Array.h"

namespace twocountry {

struct ResponseSettings {
  double shockSize = 1.0;  // S, in standard deviations of the innovation; negative allowed
  int horizon = 40;        // H periods, the first the impact period
  int histories = 1000;    // R
};

// The shocks: s = 1..N country s's own, s = N + 1 the common one.
inline int CommonShock() { return Shocks(); }
std::string ShockName(int s);  // "country1", ..., "common"

// The variables, and the units of their responses:
//   capital, consumption, labour, output: 100 x the difference of logs (%);
//   technology: 100 x the difference of log technology z;
//   investment, net exports: 100 x the difference over the country's
//     steady-state output F(kss, 1, 0) (% of output);
//   trade balance: 100 x the difference of net exports over output
//     (percentage points).
// Capital is the period's, chosen the period before: its response in the
// impact period is 0.
enum class ResponseVariable { kCapital, kTechnology, kConsumption, kLabour, kOutput, kInvestment, kNetExports, kTradeBalance };
constexpr int kResponseVariables = 8;
// Variables are numbered v = 1..kResponseVariables in the order above.
constexpr int VariableNumber(ResponseVariable variable) { return static_cast<int>(variable) + 1; }
const char* ResponseVariableName(int v);  // "capital", "technology", ..., "net_exports", "trade_balance"

// One response: response(v, c)(t), variable v of country c in period t = 1..H.
using Response = Array<Table<double>, kResponseVariables, kMaxCountries>;

// The responses to one shock: the mean over the histories, the 5 % and 95 %
// quantiles across them (linear between order statistics), and the response
// from the steady state.
struct ShockResponse {
  Response mean, q05, q95, steadyState;
};

struct ImpulseResponses {
  ResponseSettings settings;
  Array<ShockResponse, kMaxShocks> shocks;  // shocks(s)
};

// The period of a response's largest magnitude, the first of equals.
int PeakPeriod(const Table<double>& response);

// The variables of the summaries of the responses (the console, the record).
constexpr ResponseVariable kSummarisedVariables[] = {ResponseVariable::kOutput, ResponseVariable::kConsumption};

// Where a history starts: the state of its period 1 before technology moves,
// i.e. the capital of period 1 and the log technology of period 0 (k1, k2,
// z1, z2), as a path's state stands between two periods.
using HistoryStart = double[kMaxStates];

// History r's start: the path's state right after measured period
// 1 + floor((r - 1) T / R) of its T, the capital chosen there and its log
// technology.
void HistoryStartOf(const EconomyPath& path, int r, int histories, HistoryStart& start);

// The differences of one history, shocked less unshocked, in the units above:
// differences(HistoryCell(s, v, c, t)).  draws(1..Shocks(), t) are the draws
// of its periods t = 1..H, the common shock first (accuracy/Simulation.h).
int HistoryCells(int horizon);
int HistoryCell(int s, int v, int c, int t, int horizon);
void HistoryDifferences(const HistoryStart& start, const double* draws, const ResponseSettings& settings,
                        double* differences);

// The histories' draws: normal draws of the program's generator seeded with
// the path's seed, those after the path's own (so that they are independent
// of the start states), drawn in the order of the histories.  draws(j, r) is
// draw j of history r, Shocks() a period.
Table<double> HistoryDraws(const PathSettings& path, const ResponseSettings& settings);

// The responses to every shock, the histories starting from `path`, which
// was simulated with the settings `pathSettings`.  The histories run on the
// threads; the results do not depend on their number.
ImpulseResponses ComputeResponses(const EconomyPath& path, const PathSettings& pathSettings,
                                  const ResponseSettings& settings);

}  // namespace twocountry
