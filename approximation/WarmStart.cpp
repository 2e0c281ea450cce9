/*
 * Tabulates each of this run's grid points once on the earlier run's grid and box, then reuses
 * that table for every country's three policies.
 */
#include "approximation/WarmStart.h"

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"

namespace twocountry {

void PolicyFromSolution(const EarlierSolution& earlier) {
  StateInterval box[kMaxStates];
  for (int c = 1; c <= countries; ++c) {
    box[c - 1] = {earlier.kmin(c), earlier.kmax(c)};
    // Capitals come first, then shocks, as in gridState: with two countries box[0] and box[1]
    // bound capital, box[2] and box[3] repeat the one z interval.
    box[countries + c - 1] = {earlier.zmin, earlier.zmax};
  }
  const SparseGrid& g = earlier.grid;
  StateTable T(g);
  for (int p = 1; p <= grid.pointCount; ++p) {
    TabulateState(g, Vec<const double>(&gridState(1, p), States()), Vec<const StateInterval>(box, States()), T);
    for (int c = 1; c <= countries; ++c) {
      auto value = [&](const Table<double>& coefficients) {
        // The length is the earlier grid's, so the two runs' levels may differ.
        return SparseValue(g, T, Vec<const double>(&coefficients(1, c), g.coefficientCount));
      };
      ycap(p, c) = value(earlier.cap);
      ycons(p, c) = value(earlier.cons);
      ylab(p, c) = value(earlier.lab);
    }
  }
}

}  // namespace twocountry
