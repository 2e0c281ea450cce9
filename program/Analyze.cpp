/*
 * Turns the command line into options, loads one finished run or two, and writes the analyses
 * asked for together with a JSON record of them. For one run, a single simulated path is drawn and
 * handed to each chosen step, which prints its table if it has one, writes its files and adds a
 * section to the shared record. For two runs, one comparison step takes the place of the items.
 * The loaded run is program-wide state that the model code reads, so the order of loading matters.
 * The result directory must be set before any result path is formed, and the record is written
 * after the last step, once its sections are complete.
 */
#include "program/Analyze.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analysis/AccuracyFiles.h"
#include "analysis/AnalysisFiles.h"
#include "analysis/Comparison.h"
#include "analysis/ComparisonFiles.h"
#include "analysis/ErgodicAccuracy.h"
#include "analysis/Moments.h"
#include "analysis/ResponseFiles.h"
#include "analysis/Responses.h"
#include "model/Params.h"
#include "numlib/Numlib.h"
#include "output/Cells.h"
#include "program/EarlierRun.h"
#include "program/Figures.h"
#include "program/LoadedRun.h"
#include "program/Options.h"
#include "program/ResultDirectory.h"
#include "program/RunRecord.h"
#include "program/Version.h"
#include "runtime/InputFile.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

using Json = nlohmann::ordered_json;

// Also the mark by which EarlierSections recognises a record as this program's own: if the text
// changes, sections kept under the old name are dropped at the next analysis.
constexpr const char* kProgram = "twocountry-analyze";
constexpr const char* kRecordFile = "analysis.json";

// The limits of the options.  A path of a million periods holds some 150 MB
// of series; the Hodrick-Prescott system has a condition number of about
// 16 lambda, so at 1e8 it keeps some seven digits of sixteen.
constexpr int kLongestPath = 1000000;
constexpr double kLargestLambda = 1e8;
// The impulse responses hold every history's differences until their
// quantiles are taken: 8 x 8 bytes a country, shock and period of a history,
// some 400 MB at two countries when histories x horizon reach a million.
constexpr double kLargestShock = 10.0;  // standard deviations
constexpr int kLongestHorizon = 1000;
constexpr int kMostHistories = 100000;
// This binds before the two separate limits do: at the longest horizon of 1000 at most 1000
// histories are accepted, and at 100000 histories the horizon is at most 10.
constexpr long kMostHistoryPeriods = 1000000;

// Progress on standard error, only where someone watches it.
void ShowProgress(long done, long total) {
  // The carriage return rewrites one line in place. The newline follows only at the last period,
  // so that whatever comes next on the terminal starts on a line of its own.
  std::fprintf(stderr, "\r%s: simulated %ld of %ld periods", kProgram, done, total);
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
}

void Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// A number option's text is a finite number (a range lets "nan" through).
const CLI::Validator Finite(
    [](std::string& text) { return std::isfinite(std::strtod(text.c_str(), nullptr)) ? "" : "not a finite number"; },
    "FINITE");

// The cast comes before the division, as two integers would give 0 for any count below periods: 25
// of 10000 is 0.0025, shown as 0.25 %. periods must not be 0; the command line asks for at least
// 3.
double Share(int count, int periods) { return static_cast<double>(count) / periods; }

// State dimension d by the name run.json gives it: capital1, ..., technology1, ...
std::string StateName(int d) {
  // d counts from 1, the capitals first: with two countries, d = 2 is capital2 and d = 3 is
  // technology1. The names are also keys in analysis.json.
  return d <= countries ? "capital" + std::to_string(d) : "technology" + std::to_string(d - countries);
}

// ---- the record ------------------------------------------------------------

// The record of the analyses of one run in the output directory: one section
// per item, each with its settings, its summary and the files it wrote.  A
// section this command does not redo is kept from the record already there
// when that record is of the same run (the same coefficient file), so that
// analysing a run item by item leaves one record of all of it.
struct AnalysisRecord {
  // Keyed by item name. RunAnalysis fills it with the kept sections before the first step runs, so
  // a step replaces its own key and leaves the others as they were.
  Json sections = Json::object();
  std::vector<std::string> filesNow;  // written by this command, in order
};

