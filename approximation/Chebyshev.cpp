#include "approximation/Chebyshev.h"

#include <cassert>

#include "model/Params.h"

namespace twocountry {

double ChebMap(double v, double lo, double hi) { return ((v - lo) * 2.0) / (hi - lo) + (-1.0); }

void ChebColumn(double xhat, double* column) {
  const double t = 2.0 * xhat;
  column[0] = 1.0;
  column[1] = xhat;
  column[2] = xhat * t - 1.0;
  column[3] = column[2] * t - xhat;
  column[4] = t * column[3] - column[2];
}

StateInterval StateBox(int dim) { return dim <= 2 ? StateInterval{kmin(dim), kmax(dim)} : StateInterval{zmin, zmax}; }

void ChebPoly(int d, const double* s, double* T) {
  const int dims = d == 4 ? 4 : 2;
  for (int dim = 1; dim <= dims; ++dim) {
    const StateInterval box = StateBox(dim);
    ChebColumn(ChebMap(s[dim - 1], box.lo, box.hi), T + 5 * (dim - 1));
  }
}

double ChebValue(const ChebTable& T, View<const double, 4, 3> c1, View<const double, 3, 4, 3, 3> c2,
                 View<const double, 4, 5> c3, double y0) {
  Array<double, 4> CHEBVALUE3, CHEBVALUE1;
  Array<double, 3, 4> CHEBVALUE2;
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 5; ++m) CHEBVALUE3(i) += c3(i, m) * T(m, i);
  }
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 3; ++m) CHEBVALUE1(i) += c1(i, m) * T(m, i);
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int m = 1; m <= 3; ++m) {
        for (int n = 1; n <= 3; ++n) CHEBVALUE2(i, j) += c2(i, j, m, n) * T(m, i) * T(n, j);
      }
    }
  }
  double S = 0.0;
  for (int i = 1; i <= 4; ++i) S += CHEBVALUE3(i);
  for (int i = 1; i <= 4; ++i) S = S + CHEBVALUE1(i) * (-coc1);
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) S = S + CHEBVALUE2(i, j);
  }
  return S + coc2 * y0;
}

namespace {

// Adds `coefficient` to the term of degrees (di in dimension i, dj in
// dimension j; i = 0 or j = 0 for none), or appends that term.
void AddTerm(std::vector<ChebTerm>& terms, int i, int di, int j, int dj, double coefficient) {
  Array<int, 4> degree;
  if (i > 0) degree(i) = di;
  if (j > 0) degree(j) = dj;
  for (ChebTerm& t : terms) {
    bool same = true;
    for (int d = 1; d <= 4; ++d) same = same && t.degree(d) == degree(d);
    if (same) {
      t.coefficient += coefficient;
      return;
    }
  }
  terms.push_back({degree, coefficient});
}

}  // namespace

std::vector<ChebTerm> ChebTerms(View<const double, 4, 3> c1, View<const double, 3, 4, 3, 3> c2,
                                View<const double, 4, 5> c3, double y0) {
  std::vector<ChebTerm> terms;
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 5; ++m) AddTerm(terms, i, m - 1, 0, 0, c3(i, m));
  }
  for (int i = 1; i <= 4; ++i) {
    for (int m = 1; m <= 3; ++m) AddTerm(terms, i, m - 1, 0, 0, c1(i, m) * (-coc1));
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      for (int m = 1; m <= 3; ++m) {
        for (int n = 1; n <= 3; ++n) AddTerm(terms, i, m - 1, j, n - 1, c2(i, j, m, n));
      }
    }
  }
  AddTerm(terms, 0, 0, 0, 0, coc2 * y0);
  return terms;
}

void GetIndex(int n, int base, int d, int* idx) {
  assert(n >= 1 && base >= 1 && d >= 1);
  int r = n;
  int p = 1;
  for (int i = 1; i < d; ++i) p *= base;  // base^(d-1)
  for (int i = 1; i <= d - 1; ++i) {
    idx[i - 1] = (r - 1) / p + 1;
    assert(idx[i - 1] <= base && "running index beyond base^d");
    r = r - (idx[i - 1] - 1) * p;
    p /= base;
  }
  idx[d - 1] = r;
}

}  // namespace twocountry
