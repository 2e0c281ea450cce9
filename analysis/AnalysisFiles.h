// The files of the analysis, written through the result channel into the
// result directory, and its console table.  Numbers are written as the
// shortest decimal texts that read back as the same doubles.
#pragma once

#include <string>

#include "analysis/EconomyPath.h"
#include "analysis/Moments.h"

namespace twocountry {

constexpr const char* kSimulationFile = "simulation.csv";
constexpr const char* kMomentsFile = "moments.csv";

// simulation.csv: a header of column names, then one line per measured
// period: period; each series of EconomyPath per country (capital_1,
// capital_2, technology_1, ...); the world's capital, consumption, labour,
// output, investment and net exports, the sums over the countries.
void WriteSimulationFile(const EconomyPath& path);

// moments.csv: a header, then one line per variable and country: variable,
// country, transform (hp_log, hp_level_over_mean_output, log or
// level_over_mean_output), std_percent, relative_to_output, autocorrelation,
// correlation_with_output and correlation_with_country_j for every j.
void WriteMomentsFile(const CycleMoments& moments);
// Its transform cell: how the cyclical component of v is taken.
const char* MomentTransform(CycleVariable v, double lambda);

// The moments as a table for the eye, with a heading that says what they are of.
std::string MomentsTable(const CycleMoments& moments, const PathSettings& settings);

}  // namespace twocountry
