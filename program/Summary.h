// The closing summary of a run on standard error: what a user looks at first,
// while standard output stays the run's record.
#pragma once

#include "program/Options.h"

namespace twocountry {

// How the iteration ended (steps, convergence or the certified distance), the
// accuracy headline (check 1 on its largest sphere, check 2's largest Euler
// error, each with its log10), the periods of check 2's path outside the box,
// the result files and where they are, and the wall seconds of the run.
void PrintClosingSummary(const RunOptions& options, const char* const* files, int fileCount, double wallSeconds);

}  // namespace twocountry