// The sections of the record already in the output directory, when it is
// one of this program's records of the same run; nothing otherwise (a record
// of another run, or one that cannot be read, is replaced).
Json EarlierSections(const std::string& coefficientsHash) {
  std::string text;
  InputFault fault;
  // A missing record is the ordinary first analysis of a run, told apart here from a file that is
  // there but cannot be read; both give an empty object.
  if (access(ResultPath(kRecordFile).c_str(), F_OK) != 0) return Json::object();
  if (!ReadInputFile(ResultPath(kRecordFile).c_str(), kLargestInput, text, fault)) return Json::object();
  // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
  // object and so fails the first test below.
  const Json record = Json::parse(text, nullptr, false);
  // The order of the tests matters: value() may be asked of objects only, and a const object may
  // be indexed only by a key it holds, so is_object and contains come before the reads that rely
  // on them.
  if (!record.is_object() || record.value("program", "") != kProgram || !record.contains("run") ||
      !record["run"].is_object() || record["run"].value("coefficients_sha256", "") != coefficientsHash ||
      !record.contains("sections") || !record["sections"].is_object()) {
    return Json::object();
  }
  return record["sections"];
}

// Section `name` of this command, with the files it writes.
void AddSection(AnalysisRecord& record, const std::string& name, Json section, const std::vector<std::string>& files) {
  // The file names go to two places: into the section, where a later command finds them again, and
  // into filesNow, which lists this command's work alone for the console and the figures.
  Json written = Json::array();
  for (const std::string& file : files) {
    written.push_back(file);
    record.filesNow.push_back(file);
  }
  section["files"] = written;
  // Assignment replaces a kept section of the same name as a whole, so no setting of the earlier
  // analysis is left in it. The ordered object keeps the key at its old place; a new name goes to
  // the end.
  record.sections[name] = section;
}

// What identifies the analysed run in the record. The hash written here is the one EarlierSections
// compares at the next command, so its key must be the same in both places.
Json RunSection(const LoadedRun& run, const std::string& coefficientsHash) {
  return {{"program", run.program},
          {"version", run.version},
          {"mode", run.precise ? "precise" : "default"},
          {"grid_level", run.level},
          {"integration_rule", run.integrationRule},
          {"converged", run.converged},
          {"coefficients_sha256", coefficientsHash}};
}

// Writes analysis.json from the finished sections. It must follow every AddSection of the command,
// since the sections are copied into the text here.
void WriteAnalysisRecord(const AnalysisOptions& options, const Json& run, AnalysisRecord& record) {
  Json files = Json::array();
  // The list covers kept sections as well as new ones. After an analysis with --simulate and then
  // one with --moments of the same run, it names the files of both and the record, while filesNow
  // holds only the moments file and the record. Kept sections come from disk, hence the test for
  // the key.
  for (const auto& [name, section] : record.sections.items()) {
    if (section.contains("files")) {
      for (const Json& file : section["files"]) files.push_back(file);
    }
  }
  files.push_back(kRecordFile);
  const Json whole = {{"program", kProgram},
                      {"version", TWOCOUNTRY_VERSION},
                      {"options",
                       {{"arguments", options.arguments},
                        {"run_directory", options.dir},
                        {"threads", ThreadCount()},
                        {"on_diagnostic", options.onDiagnosticName}}},
                      {"run", run},
                      {"sections", record.sections},
                      {"files", files}};
  // Arguments and directories are bytes as the user typed them. Without the replace handler, dump
  // would throw on the first that is not UTF-8.
  WriteWholeResultFile(kRecordFile, whole.dump(2, ' ', false, Json::error_handler_t::replace));
  record.filesNow.push_back(kRecordFile);
}

// ---- the items -------------------------------------------------------------

