// The program: the command line, the parameters, the main sequence of the
// batch run and its record.
#pragma once

#include "program/Options.h"

namespace twocountry {

// The whole program: reads the command line and the parameter file, checks
// every input before anything is solved, runs the batch run (calibration,
// grid, guess or warm start, time iteration, result files, accuracy checks,
// run record, each stage timed) and ends the run.
// `statisticalTest` is the program's default (twocountry-dhm).
[[noreturn]] void RunProgram(int argc, char** argv, const char* program, bool statisticalTest);

}  // namespace twocountry
