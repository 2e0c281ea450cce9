// The batch run: calibrate, build the grid, read the initial guess, solve the
// model, then write the coefficients, tabulate the decision rules, measure
// the accuracy and write the results, the convergence file and the record.
#include "program/Main.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "accuracy/AccCheck.h"
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "approximation/WarmStart.h"
#include "decision/DecRule.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "output/Cells.h"
#include "output/OutCoeff.h"
#include "output/Output.h"
#include "program/EarlierRun.h"
#include "program/ParamFile.h"
#include "program/ResultDirectory.h"
#include "program/RunRecord.h"
#include "program/Summary.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Integration.h"
#include "solution/Policy.h"

namespace twocountry {

namespace {

namespace fs = std::filesystem;

EarlierSolution earlier;  // the solution a warm start begins from
GuessSource guessSource;
const RunOptions* runOptions = nullptr;
const char* currentStage = "";

constexpr const char* kResultFiles[] = {"coeff2.csv", "out1.csv", "convergence.csv", "run.json", "solution.json"};

template <typename Work>
void Stage(const char* name, Work work) {
  currentStage = name;
  const double cpu = CpuSeconds();
  const double wall = WallSeconds();
  work();
  RecordStage(name, CpuSeconds() - cpu, WallSeconds() - wall);
}

// Calibration, grid, initial guess (or warm start), time iteration,
// coefficient file, decision-rule tables, accuracy checks 1 and 2 (and the
// statistical test over 200 simulated samples when asked for), results file,
// then the convergence file and the run record.  Each stage is timed.
void Main(const RunOptions& options) {
  Stage("set-up", [&options] {
    ERSET(0, -1, 1);  // every severity: printing as it is, stop on error
    ParamUpdate();
    Grid();
    if (options.warmStart.empty()) {
      // The guess is hashed as it is read: a pipe cannot be read again.
      Sha256 hash;
      PolicyInitial(
          guessSource.path.c_str(),
          [](const unsigned char* bytes, std::size_t size, void* h) { static_cast<Sha256*>(h)->Add(bytes, size); },
          &hash);
      guessSource.sha256 = hash.Hex();
    } else {
      PolicyFromSolution(earlier);
      guessSource.sha256 = FileSha256(guessSource.path);
    }
  });
  kappa = kKappaSolved;
  Stage("solution", [] { Policy(); });
  Stage("coefficient file", [] { OutCoeff("coeff2"); });
  Stage("decision rules", [] {
    DecRule();
    DecRule2();
  });
  Stage("accuracy check 1", [] { AccCheck1(1, 2); });  // monomial rule, gross resource-constraint error
  Stage("accuracy check 2", [] { AccCheck2(1, 2); });
  if (options.statisticalTest) Stage("statistical test", [] { AccCheck3(); });
  Stage("results file", [] { Output("out1"); });
  WriteConvergenceFile();
  WriteRunRecord(options, guessSource, {true, "", 0, {}});
  WriteSolutionFile(options);
}

// A run the operator ends at a pause completes the file open then, as always,
// and leaves its convergence file and a record that says where it ended and
// which result files it completed; they all take their names as the run ends.
void RecordTheOperatorsEnd() {
  CompleteResultFile();
  WriteConvergenceFile();
  std::vector<std::string> files;
  for (const std::string& path : CompletedResultFiles()) files.push_back(fs::path(path).filename().string());
  files.push_back("run.json");
  const bool solving = std::string_view(currentStage) == "solution";
  WriteRunRecord(*runOptions, guessSource, {false, currentStage, solving ? iter : 0, files});
}

}  // namespace

void RunProgram(int argc, char** argv, const char* program, bool statisticalTest) {
  StartRun();
  const double start = WallSeconds();
  const RunOptions options = ParseCommandLine(argc, argv, program, statisticalTest);
  std::string message;
  if (!options.params.empty() && !ReadParameterFile(options.params, message)) Fatal(message, kExitUsage);
  message = RefusalForCountries(options);
  if (!message.empty()) Fatal(message, kExitUsage);
  if (options.warmStart.empty()) {
    guessSource = {"file", options.guess, ""};
  } else {
    if (!ReadEarlierRun(options.warmStart, earlier, message)) Fatal(message, kExitUsage);
    guessSource = {"warm start", EarlierCoefficientFile(options.warmStart), ""};
  }
  SetResultDirectory(MakeResultDirectory(options.dir));
  // Every result name is checked before anything is solved.  The files take
  // their names together once the run has written them all, so that a run
  // stopped at a diagnostic, like any run that ends early, replaces none.
  for (const char* name : kResultFiles) CheckResultFile(ResultPath(name));
  SetDiagnosticAction(options.onDiagnostic);
  runOptions = &options;
  SetOperatorEndHandler(RecordTheOperatorsEnd);
  if (options.threads > 0) SetThreadCount(options.threads);
  // The default mode's solver settings are those of the level-2 grid.
  gridLevel = options.level;
  SetPreciseMode(options.precise || options.level != kDefaultLevel);
  UseShockRule(options.integrationRule);
  if (options.quiet) FoldCapitalRecords();
  fixedPointTolerance = options.fixedPointTolerance;
  Main(options);
  CommitResultFiles();
  PrintClosingSummary(options, kResultFiles, std::size(kResultFiles), WallSeconds() - start);
  EndRun(0);
}

}  // namespace twocountry