// The periods outside the box, for the console.
std::string OutsideTheBox(const EconomyPath& path) {
  int outside = 0;
  // A period outside in two dimensions is counted twice here, so the sum serves only to tell
  // whether the path ever leaves the box; it is not a number of periods.
  for (int d = 1; d <= States(); ++d) outside += path.outside(d);
  if (outside == 0) return "the path stays inside the box";
  std::string text = "the path leaves the box (the policies are extrapolated there), periods outside:";
  // Once one dimension is outside, all of them are listed, those with a count of 0 too. 25 periods
  // of 10000 in the first dimension read " capital1 25 (0.25 %)".
  for (int d = 1; d <= States(); ++d) {
    char item[96];
    std::snprintf(item, sizeof item, " %s %d (%.2f %%)", StateName(d).c_str(), path.outside(d),
                  100.0 * Share(path.outside(d), path.periods));
    text += item;
  }
  return text;
}

// How the path was drawn and how often it leaves the box: part of the
// section of every item that measures the path, so that each section says
// what it was computed from.
Json PathSection(const AnalysisOptions& options, const EconomyPath& path) {
  Json counts = Json::object(), shares = Json::object();
  // The number of periods the counts were taken over, which is also the divisor of the shares; the
  // periods entry returned below is the setting asked for.
  counts["periods"] = path.periods;
  for (int d = 1; d <= States(); ++d) {
    counts[StateName(d)] = path.outside(d);
    shares[StateName(d)] = Share(path.outside(d), path.periods);
  }
  return {{"periods", options.path.periods},
          {"burn", options.path.burn},
          {"seed", options.path.seed},
          {"outside_box", counts},
          {"outside_box_share", shares}};
}

// Like the other steps, it adds its section after its files have been written, so that the record
// names no file whose writing was not reached.
void SimulationStep(const AnalysisOptions& options, const EconomyPath& path, AnalysisRecord& record) {
  WriteSimulationFile(path);
  AddSection(record, "simulation", {{"path", PathSection(options, path)}}, {kSimulationFile});
}

// The smoothing parameter goes into the section beside the path, because the moments depend on
// both; at 0 they are those of the unfiltered log levels.
void MomentsStep(const AnalysisOptions& options, const EconomyPath& path, AnalysisRecord& record) {
  const CycleMoments moments = BusinessCycleMoments(path, options.hpLambda);
  Print("\n" + MomentsTable(moments, options.path));
  WriteMomentsFile(moments);
  AddSection(record, "moments", {{"path", PathSection(options, path)}, {"hp", options.hpLambda}}, {kMomentsFile});
}

// The responses of output and consumption at impact and at their peak, mean
// and steady state, per shock and country.
Json ResponsesSummary(const ImpulseResponses& responses) {
  // Nested by shock, then variable, then a list over countries, each entry holding the mean
  // response and the one from the steady state.
  Json summary = Json::object();
  for (int s = 1; s <= Shocks(); ++s) {
    Json shock = Json::object();
    for (const ResponseVariable variable : kSummarisedVariables) {
      const int v = VariableNumber(variable);
      Json byCountry = Json::array();
      for (int c = 1; c <= countries; ++c) {
        Json country = {{"country", c}};
        // The pointers let one loop body serve both tables without copying them; responses
        // outlives the loop.
        for (const auto& [name, response] : {std::pair<const char*, const Table<double>*>{"mean", &responses.shocks(s).mean(v, c)},
                                             {"steady_state", &responses.shocks(s).steadyState(v, c)}}) {
          // Responses are indexed by period from 1, so element 1 is the impact, and the period
          // PeakPeriod returns is used directly as an index. A response that is largest at once
          // has peak_period 1 and a peak equal to its impact.
          const int peak = PeakPeriod(*response);
          country[name] = {{"impact", (*response)(1)}, {"peak", (*response)(peak)}, {"peak_period", peak}};
        }
        byCountry.push_back(country);
      }
      shock[ResponseVariableName(v)] = byCountry;
    }
    summary[ShockName(s)] = shock;
  }
  return summary;
}

// Used both for the check of the planned files and for the section, so that the two lists agree;
// it depends on the number of shocks of the run in use.
std::vector<std::string> ResponseFiles() {
  std::vector<std::string> files;
  for (int s = 1; s <= Shocks(); ++s) files.push_back(ResponseFileName(s));
  return files;
}

