#include "approximation/SparseGrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace twocountry {

namespace {

// A count of the tables, refused when it leaves the range of int.
int Checked(long long count) {
  if (count > INT_MAX) throw std::length_error("the sparse grid's tables outgrow the range of int");
  return static_cast<int>(count);
}

// m(l): 1 node for set 1, 2^(l-1) + 1 for l >= 2.
int NodeCount(int l) { return l == 1 ? 1 : (1 << (l - 1)) + 1; }

// T_0..T_{count-1} at x into column[0..count-1]: T_{q+1} = t T_q - T_{q-1},
// t = 2x, the operations of ChebColumn, so that degrees <= 4 have its bits.
void ChebyshevColumn(double x, int count, double* column) {
  const double t = 2.0 * x;
  column[0] = 1.0;
  if (count > 1) column[1] = x;
  for (int q = 1; q + 1 < count; ++q) column[q + 1] = t * column[q] - column[q - 1];
}

// T'_0..T'_{count-1} at x: T'_q = q U_{q-1}, U_0 = 1, U_1 = t,
// U_{q+1} = t U_q - U_{q-1}.
void ChebyshevDerivativeColumn(double x, int count, double* column) {
  const double t = 2.0 * x;
  double before = 0.0;  // U_{q-2}, from U_{-1} = 0
  double last = 1.0;    // U_{q-1}
  column[0] = 0.0;
  for (int q = 1; q < count; ++q) {
    column[q] = q * last;
    const double next = t * last - before;
    before = last;
    last = next;
  }
}

NodeSet MakeNodeSet(int l, int finestLevel, double pi) {
  NodeSet set;
  const int m = NodeCount(l);
  set.count = m;
  set.x = Table<double>(m);
  set.finest = Table<int>(m);
  set.cheb = Table<double>(m, m);
  for (int j = 1; j <= m; ++j) {
    const double ratio = m == 1 ? 0.5 : static_cast<double>(j - 1) / static_cast<double>(m - 1);
    set.x(j) = -std::cos(pi * ratio);
    set.finest(j) = m == 1 ? (NodeCount(finestLevel) + 1) / 2 : 1 + (j - 1) * (1 << (finestLevel - l));
    ChebyshevColumn(set.x(j), m, &set.cheb(1, j));
  }
  return set;
}

void MakeNodeSets(SparseGrid& grid, double pi) {
  const int finestLevel = grid.level + 1;
  grid.sets = Table<NodeSet>(finestLevel);
  for (int l = 1; l <= finestLevel; ++l) grid.sets(l) = MakeNodeSet(l, finestLevel, pi);
  grid.centre = grid.sets(1).finest(1);
  grid.nodeLevel = Table<int>(grid.finestSet().count);
  for (int l = finestLevel; l >= 1; --l) {
    for (int j = 1; j <= grid.sets(l).count; ++j) grid.nodeLevel(grid.sets(l).finest(j)) = l;
  }
}

// A point by its finest node in each dimension, tuple(i), i = 1..d.
using NodeTuple = Table<int>;

std::string PointKey(const NodeTuple& tuple) {
  return std::string(reinterpret_cast<const char*>(tuple.data()), sizeof(int) * tuple.rows());
}

// Appends the points whose off-centre dimensions are dims(1..k), ordered by
// their nodes ascending, the last dimension fastest: dims(t..k) are still to
// be placed, with `budget` levels above the first left for them.
void AddOffCentreNodes(const SparseGrid& grid, const Table<int>& dims, int t, int budget, NodeTuple& tuple,
                       std::vector<NodeTuple>& points) {
  if (t > dims.rows()) {
    points.push_back(tuple);
    return;
  }
  const int later = dims.rows() - t;  // each dimension after this one takes a level at least
  for (int J = 1; J <= grid.finestSet().count; ++J) {
    const int cost = grid.nodeLevel(J) - 1;
    if (J == grid.centre || cost > budget - later) continue;
    tuple(dims(t)) = J;
    AddOffCentreNodes(grid, dims, t + 1, budget - cost, tuple, points);
  }
  tuple(dims(t)) = grid.centre;
}

// Appends the points with dims.rows() off-centre dimensions, the sets of
// those dimensions in lexicographic order: dims(1..t-1) are chosen, the next
// is `first` or later.
void AddOffCentreDimensions(const SparseGrid& grid, Table<int>& dims, int t, int first,
                            std::vector<NodeTuple>& points) {
  const int k = dims.rows();
  if (t > k) {
    NodeTuple tuple(grid.dimensions);
    for (int i = 1; i <= grid.dimensions; ++i) tuple(i) = grid.centre;
    AddOffCentreNodes(grid, dims, 1, grid.level, tuple, points);
    return;
  }
  for (int i = first; i <= grid.dimensions - (k - t); ++i) {
    dims(t) = i;
    AddOffCentreDimensions(grid, dims, t + 1, i + 1, points);
  }
}

// The points in solve order and the guess file's order; `index` finds a point by its nodes.
void MakePoints(SparseGrid& grid, std::unordered_map<std::string, int>& index) {
  const int d = grid.dimensions;
  const int mostOffCentre = std::min(d, grid.level);  // each off-centre dimension takes a level
  std::vector<std::vector<NodeTuple>> byOffCentre(mostOffCentre + 1);
  for (int k = 0; k <= mostOffCentre; ++k) {
    Table<int> dims(k);
    AddOffCentreDimensions(grid, dims, 1, 1, byOffCentre[k]);
  }
  long long count = 0;
  for (const auto& group : byOffCentre) count += static_cast<long long>(group.size());
  grid.pointCount = Checked(count);
  grid.point = Table<int>(d, grid.pointCount);
  grid.guessPoint = Table<int>(grid.pointCount);

  int p = 0;
  auto place = [&](const NodeTuple& tuple) {
    ++p;
    for (int i = 1; i <= d; ++i) grid.point(i, p) = tuple(i);
    index.emplace(PointKey(tuple), p);
  };
  place(byOffCentre[0].front());
  for (int k = mostOffCentre; k >= 1; --k) {
    for (const NodeTuple& tuple : byOffCentre[k]) place(tuple);
  }
  int g = 0;
  for (int k = 0; k <= mostOffCentre; ++k) {
    for (const NodeTuple& tuple : byOffCentre[k]) grid.guessPoint(++g) = index.at(PointKey(tuple));
  }
}

// Appends every multi-index level(1..d) whose sum (l_i - 1) lies in
// [lowest, mu], level(1..i-1) chosen with `budget` levels above the first left.
void AddMultiIndices(const SparseGrid& grid, int i, int budget, int lowest, Table<int>& level,
                     std::vector<Table<int>>& indices) {
  if (i > grid.dimensions) {
    if (grid.level - budget >= lowest) indices.push_back(level);
    return;
  }
  for (int l = 1; l <= 1 + budget; ++l) {
    level(i) = l;
    AddMultiIndices(grid, i + 1, budget - (l - 1), lowest, level, indices);
  }
}

int ActiveCount(const Table<int>& level) {
  int k = 0;
  for (int i = 1; i <= level.rows(); ++i) k += level(i) >= 2 ? 1 : 0;
  return k;
}

int LevelSum(const Table<int>& level) {
  int sum = 0;
  for (int i = 1; i <= level.rows(); ++i) sum += level(i);
  return sum;
}

// The order of the terms (see SparseGrid): fewer active dimensions first, the
// constant last; then |l| descending; then l descending lexicographically.
bool SummedBefore(const Table<int>& a, const Table<int>& b) {
  const int ka = ActiveCount(a), kb = ActiveCount(b);
  if (ka != kb) return kb == 0 || (ka != 0 && ka < kb);
  const int sa = LevelSum(a), sb = LevelSum(b);
  if (sa != sb) return sa > sb;
  for (int i = 1; i <= a.rows(); ++i) {
    if (a(i) != b(i)) return a(i) > b(i);
  }
  return false;
}

long long Binomial(int n, int r) {
  long long value = 1;
  for (int j = 1; j <= r; ++j) value = value * (n - r + j) / j;
  return value;
}

// Steps digits(1..k), digit t running 1..nodes(t), to the next tuple, the
// first digit fastest or the last; false after the last tuple.
bool NextDigits(Table<int>& digits, const Table<int>& nodes, bool lastFastest) {
  const int k = digits.rows();
  for (int step = 1; step <= k; ++step) {
    const int t = lastFastest ? k + 1 - step : step;
    if (digits(t) < nodes(t)) {
      ++digits(t);
      return true;
    }
    digits(t) = 1;
  }
  return false;
}

SmolyakTerm MakeTerm(const SparseGrid& grid, const Table<int>& level, int block,
                     const std::unordered_map<std::string, int>& index) {
  const int d = grid.dimensions;
  SmolyakTerm term;
  term.level = level;
  const int below = d + grid.level - LevelSum(level);  // d + mu - |l|
  term.combination = Checked(Binomial(d - 1, below)) * (below % 2 == 0 ? 1 : -1);
  term.activeCount = ActiveCount(level);
  const int k = term.activeCount;
  term.active = Table<int>(k);
  term.nodes = Table<int>(k);
  long long size = 1;
  int t = 0;
  for (int i = 1; i <= d; ++i) {
    if (level(i) < 2) continue;
    term.active(++t) = i;
    term.nodes(t) = NodeCount(level(i));
    size *= term.nodes(t);
    Checked(size);
  }
  term.size = static_cast<int>(size);
  term.block = block;

  Table<int> stride(k);
  for (int s = 1; s <= k; ++s) stride(s) = s == 1 ? 1 : stride(s - 1) * term.nodes(s - 1);
  Table<int> digits(k);
  for (int s = 1; s <= k; ++s) digits(s) = 1;
  term.digit = Table<int>(k, term.size);
  term.point = Table<int>(term.size);
  NodeTuple tuple(d);
  for (int i = 1; i <= d; ++i) tuple(i) = grid.centre;
  for (int n = 1; n <= term.size; ++n) {
    for (int s = 1; s <= k; ++s) {
      term.digit(s, n) = digits(s);
      tuple(term.active(s)) = grid.sets(level(term.active(s))).finest(digits(s));
    }
    term.point(n) = index.at(PointKey(tuple));
    NextDigits(digits, term.nodes, false);
  }
  term.summed = Table<int>(term.size);
  for (int r = 1; r <= term.size; ++r) {
    int n = 1;
    for (int s = 1; s <= k; ++s) n += (digits(s) - 1) * stride(s);
    term.summed(r) = n;
    NextDigits(digits, term.nodes, true);
  }
  return term;
}

void MakePlan(SparseGrid& grid) {
  EvaluationPlan& plan = grid.plan;
  const int rows = grid.finestSet().count;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    unsigned dimensions = 0;
    for (int t = 1; t <= term.activeCount; ++t) dimensions |= 1u << (term.active(t) - 1);
    plan.terms.push_back({static_cast<int>(plan.coefficient.size()), static_cast<int>(plan.cheb.size()), term.size,
                          term.activeCount, dimensions, static_cast<double>(term.combination)});
    for (int r = 1; r <= term.size; ++r) {
      const int n = term.summed(r);
      plan.coefficient.push_back(term.block + n - 1);
      for (int t = 1; t <= term.activeCount; ++t) {
        plan.cheb.push_back((term.digit(t, n) - 1) + rows * (term.active(t) - 1));
      }
    }
  }
}

