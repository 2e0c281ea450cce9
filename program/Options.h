// The command line of the two programs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "runtime/Console.h"
#include "solution/Integration.h"

namespace CLI {
class App;
}

namespace twocountry {

constexpr int kExitUsage = 2;  // a wrong option, a missing value, an input that cannot be read

struct RunOptions {
  std::string program;                 // the program's name: twocountry or twocountry-dhm
  std::vector<std::string> arguments;  // as given, for the run record
  std::string guess = kGuessFile;      // the initial-guess file
  std::string dir;                     // where the result files go; "" is the working directory
  std::string params;                  // the parameter file; "" keeps the built-in calibration
  std::string warmStart;               // an earlier run's directory to start from, or ""
  bool statisticalTest = false;
  int threads = 0;                     // 0: not given (the machine's cores, or OMP_NUM_THREADS)
  DiagnosticAction onDiagnostic = DiagnosticAction::kPause;
  std::string onDiagnosticName = "pause";  // as given, for the run record
  bool precise = false;                // the precise mode: Newton solves, accelerated and certified iteration
  double fixedPointTolerance = 1e-10;  // the certified distance at which the precise iteration stops
  bool quiet = false;                  // the per-step records of capital outside the box folded into counts
  ShockRuleKind integrationRule = ShockRuleKind::kMonomial5;  // the rule of the expectations over the shocks
  std::string integrationRuleName = "monomial5";               // as given, for the run record
  int level = kDefaultLevel;  // of the sparse grid; another than 2 runs the precise mode
};

// --on-diagnostic ACTION (pause, continue or stop) on `app`, its text into
// `name`; and the action a name stands for.
void AddDiagnosticOption(CLI::App& app, std::string& name);
DiagnosticAction DiagnosticActionNamed(const std::string& name);

// The count of threads the environment gives (OMP_NUM_THREADS), when --threads
// gave none (0), has the range of --threads: beyond it, one message and exit
// status kExitUsage.
void CheckEnvironmentThreadCount(const char* program, int given);

// The integration rules by the names of --integration-rule and the run record.
const std::map<std::string, ShockRuleKind>& ShockRuleNames();

// "" when the options can work for the calibration's number of countries;
// otherwise the message that refuses them: a Gauss-Hermite rule whose k^(N+1)
// nodes pass kLargestRuleNodes.
constexpr long long kLargestRuleNodes = 1000000;
std::string RefusalForCountries(const RunOptions& options);

// Reads the command line.  --help and --version print and exit 0; anything
// wrong (an unknown option, a missing or bad value, a file that does not
// exist) prints one message on standard error and exits kExitUsage.
// `statisticalTest` is the program's own default (twocountry-dhm).
RunOptions ParseCommandLine(int argc, char** argv, const char* program, bool statisticalTest);

}  // namespace twocountry
