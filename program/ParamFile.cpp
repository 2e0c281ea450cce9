#include "program/ParamFile.h"

#include <cstdint>
#include <cmath>
#include <optional>
#include <string_view>

#include <toml++/toml.h>

#include "model/Params.h"
#include "runtime/InputFile.h"

namespace twocountry {

namespace {

// A production exponent nearer 0 than this leaves the aggregate
// (0.36 k^mu + 0.64 l^mu)^(1/mu) with a rounding error of about 1e-16 / |mu|
// relative (each power is 1 + mu log k to rounding), already 1e-12 here and
// all of it as mu goes to 0, where the powers round to 1 and output no longer
// depends on capital or labour.  0.0001 is as near the Cobb-Douglas limit as
// the arithmetic allows to the precise mode's tolerance.
constexpr double kLeastProductionExponent = 1e-4;

// Whether a value lies in the range of its key; the range texts below say the same.
bool OpenUnit(double v) { return v > 0.0 && v < 1.0; }
bool BelowOneInMagnitude(double v) { return std::fabs(v) < 1.0; }
bool Positive(double v) { return v > 0.0 && std::isfinite(v); }
bool PositiveNotOne(double v) { return Positive(v) && v != 1.0; }
bool BelowOneAwayFromZero(double v) { return v < 1.0 && std::fabs(v) >= kLeastProductionExponent && std::isfinite(v); }
bool NonNegative(double v) { return v >= 0.0 && std::isfinite(v); }
bool AboveSteadyCapital(double v) { return v > 1.0 && std::isfinite(v); }
bool Any(double v) { return std::isfinite(v); }

constexpr const char* kGreaterThanZero = "greater than 0";
constexpr const char* kNotOne = "greater than 0, not 1";
constexpr const char* kAwayFromZero =
    "below 1 and 0.0001 or more away from 0: (-inf, -0.0001] or [0.0001, 1) (nearer 0 output loses its digits)";
constexpr const char* kReciprocal = "1 / production_exponent to 12 digits";

// Each key, the variable it sets, its built-in value and its range; an
// optional reciprocal follows the exponent it belongs to.  The box must hold
// the steady state: capital 1 in both countries and log technology 0.
const ParameterKey kKeys[kParameterKeys] = {
    {"discount_factor", &kBeta, &kBuiltIn.beta, "(0, 1)", OpenUnit, false},
    {"technology_persistence", &kRho, &kBuiltIn.rho, "(-1, 1)", BelowOneInMagnitude, false},
    {"shock_standard_deviation", &kSigma, &kBuiltIn.sigma, kGreaterThanZero, Positive, false},
    {"adjustment_cost", &kKappaSolved, &kBuiltIn.kappa, "0 or more", NonNegative, false},
    {"country1.intertemporal_elasticity", &kGamma(1), &kBuiltIn.gamma[0], kGreaterThanZero, Positive, false},
    {"country1.consumption_leisure_elasticity", &kChi(1), &kBuiltIn.chi[0], kNotOne, PositiveNotOne, false},
    {"country1.production_exponent", &kMuh(1), &kBuiltIn.muh[0], kAwayFromZero, BelowOneAwayFromZero, false},
    {"country1.production_exponent_reciprocal", &kXmuh(1), &kBuiltIn.xmuh[0], kReciprocal, Any, true},
    {"country2.intertemporal_elasticity", &kGamma(2), &kBuiltIn.gamma[1], kGreaterThanZero, Positive, false},
    {"country2.consumption_leisure_elasticity", &kChi(2), &kBuiltIn.chi[1], kNotOne, PositiveNotOne, false},
    {"country2.production_exponent", &kMuh(2), &kBuiltIn.muh[1], kAwayFromZero, BelowOneAwayFromZero, false},
    {"country2.production_exponent_reciprocal", &kXmuh(2), &kBuiltIn.xmuh[1], kReciprocal, Any, true},
    {"box.capital_min", &kCapitalLow, &kBuiltIn.capitalLow, "(0, 1): below the steady-state capital 1", OpenUnit,
     false},
    {"box.capital_max", &kCapitalHigh, &kBuiltIn.capitalHigh, "greater than 1: above the steady-state capital 1",
     AboveSteadyCapital, false},
    {"box.log_technology_bound", &kTechBound, &kBuiltIn.techBound,
     "greater than 0: the box is [-bound, bound] around log technology 0; or { spread = S }, S greater than 0, for "
     "S unconditional standard deviations of log technology",
     Positive, false},
};
constexpr int kRhoKey = 1, kSigmaKey = 2, kTechBoundKey = kParameterKeys - 1;  // places in kKeys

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
std::string LineText(std::string_view text, const toml::source_region& at) {
  if (at.begin.line == 0) return "";
  std::size_t start = 0;
  for (unsigned n = 1; n < at.begin.line; ++n) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) return "";
    start = feed + 1;
  }
  if (start >= text.size()) return "";
  std::string line(text.substr(start, text.find('\n', start) - start));
  for (char& ch : line) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  }
  return ": " + line.substr(0, 80);
}

// The message of a value outside the range of its key.
std::string OutOfRange(const std::string& path, const toml::source_region& at, const ParameterKey& key,
                       double value) {
  return Where(path, at) + "\"" + key.name + "\" = " + Shortest(value) + " is outside its allowed range: " + key.range;
}

// What a file gives: a value and its place per key, and the technology bound
// as a number of spreads when it is given so.
struct Given {
  std::optional<double> values[kParameterKeys];
  toml::source_region lines[kParameterKeys];
  std::optional<double> spreads;
};

