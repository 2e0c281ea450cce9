// The results file: the model's parameters and run times, the decision-rule
// table, the accuracy statistics and the allocation tables, each block a line
// of names followed by lines of numbers.
#pragma once

#include <string_view>

namespace twocountry {

// The names of the accuracy blocks: the radii of check 1, the statistics of
// check 2 per country, the fractions of the statistical test.
inline constexpr const char* ACC1NAMES[7] = {"r=.01", "r=.02", "r=.05", "r=.10",
                                      "r=.15", "r=.20", "r=.30"};
inline constexpr const char* ACC2NAMES[15] = {"MaxEEerr", "MaxCerr",  "MaxBCerr", "MaxLerr", "AvgEEerr",
                                       "AvgCerr",  "AvgBCerr", "AvgLerr",  "mincap",  "maxcap",
                                       "mincons",  "minlab",   "maxlab",   "minz",    "maxz"};
inline constexpr const char* ACC3NAMES[3] = {"P_05", "P_50", "P_95"};

// Writes name + ".csv" in the result directory, with a notice on the console
// before and after.  The file is left complete on the result channel, and
// takes its name with the run's other result files as the run ends.
// A file that cannot be written ends the run (status kExitFileError) before
// the notice that it was written.
void Output(std::string_view name);

// Appends the number cells of m(row, 1..ncols) to the line being assembled;
// m has nrows rows and is stored column by column (a vector is one row).
void WriteRowM(const double* m, int nrows, int ncols, int row);

// The same for a table of names: the name cells of t(row, 1..ncols), t stored
// column by column.  Names have at most 9 characters; shorter ones are padded.
void WriteRowT(const char* const* t, int nrows, int ncols, int row);

}  // namespace twocountry