// The histories are computed from the same simulated path as the other items, with the path's
// settings passed along, so the section records both groups of settings.
void ResponsesStep(const AnalysisOptions& options, const EconomyPath& path, AnalysisRecord& record) {
  const ImpulseResponses responses = ComputeResponses(path, options.path, options.responses);
  Print("\n" + ResponsesTable(responses));
  WriteResponseFiles(responses);
  AddSection(record, "irf",
             {{"path", PathSection(options, path)},
              {"shock_size", options.responses.shockSize},
              {"horizon", options.responses.horizon},
              {"histories", options.responses.histories},
              {"summary", ResponsesSummary(responses)}},
             ResponseFiles());
}

// What the run's own second check reports (run.json, accuracy.check2_path:
// per country the largest and mean Euler, risk-sharing, labour and resource
// errors), by error series; not known when the record holds no such figures.
CheckTwoFigures CheckTwoFiguresOf(const std::string& dir) {
  // Translates the name of an error series into the stem of run.json's keys: risk_sharing becomes
  // Cerr, read as AvgCerr and MaxCerr. A new error series needs a row here, because the search
  // below uses its result directly.
  const struct {
    const char* error;
    const char* key;
  } keys[] = {{"euler", "EEerr"}, {"risk_sharing", "Cerr"}, {"labour", "Lerr"}, {"resources", "BCerr"}};
  std::string text;
  InputFault fault;
  CheckTwoFigures figures;
  if (!ReadInputFile((dir + "/run.json").c_str(), kLargestInput, text, fault)) return figures;
  // A text that does not parse gives a discarded value; the first at() on it throws, so it takes
  // the same way out as a record with a missing key.
  const Json record = Json::parse(text, nullptr, false);
  try {
    const Json& accuracy = record.at("accuracy");
    figures.periods = accuracy.at("check2_outside_box").at("periods").get<int>();
    for (int s = 1; s <= ErrorSeriesCount(); ++s) {
      const ErrorSeries series = ErrorSeriesAt(s);
      // A series with country number 0 belongs to no single country; the maximum sends it to the
      // country1 block, where its figure is read.
      const Json& country = accuracy.at("check2_path").at("country" + std::to_string(std::max(series.country, 1)));
      const char* key = std::find_if(std::begin(keys), std::end(keys), [&](const auto& k) {
                          return std::string(k.error) == series.error;
                        })->key;
      figures.mean(s) = country.at(std::string("Avg") + key).get<double>();
      figures.largest(s) = country.at(std::string("Max") + key).get<double>();
    }
  } catch (const Json::exception&) {
    // Fresh figures are returned, not the ones filled so far: a record that breaks off at the
    // third series must not pass on the first two. known is set only after the whole loop has
    // succeeded.
    return CheckTwoFigures();
  }
  figures.known = true;
  return figures;
}

// A log10 figure for the record: JSON has no infinity, so the log10 of an
// exact zero is the text "-inf", as in the files.
Json Log10Figure(double v) { return std::isfinite(v) ? Json(v) : Json(Shortest(v)); }

// One entry per error series. The log10 figures pass through Log10Figure because an exact zero has
// no finite logarithm; mean_error is the plain mean and goes in as a number.
Json AccuracySummaries(const RuleAccuracy& accuracy) {
  Json summaries = Json::array();
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    const Log10Summary& m = accuracy.summary(s);
    summaries.push_back({{"error", ErrorSeriesAt(s).error},
                         {"country", ErrorSeriesAt(s).country},
                         {"mean_log10", Log10Figure(m.mean)},
                         {"median_log10", Log10Figure(m.median)},
                         {"p99_log10", Log10Figure(m.p99)},
                         {"max_log10", Log10Figure(m.max)},
                         {"mean_error", m.meanError}});
  }
  return summaries;
}

Json CheckTwoSection(const CheckTwoFigures& checkTwo) {
  // A JSON null, so that the key second_check is present in the section even when the run's record
  // has no such figures.
  if (!checkTwo.known) return nullptr;
  Json series = Json::array();
  for (int s = 1; s <= ErrorSeriesCount(); ++s) {
    series.push_back({{"error", ErrorSeriesAt(s).error},
                      {"country", ErrorSeriesAt(s).country},
                      {"mean_error", checkTwo.mean(s)},
                      {"max_error", checkTwo.largest(s)}});
  }
  return {{"periods", checkTwo.periods}, {"series", series}};
}

