// Solution of a small square linear system by LAPACK's LU factorisation with
// partial pivoting (dgesv), of a symmetric positive definite band system by
// Cholesky factorisation (dpbsv), and linear least squares by QR (dgels).
#include <cstddef>
#include <vector>

#include "numlib/Numlib.h"

extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
            int* info);
void dpbsv_(const char* uplo, const int* n, const int* kd, const int* nrhs, double* ab, const int* ldab, double* b,
            const int* ldb, int* info, std::size_t uploLength);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a, const int* lda, double* b,
            const int* ldb, double* work, const int* lwork, int* info, std::size_t transLength);
}

namespace twocountry {

bool SolveLinear(int n, double* a, double* b) {
  int ipiv[kMaxUnknowns];
  const int one = 1;
  int info = 0;
  dgesv_(&n, &one, a, &n, ipiv, b, &n, &info);
  return info == 0;
}

bool SolveBandedPositive(int n, int bands, double* ab, double* b) {
  const int one = 1;
  const int ldab = bands + 1;
  int info = 0;
  dpbsv_("L", &n, &bands, &one, ab, &ldab, b, &n, &info, 1);
  return info == 0;
}

bool LeastSquares(int rows, int cols, double* a, double* b) {
  const int one = 1;
  int info = 0;
  double query = 0.0;
  const int ask = -1;
  dgels_("N", &rows, &cols, &one, a, &rows, b, &rows, &query, &ask, &info, 1);
  if (info != 0) return false;
  const int lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgels_("N", &rows, &cols, &one, a, &rows, b, &rows, work.data(), &lwork, &info, 1);
  return info == 0;
}

}  // namespace twocountry
