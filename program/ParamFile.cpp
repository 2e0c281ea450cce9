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

// The keys of all countries, the variables they set, their built-in values
// and ranges, in the order of the file: those before the countries' tables,
// then the box.  The box must hold the steady state: capital 1 in every
// country and log technology 0.
struct CommonKey {
  const char* name;
  double* value;
  const double* builtIn;
  const char* range;
  bool (*inRange)(double);
};
constexpr int kCommonKeys = 7;
constexpr int kKeysBeforeCountries = 4;  // the box's keys follow the countries' tables
const CommonKey kCommon[kCommonKeys] = {
    {"discount_factor", &kBeta, &kBuiltIn.beta, "(0, 1)", OpenUnit},
    {"technology_persistence", &kRho, &kBuiltIn.rho, "(-1, 1)", BelowOneInMagnitude},
    {"shock_standard_deviation", &kSigma, &kBuiltIn.sigma, kGreaterThanZero, Positive},
    {"adjustment_cost", &kKappaSolved, &kBuiltIn.kappa, "0 or more", NonNegative},
    {"box.capital_min", &kCapitalLow, &kBuiltIn.capitalLow, "(0, 1): below the steady-state capital 1", OpenUnit},
    {"box.capital_max", &kCapitalHigh, &kBuiltIn.capitalHigh, "greater than 1: above the steady-state capital 1",
     AboveSteadyCapital},
    {"box.log_technology_bound", &kTechBound, &kBuiltIn.techBound,
     "greater than 0: the box is [-bound, bound] around log technology 0; or { spread = S }, S greater than 0, for "
     "S unconditional standard deviations of log technology",
     Positive},
};
constexpr int kRhoKey = 1, kSigmaKey = 2, kTechBoundKey = kCommonKeys - 1;  // places in kCommon

// Each key of a country's table; the optional reciprocal follows its exponent.
const CountryKey kCountry[kCountryKeys] = {
    {"intertemporal_elasticity", &kGamma, &kBuiltIn.gamma, kGreaterThanZero, Positive, false},
    {"consumption_leisure_elasticity", &kChi, &kBuiltIn.chi, kNotOne, PositiveNotOne, false},
    {"production_exponent", &kMuh, &kBuiltIn.muh, kAwayFromZero, BelowOneAwayFromZero, false},
    {"production_exponent_reciprocal", &kXmuh, &kBuiltIn.xmuh, kReciprocal, Any, true},
};

// The list of all keys as a two-country file names them: the common keys
// before the countries, [country1], [country2], the box.
struct KeyList {
  std::string names[kParameterKeys];
  ParameterKey keys[kParameterKeys];
  KeyList() {
    int k = 0;
    auto common = [&](int c) {
      const CommonKey& key = kCommon[c];
      keys[k++] = {key.name, key.value, key.builtIn, key.range, key.inRange, false, 0, -1};
    };
    for (int c = 0; c < kKeysBeforeCountries; ++c) common(c);
    for (int j = 1; j <= 2; ++j) {
      for (int q = 0; q < kCountryKeys; ++q) {
        const CountryKey& key = kCountry[q];
        names[k] = "country" + std::to_string(j) + "." + key.name;
        keys[k] = {names[k].c_str(), &(*key.values)(j), &(*key.builtIn)[j - 1], key.range, key.inRange,
                   key.optional, j, q};
        ++k;
      }
    }
    for (int c = kKeysBeforeCountries; c < kCommonKeys; ++c) common(c);
  }
};
const KeyList kKeys;

int CommonKeyIndex(std::string_view name) {
  for (int k = 0; k < kCommonKeys; ++k) {
    if (name == kCommon[k].name) return k;
  }
  return -1;
}

int CountryKeyIndex(std::string_view name) {
  for (int q = 0; q < kCountryKeys; ++q) {
    if (name == kCountry[q].name) return q;
  }
  return -1;
}

