// The parameter file: the model's parameters in TOML, read and checked before
// anything is solved.
//
//   countries (1 to 10, default 2);
//   discount_factor, technology_persistence, shock_standard_deviation,
//   adjustment_cost;
//   per country: intertemporal_elasticity, consumption_leisure_elasticity,
//     production_exponent and, optionally, production_exponent_reciprocal
//     (otherwise 1 / production_exponent), given in one of three ways for
//     each key: in [country1] .. [countryN]; in [[country]], one table per
//     country in order; or in [country_range] as { min = A, max = B }, the
//     N values spread evenly from A (country 1) to B (country N);
//   [box]: capital_min, capital_max, log_technology_bound (a number, or
//     { spread = S }: S unconditional standard deviations of log technology).
// Keys left out keep their built-in values; a country's value left out is
// the built-in two countries' value spread to N countries the same way.
//
// data/params/default.toml holds the values the program has built in.
#pragma once

#include <string>

#include "model/Params.h"

namespace twocountry {

// One parameter: its key in the file (table.key), where its value goes, and
// the range it must lie in, as the messages state it.  The keys of
// countries 1 and 2 are in the list as [country1] and [country2] name them;
// `country` is their country (0 for a key of all countries) and
// `countryKey` their place in CountryKeys().
struct ParameterKey {
  const char* name;
  double* value;
  const double* builtIn;
  const char* range;
  bool (*inRange)(double);
  bool optional;
  int country;
  int countryKey;
};
constexpr int kParameterKeys = 15;
const ParameterKey* ParameterKeys();  // kParameterKeys entries, in the order of the file

// A key each country has: its name in a country's table, the values of all
// countries, the built-in values of the two countries and its range.  An
// optional key (the production exponent's reciprocal) follows the key it
// belongs to.
struct CountryKey {
  const char* name;
  Array<double, kMaxCountries>* values;
  const double (*builtIn)[2];
  const char* range;
  bool (*inRange)(double);
  bool optional;
};
constexpr int kCountryKeys = 4;
const CountryKey* CountryKeys();  // kCountryKeys entries, in the order of a country's table

// Value j of `count` values spread evenly from `low` (j = 1) to `high`
// (j = count, exactly); one value is `low`.
double SpreadValue(double low, double high, int j, int count);

// Reads `path` and, when every key it holds is known, a number and in its
// range, sets the number of countries and the parameters (kBeta ...
// kTechBound), those it leaves out to their built-in values, and returns
// true.  Otherwise leaves them as they were and returns false with one
// message naming the file, the line, the key and its allowed range.
bool ReadParameterFile(const std::string& path, std::string& message);

// Whether key k (0 .. kParameterKeys - 1) was given by the last file read;
// false for every key when none was.
bool GivenByFile(int k);
// Whether country j's value of country key k was given by the last file read.
bool CountryValueGivenByFile(int k, int j);

}  // namespace twocountry
