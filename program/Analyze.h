// twocountry-analyze: the analysis of a finished run in its directory.  It
// loads the run's calibration and policies, simulates a long path under
// them, and writes what is asked of the path (the series, their
// business-cycle moments, the impulse responses from its states, the accuracy of the solution along it) and a
// record of the analysis into the output
// directory.
#pragma once

#include <string>
#include <vector>

#include "analysis/EconomyPath.h"
#include "analysis/Responses.h"
#include "runtime/Console.h"

namespace twocountry {

// The items of the analysis; a command line that names none asks for all.
struct AnalysisItems {
  bool simulate = false;  // simulation.csv
  bool moments = false;   // moments.csv
  bool irf = false;       // irf_<shock>.csv
  bool accuracy = false;  // accuracy.csv, accuracy_path.csv
};

struct AnalysisOptions {
  std::vector<std::string> arguments;  // as given, for the record
  std::string dir;                     // the run's directory
  std::string out;                     // where the files of the analysis go; DIR when not given
  AnalysisItems items;
  int threads = 0;  // 0: not given (the machine's cores, or OMP_NUM_THREADS)
  PathSettings path;
  double hpLambda = 1600.0;  // 0: log levels, not filtered
  ResponseSettings responses;
  std::string accuracyRule;  // a second rule for the accuracy's expectations; empty: none
  DiagnosticAction onDiagnostic = DiagnosticAction::kPause;
  std::string onDiagnosticName = "pause";
};

// Reads the command line; --help and --version print and exit 0, anything
// wrong prints one message on standard error and exits kExitUsage.
AnalysisOptions ParseAnalysisCommandLine(int argc, char** argv);

// The whole program: the command line, the run, the simulation, the items
// asked for, the files and the console; ends the run.
[[noreturn]] void RunAnalysis(int argc, char** argv);

}  // namespace twocountry
