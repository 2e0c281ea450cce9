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

namespace twocountry {

// What the record says of the run beside its calibration and box.
struct LoadedRun {
  std::string program;  // "twocountry" or "twocountry-dhm"
  std::string version;
  bool precise = false;  // its mode: the static conditions are then solved by Newton's method
  int level = 0;         // of its sparse grid
  std::string integrationRule;
  bool converged = false;
};

// Reads DIR/run.json and DIR/coeff2.csv and sets the calibration (the
// parameters the record gives, each checked against its key's range, then
// ParamUpdate), the mode and integration rule of the run, the grid of its
// level in its box, the coefficient tables of its fit and the solved
// adjustment cost.  False with one message naming the file and what is wrong
// (missing, unreadable, truncated, or not a record of this program), the
// model's state then being undefined.
bool LoadRun(const std::string& dir, LoadedRun& run, std::string& message);

}  // namespace twocountry
