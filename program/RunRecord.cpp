#include "program/RunRecord.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "accuracy/AccCheck.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "output/Cells.h"
#include "output/Output.h"
#include "program/ParamFile.h"
#include "program/Version.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Policy.h"

namespace twocountry {

namespace {

using Json = nlohmann::ordered_json;

struct Stage {
  const char* name;
  double cpu, wall;
};
std::vector<Stage> stages;

// The run's own progress lines and notices; every other record with a text
// is a diagnostic.
constexpr const char* kProgressTexts[] = {"Here we go", "Convergence Achieved after Iteration", "No Convergence:",
                                          " estimated contraction", "Estimated contraction",
                                          "Make sure the output file ->", "Results were written to file ->",
                                          "next-period capital outside the box at grid points (records folded):"};

bool IsProgress(std::string_view kind) {
  for (const char* text : kProgressTexts) {
    if (kind.substr(0, std::strlen(text)) == text) return true;
  }
  return false;
}

Json PairOf(const Array<double, 2>& pair) { return Json::array({pair(1), pair(2)}); }

Json Parameters(const RunOptions& options) {
  Json given = Json::object();
  Json defaulted = Json::array();
  const ParameterKey* keys = ParameterKeys();
  for (int k = 0; k < kParameterKeys; ++k) {
    given[keys[k].name] = *keys[k].value;
    if (!GivenByFile(k)) defaulted.push_back(keys[k].name);
  }
  const double spread = TechnologySpread(kSigma, kRho);
  Json derived = {{"technology_level", a_tfp},
                  {"leisure_weight", PairOf(b)},
                  {"steady_state_labour", lss},
                  {"steady_state_capital", kss},
                  {"planner_weight", PairOf(pareto)},
                  {"intertemporal_elasticity_reciprocal", PairOf(xgamma)},
                  {"consumption_leisure_elasticity_reciprocal", PairOf(xchi)},
                  {"one_minus_consumption_leisure_reciprocal", PairOf(ychi)},
                  {"consumption_leisure_minus_intertemporal_reciprocal", PairOf(chigam)},
                  {"technology_spread", spread},
                  {"log_technology_bound_in_spreads", kTechBound / spread}};
  return {{"source", options.params.empty() ? "built in" : options.params},
          {"given", given},
          {"defaulted", defaulted},
          {"derived", derived}};
}

Json Iteration() {
  Json last = Json::object();
  if (policyStepCount > 0) {
    const StepRecord& step = policySteps[policyStepCount - 1];
    last = {{"consumption", step.convC}, {"capital", step.convK}, {"labour", step.convL}};
  }
  Json iteration = {{"mode", preciseMode ? "precise" : "default"},
                    {"steps", policyStepCount},
                    {"converged", policyConverged},
                    {"last_changes", last}};
  if (preciseMode) {
    iteration["fixed_point_tolerance"] = fixedPointTolerance;
    iteration["contraction_estimates"] =
        std::vector<double>(policyContractions, policyContractions + std::max(policyStepCount - 1, 0));
    iteration["contraction"] = contraction;
    iteration["probed_contraction"] = probedContraction;
    iteration["certificate"] = std::isfinite(certifiedDistance) ? "certified" : "not certified";
    iteration["certified_distance"] = std::isfinite(certifiedDistance) ? Json(certifiedDistance) : Json(nullptr);
    iteration["stop"] = preciseEnd == PreciseEnd::kCertified  ? "certified below the tolerance"
                        : preciseEnd == PreciseEnd::kStepLimit ? "step limit"
                                                               : "changes at rounding level";
  }
  return iteration;
}

Json Records() {
  Json all = Json::object();
  Json diagnostics = Json::object();
  long diagnosticCount = 0;
  for (int n = 1; n <= RecordKindCount(); ++n) {
    const RecordKind kind = RecordKindAt(n);
    const std::string text(kind.text.empty() ? "(other kinds)" : kind.text);
    all[text] = kind.count;
    if (!IsProgress(kind.text)) {
      diagnostics[text] = kind.count;
      diagnosticCount += kind.count;
    }
  }
  return {{"diagnostics", diagnostics}, {"diagnostic_count", diagnosticCount}, {"pauses", PauseCount()},
          {"all_records", all}};
}

Json Accuracy(bool statisticalTest) {
  Json check1 = Json::object();
  for (int r = 1; r <= 7; ++r) check1[ACC1NAMES[r - 1]] = acc1out(r);
  Json check2 = Json::object();
  for (int c = 1; c <= 2; ++c) {
    Json country = Json::object();
    for (int m = 1; m <= 15; ++m) country[ACC2NAMES[m - 1]] = acc2out(c, m);
    check2["country" + std::to_string(c)] = country;
  }
  const Json outside = {{"periods", kCheck2MeasuredPeriods}, {"capital1", acc2outside(1)}, {"capital2", acc2outside(2)},
                        {"technology1", acc2outside(3)}, {"technology2", acc2outside(4)}};
  Json accuracy = {{"check1_largest_error_per_radius", check1},
                   {"check2_path", check2},
                   {"check2_mean_capital", PairOf(acc2meancapital)},
                   {"check2_outside_box", outside}};
  if (statisticalTest) {
    Json check3 = Json::object();
    for (int m = 1; m <= 3; ++m) check3[ACC3NAMES[m - 1]] = acc3out(m);
    accuracy["statistical_test"] = check3;
  }
  return accuracy;
}

Json End(const RunEnd& end) {
  if (end.complete) return {{"how", "complete"}};
  Json ended = {{"how", "ended by the operator"}, {"stage", end.stage}};
  if (end.step > 0) ended["step"] = end.step;
  ended["files_completed"] = end.filesCompleted;
  return ended;
}

}  // namespace

void RecordStage(const char* name, double cpuSeconds, double wallSeconds) {
  stages.push_back({name, cpuSeconds, wallSeconds});
}

std::string FileSha256(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  char message[1024];
  if (in == nullptr) {
    std::snprintf(message, sizeof message, "Error: cannot read \"%s\": %s", path.c_str(), std::strerror(errno));
    Fatal(message, kExitFileError);
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  unsigned char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) EVP_DigestUpdate(context, buffer, got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context, digest, &size);
  EVP_MD_CTX_free(context);
  if (failed) {
    std::snprintf(message, sizeof message, "Error: cannot read \"%s\": %s", path.c_str(), std::strerror(EIO));
    Fatal(message, kExitFileError);
  }
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

void WriteConvergenceFile() {
  std::string text = "step,consumption,capital,labour,extrapolated";
  for (int s = 0; s < policyStepCount; ++s) {
    const StepRecord& step = policySteps[s];
    char line[128];
    std::snprintf(line, sizeof line, "\n%d,%.17g,%.17g,%.17g,%d", s + 1, step.convC, step.convK, step.convL,
                  step.extrapolated ? 1 : 0);
    text += line;
  }
  WriteWholeResultFile("convergence.csv", text);
}

void WriteRunRecord(const RunOptions& options, const GuessSource& guess, const RunEnd& end) {
  Json stageTimes = Json::array();
  double cpu = 0.0, wall = 0.0;
  for (const Stage& stage : stages) {
    stageTimes.push_back({{"stage", stage.name}, {"cpu_seconds", stage.cpu}, {"wall_seconds", stage.wall}});
    cpu += stage.cpu;
    wall += stage.wall;
  }
  Json record = {
      {"program", options.program},
      {"version", TWOCOUNTRY_VERSION},
      {"options",
       {{"arguments", options.arguments},
        {"guess", options.guess},
        {"dir", options.dir.empty() ? "." : options.dir},
        {"params", options.params},
        {"statistical_test", options.statisticalTest},
        {"threads", options.threads > 0 ? Json(options.threads) : Json("the machine's cores")},
        {"on_diagnostic", options.onDiagnosticName},
        {"precise", options.precise},
        {"warm_start", options.warmStart}}},
      {"parameters", Parameters(options)},
      {"box", {{"kmin", PairOf(kmin)}, {"kmax", PairOf(kmax)}, {"zmin", zmin}, {"zmax", zmax}}},
      {"guess", {{"source", guess.kind}, {"path", guess.path}, {"sha256", guess.sha256}}},
      {"iteration", Iteration()},
      {"threads", ThreadCount()},
      {"stages", stageTimes},
      {"cpu_seconds", cpu},
      {"wall_seconds", wall},
      {"console", Records()}};
  if (end.complete) record["accuracy"] = Accuracy(options.statisticalTest);
  record["end"] = End(end);
  WriteWholeResultFile("run.json", record.dump(2));
}

}  // namespace twocountry