void MakeTerms(SparseGrid& grid, const std::unordered_map<std::string, int>& index) {
  std::vector<Table<int>> indices;
  Table<int> level(grid.dimensions);
  // c(l) vanishes for |l| < mu + 1, as binomial(d - 1, d + mu - |l|) does.
  AddMultiIndices(grid, 1, grid.level, std::max(0, grid.level + 1 - grid.dimensions), level, indices);
  std::stable_sort(indices.begin(), indices.end(), SummedBefore);
  grid.terms = Table<SmolyakTerm>(Checked(static_cast<long long>(indices.size())));
  long long block = 0;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    grid.terms(e) = MakeTerm(grid, indices[e - 1], static_cast<int>(block), index);
    block = Checked(block + grid.terms(e).size);
  }
  grid.coefficientCount = static_cast<int>(block);
}

// The value of one term at the tabulated state: its entries in the order
// `summed`, each ((c_n T(dim 1)) T(dim 2)) ..., with the derivative of T in
// active dimension `differentiated` (0 for none).
double TermValue(const SmolyakTerm& term, const StateTable& state, Vec<const double> c, int differentiated) {
  double value = 0.0;
  for (int r = 1; r <= term.size; ++r) {
    const int n = term.summed(r);
    double product = c(term.block + n);
    for (int t = 1; t <= term.activeCount; ++t) {
      const Table<double>& T = t == differentiated ? state.derivative : state.cheb;
      product *= T(term.digit(t, n), term.active(t));
    }
    value += product;
  }
  return value;
}

