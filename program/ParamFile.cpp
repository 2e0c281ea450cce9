#include "program/ParamFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

#include "model/Params.h"

namespace twocountry {

namespace {

// Whether a value lies in the range of its key; the range texts below say the same.
bool OpenUnit(double v) { return v > 0.0 && v < 1.0; }
bool BelowOneInMagnitude(double v) { return std::fabs(v) < 1.0; }
bool Positive(double v) { return v > 0.0 && std::isfinite(v); }
bool PositiveNotOne(double v) { return Positive(v) && v != 1.0; }
bool BelowOneNotZero(double v) { return v < 1.0 && v != 0.0 && std::isfinite(v); }
bool NonNegative(double v) { return v >= 0.0 && std::isfinite(v); }
bool AboveSteadyCapital(double v) { return v > 1.0 && std::isfinite(v); }
bool Any(double v) { return std::isfinite(v); }

constexpr const char* kGreaterThanZero = "greater than 0";
constexpr const char* kNotOne = "greater than 0, not 1";
constexpr const char* kNotZero = "below 1, not 0";
constexpr const char* kReciprocal = "1 / production_exponent to 12 digits";

// Each key, the variable it sets and its range; an optional reciprocal
// follows the exponent it belongs to.  The box must hold the
// steady state: capital 1 in both countries and log technology 0.
const ParameterKey kKeys[kParameterKeys] = {
    {"discount_factor", &kBeta, "(0, 1)", OpenUnit, false},
    {"technology_persistence", &kRho, "(-1, 1)", BelowOneInMagnitude, false},
    {"shock_standard_deviation", &kSigma, kGreaterThanZero, Positive, false},
    {"adjustment_cost", &kKappaSolved, "0 or more", NonNegative, false},
    {"country1.intertemporal_elasticity", &kGamma(1), kGreaterThanZero, Positive, false},
    {"country1.consumption_leisure_elasticity", &kChi(1), kNotOne, PositiveNotOne, false},
    {"country1.production_exponent", &kMuh(1), kNotZero, BelowOneNotZero, false},
    {"country1.production_exponent_reciprocal", &kXmuh(1), kReciprocal, Any, true},
    {"country2.intertemporal_elasticity", &kGamma(2), kGreaterThanZero, Positive, false},
    {"country2.consumption_leisure_elasticity", &kChi(2), kNotOne, PositiveNotOne, false},
    {"country2.production_exponent", &kMuh(2), kNotZero, BelowOneNotZero, false},
    {"country2.production_exponent_reciprocal", &kXmuh(2), kReciprocal, Any, true},
    {"box.capital_min", &kCapitalLow, "(0, 1): below the steady-state capital 1", OpenUnit, false},
    {"box.capital_max", &kCapitalHigh, "above the steady-state capital 1", AboveSteadyCapital, false},
    {"box.log_technology_bound", &kTechBound, "greater than 0: around log technology 0", Positive, false},
};

// The tables a key may sit in.
bool IsTable(std::string_view name) { return name == "country1" || name == "country2" || name == "box"; }

int KeyIndex(std::string_view name) {
  for (int k = 0; k < kParameterKeys; ++k) {
    if (name == kKeys[k].name) return k;
  }
  return -1;
}

// The start of a message; a file that cannot be read has no line.
std::string Where(const std::string& path, const toml::source_region& at) {
  std::string where = "Error: parameter file \"" + path + "\"";
  if (at.begin.line > 0) where += " line " + std::to_string(at.begin.line);
  return where + ": ";
}

// The text of the line a syntax error is on, so that the message shows the
// key; control bytes are shown as '?'.
std::string LineText(const std::string& path, const toml::source_region& at) {
  std::ifstream in(path);
  std::string line;
  for (unsigned n = 0; n < at.begin.line && std::getline(in, line);) ++n;
  if (at.begin.line == 0 || !in) return "";
  for (char& ch : line) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  }
  return ": " + line.substr(0, 80);
}

// The shortest text that reads back as v.
std::string Number(double v) {
  char text[40];
  const auto written = std::to_chars(text, text + sizeof text, v);
  return std::string(text, written.ptr);
}

// The message of a value outside the range of its key.
std::string OutOfRange(const std::string& path, const toml::source_region& at, const ParameterKey& key,
                       double value) {
  return Where(path, at) + "\"" + key.name + "\" = " + Number(value) + " is outside its allowed range: " + key.range;
}

// Collects the values of the known keys; false with the message at the first
// key that is unknown or not a number.
bool Collect(const std::string& path, const toml::table& table, const std::string& prefix,
             std::optional<double> (&values)[kParameterKeys], toml::source_region (&lines)[kParameterKeys],
             std::string& message) {
  for (const auto& [key, node] : table) {
    const std::string name = prefix + std::string(key.str());
    if (prefix.empty() && IsTable(name) && node.is_table()) {
      if (!Collect(path, *node.as_table(), name + ".", values, lines, message)) return false;
      continue;
    }
    const int k = KeyIndex(name);
    if (k < 0) {
      message = Where(path, key.source()) + "unknown key \"" + name + "\"";
      return false;
    }
    if (!node.is_number()) {
      message = Where(path, node.source()) + "\"" + name + "\" must be a number (allowed range: " + kKeys[k].range + ")";
      return false;
    }
    values[k] = node.value<double>();
    lines[k] = node.source();
  }
  return true;
}

}  // namespace

const ParameterKey* ParameterKeys() { return kKeys; }

bool ReadParameterFile(const std::string& path, std::string& message) {
  toml::table file;
  try {
    file = toml::parse_file(path);
  } catch (const toml::parse_error& error) {
    message = Where(path, error.source()) + std::string(error.description()) + LineText(path, error.source());
    return false;
  }
  std::optional<double> values[kParameterKeys];
  toml::source_region lines[kParameterKeys];
  if (!Collect(path, file, "", values, lines, message)) return false;
  for (int k = 0; k < kParameterKeys; ++k) {
    if (!values[k]) {
      if (kKeys[k].optional) continue;
      message = "Error: parameter file \"" + path + "\": the key \"" + std::string(kKeys[k].name) +
                "\" is missing (allowed range: " + kKeys[k].range + ")";
      return false;
    }
    if (!kKeys[k].inRange(*values[k])) {
      message = OutOfRange(path, lines[k], kKeys[k], *values[k]);
      return false;
    }
  }
  // A reciprocal given must be the reciprocal of its exponent, up to the last
  // few digits: it exists only to keep a stored rounding, not as a parameter.
  for (int k = 0; k < kParameterKeys; ++k) {
    if (!kKeys[k].optional || !values[k]) continue;
    const double exponent = *values[k - 1];
    if (!(std::fabs(*values[k] * exponent - 1.0) <= 1e-12)) {
      message = OutOfRange(path, lines[k], kKeys[k], *values[k]) + " (" + Number(1.0 / exponent) + ")";
      return false;
    }
  }
  for (int k = 0; k < kParameterKeys; ++k) {
    if (values[k]) {
      *kKeys[k].value = *values[k];
    } else {
      *kKeys[k].value = 1.0 / *values[k - 1];  // the reciprocal left out
    }
  }
  return true;
}

}  // namespace twocountry
