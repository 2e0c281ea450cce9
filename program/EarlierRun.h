// The solution of an earlier run, read back from its directory for a warm
// start: the coefficients from its coeff2.csv, the box from its run.json.
#pragma once

#include <string>

#include "approximation/WarmStart.h"

namespace twocountry {

// Reads DIR/coeff2.csv and DIR/run.json into `earlier`; false with a message
// naming the file (and the line) when either is missing or not as this
// program writes it.
bool ReadEarlierRun(const std::string& dir, EarlierSolution& earlier, std::string& message);

// DIR/coeff2.csv, the file a warm start takes its policies from.
std::string EarlierCoefficientFile(const std::string& dir);

}  // namespace twocountry
