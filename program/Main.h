// The program: the command line, the parameters, the main sequence of the
// batch run and its record.
#pragma once

#include "program/Options.h"

namespace twocountry {

// Calibration, grid, initial guess (or warm start), time iteration,
// coefficient file, decision-rule tables, accuracy checks 1 and 2 (and the
// statistical test over 200 simulated samples when asked for), results file,
// then the convergence file and the run record.  Each stage is timed.
void Main(const RunOptions& options);

// The whole program: reads the command line and the parameter file, checks
// every input before anything is solved, runs Main and ends the run.
// `statisticalTest` is the program's default (twocountry-dhm).
[[noreturn]] void RunProgram(int argc, char** argv, const char* program, bool statisticalTest);

}  // namespace twocountry
