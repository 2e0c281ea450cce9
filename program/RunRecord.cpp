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
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "output/Cells.h"
#include "output/Output.h"
#include "output/SolutionFile.h"
#include "program/ParamFile.h"
#include "program/Version.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Integration.h"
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

// One value per country.
Json PerCountry(const Array<double, kMaxCountries>& values) {
  Json list = Json::array();
  for (int c = 1; c <= countries; ++c) list.push_back(values(c));
  return list;
}

// Paths are bytes, and the strings of JSON are Unicode.  A path that is valid
// UTF-8 is recorded as the string it is.  Any other is recorded twice: under
// its key as a string for the eye, each byte that is no part of a valid UTF-8
// sequence shown as U+FFFD, and under the key with "_bytes_hex" appended as
// all its bytes in hexadecimal, two lowercase digits a byte.  A reader gets
// a path's bytes back from KEY_bytes_hex where the record has it
// (bytes.fromhex in Python), and from the UTF-8 of KEY otherwise; for the
// list of arguments, KEY_bytes_hex lists every argument so.
bool IsUtf8(const std::string& bytes) {
  try {
    static_cast<void>(Json(bytes).dump());
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

void PutPath(Json& object, const std::string& key, const std::string& path) {
  object[key] = path;
  if (!IsUtf8(path)) object[key + "_bytes_hex"] = Hex(path);
}

void PutPaths(Json& object, const std::string& key, const std::vector<std::string>& paths) {
  object[key] = paths;
  if (std::all_of(paths.begin(), paths.end(), IsUtf8)) return;
  Json& hex = object[key + "_bytes_hex"] = Json::array();
  for (const std::string& path : paths) hex.push_back(Hex(path));
}

// The calibration's values, and the keys whose values the file left out.
// Two countries are named as their tables name them, "country1.KEY" and
// "country2.KEY"; any other number of countries follows "countries", and
// each key of the countries is one list of their values, "country.KEY".
void PutCalibration(Json& given, Json& defaulted) {
  if (countries != 2) given["countries"] = countries;
  const ParameterKey* keys = ParameterKeys();
  for (int k = 0; k < kParameterKeys; ++k) {
    const ParameterKey& key = keys[k];
    if (key.country == 0 || countries == 2) {
      given[key.name] = *key.value;
      if (!GivenByFile(k)) defaulted.push_back(key.name);
    } else if (key.country == 1) {
      const CountryKey& perCountry = CountryKeys()[key.countryKey];
      given["country." + std::string(perCountry.name)] = PerCountry(*perCountry.values);
      for (int c = 1; c <= countries; ++c) {
        if (!CountryValueGivenByFile(key.countryKey, c)) {
          defaulted.push_back("country" + std::to_string(c) + "." + perCountry.name);
        }
      }
    }
  }
}

Json Parameters(const RunOptions& options) {
  Json given = Json::object();
  Json defaulted = Json::array();
  PutCalibration(given, defaulted);
  const double spread = TechnologySpread(kSigma, kRho);
  Json derived = {{"technology_level", a_tfp},
                  {"leisure_weight", PerCountry(b)},
                  {"steady_state_labour", lss},
                  {"steady_state_capital", kss},
                  {"planner_weight", PerCountry(pareto)},
                  {"intertemporal_elasticity_reciprocal", PerCountry(xgamma)},
                  {"consumption_leisure_elasticity_reciprocal", PerCountry(xchi)},
                  {"one_minus_consumption_leisure_reciprocal", PerCountry(ychi)},
                  {"consumption_leisure_minus_intertemporal_reciprocal", PerCountry(chigam)},
                  {"technology_spread", spread},
                  {"log_technology_bound_in_spreads", kTechBound / spread}};
  Json parameters = Json::object();
  PutPath(parameters, "source", options.params.empty() ? "built in" : options.params);
  parameters["given"] = given;
  parameters["defaulted"] = defaulted;
  parameters["derived"] = derived;
  // Named only when another than the program's own rule was chosen, so that a
  // record of the default rule stays as it has always been.
  if (options.integrationRule != ShockRuleKind::kMonomial5) {
    parameters["integration_rule"] = {{"name", options.integrationRuleName},
                                      {"nodes", ShockRule().NodeCount()},
                                      {"negative_weights", HasNegativeWeights(ShockRule())},
                                      {"absolute_weight_ratio", AbsoluteWeightRatio(ShockRule())}};
  }
  // Named only at another level than 2, as above.
  if (grid.level != kDefaultLevel) {
    parameters["grid_level"] = grid.level;
    parameters["grid_points"] = grid.pointCount;
    parameters["grid_note"] = "a level other than 2 runs the precise mode";
  }
  return parameters;
}

// The name of state variable d (1 .. 2N) in the record: capital1 .. capitalN,
// then technology1 .. technologyN.
std::string StateVariableName(int d) {
  return d <= countries ? "capital" + std::to_string(d) : "technology" + std::to_string(d - countries);
}

Json Iteration() {
  Json last = Json::object();
  if (!policySteps.empty()) {
    const StepRecord& step = policySteps.back();
    last = {{"consumption", step.convC}, {"capital", step.convK}, {"labour", step.convL}};
  }
  Json iteration = {{"mode", preciseMode ? "precise" : "default"},
                    {"steps", policySteps.size()},
                    {"converged", policyConverged},
                    {"last_changes", last}};
  if (preciseMode) {
    iteration["fixed_point_tolerance"] = fixedPointTolerance;
    iteration["contraction_estimates"] = policyContractions;
    iteration["contraction"] = contraction;
    iteration["probed_contraction"] = probedContraction;
    iteration["noise_level"] = NoiseLevel();
    iteration["certificate"] = std::isfinite(certifiedDistance) ? "certified" : "not certified";
    iteration["certified_distance"] = std::isfinite(certifiedDistance) ? Json(certifiedDistance) : Json(nullptr);
    iteration["stop"] = preciseEnd == PreciseEnd::kCertified  ? "certified below the tolerance"
                        : preciseEnd == PreciseEnd::kStepLimit ? "step limit"
                        : preciseEnd == PreciseEnd::kStalled   ? "changes stall"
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
  for (int c = 1; c <= countries; ++c) {
    Json country = Json::object();
    for (int m = 1; m <= 15; ++m) country[ACC2NAMES[m - 1]] = acc2out(c, m);
    check2["country" + std::to_string(c)] = country;
  }
  Json outside = {{"periods", kCheck2MeasuredPeriods}};
  for (int d = 1; d <= States(); ++d) outside[StateVariableName(d)] = acc2outside(d);
  Json accuracy = {{"check1_largest_error_per_radius", check1},
                   {"check2_path", check2},
                   {"check2_mean_capital", PerCountry(acc2meancapital)},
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

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256::Add(const unsigned char* bytes, std::size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes, size);
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &size);
  return twocountry::Hex(std::string(reinterpret_cast<const char*>(digest), size));
}

std::string FileSha256(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  char message[1024];
  if (in == nullptr) {
    std::snprintf(message, sizeof message, "Error: cannot read \"%s\": %s", path.c_str(), std::strerror(errno));
    Fatal(message, kExitFileError);
  }
  Sha256 hash;
  unsigned char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) hash.Add(buffer, got);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    std::snprintf(message, sizeof message, "Error: cannot read \"%s\": %s", path.c_str(), std::strerror(EIO));
    Fatal(message, kExitFileError);
  }
  return hash.Hex();
}

void WriteSolutionFile(const RunOptions& options) {
  WriteWholeResultFile("solution.json", SolutionFileText(Parameters(options)));
}

void WriteConvergenceFile() {
  std::string text = "step,consumption,capital,labour,extrapolated";
  for (int s = 0; s < static_cast<int>(policySteps.size()); ++s) {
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
  Json given = Json::object();
  PutPaths(given, "arguments", options.arguments);
  PutPath(given, "guess", options.guess);
  PutPath(given, "dir", options.dir.empty() ? "." : options.dir);
  PutPath(given, "params", options.params);
  given["statistical_test"] = options.statisticalTest;
  given["threads"] = options.threads > 0 ? Json(options.threads) : Json("the machine's cores");
  given["on_diagnostic"] = options.onDiagnosticName;
  given["precise"] = options.precise;
  PutPath(given, "warm_start", options.warmStart);
  Json guessRecord = {{"source", guess.kind}};
  PutPath(guessRecord, "path", guess.path);
  guessRecord["sha256"] = guess.sha256;
  Json record = {
      {"program", options.program},
      {"version", TWOCOUNTRY_VERSION},
      {"options", given},
      {"parameters", Parameters(options)},
      {"box", {{"kmin", PerCountry(kmin)}, {"kmax", PerCountry(kmax)}, {"zmin", zmin}, {"zmax", zmax}}},
      {"guess", guessRecord},
      {"iteration", Iteration()},
      {"threads", ThreadCount()},
      {"stages", stageTimes},
      {"cpu_seconds", cpu},
      {"wall_seconds", wall},
      {"console", Records()}};
  if (end.complete) record["accuracy"] = Accuracy(options.statisticalTest);
  record["end"] = End(end);
  // Every text that is not UTF-8 has been given its bytes above; the
  // replacement makes the writer take it rather than end the run.
  WriteWholeResultFile("run.json", record.dump(2, ' ', false, Json::error_handler_t::replace));
}

}  // namespace twocountry
