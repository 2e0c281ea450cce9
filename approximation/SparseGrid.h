// The Smolyak sparse grid of level mu in d dimensions on nested Chebyshev
// extrema, as tables built once from d and mu and passed by reference: the
// one-dimensional node sets, the points of the grid and the tensor terms of
// Smolyak's combination
//   f(s) = sum_l c(l) (I_{l_1} x ... x I_{l_d}) f (s),   l_i >= 1,
//   max(d, mu + 1) <= |l| <= d + mu,
//   c(l) = (-1)^(d + mu - |l|) binomial(d - 1, d + mu - |l|),
// I_l the interpolant on node set l of one dimension (I_1 the constant of the
// middle node).  At d = 4, mu = 2 the tables are those of Grid.h, Chebyshev.h
// and Regression.h, bit for bit: the terms P3_i (l_i = 3, c = 1), P1_i
// (l_i = 2, c = -3 = -coc1), P2_ij (l_i = l_j = 2, c = 1) and the constant
// (c = 3 = coc2), evaluated and fitted in the same operations.
//
// The tables know nothing of the model: a state is mapped onto [-1, 1]^d
// through intervals the caller gives (StateBox's for the model's k1, k2, z1, z2).
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <vector>

#include "approximation/Chebyshev.h"
#include "runtime/Array.h"

namespace twocountry {

// Pi in single precision, widened: today's nodes are built with it.
constexpr double kPiSingle = static_cast<float>(3.14159265358979323846);

// A table of run-time shape indexed from 1, the first index fastest as in
// Array; a list has one index.
template <typename T>
class Table {
 public:
  Table() = default;
  explicit Table(int rows, int columns = 1)
      : rows_(rows), columns_(columns), data_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)) {}

  T& operator()(int r, int c = 1) { return data_[Offset(r, c)]; }
  const T& operator()(int r, int c = 1) const { return data_[Offset(r, c)]; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

 private:
  std::size_t Offset(int r, int c) const {
    assert(r >= 1 && r <= rows_ && c >= 1 && c <= columns_ && "table index out of range");
    return static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(rows_) * static_cast<std::size_t>(c - 1);
  }
  int rows_ = 0, columns_ = 0;
  std::vector<T> data_;
};

// Node set l of one dimension on [-1, 1]: m(l) = 2^(l-1) + 1 Chebyshev
// extrema x_j = -cos(pi (j - 1) / (m - 1)), ascending, for l >= 2; set 1 is
// the middle node alone, built as the middle of every finer set is (ratio
// 1/2: 0 in exact arithmetic, 4.4e-8 with pi in single precision).  The sets
// are nested exactly: node j of set l is node 1 + (j - 1) 2^(L - l) of the
// finest set L, and both ratios (j - 1) / (m - 1) are the same double,
// because a ratio of small integers over a power of two is exact.
struct NodeSet {
  int count = 0;       // m(l)
  Table<double> x;     // x(j), j = 1..m(l)
  Table<int> finest;   // finest(j): the index of x(j) in the finest set
  Table<double> cheb;  // cheb(q, j) = T_{q-1}(x(j)), q = 1..m(l), by the recurrence of ChebColumn
};

// One tensor term of the combination.  Its dimensions with l_i >= 2 are
// active (k of them); the others take no part, the term being constant
// there.  Its tensor grid has nodes(t) nodes in active dimension t; its
// coefficients, as many as its tensor nodes, are the entries block + 1 ..
// block + size of a policy's coefficient list.  Tensor nodes and
// coefficients are numbered alike, column-major in the active dimensions
// (the first fastest, as Array stores c2(i, j, m, n)): entry n has node, or
// degree + 1, digit(t, n) in active dimension t.  The coefficient file's
// line A(i, j, 1..3, n, c) is so the n-th run of nodes(1) consecutive entries
// of the block of P2_ij; a univariate term's block is one such line.
struct SmolyakTerm {
  Table<int> level;     // level(i) = l_i, i = 1..d
  int combination = 0;  // c(l)
  int activeCount = 0;  // k
  Table<int> active;    // active(t): the active dimensions, ascending, t = 1..k
  Table<int> nodes;     // nodes(t) = m(l_active(t))
  int size = 1;         // prod_t nodes(t)
  int block = 0;        // the coefficients of the terms before this one
  Table<int> digit;     // digit(t, n), n = 1..size
  Table<int> summed;    // summed(r): the entry summed r-th, the last active dimension fastest
  Table<int> point;     // point(n): the grid point at tensor node n
};

