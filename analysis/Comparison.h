// The comparison of two solved runs (of two calibrations, modes, grid levels
// or boxes): the largest differences of their policies at the grid points of
// both and along the simulated paths of both, and their business-cycle
// moments and impulse responses side by side.
//
// The calibration and the policies are the model's global state and hold one
// run at a time, so every routine here but CompareRuns works under the run in
// use, and CompareRuns makes each run the one in use in turn through its
// caller, as often as it needs.  The same path settings (and so the same
// shocks) serve both runs.  A state of one run's grid or path may lie outside
// the other run's box; the other's policies are then extrapolated there, and
// those states are counted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/EconomyPath.h"
#include "analysis/Moments.h"
#include "analysis/Responses.h"
#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "runtime/Array.h"

namespace twocountry {

constexpr int kComparedRuns = 2;

// The policies compared, of each country: next-period capital, consumption
// and labour, as the allocation at a state has them (solution/Allocation.h).
enum class PolicyVariable { kCapitalNext, kConsumption, kLabour };
constexpr int kPolicyVariables = 3;
constexpr PolicyVariable kPolicyVariableOrder[kPolicyVariables] = {
    PolicyVariable::kCapitalNext, PolicyVariable::kConsumption, PolicyVariable::kLabour};
const char* PolicyVariableName(PolicyVariable v);  // "capital_next", "consumption", "labour"

// The sets of states the policies are compared on: the grid points of run r
// and the measured periods of run r's own path, r = 1, 2.
enum class StateSet { kGrid, kPath };
constexpr int kStateSets = 2 * kComparedRuns;
struct StateList {
  StateSet set = StateSet::kGrid;
  int run = 1;
  Table<double> states;  // states(d, n): coordinate d (k1, k2, z1, z2) of state n
};
std::string StateListName(StateSet set, int run);  // "grid_1", "grid_2", "path_1", "path_2"

// The grid points of the run in use, and the states of a path.
StateList GridStates(int run);
StateList PathStates(const EconomyPath& path, int run);

// The policies of the run in use at each state of a list: value[v](n, c) for
// policy v (its place in kPolicyVariableOrder) of country c at state n; and
// how many of the states lie outside that run's box.
struct PolicyValues {
  Table<double> value[kPolicyVariables];
  int outsideBox = 0;
};
PolicyValues PoliciesAt(const StateList& list);

// One policy of one country over one list of states: the largest absolute
// difference |value_2 - value_1| and the state where it lies, with both
// values there; the largest relative difference |value_2 - value_1| / |value_1|.
struct PolicyDifference {
  PolicyVariable variable = PolicyVariable::kCapitalNext;
  int country = 1;
  StateSet set = StateSet::kGrid;  // of the list of states
  int run = 1;
  int points = 0;
  Array<int, kComparedRuns> outsideBox;  // states outside each run's box
  double largest = 0.0, largestRelative = 0.0;
  Array<double, kComparedRuns> valueAtLargest;
  Array<double, kMaxStates> stateAtLargest;
};
std::vector<PolicyDifference> PolicyDifferences(const StateList& list, const PolicyValues& run1,
                                                const PolicyValues& run2);

// What one run gives on its own, under the same path and response settings:
// its path, the moments of that path and the responses from its states.
struct RunOnItsOwn {
  EconomyPath path;
  CycleMoments moments;
  ImpulseResponses responses;
};

struct RunComparison {
  RunOnItsOwn run[kComparedRuns];
  // Each policy and country over each list: grid_1, grid_2, path_1, path_2
  // (the list slowest, then the policy, then the country).
  std::vector<PolicyDifference> policies;
};

// Makes run r (1 or 2) the one in use: its calibration, mode, grid and policies.
using UseRun = std::function<void(int run)>;

// Run 1 is in use when it returns.
RunComparison CompareRuns(const UseRun& use, const PathSettings& settings, double lambda,
                          const ResponseSettings& responses);

}  // namespace twocountry
