// The parameter file: the model's parameters in TOML, read and checked before
// anything is solved.
//
//   discount_factor, technology_persistence, shock_standard_deviation,
//   adjustment_cost;
//   [country1], [country2]: intertemporal_elasticity,
//     consumption_leisure_elasticity, production_exponent and, optionally,
//     production_exponent_reciprocal (otherwise 1 / production_exponent);
//   [box]: capital_min, capital_max, log_technology_bound (a number, or
//     { spread = S }: S unconditional standard deviations of log technology).
// Keys left out keep their built-in values.
//
// data/params/default.toml holds the values the program has built in.
#pragma once

#include <string>

namespace twocountry {

// One parameter: its key in the file (table.key), where its value goes, and
// the range it must lie in, as the messages state it.
struct ParameterKey {
  const char* name;
  double* value;
  const double* builtIn;
  const char* range;
  bool (*inRange)(double);
  bool optional;
};
constexpr int kParameterKeys = 15;
const ParameterKey* ParameterKeys();  // kParameterKeys entries, in the order of the file

// Reads `path` and, when every key it holds is known, a number and in its
// range, sets the parameters (kBeta ... kTechBound), those it leaves out to
// their built-in values, and returns true.  Otherwise leaves them as they were
// and returns false with one message naming the file, the line, the key and
// its allowed range.
bool ReadParameterFile(const std::string& path, std::string& message);

// Whether key k (0 .. kParameterKeys - 1) was given by the last file read;
// false for every key when none was.
bool GivenByFile(int k);

}  // namespace twocountry