// The evaluation of a policy laid out for the inner loop: term by term in
// the order they are summed, its entries in their order, each as the offset
// of its coefficient in a policy's list (from 0) and the offsets of its T
// values in a StateTable's cheb data, one per active dimension.
struct EvaluationPlan {
  struct Term {
    int first;     // its first entry in `coefficient` (from 0)
    int chebFirst;  // its first offset in `cheb`
    int size;      // its entries
    int active;    // its active dimensions
    unsigned dimensions;  // which: bit i - 1 for dimension i
    double weight;  // its combination coefficient
  };
  std::vector<Term> terms;
  std::vector<int> coefficient;  // per entry
  std::vector<int> cheb;         // per entry, `active` offsets
};

// The grid: node sets 1..mu + 1, the points and the terms.
//
// Points, in the order the time iteration solves them: the centre; then the
// points by the number of dimensions off the centre node, most first; among
// those, the sets of off-centre dimensions in lexicographic order; for each
// set, the off-centre node indices ascending, the last dimension fastest.  A
// point is in the grid when the first sets holding its nodes, levels
// lambda_i, have sum (lambda_i - 1) <= mu: the union of the tensor grids.
// At d = 4, mu = 2 this is GridPlaces(): centre, corner points, axis points.
// The guess file (and the guess tool) takes them by the number of off-centre
// dimensions, fewest first, each group in the same order: centre, axis
// points, corner points at level 2.
//
// Terms, in the order their values are summed: by the number of active
// dimensions, 1, 2, ..., d, the constant last; then by |l|, largest first;
// then by l in descending lexicographic order (l_1 most significant).  At
// d = 4, mu = 2: P3_1..P3_4, P1_1..P1_4, P2_12, P2_13, ..., P2_34, the
// constant.  The coefficient file takes the terms with one active dimension
// at level 3 (its group 3), those at level 2 (group 1), those with two
// (group 2), each group for consumption, capital and labour and each term
// for country 1 then 2, block by block in lines as above; then the constant
// terms' coefficients, the centre values.
struct SparseGrid {
  int dimensions = 0;    // d
  int level = 0;         // mu
  Table<NodeSet> sets;   // sets(l), l = 1..mu + 1
  int centre = 0;        // the middle node of the finest set
  Table<int> nodeLevel;  // nodeLevel(J): the first set holding finest node J
  int pointCount = 0;
  Table<int> point;       // point(i, p): finest node of point p in dimension i
  Table<int> guessPoint;  // guessPoint(g): the point at place g of the guess file
  Table<SmolyakTerm> terms;
  int coefficientCount = 0;  // of one policy, all blocks
  EvaluationPlan plan;

  const NodeSet& finestSet() const { return sets(level + 1); }
  int largestDegree() const { return finestSet().count - 1; }
};

// The tables for d >= 1 dimensions and level mu >= 1, nodes built with `pi`
// (pi in double precision gives the exact extrema).  Throws
// std::invalid_argument for other d, mu, and std::length_error when a count
// leaves the range of int.
SparseGrid MakeSparseGrid(int dimensions, int level, double pi = kPiSingle);

// The state of point p in the box: coordinate i is node x of the finest set
// taken to ((hi - lo) (1 + x)) / 2 + lo, as Grid places k and z.
void GridPointState(const SparseGrid& grid, int p, Vec<const StateInterval> box, Vec<double> s);

// The Chebyshev polynomials at a state, for d dimensions and the grid's
// largest degree: as ChebTable, cheb(q, i) = T_{q-1}(xhat_i); the map's
// slope(i) = 2 / (hi - lo) = d xhat_i / d s_i; and, for a gradient, the
// derivatives in xhat_i, derivative(q, i) = (q - 1) U_{q-2}(xhat_i).
struct StateTable {
  explicit StateTable(const SparseGrid& grid);
  Table<double> cheb;
  Table<double> derivative;
  Table<double> slope;
};

// Tabulates the state s(1..d), mapped by ChebMap through box(1..d) (not
// clipped), as ChebPoly does: the values and slopes, and with `derivatives`
// the derivatives too.
void TabulateState(const SparseGrid& grid, Vec<const double> s, Vec<const StateInterval> box, StateTable& table,
                   bool derivatives = false);

// Tabulates dimension i alone at its mapped coordinate xhat (ChebMap): the values.
void TabulateDimension(const SparseGrid& grid, int i, double xhat, StateTable& table);