// Measures the errors along the path under the run's own integration rule and, if one was named,
// under a second rule, then sets them beside the figures of the run's second check.
void AccuracyStep(const AnalysisOptions& options, const LoadedRun& run, const EconomyPath& path,
                  AnalysisRecord& record) {
  std::optional<NamedRule> second;
  // at() throws on an unknown name, but the command line has admitted only members of the same
  // table.
  if (!options.accuracyRule.empty()) second = NamedRule{ShockRuleNames().at(options.accuracyRule), options.accuracyRule};
  // The rule in use is the one set by loading the run, so it matches run.integrationRule only
  // while this run is the one in use.
  const ErgodicAccuracy accuracy = MeasureErgodicAccuracy(path, {ShockRuleInUse(), run.integrationRule}, second);
  const CheckTwoFigures checkTwo = CheckTwoFiguresOf(options.dir);
  Print("\n" + AccuracyTable(accuracy, checkTwo, options.path));
  WriteAccuracyFile(accuracy);
  // The path file takes the errors under the run's own rule; the second rule appears in the
  // accuracy file's figures and in the section added below.
  WriteAccuracyPathFile(accuracy.own);
  Json section = {{"path", PathSection(options, path)},
                  {"percentile", "linear interpolation between order statistics (numpy's default)"},
                  {"rule", accuracy.own.rule},
                  {"summaries", AccuracySummaries(accuracy.own)},
                  {"second_check", CheckTwoSection(checkTwo)}};
  if (accuracy.second) {
    Json differences = Json::array();
    for (int s = 1; s <= ErrorSeriesCount(); ++s) {
      differences.push_back({{"error", ErrorSeriesAt(s).error},
                             {"country", ErrorSeriesAt(s).country},
                             {"largest_figure_difference_log10", accuracy.difference.largestFigureDifference(s)},
                             {"largest_change_log10", Log10Figure(accuracy.difference.largestChangeLog10(s))}});
    }
    section["second_rule"] = {{"rule", accuracy.second->rule},
                              {"summaries", AccuracySummaries(*accuracy.second)},
                              {"difference_from_the_run_rule", differences}};
  }
  AddSection(record, "accuracy", section, {kAccuracyFile, kAccuracyPathFile});
}

// ---- the comparison of two runs -----------------------------------------------

// The run in `dir` made the one in use; fatal (status kExitUsage) when it cannot be read.
LoadedRun UseRunIn(const std::string& dir) {
  LoadedRun run;
  std::string message;
  // Ending here lets callers use the returned run without a test of their own. Loading also
  // changes the program-wide state, so the last call decides which run is in use.
  if (!LoadRun(dir, run, message)) Fatal(message, kExitUsage);
  return run;
}

std::string RunDescription(const LoadedRun& run) {
  return run.program + ", " + (run.precise ? "precise" : "default") + " mode, grid level " +
         std::to_string(run.level) + (run.converged ? "" : ", NOT converged");
}

// The files of the comparison, the record aside.
std::vector<std::string> ComparisonFileNames() {
  std::vector<std::string> files = {kComparePoliciesFile, kCompareMomentsFile};
  for (int s = 1; s <= Shocks(); ++s) files.push_back(CompareResponseFileName(s));
  return files;
}

