// The policies of every country (next-period capital, consumption, labour)
// on the run's sparse grid: their values at the grid points, one table per
// variable indexed by (point, country), and their fitted coefficients, one
// table per variable indexed by (entry, country) whose column is the
// coefficient list of the grid's terms, block by block.  The constant term's
// coefficient is the centre value of the data fitted.
#pragma once

#include <algorithm>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/SparseGrid.h"

namespace twocountry {

inline Table<double> ycap, ycons, ylab;                 // grid values (point, country)
inline Table<double> oldycap, oldycons, oldylab;        // the time iteration's old values, the data of its fit
inline Table<double> coeffscap, coeffscons, coeffslab;  // coefficients of the fit in use (entry, country)

// The centre is the first point.
constexpr int kCentrePoint = 1;

// Every table sized for the grid (Grid calls it): a table of the right size
// is left as it is, so that its values and their places outlive a new box.
void SizePolicies();

// The state s(1..2N) tabulated for an evaluation, through the box.
void TabulateModelState(const double* s, StateTable& table);
// Only the capital columns, from next-period capital k(1..N).
void TabulateCapital(const double* capital, StateTable& table);

// Country c's policy with `coefficients` at the tabulated state.
double PolicyValue(const Table<double>& coefficients, int c, const StateTable& state);

// Country 1's consumption and every country's next-period capital at the
// tabulated state, each the value PolicyValue gives, in one pass.
struct ConsumptionOneAndCapital {
  double cons1;
  Array<double, kMaxCountries> capNext;
};
ConsumptionOneAndCapital ConsumptionOneAndCapitalAt(const StateTable& state);

// The same from term sums kept where next-period states share columns
// (TermSums): the sums of the terms `take` selects, taken at the tabulated
// state, and the values from the sums of all terms.
struct ConsumptionOneAndCapitalCoefficients {
  const double* c[1 + kMaxCountries];
};
ConsumptionOneAndCapitalCoefficients ConsumptionOneAndCapitalLists();
using ConsumptionOneAndCapitalSums = TermSums<1 + kMaxCountries>;
template <typename Select>
void TakeConsumptionOneAndCapitalSums(const StateTable& state, Select take, ConsumptionOneAndCapitalSums& sums) {
  const ConsumptionOneAndCapitalCoefficients lists = ConsumptionOneAndCapitalLists();
  ForCountryCount([&](auto n) {
    const double* c[1 + n];
    std::copy_n(lists.c, 1 + n, c);
    TakeTermSums(grid, state, c, take, sums);
  });
}
ConsumptionOneAndCapital ConsumptionOneAndCapitalFrom(const ConsumptionOneAndCapitalSums& sums);

// Every country's consumption and labour at the tabulated state, each the
// value PolicyValue gives, in one pass.
struct ColdStart {
  Array<double, kMaxCountries> cons, lab;
};
ColdStart ConsumptionAndLabourAt(const StateTable& state);

// Every policy at once: next-period capital, consumption and labour of each
// country in turn (k'_1 .. k'_N, c_1 .. c_N, l_1 .. l_N), each the value
// PolicyValue gives, in one pass.
constexpr int kMaxPolicies = 3 * kMaxCountries;
inline int Policies() { return 3 * countries; }
void EveryPolicyAt(const StateTable& state, double (&values)[kMaxPolicies]);

// The coefficients of all three policies of every country from their grid values.
void FitPolicies(const Table<double>& cap, const Table<double>& cons, const Table<double>& lab);

// The lines of the coefficient file, in its order: the terms in groups of
// equal number of active dimensions and level sum, in the order they are
// summed (at level 2: the degree <= 4 univariate terms, the degree <= 2 ones,
// the bivariate ones); in each group consumption, capital, labour, each term,
// each country, the term's block in runs of its first active dimension's
// node count; then the constant terms of consumption, capital and labour,
// each country.  A line names the variable (1 consumption, 2 capital, 3
// labour), the country and its entries (from 1).
struct CoefficientLine {
  int variable, country;
  std::vector<int> entries;
  bool constant;  // a constant term's line
};
std::vector<CoefficientLine> CoefficientFileLines(const SparseGrid& grid);

}  // namespace twocountry
