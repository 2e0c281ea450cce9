// A finished run read back from its directory for analysis: its calibration
// and the policies of its fit made the model's state again, so that
// everything that evaluates the solution (the allocation, the accuracy
// checks' errors) works on that run's solution.
//
// The run is read from its run.json and coeff2.csv through the warm start's
// readers, into the grid's own term-by-term tables, not from solution.json,
// which holds the same policies as summed-out expansions.  The coefficient
// file writes each coefficient with 12 decimals, within 5e-13 of the fit
// that solution.json holds in full, so the policies read back lie within
// about 1e-11 of the run's own: far below the solution's errors (1e-5 to 1e-7).
#pragma once

#include <string>

#include "approximation/SparseGrid.h"
#include "program/ParamFile.h"
#include "solution/Integration.h"

namespace twocountry {

// What makes the run's solution the model's state: its number of countries
// and its calibration (the values of the parameter keys of all countries, in
// their order, and each country's values of the country keys), the level of
// its grid, its mode and integration rule, and the coefficient tables of its
// fit.
struct RunModelState {
  int countries = 2;
  double parameters[kParameterKeys] = {};              // the keys of all countries (ParameterKey::country 0)
  double country[kCountryKeys][kMaxCountries] = {};  // each country key's value of countries 1 .. N
  int level = 0;
  bool precise = false;
  ShockRuleKind rule = ShockRuleKind::kMonomial5;
  Table<double> cap, cons, lab;
};

// Sets the model's state from `state`: the calibration and ParamUpdate, the
// grid of its level in the calibration's box, the mode and rule, the fit and
// the solved adjustment cost.  The same state always gives the same bits,
// whatever was current before, so that several loaded runs can take turns.
void MakeRunCurrent(const RunModelState& state);

// What the record says of the run beside its calibration and box.
struct LoadedRun {
  std::string program;  // "twocountry" or "twocountry-dhm"
  std::string version;
  bool precise = false;  // its mode: the static conditions are then solved by Newton's method
  int level = 0;         // of its sparse grid
  std::string integrationRule;
  bool converged = false;
  RunModelState state;  // made current by LoadRun
};

// Reads DIR/run.json and DIR/coeff2.csv into run.state (the parameters the
// record gives, each checked against its key's range) and makes it current,
// then checks that DIR/solution.json is the solution file of that run (its
// fitted values at the grid points are the loaded policies').  False with
// one message naming the file and what is wrong (missing, unreadable,
// truncated, not a record or solution file of this program, or of another
// run), the model's state then being undefined.
bool LoadRun(const std::string& dir, LoadedRun& run, std::string& message);

}  // namespace twocountry