// runs[0] belongs to options.dir and runs[1] to options.otherDir; the order must match dirs, since
// descriptions and hashes are paired by position.
void CompareStep(const AnalysisOptions& options, const LoadedRun (&runs)[kComparedRuns], AnalysisRecord& record) {
  const std::string dirs[kComparedRuns] = {options.dir, options.otherDir};
  const ResponseSettings& responses = options.responses;
  const RunComparison comparison =
      CompareRuns([&](int r) { UseRunIn(dirs[r - 1]); }, options.path, options.hpLambda, responses);
  Json described = Json::array(), paths = Json::array();
  for (int r = 1; r <= kComparedRuns; ++r) {
    const EconomyPath& path = comparison.run[r - 1].path;
    Print("Simulation of run " + std::to_string(r) + ": " + std::to_string(path.periods) +
          " periods after a burn-in of " + std::to_string(options.path.burn) + ": " + OutsideTheBox(path) + "\n");
    // The hash is taken for each run here, as the record's own run entry identifies only the
    // first.
    Json run = RunSection(runs[r - 1], FileSha256(EarlierCoefficientFile(dirs[r - 1])));
    run["directory"] = dirs[r - 1];
    described.push_back(run);
    paths.push_back(PathSection(options, path));
  }
  Print("\n" + PolicyDifferenceTable(comparison) + "\n" + MomentComparisonTable(comparison, options.path) + "\n" +
        ResponseComparisonTable(comparison));
  WriteComparePoliciesFile(comparison);
  WriteCompareMomentsFile(comparison);
  WriteCompareResponseFiles(comparison);
  Json section = {{"runs", described},
                  {"paths", paths},
                  {"hp", options.hpLambda},
                  {"responses",
                   {{"shock_size", responses.shockSize},
                    {"horizon", responses.horizon},
                    {"histories", responses.histories}}}};
  // Merges the comparison's results into the settings at the same level; a key present in both
  // would take the value from the results.
  section.update(ComparisonSection(comparison));
  AddSection(record, "compare", section, ComparisonFileNames());
}

// The files this command will write, checked before anything is computed.
std::vector<std::string> PlannedFiles(const AnalysisItems& items) {
  // Must name the same files as the steps write: a file left out here would be found unwritable
  // only after the computation.
  std::vector<std::string> files;
  if (items.simulate) files.push_back(kSimulationFile);
  if (items.moments) files.push_back(kMomentsFile);
  if (items.irf) {
    for (const std::string& file : ResponseFiles()) files.push_back(file);
  }
  if (items.accuracy) {
    files.push_back(kAccuracyFile);
    files.push_back(kAccuracyPathFile);
  }
  files.push_back(kRecordFile);
  return files;
}

}  // namespace