// The value at the tabulated state of the policy with coefficients c: S starts
// at 0 and each term adds c(l) times its value, a sum over its entries in the
// order `summed` of ((c_n T(dim 1)) T(dim 2)) ..., as ChebValue sums.
double SparseValue(const SparseGrid& grid, const StateTable& state, Vec<const double> c);
// The sum of one term of the plan over its entries, before its weight, for
// N policies with coefficients c[v] at the tabulated state.
template <int N>
inline void TermSum(const SparseGrid& grid, const StateTable& state, const EvaluationPlan::Term& term,
                    const double* const (&c)[N], double (&sum)[N]) {
  const double* T = state.cheb.data();
  const int* at = grid.plan.coefficient.data() + term.first;
  const int* cheb = grid.plan.cheb.data() + term.chebFirst;
  for (double& value : sum) value = 0.0;
  // The terms of one and two active dimensions, nearly all of the work, unrolled.
  if (term.active == 1) {
    for (int r = 0; r < term.size; ++r, ++at, ++cheb) {
      for (int v = 0; v < N; ++v) sum[v] += c[v][*at] * T[cheb[0]];
    }
  } else if (term.active == 2) {
    for (int r = 0; r < term.size; ++r, ++at, cheb += 2) {
      for (int v = 0; v < N; ++v) sum[v] += c[v][*at] * T[cheb[0]] * T[cheb[1]];
    }
  } else {
    for (int r = 0; r < term.size; ++r, ++at, cheb += term.active) {
      for (int v = 0; v < N; ++v) {
        double product = c[v][*at];
        for (int t = 0; t < term.active; ++t) product *= T[cheb[t]];
        sum[v] += product;
      }
    }
  }
}

// The values of N policies at the tabulated state in one pass over the plan,
// each summed as SparseValue sums it.
template <int N>
inline void SparseValues(const SparseGrid& grid, const StateTable& state, const double* const (&c)[N], double (&values)[N]) {
  for (double& S : values) S = 0.0;
  for (const EvaluationPlan::Term& term : grid.plan.terms) {
    double sum[N];
    TermSum(grid, state, term, c, sum);
    for (int v = 0; v < N; ++v) values[v] = values[v] + term.weight * sum[v];
  }
}

// The term sums of N policies, the plan's terms in order, kept where the
// states they are taken at share columns: a term that reads only columns
// that stay put need not be summed again.
template <int N>
struct TermSums {
  std::vector<std::array<double, N>> term;
};

// The sums of the terms that take(dimensions) selects, by the bit mask of
// their active dimensions, at the tabulated state into `sums` (sized to the
// plan; room for N >= M policies, the first M used), the others left as they
// are.
template <int M, int N, typename Select>
void TakeTermSums(const SparseGrid& grid, const StateTable& state, const double* const (&c)[M], Select take,
                  TermSums<N>& sums) {
  static_assert(M <= N, "room for every policy");
  sums.term.resize(grid.plan.terms.size());
  for (std::size_t e = 0; e < grid.plan.terms.size(); ++e) {
    const EvaluationPlan::Term& term = grid.plan.terms[e];
    if (!take(term.dimensions)) continue;
    double sum[M];
    TermSum(grid, state, term, c, sum);
    std::copy_n(sum, M, sums.term[e].begin());
  }
}

// The values of the first M policies from the term sums, added as
// SparseValues adds them: the bits of SparseValue at the state where each sum
// was taken, when all are.
template <int M, int N>
void AddTermSums(const SparseGrid& grid, const TermSums<N>& sums, double (&values)[M]) {
  static_assert(M <= N, "room for every policy");
  for (double& S : values) S = 0.0;
  for (std::size_t e = 0; e < grid.plan.terms.size(); ++e) {
    for (int v = 0; v < M; ++v) values[v] = values[v] + grid.plan.terms[e].weight * sums.term[e][v];
  }
}

// The gradient of that value in the state s(1..d): the same sums with the
// derivative of T in the dimension differentiated, times its slope.
void SparseGradient(const SparseGrid& grid, const StateTable& state, Vec<const double> c, Vec<double> gradient);

// The coefficients c of the policy whose values at the points are
// values(1..pointCount): for each term the discrete Chebyshev transform on
// extrema nodes (end nodes weigh one half) of its tensor grid, as
// ChebyshevRegression makes it (with a node count of its own in each active
// dimension); the constant term's coefficient is the centre value itself.
void SparseFit(const SparseGrid& grid, Vec<const double> values, Vec<double> c);

}  // namespace twocountry
