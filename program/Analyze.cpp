#include "program/Analyze.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisFiles.h"
#include "analysis/Moments.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "output/Cells.h"
#include "program/EarlierRun.h"
#include "program/LoadedRun.h"
#include "program/Options.h"
#include "program/RunRecord.h"
#include "program/Version.h"

namespace twocountry {

namespace {

constexpr const char* kProgram = "twocountry-analyze";
constexpr const char* kRecordFile = "analysis.json";
constexpr const char* kAnalysisFiles[] = {kSimulationFile, kMomentsFile, kRecordFile};

// The limits of the options.  A path of a million periods holds some 150 MB
// of series; the Hodrick-Prescott system has a condition number of about
// 16 lambda, so at 1e8 it keeps some seven digits of sixteen.
constexpr int kLongestPath = 1000000;
constexpr double kLargestLambda = 1e8;

// Progress on standard error, only where someone watches it.
void ShowProgress(long done, long total) {
  std::fprintf(stderr, "\r%s: simulated %ld of %ld periods", kProgram, done, total);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

double Share(int count, int periods) { return static_cast<double>(count) / periods; }

// State dimension d by the name run.json gives it: capital1, ..., technology1, ...
std::string StateName(int d) {
  return d <= kCountries ? "capital" + std::to_string(d) : "technology" + std::to_string(d - kCountries);
}

// The periods outside the box, for the console.
std::string OutsideTheBox(const EconomyPath& path) {
  int outside = 0;
  for (int d = 1; d <= kStates; ++d) outside += path.outside(d);
  if (outside == 0) return "the path stays inside the box";
  std::string text = "the path leaves the box (the policies are extrapolated there), periods outside:";
  for (int d = 1; d <= kStates; ++d) {
    char item[96];
    std::snprintf(item, sizeof item, " %s %d (%.2f %%)", StateName(d).c_str(), path.outside(d),
                  100.0 * Share(path.outside(d), path.periods));
    text += item;
  }
  return text;
}

void WriteAnalysisRecord(const AnalysisOptions& options, const LoadedRun& run, const EconomyPath& path) {
  using Json = nlohmann::ordered_json;
  Json counts = Json::object(), shares = Json::object();
  counts["periods"] = path.periods;
  for (int d = 1; d <= kStates; ++d) {
    counts[StateName(d)] = path.outside(d);
    shares[StateName(d)] = Share(path.outside(d), path.periods);
  }
  Json files = Json::array();
  for (const char* file : kAnalysisFiles) files.push_back(file);
  const Json record = {
      {"program", kProgram},
      {"version", TWOCOUNTRY_VERSION},
      {"options",
       {{"arguments", options.arguments},
        {"periods", options.path.periods},
        {"burn", options.path.burn},
        {"seed", options.path.seed},
        {"hp", options.hpLambda},
        {"on_diagnostic", options.onDiagnosticName}}},
      {"run",
       {{"program", run.program},
        {"version", run.version},
        {"mode", run.precise ? "precise" : "default"},
        {"grid_level", run.level},
        {"integration_rule", run.integrationRule},
        {"converged", run.converged},
        {"coefficients_sha256", FileSha256(EarlierCoefficientFile(options.dir))}}},
      {"simulation", {{"outside_box", counts}, {"outside_box_share", shares}}},
      {"files", files}};
  WriteWholeResultFile(kRecordFile, record.dump(2, ' ', false, Json::error_handler_t::replace));
}

void Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

}  // namespace

AnalysisOptions ParseAnalysisCommandLine(int argc, char** argv) {
  AnalysisOptions options;
  for (int a = 1; a < argc; ++a) options.arguments.emplace_back(argv[a]);
  CLI::App app("The analysis of a finished run of twocountry in DIR: a long simulation under its policies and\n"
               "its business-cycle moments, written into DIR (simulation.csv, moments.csv, analysis.json).",
               kProgram);
  app.set_version_flag("--version", std::string(kProgram) + " " + TWOCOUNTRY_VERSION);
  app.add_option("DIR", options.dir, "the directory of a finished run (its run.json and coeff2.csv)")
      ->required()
      ->check(CLI::ExistingDirectory);
  app.add_option("--periods", options.path.periods, "periods simulated after the burn-in (default 10000)")
      ->check(CLI::Range(3, kLongestPath))
      ->type_name("T");
  app.add_option("--burn", options.path.burn, "periods simulated first and dropped (default 1000)")
      ->check(CLI::Range(0, kLongestPath))
      ->type_name("B");
  app.add_option("--seed", options.path.seed, "seed of the normal generator (default 1, the accuracy checks' seed)")
      ->check(CLI::Range(1, INT_MAX))
      ->type_name("S");
  app.add_option("--hp", options.hpLambda,
                 "smoothing parameter of the Hodrick-Prescott filter (default 1600, quarterly data); 0: the "
                 "moments of log levels, not filtered")
      ->check(CLI::Range(0.0, kLargestLambda))
      ->type_name("LAMBDA");
  app.add_option("--on-diagnostic", options.onDiagnosticName,
                 "at a diagnostic: pause for the operator (default), continue, or stop with exit status 4")
      ->check(CLI::IsMember({"pause", "continue", "stop"}))
      ->type_name("ACTION");
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    std::exit(app.exit(done));
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    std::exit(kExitUsage);
  }
  const std::map<std::string, DiagnosticAction> actions = {{"pause", DiagnosticAction::kPause},
                                                           {"continue", DiagnosticAction::kContinue},
                                                           {"stop", DiagnosticAction::kStop}};
  options.onDiagnostic = actions.at(options.onDiagnosticName);
  return options;
}

void RunAnalysis(int argc, char** argv) {
  StartRun();
  const AnalysisOptions options = ParseAnalysisCommandLine(argc, argv);
  ERSET(0, -1, 1);
  LoadedRun run;
  std::string message;
  if (!LoadRun(options.dir, run, message)) Fatal(message, kExitUsage);
  SetResultDirectory(options.dir);
  for (const char* file : kAnalysisFiles) CheckResultFile(ResultPath(file));
  SetDiagnosticAction(options.onDiagnostic);

  Print(std::string(kProgram) + ": the run in " + options.dir + " (" + run.program + ", " +
        (run.precise ? "precise" : "default") + " mode, grid level " + std::to_string(run.level) +
        (run.converged ? "" : ", NOT converged") + ")\n");
  const EconomyPath path = SimulateEconomy(options.path, isatty(STDERR_FILENO) ? ShowProgress : nullptr);
  Print("Simulation: " + std::to_string(path.periods) + " periods after a burn-in of " +
        std::to_string(options.path.burn) + ": " + OutsideTheBox(path) + "\n\n");
  const CycleMoments moments = BusinessCycleMoments(path, options.hpLambda);
  Print(MomentsTable(moments, options.path));

  WriteSimulationFile(path);
  WriteMomentsFile(moments);
  WriteAnalysisRecord(options, run, path);
  std::string written;
  for (const char* file : kAnalysisFiles) written += std::string(" ") + file;
  Print("\nfiles:" + written + " in " + options.dir + "\n");
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fatal("Error: cannot write standard output", kExitConsoleError);
  EndRun(0);
}

}  // namespace twocountry
