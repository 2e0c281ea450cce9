/*
 * Sets two solved runs against each other by evaluating the policies of both on the same four
 * lists of states, the grid and the path of each run. Lists and policy values are kept as plain
 * tables once computed, so the differences can be taken at the end without changing the run in
 * use. CompareRuns sets the order: a run must be in use before its grid or policies are read, and
 * a list must be filled before policies are evaluated on it.
 */
#include "analysis/Comparison.h"

#include <cmath>

#include "approximation/Grid.h"
#include "solution/Allocation.h"

namespace twocountry {

namespace {

// The bounds themselves count as inside. The negated test also puts a coordinate that is not a
// number outside the box.
bool InsideBox(const double (&state)[kMaxStates]) {
  const Vec<const StateInterval> box = ModelBox();
  for (int d = 1; d <= States(); ++d) {
    if (!(state[d - 1] >= box(d).lo && state[d - 1] <= box(d).hi)) return false;
  }
  return true;
}

double PolicyOf(const Allocation& a, PolicyVariable v, int c) {
  switch (v) {
    case PolicyVariable::kCapitalNext: return a.capNext[c - 1];
    case PolicyVariable::kConsumption: return a.cons[c - 1];
    case PolicyVariable::kLabour: return a.lab[c - 1];
  }
  return 0.0;
}

// The list must hold at least one state, because `at` starts at 1 and stays there when the runs
// agree everywhere. Among equal differences the first state is kept. Values 2.0 and 1.5 give a
// difference of 0.5 and a relative one of 0.25.
PolicyDifference LargestDifference(const StateList& list, const PolicyValues& run1, const PolicyValues& run2,
                                   int v, int c) {
  PolicyDifference d;
  d.variable = kPolicyVariableOrder[v - 1];
  d.country = c;
  d.set = list.set;
  d.run = list.run;
  d.points = list.states.columns();
  d.outsideBox(1) = run1.outsideBox;
  d.outsideBox(2) = run2.outsideBox;
  int at = 1;
  for (int n = 1; n <= d.points; ++n) {
    const double one = run1.value[v - 1](n, c), two = run2.value[v - 1](n, c);
    // A value that is not a number (a failed solve) is the largest
    // difference, never passed over.
    const double difference = std::fabs(two - one);
    // Every comparison with a NaN is false, so the negated test lets one in, and the isnan test
    // then keeps later numbers from replacing it.
    if (!std::isnan(d.largest) && !(difference <= d.largest)) {
      d.largest = difference;
      at = n;
    }
    // Skipping exact agreement avoids 0/0 where both values are zero. The largest relative
    // difference is tracked on its own and may belong to another state than `at`.
    if (!(difference == 0.0)) {
      const double relative = difference / std::fabs(one);
      if (!std::isnan(d.largestRelative) && !(relative <= d.largestRelative)) d.largestRelative = relative;
    }
  }
  d.valueAtLargest(1) = run1.value[v - 1](at, c);
  d.valueAtLargest(2) = run2.value[v - 1](at, c);
  for (int s = 1; s <= States(); ++s) d.stateAtLargest(s) = list.states(s, at);
  return d;
}

// The list of run r's grid (set kGrid) or path (kPath) among a comparison's lists.
int ListPlace(StateSet set, int run) { return (set == StateSet::kGrid ? 0 : kComparedRuns) + run; }

}  // namespace

const char* PolicyVariableName(PolicyVariable v) {
  switch (v) {
    case PolicyVariable::kCapitalNext: return "capital_next";
    case PolicyVariable::kConsumption: return "consumption";
    case PolicyVariable::kLabour: return "labour";
  }
  return "";
}

std::string StateListName(StateSet set, int run) {
  return std::string(set == StateSet::kGrid ? "grid_" : "path_") + std::to_string(run);
}

// Reads the global grid, so `run` is only a label and must name the run in use.
StateList GridStates(int run) {
  StateList list{StateSet::kGrid, run, Table<double>(States(), grid.pointCount)};
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int d = 1; d <= States(); ++d) list.states(d, p) = gridState(d, p);
  }
  return list;
}

StateList PathStates(const EconomyPath& path, int run) {
  StateList list{StateSet::kPath, run, Table<double>(States(), path.periods)};
  for (int t = 1; t <= path.periods; ++t) {
    double state[kMaxStates];
    PathState(path, t, state);
    for (int d = 1; d <= States(); ++d) list.states(d, t) = state[d - 1];
  }
  return list;
}

// One solve per state yields the policies of all countries. States outside the box are counted but
// still solved, so each list row has its values.
PolicyValues PoliciesAt(const StateList& list) {
  const int count = list.states.columns();
  PolicyValues values;
  for (Table<double>& table : values.value) table = Table<double>(count, countries);
  for (int n = 1; n <= count; ++n) {
    double state[kMaxStates];
    for (int d = 1; d <= States(); ++d) state[d - 1] = list.states(d, n);
    if (!InsideBox(state)) ++values.outsideBox;
    const Allocation a = SolveAllocation(state);
    for (int v = 1; v <= kPolicyVariables; ++v) {
      for (int c = 1; c <= countries; ++c) values.value[v - 1](n, c) = PolicyOf(a, kPolicyVariableOrder[v - 1], c);
    }
  }
  return values;
}

// The policy varies slower than the country, an order that PolicyDifferenceTable relies on to find
// its cells.
std::vector<PolicyDifference> PolicyDifferences(const StateList& list, const PolicyValues& run1,
                                                const PolicyValues& run2) {
  std::vector<PolicyDifference> differences;
  for (int v = 1; v <= kPolicyVariables; ++v) {
    for (int c = 1; c <= countries; ++c) differences.push_back(LargestDifference(list, run1, run2, v, c));
  }
  return differences;
}

RunComparison CompareRuns(const UseRun& use, const PathSettings& settings, double lambda,
                          const ResponseSettings& responses) {
  RunComparison comparison;
  StateList lists[kStateSets];
  PolicyValues values[kComparedRuns][kStateSets];
  // Run r in use: its own path, moments, responses and lists.
  const auto onItsOwn = [&](int r) {
    RunOnItsOwn& own = comparison.run[r - 1];
    own.path = SimulateEconomy(settings);
    own.moments = BusinessCycleMoments(own.path, lambda);
    own.responses = ComputeResponses(own.path, settings, responses);
    lists[ListPlace(StateSet::kGrid, r) - 1] = GridStates(r);
    lists[ListPlace(StateSet::kPath, r) - 1] = PathStates(own.path, r);
  };
  // Run r in use: its policies on the lists of run `of`.
  const auto evaluate = [&](int r, int of) {
    for (StateSet set : {StateSet::kGrid, StateSet::kPath}) {
      // Run 1's policies on run 2's path have l = 2 + 2 = 4 and go to values[0][3].
      const int l = ListPlace(set, of);
      values[r - 1][l - 1] = PoliciesAt(lists[l - 1]);
    }
  };
  use(1);
  onItsOwn(1);
  evaluate(1, 1);
  use(2);
  onItsOwn(2);
  evaluate(2, 1);
  evaluate(2, 2);
  // Run 2's lists exist only after run 2 has been in use, so run 1 has to come back to be
  // evaluated on them. This also leaves run 1 in use on return, as promised to the caller.
  use(1);
  evaluate(1, 2);
  for (int l = 1; l <= kStateSets; ++l) {
    for (const PolicyDifference& d : PolicyDifferences(lists[l - 1], values[0][l - 1], values[1][l - 1])) {
      comparison.policies.push_back(d);
    }
  }
  return comparison;
}

}  // namespace twocountry
