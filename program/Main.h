// The main sequence of the batch run.
#pragma once

namespace twocountry {

// Calibration, grid, initial guess, time iteration, coefficient file,
// decision-rule tables, accuracy checks 1 and 2, results file.  With
// `statisticalTest` the statistical test over 200 simulated samples runs
// after the second accuracy check and fills its block of the results file.
void Main(bool statisticalTest = false);

}  // namespace twocountry
