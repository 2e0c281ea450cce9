// Lines in the order the reader of the file expects: the groups 3, 1, 2, each
// as consumption, capital, labour; then the six centre values.
#include "output/OutCoeff.h"

#include "model/Params.h"
#include "output/Cells.h"

namespace twocountry {

namespace {

// Group 1 (M = 3) or 3 (M = 5): for i, then c fastest, the line A(i, 1..M, c).
template <int M>
void WriteUnivariate(const Array<double, 4, M, 2>& A) {
  double LINE[M];  // A(i, :, c) is strided in storage; gathered into one column
  for (int i = 1; i <= 4; ++i) {
    for (int c = 1; c <= 2; ++c) {
      for (int m = 1; m <= M; ++m) LINE[m - 1] = A(i, m, c);
      WriteColM(LINE, M, 1, 1);
      EndResultLine();
    }
  }
}

// Group 2: for the pairs i < j, then c, then n fastest, the line A(i, j, 1..3, n, c).
void WriteBivariate(const Array<double, 3, 4, 3, 3, 2>& A) {
  double LINE[3];
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int c = 1; c <= 2; ++c) {
        for (int n = 1; n <= 3; ++n) {
          for (int m = 1; m <= 3; ++m) LINE[m - 1] = A(i, j, m, n, c);
          WriteColM(LINE, 3, 1, 1);
          EndResultLine();
        }
      }
    }
  }
}

}  // namespace

void WriteColM(const double* m, int nrows, int /*ncols*/, int col) {
  const double* column = m + static_cast<long>(col - 1) * nrows;
  for (int r = 0; r < nrows; ++r) AppendCell(column[r], kCoeffField);
}

void OutCoeff(std::string_view name) {
  BeginResultFile(name);

  WriteUnivariate(coeffscons3);
  WriteUnivariate(coeffscap3);
  WriteUnivariate(coeffslab3);
  WriteUnivariate(coeffscons1);
  WriteUnivariate(coeffscap1);
  WriteUnivariate(coeffslab1);
  WriteBivariate(coeffscons2);
  WriteBivariate(coeffscap2);
  WriteBivariate(coeffslab2);
  // The constant terms stand alone on their lines: the field and a blank, no comma.
  const double centre[6] = {ycons0(1), ycons0(2), ycap0(1), ycap0(2), ylab0(1), ylab0(2)};
  for (double value : centre) {
    AppendField(value, kCoeffField);
    AppendText(" ");
    EndResultLine();
  }

  FinishResultFile(name);
}

}  // namespace twocountry
