// The solution of an earlier run, read back from its directory for a warm
// start: the coefficients from its coeff2.csv, the box from its run.json.
// Both are read through the program's bounded input reader (runtime/InputFile.h):
// regular files or streams with data only, lines of at most 64 KiB, files of
// at most 1 MiB.
#pragma once

#include <string>
#include <string_view>

#include "approximation/WarmStart.h"

namespace twocountry {

// What the messages say could not be done with the file: a warm start's
// "warm-start from", or the analysis' "analyse".
constexpr std::string_view kWarmStartUse = "warm-start from";

// Reads DIR/coeff2.csv and DIR/run.json into `earlier`; false with one
// message naming the file (and the line) and what is wrong when either is
// missing, cannot be read (with the system's reason) or is not as this
// program writes it, and when the earlier run solved another number of
// countries than `countries`.
bool ReadEarlierRun(const std::string& dir, EarlierSolution& earlier, std::string& message,
                    std::string_view use = kWarmStartUse);

// DIR/coeff2.csv, the file a warm start takes its policies from.
std::string EarlierCoefficientFile(const std::string& dir);

// The coefficients from the text of the coefficient file `file` of a run on
// the grid of level `level`, as the program writes it (at level 2, 162
// lines: the groups 3, 1, 2, each as consumption, capital, labour; then the
// six centre values), each with its number of finite decimal numbers
// separated by blanks and commas; blank lines may follow.  False with the
// message naming the file and the line otherwise.
bool ReadEarlierCoefficients(std::string_view text, const std::string& file, int level, EarlierSolution& earlier,
                             std::string& message, std::string_view use = kWarmStartUse);

// The box from the text of the run record `file`: finite bounds, each lower
// one below its upper one.  False with the message otherwise.
bool ReadEarlierBox(std::string_view text, const std::string& file, EarlierSolution& earlier, std::string& message,
                    std::string_view use = kWarmStartUse);

}  // namespace twocountry
