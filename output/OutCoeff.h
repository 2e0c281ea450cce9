// The coefficient file: every Chebyshev coefficient of the three policies
// (next-period capital, consumption, labour) of every country and their
// centre values, one group of coefficients per line, numbers only.
#pragma once

#include <string_view>

namespace twocountry {

// Writes name + ".csv" in the result directory, with a notice on the console
// before and after.  The file is left complete on the result channel, and
// takes its name with the run's other result files as the run ends.
// A file that cannot be written ends the run (status kExitFileError) before
// the notice that it was written.
void OutCoeff(std::string_view name);

// Appends the list cells of m(1..nrows, col) to the line being assembled;
// m is stored column by column.  ncols is not used.
void WriteColM(const double* m, int nrows, int ncols, int col);

}  // namespace twocountry
