// The batch run: calibrate, build the grid, read the initial guess, solve the
// model, then write the coefficients, tabulate the decision rules, measure
// the accuracy and write the results, the convergence file and the record.
#include "program/Main.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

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
#include "program/RunRecord.h"
#include "program/Summary.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Policy.h"

namespace twocountry {

namespace {

namespace fs = std::filesystem;

EarlierSolution earlier;  // the solution a warm start begins from
GuessSource guessSource;
const RunOptions* runOptions = nullptr;
const char* currentStage = "";

// Stopping at a diagnostic replaces no result file: the files are written into
// a directory of their own beside them and moved into place only once the
// whole run is complete.  A run that ends early leaves that directory removed.
std::string stagingDir;
constexpr const char* kResultFiles[] = {"coeff2.csv", "out1.csv", "convergence.csv", "run.json"};

void RemoveStagingDir() {
  if (stagingDir.empty()) return;
  std::error_code ignored;
  fs::remove_all(stagingDir, ignored);
}

[[noreturn]] void FailOnDirectory(const char* what, const std::string& dir, const std::error_code& error) {
  Fatal("Error: cannot " + std::string(what) + " the directory \"" + dir + "\": " + error.message(), kExitFileError);
}

std::string ResultDirectory(const RunOptions& options) {
  if (options.dir.empty()) return "";
  std::error_code error;
  fs::create_directories(options.dir, error);
  if (error) FailOnDirectory("create", options.dir, error);
  if (!fs::is_directory(options.dir, error)) FailOnDirectory("use", options.dir, std::make_error_code(std::errc::not_a_directory));
  return options.dir;
}

void StageResults(const std::string& dir) {
  std::string pattern = (dir.empty() ? std::string(".") : dir) + "/.twocountry-run-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    FailOnDirectory("create a directory in", dir.empty() ? "." : dir, std::error_code(errno, std::generic_category()));
  }
  stagingDir = pattern;
  std::atexit(RemoveStagingDir);
  SetResultDirectory(stagingDir);
}

// Each staged file is written again through the result channel, which gives
// it its place as any result file: an older file's mode and group kept, a link
// at the name followed.
void MoveStagedResults(const std::string& dir) {
  CloseResultFile();
  SetResultDirectory(dir);
  for (const char* name : kResultFiles) {
    std::ifstream in(fs::path(stagingDir) / name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) Fatal("Error: cannot read the staged result file \"" + std::string(name) + "\"", kExitFileError);
    if (!text.empty() && text.back() == '\n') text.pop_back();  // the channel ends the line
    WriteWholeResultFile(name, text);
  }
  CloseResultFile();
  RemoveStagingDir();
  stagingDir.clear();
}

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
      PolicyInitial(guessSource.path.c_str());
    } else {
      PolicyFromSolution(earlier);
    }
  });
  guessSource.sha256 = FileSha256(guessSource.path);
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
}

// A run the operator ends at a pause completes the file open then, as always,
// and leaves its convergence file and a record that says where it ended and
// which result files it completed.
void RecordTheOperatorsEnd() {
  CloseResultFile();
  WriteConvergenceFile();
  std::vector<std::string> files;
  for (const std::string& path : CompletedResultFiles()) files.push_back(fs::path(path).filename().string());
  files.push_back("run.json");
  const bool solving = std::string_view(currentStage) == "solution";
  WriteRunRecord(*runOptions, guessSource, {false, currentStage, solving ? iter : 0, files});
  CloseResultFile();
}

}  // namespace

void RunProgram(int argc, char** argv, const char* program, bool statisticalTest) {
  StartRun();
  const double start = WallSeconds();
  const RunOptions options = ParseCommandLine(argc, argv, program, statisticalTest);
  std::string message;
  if (!options.params.empty() && !ReadParameterFile(options.params, message)) Fatal(message, kExitUsage);
  if (options.warmStart.empty()) {
    guessSource = {"file", options.guess, ""};
  } else {
    if (!ReadEarlierRun(options.warmStart, earlier, message)) Fatal(message, kExitUsage);
    guessSource = {"warm start", EarlierCoefficientFile(options.warmStart), ""};
  }
  const std::string dir = ResultDirectory(options);
  if (options.onDiagnostic == DiagnosticAction::kStop) {
    StageResults(dir);
  } else {
    SetResultDirectory(dir);
  }
  SetDiagnosticAction(options.onDiagnostic);
  runOptions = &options;
  SetOperatorEndHandler(RecordTheOperatorsEnd);
  if (options.threads > 0) SetThreadCount(options.threads);
  SetPreciseMode(options.precise);
  if (options.quiet) FoldCapitalRecords();
  fixedPointTolerance = options.fixedPointTolerance;
  Main(options);
  if (!stagingDir.empty()) MoveStagedResults(dir);
  PrintClosingSummary(options, kResultFiles, std::size(kResultFiles), WallSeconds() - start);
  EndRun(0);
}

}  // namespace twocountry