// The number K of a table [countryK], K from 1 to kMaxCountries; 0 for any other name.
int NumberedCountry(std::string_view name) {
  for (int j = 1; j <= kMaxCountries; ++j) {
    if (name == "country" + std::to_string(j)) return j;
  }
  return 0;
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
std::string OutOfRange(const std::string& path, const toml::source_region& at, const std::string& name,
                       const char* range, double value) {
  return Where(path, at) + "\"" + name + "\" = " + Shortest(value) + " is outside its allowed range: " + range;
}

// The ways a country's value may be given.
enum class Form { kNone, kNumbered, kArray, kRange };

const char* FormText(Form form) {
  switch (form) {
    case Form::kNumbered:
      return "in a [countryK] table";
    case Form::kArray:
      return "in the [[country]] tables";
    default:
      return "as a range in [country_range]";
  }
}

// What a file gives for one country key: the value of each country (with its
// place and the name a message gives it), the way it is given, and the ends
// of a range.
struct CountryGiven {
  std::optional<double> values[kMaxCountries + 1];
  toml::source_region lines[kMaxCountries + 1];
  std::string names[kMaxCountries + 1];
  Form form = Form::kNone;
  std::optional<double> low, high;
  toml::source_region rangeLine;
};

// What a file gives: a value and its place per common key, the technology
// bound as a number of spreads when it is given so, the number of countries
// and the countries' values.
struct Given {
  std::optional<double> values[kCommonKeys];
  toml::source_region lines[kCommonKeys];
  std::optional<double> spreads;
  std::optional<int> countries;
  toml::source_region countriesLine;
  CountryGiven country[kCountryKeys];
  int arrayTables = 0;  // [[country]] tables
  toml::source_region arrayLine;
  int lastNumbered = 0;  // the highest K of a [countryK] table
  toml::source_region numberedLine;
};

// The number of a key's node; false with the message when it is none, or an
// integer that a double cannot hold exactly.
bool NumberOf(const std::string& path, const toml::node& node, const std::string& name, const char* range,
              double& number, std::string& message) {
  if (!node.is_number()) {
    message = Where(path, node.source()) + "\"" + name + "\" must be a number (allowed range: " + range + ")";
    return false;
  }
  if (node.is_integer()) {
    constexpr std::int64_t kExactlyHeld = std::int64_t{1} << 53;  // every integer up to it is a double
    const std::int64_t integer = node.as_integer()->get();
    if (integer > kExactlyHeld || integer < -kExactlyHeld) {
      message = Where(path, node.source()) + "\"" + name + "\" = " + std::to_string(integer) +
                " is an integer too large to be held exactly (at most 9007199254740992 in magnitude); write it "
                "as a decimal number (allowed range: " + range + ")";
      return false;
    }
    number = static_cast<double>(integer);
  } else {
    number = node.as_floating_point()->get();
  }
  return true;
}

// The number of countries: an integer from 1 to kMaxCountries.
bool CountriesOf(const std::string& path, const toml::node& node, Given& given, std::string& message) {
  const std::string range = "an integer from 1 to " + std::to_string(kMaxCountries);
  if (!node.is_integer()) {
    message = Where(path, node.source()) + "\"countries\" must be " + range;
    return false;
  }
  const std::int64_t count = node.as_integer()->get();
  if (count < 1 || count > kMaxCountries) {
    message = Where(path, node.source()) + "\"countries\" = " + std::to_string(count) +
              " is outside its allowed range: " + range;
    return false;
  }
  given.countries = static_cast<int>(count);
  given.countriesLine = node.source();
  return true;
}

// The technology bound as { spread = S }.
bool SpreadsOf(const std::string& path, const toml::table& table, const std::string& name, const char* range,
               Given& given, std::string& message) {
  const toml::node* spread = table.get("spread");
  if (spread == nullptr || table.size() != 1) {
    message = Where(path, table.source()) + "\"" + name + "\" as a table holds the one key \"spread\" (allowed range: " +
              range + ")";
    return false;
  }
  double number = 0.0;
  if (!NumberOf(path, *spread, name + ".spread", range, number, message)) return false;
  if (!Positive(number)) {
    message = Where(path, spread->source()) + "\"" + name + ".spread\" = " + Shortest(number) +
              " is outside its allowed range: greater than 0";
    return false;
  }
  given.spreads = number;
  return true;
}

// Marks country key q as given in `form`; false with the message when the
// file gives it another way as well.
bool TakeForm(const std::string& path, const toml::node& node, const std::string& name, Form form, CountryGiven& key,
              std::string& message) {
  if (key.form != Form::kNone && key.form != form) {
    message = Where(path, node.source()) + "\"" + name + "\" is given " + FormText(form) + " and " +
              FormText(key.form) + ": give each key of the countries in one way";
    return false;
  }
  key.form = form;
  return true;
}

// The keys of country j's table, [countryK] or one of [[country]].
bool CollectCountry(const std::string& path, const toml::table& table, int j, Form form, const std::string& prefix,
                    Given& given, std::string& message) {
  for (const auto& [key, node] : table) {
    const std::string name = prefix + std::string(key.str());
    const int q = CountryKeyIndex(key.str());
    if (q < 0) {
      message = Where(path, key.source()) + "unknown key \"" + name + "\"";
      return false;
    }
    CountryGiven& country = given.country[q];
    double number = 0.0;
    if (!TakeForm(path, node, name, form, country, message) ||
        !NumberOf(path, node, name, kCountry[q].range, number, message)) {
      return false;
    }
    country.values[j] = number;
    country.lines[j] = node.source();
    country.names[j] = name;
  }
  return true;
}

// The tables of [[country]], country 1 first.
bool CollectCountryArray(const std::string& path, const toml::array& tables, Given& given, std::string& message) {
  given.arrayTables = static_cast<int>(tables.size());
  given.arrayLine = tables.source();
  for (int j = 1; j <= given.arrayTables; ++j) {
    const toml::node& node = tables[static_cast<std::size_t>(j - 1)];
    if (!node.is_table()) {
      message = Where(path, node.source()) + "\"country\" is an array of tables, [[country]], one per country";
      return false;
    }
    if (j > kMaxCountries) {
      message = Where(path, node.source()) + "more [[country]] tables than the " + std::to_string(kMaxCountries) +
                " countries a model may have";
      return false;
    }
    const std::string prefix = "country[" + std::to_string(j) + "].";
    if (!CollectCountry(path, *node.as_table(), j, Form::kArray, prefix, given, message)) return false;
  }
  return true;
}

// [country_range]: each key as { min = A, max = B }, A at most B.
bool CollectRanges(const std::string& path, const toml::table& table, Given& given, std::string& message) {
  for (const auto& [key, node] : table) {
    const std::string name = "country_range." + std::string(key.str());
    const int q = CountryKeyIndex(key.str());
    if (q < 0 || kCountry[q].optional) {
      message = Where(path, key.source()) + "unknown key \"" + name + "\"" +
                (q < 0 ? "" : " (the reciprocal of each country's exponent follows from the exponent)");
      return false;
    }
    CountryGiven& country = given.country[q];
    const toml::table* ends = node.as_table();
    if (ends == nullptr || ends->size() != 2 || !ends->contains("min") || !ends->contains("max")) {
      message = Where(path, node.source()) + "\"" + name +
                "\" is a range { min = A, max = B }, the values of the first and the last country";
      return false;
    }
    double low = 0.0, high = 0.0;
    if (!TakeForm(path, node, name, Form::kRange, country, message) ||
        !NumberOf(path, *ends->get("min"), name + ".min", kCountry[q].range, low, message) ||
        !NumberOf(path, *ends->get("max"), name + ".max", kCountry[q].range, high, message)) {
      return false;
    }
    if (!(low <= high)) {
      message = Where(path, node.source()) + "\"" + name + "\" runs from min = " + Shortest(low) + " down to max = " +
                Shortest(high) + ": min must not exceed max";
      return false;
    }
    country.low = low;
    country.high = high;
    country.rangeLine = node.source();
  }
  return true;
}

// Collects the values of the known keys; false with the message at the first
// key that is unknown or not a number.
bool Collect(const std::string& path, const toml::table& table, const std::string& prefix, Given& given,
             std::string& message) {
  for (const auto& [key, node] : table) {
    const std::string name = prefix + std::string(key.str());
    if (prefix.empty()) {
      if (name == "countries") {
        if (!CountriesOf(path, node, given, message)) return false;
        continue;
      }
      if (name == "box" && node.is_table()) {
        if (!Collect(path, *node.as_table(), name + ".", given, message)) return false;
        continue;
      }
      if (name == "country" && node.is_array()) {
        if (!CollectCountryArray(path, *node.as_array(), given, message)) return false;
        continue;
      }
      if (name == "country_range" && node.is_table()) {
        if (!CollectRanges(path, *node.as_table(), given, message)) return false;
        continue;
      }
      const int j = NumberedCountry(name);
      if (j > 0 && node.is_table()) {
        if (j > given.lastNumbered) {
          given.lastNumbered = j;
          given.numberedLine = node.source();
        }
        if (!CollectCountry(path, *node.as_table(), j, Form::kNumbered, name + ".", given, message)) return false;
        continue;
      }
    }
    const int k = CommonKeyIndex(name);
    if (k < 0) {
      message = Where(path, key.source()) + "unknown key \"" + name + "\"";
      return false;
    }
    given.lines[k] = node.source();
    if (k == kTechBoundKey && node.is_table()) {
      if (!SpreadsOf(path, *node.as_table(), name, kCommon[k].range, given, message)) return false;
      continue;
    }
    double number = 0.0;
    if (!NumberOf(path, node, name, kCommon[k].range, number, message)) return false;
    given.values[k] = number;
  }
  return true;
}

// The countries' tables must fit the number of countries: N tables
// [[country]], no [countryK] beyond K = N.
bool TablesFitTheCountries(const std::string& path, const Given& given, int count, std::string& message) {
  const std::string countriesText = "countries = " + std::to_string(count);
  if (given.arrayTables > 0 && given.arrayTables != count) {
    message = Where(path, given.arrayLine) + "there are " + std::to_string(given.arrayTables) +
              " [[country]] tables for " + countriesText + ": give one table per country";
    return false;
  }
  if (given.lastNumbered > count) {
    message = Where(path, given.numberedLine) + "[country" + std::to_string(given.lastNumbered) +
              "] names a country beyond " + countriesText;
    return false;
  }
  return true;
}

// Country j's values of every country key: given, from its range, or the
// built-in rule (the built-in two countries' values spread to `count`
// countries); a reciprocal left out is the quotient of its exponent, except
// for two countries with the exponent left out, whose reciprocal is the
// built-in one.
void CountryValues(Given& given, int count, double (&values)[kCountryKeys][kMaxCountries + 1]) {
  for (int q = 0; q < kCountryKeys; ++q) {
    CountryGiven& key = given.country[q];
    for (int j = 1; j <= count; ++j) {
      if (key.low) {
        key.values[j] = SpreadValue(*key.low, *key.high, j, count);
        key.lines[j] = key.rangeLine;
        key.names[j] = "country_range." + std::string(kCountry[q].name);
      }
      const double(&builtIn)[2] = *kCountry[q].builtIn;
      if (key.values[j]) {
        values[q][j] = *key.values[j];
      } else if (!kCountry[q].optional) {
        values[q][j] = SpreadValue(builtIn[0], builtIn[1], j, count);
      } else {
        const bool exponentGiven = given.country[q - 1].values[j].has_value();
        values[q][j] = count == 2 && !exponentGiven ? builtIn[j - 1] : 1.0 / values[q - 1][j];
      }
    }
  }
}

// Every country's value in the range of its key; a reciprocal given, the
// reciprocal of its exponent up to the last few digits (it exists only to
// keep a stored rounding, not as a parameter).
bool CountryValuesInRange(const std::string& path, const Given& given, int count,
                          const double (&values)[kCountryKeys][kMaxCountries + 1], std::string& message) {
  for (int q = 0; q < kCountryKeys; ++q) {
    const CountryKey& key = kCountry[q];
    const CountryGiven& file = given.country[q];
    for (int j = 1; j <= count; ++j) {
      const double value = values[q][j];
      if (key.optional) {
        const double exponent = values[q - 1][j];
        if (file.values[j] && !(std::fabs(value * exponent - 1.0) <= 1e-12)) {
          message = OutOfRange(path, file.lines[j], file.names[j], key.range, value) + " (" +
                    Shortest(1.0 / exponent) + ")";
          return false;
        }
      } else if (!key.inRange(value)) {
        if (file.values[j]) {
          message = OutOfRange(path, file.lines[j], file.names[j], key.range, value);
          if (file.low) message += " (the range's value of country " + std::to_string(j) + ")";
        } else {
          message = Where(path, given.countriesLine) + "\"countries\" = " + std::to_string(count) +
                    " spreads the built-in \"" + key.name + "\" from " + Shortest((*key.builtIn)[0]) + " to " +
                    Shortest((*key.builtIn)[1]) + ", so that country " + std::to_string(j) + "'s is " +
                    Shortest(value) + ", outside its allowed range: " + key.range + "; give \"" + key.name +
                    "\" for the countries";
        }
        return false;
      }
    }
  }
  return true;
}

bool givenByFile[kParameterKeys];
bool countryGivenByFile[kCountryKeys][kMaxCountries + 1];

}  // namespace