// The discrete Chebyshev transform of one term's tensor grid, as
// ChebyshevRegression: coefficient a is 2^(interior degrees of a) / prod
// (nodes(t) - 1) times the sum over the nodes b of prod_t T_{a_t - 1}(x_{b_t})
// (the last active dimension first) times the value at b, halved for each
// end node of b.
void FitTerm(const SparseGrid& grid, const SmolyakTerm& term, Vec<const double> values, Vec<double> c) {
  const int k = term.activeCount;
  double scale = 1.0;
  for (int t = 1; t <= k; ++t) scale *= static_cast<double>(term.nodes(t) - 1);
  for (int a = 1; a <= term.size; ++a) {
    double S = 0.0;
    for (int r = 1; r <= term.size; ++r) {
      const int b = term.summed(r);
      double w = 1.0;
      for (int t = k; t >= 1; --t) w *= grid.sets(term.level(term.active(t))).cheb(term.digit(t, a), term.digit(t, b));
      w *= values(term.point(b));
      int ends = 0;
      for (int t = 1; t <= k; ++t) ends += (term.digit(t, b) == 1 || term.digit(t, b) == term.nodes(t)) ? 1 : 0;
      S = S + w / std::ldexp(1.0, ends);
    }
    int interior = 0;
    for (int t = 1; t <= k; ++t) interior += (term.digit(t, a) != 1 && term.digit(t, a) != term.nodes(t)) ? 1 : 0;
    c(term.block + a) = (std::ldexp(1.0, interior) * S) / scale;
  }
}

}  // namespace

