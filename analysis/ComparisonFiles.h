// The files of the comparison of two runs, written through the result
// channel, its section of the analysis record and its console tables.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "analysis/Comparison.h"

namespace twocountry {

constexpr const char* kComparePoliciesFile = "compare_policies.csv";
constexpr const char* kCompareMomentsFile = "compare_moments.csv";

// compare_policies.csv: a header, then one line per state list (grid_1,
// grid_2, path_1, path_2), policy (capital_next, consumption, labour) and
// country: variable, country, states, points (in the list), outside_box_1
// and outside_box_2 (its states outside each run's box), largest_difference
// (of |run 2 - run 1|), largest_relative_difference (of |run 2 - run 1| /
// |run 1|), value_1 and value_2 at the largest difference, and the state
// there: capital_j, then technology_j (log technology), for every j.
void WriteComparePoliciesFile(const RunComparison& comparison);

// compare_moments.csv: a header, then one line per variable, country and
// moment of moments.csv: variable, country, transform, moment (the column's
// name in moments.csv), run_1, run_2, difference (run 2 - run 1).
void WriteCompareMomentsFile(const RunComparison& comparison);

// compare_irf_<shock>.csv, one per shock: a header, then one line per
// variable, country and period, in the order of irf_<shock>.csv: variable,
// country, period, mean_1, mean_2, steady_state_1, steady_state_2 (the mean
// response and the response from the steady state of each run, in the units
// of irf_<shock>.csv).
std::string CompareResponseFileName(int s);
void WriteCompareResponseFiles(const RunComparison& comparison);

// The record's summary: per policy line its largest differences and the
// states outside the boxes; per moment the largest difference in magnitude.
nlohmann::ordered_json ComparisonSection(const RunComparison& comparison);

// For the console: the largest policy differences, list by list, with the
// states outside the other run's box; and the moments of both runs side by side.
std::string PolicyDifferenceTable(const RunComparison& comparison);
std::string MomentComparisonTable(const RunComparison& comparison, const PathSettings& settings);
// Per shock, where the two runs' mean responses differ most.
std::string ResponseComparisonTable(const RunComparison& comparison);

}  // namespace twocountry
