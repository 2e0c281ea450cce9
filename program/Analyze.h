// twocountry-analyze: the analysis of a finished run in its directory.  It
// loads the run's calibration and policies, simulates a long path under
// them, and writes the path, its business-cycle moments and a record of
// the analysis into the directory.
#pragma once

#include <string>
#include <vector>

#include "analysis/EconomyPath.h"
#include "runtime/Console.h"

namespace twocountry {

struct AnalysisOptions {
  std::vector<std::string> arguments;  // as given, for the record
  std::string dir;                     // the run's directory, where the files of the analysis go
  PathSettings path;
  double hpLambda = 1600.0;  // 0: log levels, not filtered
  DiagnosticAction onDiagnostic = DiagnosticAction::kPause;
  std::string onDiagnosticName = "pause";
};

// Reads the command line; --help and --version print and exit 0, anything
// wrong prints one message on standard error and exits kExitUsage.
AnalysisOptions ParseAnalysisCommandLine(int argc, char** argv);

// The whole program: the command line, the run, the simulation, the moments,
// the files and the console; ends the run.
[[noreturn]] void RunAnalysis(int argc, char** argv);

}  // namespace twocountry
