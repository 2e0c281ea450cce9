// The figures of an analysis: tools/plot_analysis.py, run with the Python of
// the build on the directory of the analysis files once they have taken
// their names.
#pragma once

#include <string>
#include <vector>

namespace twocountry {

// The figures could not be drawn; the files of the analysis are in place.
constexpr int kExitFigures = 8;

// True when one of the files an analysis wrote has a figure: simulation.csv,
// irf_SHOCK.csv, accuracy_path.csv, compare_irf_SHOCK.csv (the moments and
// the accuracy table have none, and a command that wrote only those draws
// nothing).
bool AnyHasFigure(const std::vector<std::string>& files);

// Runs the figures tool on `directory` and waits for it: its standard input
// /dev/null, its standard output and error ours, no other descriptor of this
// process.  Returns "" when it drew the figures, otherwise one message saying
// why not, that the files are in place, and how to draw them again.
std::string DrawAnalysisFigures(const std::string& directory);

}  // namespace twocountry
