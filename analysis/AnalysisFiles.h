// The files of the analysis, written through the result channel into the
// result directory, and its console table.  Numbers are written as the
// shortest decimal texts that read back as the same doubles.
#pragma once

#include <string>
#include <vector>

#include "analysis/EconomyPath.h"
#include "analysis/Moments.h"

namespace twocountry {

constexpr const char* kSimulationFile = "simulation.csv";
constexpr const char* kMomentsFile = "moments.csv";

// The columns of simulation.csv after its period, in order: each series of
// EconomyPath per country (capital_1, capital_2, technology_1, ...), then the
// world's capital, consumption, labour, output, investment and net exports,
// the sums over the countries.
constexpr int kWorld = 0;  // the country of a world column
struct SimulationColumn {
  std::string name;
  const Table<double> EconomyPath::*series;
  int country;  // 1..countries, or kWorld
};
std::vector<SimulationColumn> SimulationColumns();
// The column's value in measured period t.
double ColumnValue(const EconomyPath& path, const SimulationColumn& column, int t);

// simulation.csv: a header of column names, then one line per measured
// period: period, then the columns above.
void WriteSimulationFile(const EconomyPath& path);

// moments.csv: a header, then one line per variable and country (in the
// order of kCycleVariableOrder, then of the countries): variable, country,
// transform, then the moments MomentName(1..MomentsPerVariable()).
void WriteMomentsFile(const CycleMoments& moments);
// Its transform cell, how the cyclical component of v is taken: hp_log,
// hp_level_over_mean_output, log or level_over_mean_output.
const char* MomentTransform(CycleVariable v, double lambda);

// The moments as a table for the eye, with a heading that says what they are of.
std::string MomentsTable(const CycleMoments& moments, const PathSettings& settings);

}  // namespace twocountry
