// The files of the impulse responses, written through the result channel into
// the result directory, and their summary for the console.
#pragma once

#include <string>

#include "analysis/Responses.h"

namespace twocountry {

// irf_<shock>.csv: the file of shock s.
std::string ResponseFileName(int s);

// One file per shock: a header (variable, country, period, mean, q05, q95,
// steady_state), then one line per variable, country and period, in that
// order; numbers as the shortest texts that read back as the same doubles.
void WriteResponseFiles(const ImpulseResponses& responses);

// For each shock, the impact (period 1) and peak (largest in magnitude)
// responses of output and consumption of each country, mean and steady
// state, with a heading that says what they are.
std::string ResponsesTable(const ImpulseResponses& responses);

}  // namespace twocountry
