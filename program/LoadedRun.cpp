#include "program/LoadedRun.h"

#include <cmath>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/WarmStart.h"
#include "model/Params.h"
#include "program/EarlierRun.h"
#include "program/Options.h"
#include "program/ParamFile.h"
#include "runtime/InputFile.h"
#include "solution/Integration.h"

namespace twocountry {

namespace {

constexpr std::string_view kAnalysisUse = "analyse";

std::string Cause(const std::string& file) { return "Error: cannot analyse \"" + file + "\""; }

// The programs whose records this reader knows.
bool OwnProgram(const nlohmann::json& record) {
  const auto program = record.find("program");
  return program != record.end() && program->is_string() &&
         (*program == "twocountry" || *program == "twocountry-dhm");
}

// The value `name` of the record's calibration, `node` (null when the record
// has none), a number in the range of its key (an optional key, the
// reciprocal of the exponent, has its own check where the file is read).
bool CalibrationNumber(const nlohmann::json* node, const std::string& name, bool optional, bool (*inRange)(double),
                       const char* range, const std::string& file, double& value, std::string& message) {
  if (node == nullptr || !node->is_number()) {
    message = Cause(file) + ": parameters.given has no number \"" + name + "\"";
    return false;
  }
  value = node->get<double>();
  if (!optional && !inRange(value)) {
    message = Cause(file) + ": parameters.given \"" + name + "\" lies outside its allowed range: " + range;
    return false;
  }
  return true;
}

// The member `name` of an object, or null.
const nlohmann::json* Member(const nlohmann::json& object, const std::string& name) {
  return object.contains(name) ? &object[name] : nullptr;
}

// The calibration of the record: every key of all countries, and each
// country's value of the country keys, a number in its key's range.  Two
// countries are named "country1.KEY", "country2.KEY"; any other number has
// one list "country.KEY" of the countries' values.
bool Calibration(const nlohmann::json& record, const std::string& file, RunModelState& state, std::string& message) {
  static const nlohmann::json kNone = nlohmann::json::object();  // a record without them has no number
  const nlohmann::json* given = &kNone;
  if (record.contains("parameters") && record["parameters"].is_object() && record["parameters"].contains("given") &&
      record["parameters"]["given"].is_object()) {
    given = &record["parameters"]["given"];
  }
  const ParameterKey* keys = ParameterKeys();
  for (int k = 0; k < kParameterKeys; ++k) {
    const ParameterKey& key = keys[k];
    if (key.country != 0) continue;
    if (!CalibrationNumber(Member(*given, key.name), key.name, key.optional, key.inRange, key.range, file,
                           state.parameters[k], message)) {
      return false;
    }
  }
  for (int k = 0; k < kCountryKeys; ++k) {
    const CountryKey& key = CountryKeys()[k];
    const std::string list = "country." + std::string(key.name);
    if (state.countries != 2 && (!given->contains(list) || !(*given)[list].is_array() ||
                                 (*given)[list].size() != static_cast<std::size_t>(state.countries))) {
      message = Cause(file) + ": parameters.given has no list \"" + list + "\" of " +
                std::to_string(state.countries) + " numbers";
      return false;
    }
    for (int c = 1; c <= state.countries; ++c) {
      const std::string name = state.countries == 2 ? "country" + std::to_string(c) + "." + key.name : list;
      const nlohmann::json* node = state.countries == 2 ? Member(*given, name) : &(*given)[list][c - 1];
      if (!CalibrationNumber(node, name, key.optional, key.inRange, key.range, file, state.country[k][c - 1],
                             message)) {
        return false;
      }
    }
  }
  return true;
}

// The number of countries of the record: parameters.given.countries, two
// when it gives none (a record of two countries names none).
bool RecordCountries(const nlohmann::json& record, const std::string& file, int& n, std::string& message) {
  n = 2;
  const nlohmann::json* given = nullptr;
  if (record.is_object() && record.contains("parameters") && record["parameters"].is_object() &&
      record["parameters"].contains("given") && record["parameters"]["given"].is_object()) {
    given = &record["parameters"]["given"];
  }
  if (given == nullptr || !given->contains("countries")) return true;
  const nlohmann::json& count = (*given)["countries"];
  if (!count.is_number_integer() || count.get<long>() < 1 || count.get<long>() > kMaxCountries) {
    message = Cause(file) + ": parameters.given \"countries\" is not a number of countries from 1 to " +
              std::to_string(kMaxCountries);
    return false;
  }
  n = count.get<int>();
  return true;
}

// The mode, the rule and whether the iteration converged.
bool Method(const nlohmann::json& record, const std::string& file, LoadedRun& run, ShockRuleKind& rule,
            std::string& message) {
  const nlohmann::json iteration = record.value("iteration", nlohmann::json::object());
  const std::string mode = iteration.is_object() ? iteration.value("mode", "") : "";
  if (mode != "default" && mode != "precise") {
    message = Cause(file) + ": iteration.mode is neither \"default\" nor \"precise\"";
    return false;
  }
  run.precise = mode == "precise";
  run.converged = iteration.value("converged", false);
  run.integrationRule = "monomial5";
  const nlohmann::json& parameters = record.at("parameters");
  if (parameters.contains("integration_rule")) {
    const nlohmann::json& named = parameters["integration_rule"];
    run.integrationRule = named.is_object() ? named.value("name", "") : "";
  }
  const auto& names = ShockRuleNames();
  const auto found = names.find(run.integrationRule);
  if (found == names.end()) {
    message = Cause(file) + ": parameters.integration_rule names no rule of this program";
    return false;
  }
  rule = found->second;
  return true;
}

// solution.json holds the same fit in full where coeff2.csv rounds each
// coefficient to 12 decimals (within 5e-13): inside the box every |T_n| <= 1,
// so at a grid point a policy read from the coefficient file lies within
// sum over the terms of |c(l)| x (its entries) x 5e-13 of the file's fitted
// value, and of rounding in the sums.  A solution file of another run
// differs by the solutions' difference, far more.
double CoefficientFileRounding() {
  double bound = 0.0;
  for (int e = 1; e <= grid.terms.rows(); ++e) bound += std::abs(grid.terms(e).combination) * grid.terms(e).size * 5e-13;
  return bound;
}

// DIR/solution.json is a solution file of this program, and of the run
// just loaded: the fitted values at its grid points are the loaded
// policies' there.  The policies are those in use.
bool SolutionFileOfTheRun(const std::string& dir, std::string& message) {
  // A level-6 solution file (2929 points and terms) holds some 4 MB.
  constexpr std::size_t kLargestSolutionFile = std::size_t{64} << 20;
  const std::string file = dir + "/solution.json";
  std::string text;
  InputFault fault;
  if (!ReadInputFile(file.c_str(), kLargestSolutionFile, text, fault)) {
    message = Cause(file) + ": " + fault.why;
    return false;
  }
  const nlohmann::json solution = nlohmann::json::parse(text, nullptr, false);
  if (!solution.is_object() || solution.value("format", "") != "twocountry solution") {
    message = Cause(file) + ": not a solution file of twocountry (its \"format\" is not \"twocountry solution\")";
    return false;
  }
  const std::map<std::string, const Table<double>*> tables = {
      {"capital_next", &coeffscap}, {"consumption", &coeffscons}, {"labour", &coeffslab}};
  try {
    if (solution.at("version").get<int>() != 1) {
      message = Cause(file) + ": its format version is not 1, the version this program reads";
      return false;
    }
    const nlohmann::json& policies = solution.at("policies");
    bool same = solution.at("countries").get<int>() == countries &&
                solution.at("basis").at("level").get<int>() == grid.level &&
                solution.at("grid").at("points").size() == static_cast<std::size_t>(grid.pointCount) &&
                policies.size() == static_cast<std::size_t>(Policies());
    for (const nlohmann::json& policy : policies) {
      const int country = policy.at("country").get<int>();
      same = same && tables.count(policy.at("name").get<std::string>()) == 1 && country >= 1 && country <= countries;
    }
    const double bound = 2.0 * CoefficientFileRounding();
    StateTable table(grid);
    for (const nlohmann::json& point : solution.at("grid").at("points")) {
      if (!same) break;
      const std::vector<double> state = point.at("state").get<std::vector<double>>();
      same = state.size() == static_cast<std::size_t>(States());
      if (!same) break;
      TabulateModelState(state.data(), table);
      const nlohmann::json& fitted = point.at("fitted_values");
      same = fitted.size() == policies.size();
      for (std::size_t p = 0; p < policies.size() && same; ++p) {
        const Table<double>* coefficients = tables.at(policies[p].at("name").get<std::string>());
        const double loaded = PolicyValue(*coefficients, policies[p].at("country").get<int>(), table);
        const double written = fitted.at(p).get<double>();
        same = std::abs(loaded - written) <= bound * (1.0 + std::abs(written));
      }
    }
    if (!same) {
      message = Cause(file) + ": not the solution of this run (its grid or its policies are not those of "
                "coeff2.csv and run.json)";
      return false;
    }
  } catch (const std::exception& error) {
    message = Cause(file) + ": not a solution file of twocountry (" + error.what() + ")";
    return false;
  }
  return true;
}

}  // namespace

void MakeRunCurrent(const RunModelState& state) {
  const ParameterKey* keys = ParameterKeys();
  countries = state.countries;
  for (int k = 0; k < kParameterKeys; ++k) {
    if (keys[k].country == 0) *keys[k].value = state.parameters[k];
  }
  for (int k = 0; k < kCountryKeys; ++k) {
    for (int c = 1; c <= countries; ++c) (*CountryKeys()[k].values)(c) = state.country[k][c - 1];
  }
  ParamUpdate();
  gridLevel = state.level;
  SetPreciseMode(state.precise);
  UseShockRule(state.rule);
  Grid();
  coeffscap = state.cap;
  coeffscons = state.cons;
  coeffslab = state.lab;
  kappa = kKappaSolved;
}

bool LoadRun(const std::string& dir, LoadedRun& run, std::string& message) {
  // The record's number of countries is the model's before the coefficient
  // file is read for a grid of as many; a record that cannot be read is
  // refused by the earlier run's reader, with its message.
  const std::string file = dir + "/run.json";
  std::string text;
  InputFault fault;
  const bool readable = ReadInputFile(file.c_str(), kLargestInput, text, fault);
  const nlohmann::json record = nlohmann::json::parse(readable ? text : "", nullptr, false);
  if (!RecordCountries(record, file, run.state.countries, message)) return false;
  countries = run.state.countries;
  EarlierSolution earlier;
  if (!ReadEarlierRun(dir, earlier, message, kAnalysisUse)) return false;
  if (!readable) {
    message = Cause(file) + ": " + fault.why;
    return false;
  }
  if (!record.is_object() || !OwnProgram(record)) {
    message = Cause(file) + ": not the record of a twocountry run (its \"program\" is neither twocountry nor "
              "twocountry-dhm)";
    return false;
  }
  run.program = record["program"].get<std::string>();
  run.version = record.value("version", "");
  try {
    if (!Calibration(record, file, run.state, message) ||
        !Method(record, file, run, run.state.rule, message)) {
      return false;
    }
  } catch (const nlohmann::json::exception& error) {
    message = Cause(file) + ": not a run record (" + error.what() + ")";
    return false;
  }

  run.level = earlier.grid.level;
  run.state.level = run.level;
  run.state.precise = run.precise;
  run.state.cap = earlier.cap;
  run.state.cons = earlier.cons;
  run.state.lab = earlier.lab;
  MakeRunCurrent(run.state);
  // The box the parameters give is the box the fit was made on.
  bool sameBox = zmin == earlier.zmin && zmax == earlier.zmax;
  for (int c = 1; c <= countries; ++c) sameBox = sameBox && kmin(c) == earlier.kmin(c) && kmax(c) == earlier.kmax(c);
  if (!sameBox) {
    message = Cause(file) + ": its box is not the box of its parameters (box.capital_min, box.capital_max, "
              "box.log_technology_bound)";
    return false;
  }
  return SolutionFileOfTheRun(dir, message);
}

}  // namespace twocountry