const ParameterKey* ParameterKeys() { return kKeys.keys; }

const CountryKey* CountryKeys() { return kCountry; }

bool GivenByFile(int k) { return givenByFile[k]; }

bool CountryValueGivenByFile(int k, int j) { return countryGivenByFile[k][j]; }

double SpreadValue(double low, double high, int j, int count) {
  if (j == count && count > 1) return high;
  return count == 1 ? low : low + (high - low) * (j - 1) / (count - 1);
}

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
  const int count = given.countries.value_or(2);
  if (!TablesFitTheCountries(path, given, count, message)) return false;
  // Keys left out keep their built-in values.
  double values[kCommonKeys];
  for (int k = 0; k < kCommonKeys; ++k) values[k] = given.values[k] ? *given.values[k] : *kCommon[k].builtIn;
  if (given.spreads) values[kTechBoundKey] = *given.spreads * TechnologySpread(values[kSigmaKey], values[kRhoKey]);
  for (int k = 0; k < kCommonKeys; ++k) {
    if (given.values[k] && !kCommon[k].inRange(values[k])) {
      message = OutOfRange(path, given.lines[k], kCommon[k].name, kCommon[k].range, values[k]);
      return false;
    }
  }
  double perCountry[kCountryKeys][kMaxCountries + 1];
  CountryValues(given, count, perCountry);
  if (!CountryValuesInRange(path, given, count, perCountry, message)) return false;
  countries = count;
  for (int k = 0; k < kCommonKeys; ++k) *kCommon[k].value = values[k];
  for (int q = 0; q < kCountryKeys; ++q) {
    for (int j = 1; j <= kMaxCountries; ++j) {
      (*kCountry[q].values)(j) = j <= count ? perCountry[q][j] : 0.0;
      countryGivenByFile[q][j] = j <= count && given.country[q].values[j].has_value();
    }
  }
  for (int k = 0; k < kParameterKeys; ++k) {
    const ParameterKey& key = kKeys.keys[k];
    if (key.country > 0) {
      givenByFile[k] = countryGivenByFile[key.countryKey][key.country];
    } else {
      const int c = CommonKeyIndex(key.name);
      givenByFile[k] = given.values[c].has_value() || (c == kTechBoundKey && given.spreads.has_value());
    }
  }
  return true;
}

}  // namespace twocountry
