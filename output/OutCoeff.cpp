// Lines in the order the reader of the file expects (CoefficientFileLines):
// the groups of terms, each as consumption, capital, labour; then the centre
// values, three for each country.
#include "output/OutCoeff.h"

#include "approximation/Policies.h"
#include "model/Params.h"
#include "output/Cells.h"

namespace twocountry {

void WriteColM(const double* m, int nrows, int /*ncols*/, int col) {
  const double* column = m + static_cast<long>(col - 1) * nrows;
  for (int r = 0; r < nrows; ++r) AppendCell(column[r], kCoeffField);
}

void OutCoeff(std::string_view name) {
  BeginResultFile(name);
  const Table<double>* variables[] = {&coeffscons, &coeffscap, &coeffslab};
  for (const CoefficientLine& line : CoefficientFileLines(grid)) {
    const Table<double>& coefficients = *variables[line.variable - 1];
    if (line.constant) {
      // The constant terms stand alone on their lines: the field and a blank, no comma.
      AppendField(coefficients(line.entries.front(), line.country), kCoeffField);
      AppendText(" ");
    } else {
      WriteColM(&coefficients(line.entries.front(), line.country), static_cast<int>(line.entries.size()), 1, 1);
    }
    EndResultLine();
  }
  FinishResultFile(name);
}

}  // namespace twocountry