// Reads and completes the options, or ends the program. The parser stores into the fields and
// local variables bound below, so options is complete only after the checks and defaults that
// follow the parse.
AnalysisOptions ParseAnalysisCommandLine(int argc, char** argv) {
  AnalysisOptions options;
  for (int a = 1; a < argc; ++a) options.arguments.emplace_back(argv[a]);
  CLI::App app("The analysis of a finished run of twocountry in DIR: a long simulation under its policies and\n"
               "what is asked of it, written into DIR or OUT. With no item named, all of them:\n"
               "simulation.csv, moments.csv, irf_<shock>.csv, accuracy.csv and accuracy_path.csv, and the record\n"
               "analysis.json.",
               kProgram);
  app.set_version_flag("--version", std::string(kProgram) + " " + TWOCOUNTRY_VERSION);
  // Not marked as required, because --compare takes its place; the test after the parse asks for
  // one of the two.
  CLI::Option* dir = app.add_option("DIR", options.dir, "the directory of a finished run (its run.json and coeff2.csv)")
                         ->check(CLI::ExistingDirectory);
  CLI::Option* itemFlags[] = {
      app.add_flag("--simulate", options.items.simulate, "item: the simulated series (simulation.csv)"),
      app.add_flag("--moments", options.items.moments, "item: the business-cycle moments (moments.csv)"),
      app.add_flag("--irf", options.items.irf, "item: the impulse responses to each shock (irf_<shock>.csv)"),
      app.add_flag("--accuracy", options.items.accuracy,
                   "item: the accuracy of the solution along the path (accuracy.csv, accuracy_path.csv)")};
  CLI::Option* accuracyRule =
      app.add_option("--accuracy-rule", options.accuracyRule,
                     "a second rule for the accuracy's expectations beside the run's own, to show that the rule's "
                     "error is below the figures: one of --integration-rule's, e.g. hermite7 (default: none)")
          ->check(CLI::IsMember(ShockRuleNames()))
          ->type_name("NAME");
  std::vector<std::string> compared;
  CLI::Option* compare =
      app.add_option("--compare", compared,
                     "instead of the items of one run: the comparison of the runs in DIR1 and DIR2, their "
                     "policies (compare_policies.csv), moments (compare_moments.csv) and impulse responses "
                     "(compare_irf_<shock>.csv), written into OUT (default: DIR1)")
          ->expected(kComparedRuns)
          ->check(CLI::ExistingDirectory)
          ->excludes(dir)
          ->type_name("DIR1 DIR2");
  // A comparison always covers policies, moments and responses, so naming an item with it is
  // refused rather than ignored. The settings of path, filter and responses stay allowed, since
  // the comparison uses them.
  for (CLI::Option* item : itemFlags) compare->excludes(item);
  compare->excludes(accuracyRule);
  bool noFigures = false;
  app.add_flag("--no-figures", noFigures, "draw no figures of the files written");
  app.add_option("--out", options.out, "directory of the files of the analysis, created if missing (default: DIR)")
      ->type_name("OUT");
  app.add_option("--threads", options.threads, "threads of the analysis (default: the machine's cores); the "
                                               "results do not depend on it")
      ->check(CLI::Range(1, kMaxThreads))
      ->type_name("N");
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
      ->check(Finite)
      ->check(CLI::Range(0.0, kLargestLambda))
      ->type_name("LAMBDA");
  app.add_option("--shock-size", options.responses.shockSize,
                 "the impulse, in standard deviations of the innovation (default 1; negative allowed, not 0)")
      ->check(Finite)
      ->check(CLI::Range(-kLargestShock, kLargestShock))
      ->check(CLI::Validator([](std::string& text) { return std::strtod(text.c_str(), nullptr) == 0.0 ? "the impulse is 0" : ""; },
                             "NONZERO"))
      ->type_name("S");
  app.add_option("--horizon", options.responses.horizon, "periods of the impulse responses (default 40)")
      ->check(CLI::Range(1, kLongestHorizon))
      ->type_name("H");
  app.add_option("--histories", options.responses.histories,
                 "histories averaged in the impulse responses (default 1000); histories x horizon at most 1000000")
      ->check(CLI::Range(1, kMostHistories))
      ->type_name("R");
  AddDiagnosticOption(app, options.onDiagnosticName);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    // Requests such as --help and --version arrive as Success, which is itself a ParseError; this
    // handler must stand first, or they would end as usage errors.
    std::exit(app.exit(done));
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    std::exit(kExitUsage);
  }
  // Each option has passed its own range, but the product could still be 100000 x 1000, a hundred
  // times the limit. The defaults give 1000 x 40 = 40000; exactly 1000000 is accepted.
  if (static_cast<long>(options.responses.histories) * options.responses.horizon > kMostHistoryPeriods) {
    std::fprintf(stderr, "%s: --histories x --horizon: %ld is more than %ld\n", kProgram,
                 static_cast<long>(options.responses.histories) * options.responses.horizon, kMostHistoryPeriods);
    std::exit(kExitUsage);
  }
  if (compared.empty() && options.dir.empty()) {
    std::fprintf(stderr, "%s: DIR (or --compare DIR1 DIR2) is required\n", kProgram);
    std::exit(kExitUsage);
  }
  if (!compared.empty()) {
    // The first run takes the place of DIR, so the default output directory and the record's run
    // entry are its own. A non-empty otherDir is what later marks the command as a comparison.
    options.dir = compared[0];
    options.otherDir = compared[1];
  }
  CheckEnvironmentThreadCount(kProgram, options.threads);
  options.onDiagnostic = DiagnosticActionNamed(options.onDiagnosticName);
  options.figures = !noFigures;
  // Must follow the assignment from compared above; otherwise a comparison without --out would
  // have an empty output directory.
  if (options.out.empty()) options.out = options.dir;
  AnalysisItems& items = options.items;
  if (!items.simulate && !items.moments && !items.irf && !items.accuracy) {
    items.simulate = items.moments = items.irf = items.accuracy = true;
  }
  // Tested after the default has been filled in: with no item named, accuracy is on and the rule
  // is accepted, while --moments with --accuracy-rule hermite7 is refused.
  if (!options.accuracyRule.empty() && !items.accuracy) {
    std::fprintf(stderr, "%s: --accuracy-rule is a setting of the accuracy: name --accuracy too, or no item\n",
                 kProgram);
    std::exit(kExitUsage);
  }
  return options;
}