SparseGrid MakeSparseGrid(int dimensions, int level, double pi) {
  if (dimensions < 1 || level < 1) throw std::invalid_argument("a sparse grid has d >= 1 dimensions and level mu >= 1");
  if (level > 30) throw std::length_error("the finest node set of a sparse grid of level above 30 outgrows int");
  if (dimensions > 32) throw std::length_error("the evaluation plan marks the dimensions of a term in 32 bits");
  SparseGrid grid;
  grid.dimensions = dimensions;
  grid.level = level;
  MakeNodeSets(grid, pi);
  std::unordered_map<std::string, int> index;
  MakePoints(grid, index);
  MakeTerms(grid, index);
  MakePlan(grid);
  return grid;
}

void GridPointState(const SparseGrid& grid, int p, Vec<const StateInterval> box, Vec<double> s) {
  for (int i = 1; i <= grid.dimensions; ++i) {
    const double x = grid.finestSet().x(grid.point(i, p));
    s(i) = ((box(i).hi - box(i).lo) * (1.0 + x)) / 2.0 + box(i).lo;
  }
}

StateTable::StateTable(const SparseGrid& grid)
    : cheb(grid.largestDegree() + 1, grid.dimensions),
      derivative(grid.largestDegree() + 1, grid.dimensions),
      slope(grid.dimensions) {}

void TabulateState(const SparseGrid& grid, Vec<const double> s, Vec<const StateInterval> box, StateTable& table,
                   bool derivatives) {
  const int count = grid.largestDegree() + 1;
  for (int i = 1; i <= grid.dimensions; ++i) {
    const double xhat = ChebMap(s(i), box(i).lo, box(i).hi);
    ChebyshevColumn(xhat, count, &table.cheb(1, i));
    if (derivatives) ChebyshevDerivativeColumn(xhat, count, &table.derivative(1, i));
    table.slope(i) = 2.0 / (box(i).hi - box(i).lo);
  }
}

void TabulateDimension(const SparseGrid& grid, int i, double xhat, StateTable& table) {
  ChebyshevColumn(xhat, grid.largestDegree() + 1, &table.cheb(1, i));
}

double SparseValue(const SparseGrid& grid, const StateTable& state, Vec<const double> c) {
  const double* const coefficients[1] = {c.data()};
  double value[1];
  SparseValues(grid, state, coefficients, value);
  return value[0];
}

void SparseGradient(const SparseGrid& grid, const StateTable& state, Vec<const double> c, Vec<double> gradient) {
  for (int i = 1; i <= grid.dimensions; ++i) gradient(i) = 0.0;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int t = 1; t <= term.activeCount; ++t) {
      gradient(term.active(t)) += term.combination * TermValue(term, state, c, t);
    }
  }
  for (int i = 1; i <= grid.dimensions; ++i) gradient(i) *= state.slope(i);
}

void SparseFit(const SparseGrid& grid, Vec<const double> values, Vec<double> c) {
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    if (term.activeCount == 0) {
      c(term.block + 1) = values(term.point(1));
    } else {
      FitTerm(grid, term, values, c);
    }
  }
}

}  // namespace twocountry