// The number of a key's node; false with the message when it is none, or an
// integer that a double cannot hold exactly.
bool NumberOf(const std::string& path, const toml::node& node, const std::string& name, const ParameterKey& key,
              double& number, std::string& message) {
  if (!node.is_number()) {
    message = Where(path, node.source()) + "\"" + name + "\" must be a number (allowed range: " + key.range + ")";
    return false;
  }
  if (node.is_integer()) {
    constexpr std::int64_t kExactlyHeld = std::int64_t{1} << 53;  // every integer up to it is a double
    const std::int64_t integer = node.as_integer()->get();
    if (integer > kExactlyHeld || integer < -kExactlyHeld) {
      message = Where(path, node.source()) + "\"" + name + "\" = " + std::to_string(integer) +
                " is an integer too large to be held exactly (at most 9007199254740992 in magnitude); write it "
                "as a decimal number (allowed range: " + key.range + ")";
      return false;
    }
    number = static_cast<double>(integer);
  } else {
    number = node.as_floating_point()->get();
  }
  return true;
}

// The technology bound as { spread = S }.
bool SpreadsOf(const std::string& path, const toml::table& table, const std::string& name, const ParameterKey& key,
               Given& given, std::string& message) {
  const toml::node* spread = table.get("spread");
  if (spread == nullptr || table.size() != 1) {
    message = Where(path, table.source()) + "\"" + name + "\" as a table holds the one key \"spread\" (allowed range: " +
              key.range + ")";
    return false;
  }
  double number = 0.0;
  if (!NumberOf(path, *spread, name + ".spread", key, number, message)) return false;
  if (!Positive(number)) {
    message = Where(path, spread->source()) + "\"" + name + ".spread\" = " + Shortest(number) +
              " is outside its allowed range: greater than 0";
    return false;
  }
  given.spreads = number;
  return true;
}

// Collects the values of the known keys; false with the message at the first
// key that is unknown or not a number.
bool Collect(const std::string& path, const toml::table& table, const std::string& prefix, Given& given,
             std::string& message) {
  for (const auto& [key, node] : table) {
    const std::string name = prefix + std::string(key.str());
    if (prefix.empty() && IsTable(name) && node.is_table()) {
      if (!Collect(path, *node.as_table(), name + ".", given, message)) return false;
      continue;
    }
    const int k = KeyIndex(name);
    if (k < 0) {
      message = Where(path, key.source()) + "unknown key \"" + name + "\"";
      return false;
    }
    given.lines[k] = node.source();
    if (k == kTechBoundKey && node.is_table()) {
      if (!SpreadsOf(path, *node.as_table(), name, kKeys[k], given, message)) return false;
      continue;
    }
    double number = 0.0;
    if (!NumberOf(path, node, name, kKeys[k], number, message)) return false;
    given.values[k] = number;
  }
  return true;
}

bool givenByFile[kParameterKeys];

}  // namespace

const ParameterKey* ParameterKeys() { return kKeys; }

bool GivenByFile(int k) { return givenByFile[k]; }

bool ReadParameterFile(const std::string& path, std::string& message) {
  // Read through the bounded reader, then parsed in memory: no FIFO waits,
  // no line or file grows without end.
  std::string text;
  InputFault fault;
  if (!ReadInputFile(path.c_str(), kLargestInput, text, fault)) {
    toml::source_region at;
    at.begin.line = static_cast<toml::source_index>(fault.line);
    message = Where(path, at) + fault.why;
    return false;
  }
  toml::table file;
  try {
    file = toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    message = Where(path, error.source()) + std::string(error.description()) + LineText(text, error.source());
    return false;
  }
  Given given;
  if (!Collect(path, file, "", given, message)) return false;
  // Keys left out keep their built-in values; a reciprocal left out is the
  // quotient of its exponent when the exponent is given, the built-in
  // reciprocal when neither is.
  double values[kParameterKeys];
  for (int k = 0; k < kParameterKeys; ++k) {
    const bool ownExponentGiven = kKeys[k].optional && given.values[k - 1];
    values[k] = given.values[k] ? *given.values[k] : ownExponentGiven ? 1.0 / *given.values[k - 1] : *kKeys[k].builtIn;
  }
  if (given.spreads) values[kTechBoundKey] = *given.spreads * TechnologySpread(values[kSigmaKey], values[kRhoKey]);
  for (int k = 0; k < kParameterKeys; ++k) {
    if (given.values[k] && !kKeys[k].inRange(values[k])) {
      message = OutOfRange(path, given.lines[k], kKeys[k], values[k]);
      return false;
    }
  }
  // A reciprocal given must be the reciprocal of its exponent, up to the last
  // few digits: it exists only to keep a stored rounding, not as a parameter.
  for (int k = 0; k < kParameterKeys; ++k) {
    if (!kKeys[k].optional || !given.values[k]) continue;
    const double exponent = values[k - 1];
    if (!(std::fabs(values[k] * exponent - 1.0) <= 1e-12)) {
      message = OutOfRange(path, given.lines[k], kKeys[k], values[k]) + " (" + Shortest(1.0 / exponent) + ")";
      return false;
    }
  }
  for (int k = 0; k < kParameterKeys; ++k) {
    *kKeys[k].value = values[k];
    givenByFile[k] = given.values[k].has_value() || (k == kTechBoundKey && given.spreads.has_value());
  }
  return true;
}

}  // namespace twocountry
