/*
 * Evaluates the fitted policies at a state and fits them from grid values. A caller first
 * tabulates the state into a StateTable, then hands it to an evaluator, which gathers pointers to
 * the coefficient columns it needs and sums them in one pass. The shared coefficient tables must
 * be sized by SizePolicies and filled, for instance by FitPolicies, before that. The same tables'
 * entries are arranged into output lines by CoefficientFileLines.
 */
#include "approximation/Policies.h"

#include <algorithm>

#include "approximation/Chebyshev.h"
#include "model/Params.h"

namespace twocountry {

namespace {

void Size(Table<double>& table, int rows) {
  if (table.rows() != rows || table.columns() != countries) table = Table<double>(rows, countries);
}

}  // namespace

// The grid must be built already, as both row counts come from it: with two countries at level 2,
// 41 rows for values and 87 for coefficients.
void SizePolicies() {
  for (Table<double>* values : {&ycap, &ycons, &ylab, &oldycap, &oldycons, &oldylab}) Size(*values, grid.pointCount);
  for (Table<double>* coefficients : {&coeffscap, &coeffscons, &coeffslab}) Size(*coefficients, grid.coefficientCount);
}

void TabulateModelState(const double* s, StateTable& table) {
  TabulateState(grid, Vec<const double>(s, States()), ModelBox(), table);
}

// The technology columns are left alone, so they must be tabulated separately before the table can
// serve a full evaluation.
void TabulateCapital(const double* capital, StateTable& table) {
  for (int c = 1; c <= countries; ++c) TabulateDimension(grid, c, ChebMap(capital[c - 1], kmin(c), kmax(c)), table);
}

double PolicyValue(const Table<double>& coefficients, int c, const StateTable& state) {
  // The column is passed by the address of its first entry, which relies on a table storing each
  // column contiguously.
  return SparseValue(grid, state, Vec<const double>(&coefficients(1, c), grid.coefficientCount));
}

namespace {

// Slot 0 is country 1's consumption and slot c is country c's capital, the order in which
// ConsumptionOneAndCapitalLists places the columns. Changing one order without the other would mix
// up the policies without any error.
template <int N>
ConsumptionOneAndCapital ConsumptionOneAndCapitalOf(const double (&values)[1 + N]) {
  ConsumptionOneAndCapital x;
  x.cons1 = values[0];
  for (int c = 1; c <= N; ++c) x.capNext(c) = values[c];
  return x;
}

}  // namespace

ConsumptionOneAndCapitalCoefficients ConsumptionOneAndCapitalLists() {
  ConsumptionOneAndCapitalCoefficients lists{{&coeffscons(1, 1)}};
  for (int c = 1; c <= countries; ++c) lists.c[c] = &coeffscap(1, c);
  return lists;
}

ConsumptionOneAndCapital ConsumptionOneAndCapitalAt(const StateTable& state) {
  const ConsumptionOneAndCapitalCoefficients lists = ConsumptionOneAndCapitalLists();
  ConsumptionOneAndCapital x;
  ForCountryCount([&](auto n) {
    // n is a compile-time constant, so these arrays hold exactly the 1 + n lists in use, while
    // lists.c has room for kMaxCountries and leaves the unused slots null.
    const double* c[1 + n];
    std::copy_n(lists.c, 1 + n, c);
    double values[1 + n];
    SparseValues(grid, state, c, values);
    x = ConsumptionOneAndCapitalOf<n>(values);
  });
  return x;
}

ConsumptionOneAndCapital ConsumptionOneAndCapitalFrom(const ConsumptionOneAndCapitalSums& sums) {
  ConsumptionOneAndCapital x;
  ForCountryCount([&](auto n) {
    double values[1 + n];
    AddTermSums(grid, sums, values);
    x = ConsumptionOneAndCapitalOf<n>(values);
  });
  return x;
}

ColdStart ConsumptionAndLabourAt(const StateTable& state) {
  ColdStart x;
  ForCountryCount([&](auto n) {
    // Consumption fills the first n slots and labour the next n: with two countries the order is
    // c_1, c_2, l_1, l_2, and the loop after the evaluation unpacks it the same way.
    const double* coefficients[2 * n];
    for (int c = 1; c <= n; ++c) {
      coefficients[c - 1] = &coeffscons(1, c);
      coefficients[n + c - 1] = &coeffslab(1, c);
    }
    double values[2 * n];
    SparseValues(grid, state, coefficients, values);
    for (int c = 1; c <= n; ++c) {
      x.cons(c) = values[c - 1];
      x.lab(c) = values[n + c - 1];
    }
  });
  return x;
}

void EveryPolicyAt(const StateTable& state, double (&values)[kMaxPolicies]) {
  const Table<double>* const tables[3] = {&coeffscap, &coeffscons, &coeffslab};
  ForCountryCount([&](auto n) {
    const double* coefficients[3 * n];
    for (int v = 0; v < 3; ++v) {
      for (int c = 1; c <= n; ++c) coefficients[v * n + c - 1] = &(*tables[v])(1, c);
    }
    double policies[3 * n];
    SparseValues(grid, state, coefficients, policies);
    // Only the first 3n entries are written; with fewer than kMaxCountries countries the rest of
    // values keeps what the caller had there.
    std::copy_n(policies, 3 * n, values);
  });
}

void FitPolicies(const Table<double>& cap, const Table<double>& cons, const Table<double>& lab) {
  const struct {
    const Table<double>& values;
    Table<double>& coefficients;
  } policies[] = {{cap, coeffscap}, {cons, coeffscons}, {lab, coeffslab}};
  for (int c = 1; c <= countries; ++c) {
    for (const auto& policy : policies) {
      SparseFit(grid, Vec<const double>(&policy.values(1, c), grid.pointCount),
                Vec<double>(&policy.coefficients(1, c), grid.coefficientCount));
    }
  }
}

std::vector<CoefficientLine> CoefficientFileLines(const SparseGrid& grid) {
  constexpr int kConsumption = 1, kCapital = 2, kLabour = 3;
  std::vector<CoefficientLine> lines;
  const int terms = grid.terms.rows();
  // Each pass takes one run of neighbouring terms with equal active count and level sum, so a
  // group comes out whole only if the grid stores its terms next to each other.
  for (int first = 1; first <= terms;) {
    const SmolyakTerm& leader = grid.terms(first);
    int last = first;
    int levelSum = 0;
    for (int i = 1; i <= grid.dimensions; ++i) levelSum += leader.level(i);
    auto sameGroup = [&](const SmolyakTerm& t) {
      int sum = 0;
      for (int i = 1; i <= grid.dimensions; ++i) sum += t.level(i);
      return t.activeCount == leader.activeCount && sum == levelSum;
    };
    while (last < terms && sameGroup(grid.terms(last + 1))) ++last;
    if (leader.activeCount > 0) {
      for (int variable : {kConsumption, kCapital, kLabour}) {
        for (int e = first; e <= last; ++e) {
          const SmolyakTerm& term = grid.terms(e);
          for (int c = 1; c <= countries; ++c) {
            // Each run becomes one line. A term with block 10, size 4 and nodes(1) = 2 gives the
            // entries 11, 12 and then 13, 14. The size must be a multiple of nodes(1), or the last
            // run would reach into the next block.
            for (int start = 1; start <= term.size; start += term.nodes(1)) {
              CoefficientLine line{variable, c, {}, false};
              for (int n = start; n < start + term.nodes(1); ++n) line.entries.push_back(term.block + n);
              lines.push_back(line);
            }
          }
        }
      }
    } else {
      // A term without active dimensions has no first active dimension to cut runs by, so its line
      // holds the single entry just after its block offset.
      for (int variable : {kConsumption, kCapital, kLabour}) {
        for (int c = 1; c <= countries; ++c) lines.push_back({variable, c, {leader.block + 1}, true});
      }
    }
    first = last + 1;
  }
  return lines;
}

}  // namespace twocountry