// The whole command, from the start of the run to its end: load, check the files to be written,
// compute and write, then the record and the figures.
void RunAnalysis(int argc, char** argv) {
  StartRun();
  const AnalysisOptions options = ParseAnalysisCommandLine(argc, argv);
  if (options.threads > 0) SetThreadCount(options.threads);
  ERSET(0, -1, 1);
  const bool comparing = !options.otherDir.empty();
  // Both runs are read before anything is computed: a second run that
  // cannot be is refused at once.
  const LoadedRun other = comparing ? UseRunIn(options.otherDir) : LoadedRun();
  // Loaded after the other run on purpose: the last run loaded is the one in use, and the
  // simulation, the number of countries and the planned file names below are to be those of DIR.
  const LoadedRun run = UseRunIn(options.dir);
  // The policies of one run are evaluated at the states of the other: both
  // must have the same countries.
  if (comparing && other.state.countries != run.state.countries) {
    Fatal("Error: cannot compare \"" + options.dir + "\" and \"" + options.otherDir + "\": their runs have " +
              std::to_string(run.state.countries) + " and " + std::to_string(other.state.countries) +
              " countries; two runs of the same number of countries can be compared",
          kExitUsage);
  }
  const std::string coefficientsHash = FileSha256(EarlierCoefficientFile(options.dir));
  // Must come before the first ResultPath, which the file checks and the search for an earlier
  // record both use.
  SetResultDirectory(MakeResultDirectory(options.out));
  std::vector<std::string> planned = comparing ? ComparisonFileNames() : PlannedFiles(options.items);
  if (comparing) planned.push_back(kRecordFile);
  for (const std::string& file : planned) CheckResultFile(ResultPath(file));
  SetDiagnosticAction(options.onDiagnostic);

  AnalysisRecord record;
  // Read before the steps add to the record and before the new one is written. In a comparison the
  // hash is the first run's, so its item sections survive a comparison written to the same
  // directory.
  record.sections = EarlierSections(coefficientsHash);
  if (comparing) {
    Print(std::string(kProgram) + ": run 1 in " + options.dir + " (" + RunDescription(run) + ")\n" +
          "compared with run 2 in " + options.otherDir + " (" + RunDescription(other) + ")\n");
    CompareStep(options, {run, other}, record);
  } else {
    Print(std::string(kProgram) + ": the run in " + options.dir + " (" + RunDescription(run) + ")\n");
    // One path serves all the items, so their figures describe the same simulated history. It is
    // drawn even when only --irf or --accuracy is asked for, as those steps start from it too.
    const EconomyPath path = SimulateEconomy(options.path, isatty(STDERR_FILENO) ? ShowProgress : nullptr);
    Print("Simulation: " + std::to_string(path.periods) + " periods after a burn-in of " +
          std::to_string(options.path.burn) + ": " + OutsideTheBox(path) + "\n");
    if (options.items.simulate) SimulationStep(options, path, record);
    if (options.items.moments) MomentsStep(options, path, record);
    if (options.items.irf) ResponsesStep(options, path, record);
    if (options.items.accuracy) AccuracyStep(options, run, path, record);
  }
  WriteAnalysisRecord(options, RunSection(run, coefficientsHash), record);

  std::string written;
  for (const std::string& file : record.filesNow) written += " " + file;
  Print("\nfiles:" + written + " in " + options.out + "\n");
  // Standard output is buffered, so a full disk or a closed pipe may show only at the flush;
  // ferror also catches a failure of an earlier write.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fatal("Error: cannot write standard output", kExitConsoleError);
  if (options.figures && AnyHasFigure(record.filesNow)) {
    CommitResultFiles();  // the figures are drawn from the files under their names
    // An empty text means success. On failure the result files already stand under their names, so
    // the numbers are kept and only the exit status tells of the figures.
    const std::string failure = DrawAnalysisFigures(options.out);
    if (!failure.empty()) Fatal(failure, kExitFigures);
  }
  EndRun(0);
}

}  // namespace twocountry
