// DL2NDS: inverse of a symmetric positive definite matrix by LAPACK's
// Cholesky factorisation (dpotrf) and inversion from the factor (dpotri).
#include <cstddef>

#include "numlib/Internal.h"
#include "numlib/Numlib.h"

// Fortran LAPACK; the trailing argument is the hidden length of `uplo`.
extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uploLength);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info,
             std::size_t uploLength);
}

namespace twocountry {

// n >= 1 order; a(lda, n) column-major, lda >= n, read only; ainv(ldainv, n),
// ldainv >= n, receives the full symmetric inverse in its leading n x n block.
// wk is unused (LAPACK works in ainv).  Bad arguments, and a matrix that is
// not positive definite (the message names the order of the first leading
// minor that is not), are fatal library errors.
void DL2NDS(int n, const double* a, int lda, double* ainv, int ldainv, double* wk) {
  (void)wk;
  if (n < 1 || lda < n || ldainv < n) {
    numlib::LibraryError(numlib::kLevelFatal, 1, "DL2NDS",
                         "invalid arguments (n %d, lda %d, ldainv %d)", n, lda, ldainv);
    return;
  }
  const auto at = [](int ld, int i, int j) {
    return static_cast<std::size_t>(i) + static_cast<std::size_t>(ld) * j;
  };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) ainv[at(ldainv, i, j)] = a[at(lda, i, j)];

  int info = 0;
  dpotrf_("U", &n, ainv, &ldainv, &info, 1);
  if (info > 0) {
    numlib::LibraryError(numlib::kLevelFatal, 2, "DL2NDS",
                         "the matrix is not positive definite: its leading minor of order %d "
                         "is not positive",
                         info);
    return;
  }
  dpotri_("U", &n, ainv, &ldainv, &info, 1);
  if (info > 0) {
    // Cannot follow a successful factorisation in exact arithmetic; kept so
    // that a zero pivot can never pass as an inverse.
    numlib::LibraryError(numlib::kLevelFatal, 2, "DL2NDS",
                         "the matrix is singular: diagonal element %d of its factor is zero",
                         info);
    return;
  }
  // dpotri fills only the upper triangle.
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) ainv[at(ldainv, i, j)] = ainv[at(ldainv, j, i)];
}

}  // namespace twocountry
