#include "approximation/Chebyshev.h"
#include "decision/DecRule.h"
#include "model/Params.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Allocation.h"

namespace twocountry {

namespace {

constexpr int kPoints = 400;

// Which country's table a slice fills: OWN moves a state variable of that
// country, OTH of the other one; S marks the technology slices.
enum Kind { OWN = 1, OTH, OWNS, OTHS };
enum Decision { CAP = 1, CONS, LAB };

// The working tables (point, country, kind, decision).
Array<double, kPoints, 2, 4, 3> DECTABLES;

struct DecSlice {
  int moving;                          // 1 k1, 2 k2, 3 z1, 4 z2
  const Array<double, kPoints, kMaxCountries>* line;
  int column;                          // column of the line
  double lo, hi;                       // bounds of the moving variable
  Kind country1, country2;             // tables the two countries' results go to
  const char* below;                   // messages for a point outside the box
  const char* above;
};

}  // namespace

void DecRule() {
  const DecSlice slices[kMaxStates] = {
      {1, &knorm, 1, kmin(1), kmax(1), OWN, OTH, "error: capital below kmin in DecRule",
       "error: capital above kmax in DecRule"},
      {2, &knorm, 2, kmin(2), kmax(2), OTH, OWN, "error: capital below kmin in DecRule",
       "error: capital above kmax in DecRule"},
      {3, &znorm, 1, zmin, zmax, OWNS, OTHS, "error: tech shock below zmin in DecRule",
       "error: tech shock above zmax in DecRule"},
      {4, &znorm, 2, zmin, zmax, OTHS, OWNS, "error: tech shock below zmin in DecRule",
       "error: tech shock above zmax in DecRule"},
  };
  // Every slice point is independent of the others: one task each, on the
  // threads, its diagnostics in the serial order.
  RunInOrder(kStates * kPoints, [&slices](int task) {
    const DecSlice& s = slices[(task - 1) / kPoints];
    const int i = (task - 1) % kPoints + 1;
    const double value = (*s.line)(i, s.column);
    if (i >= 2) {
      const double xhat = ChebMap(value, s.lo, s.hi);
      if (xhat < -1.0) {
        Say(s.below);
        Pause();
      } else if (xhat > 1.0) {
        Say(s.above);
        Pause();
      }
    }
    double DECPOINT[kMaxStates] = {kss, kss, 0.0, 0.0};
    DECPOINT[s.moving - 1] = value;
    const Allocation a = SolveAllocation(DECPOINT);
    const Kind kinds[kMaxCountries] = {s.country1, s.country2};
    for (int c = 1; c <= kCountries; ++c) {
      DECTABLES(i, c, kinds[c - 1], CAP) = a.capNext[c - 1];
      DECTABLES(i, c, kinds[c - 1], CONS) = a.cons[c - 1];
      DECTABLES(i, c, kinds[c - 1], LAB) = a.lab[c - 1];
    }
  });
  // Columns 1-12 are country 1's tables in the order CAP, CONS, LAB, each
  // OWN, OTH, OWNS, OTHS; 15-26 the same for country 2; 13, 14, 27 the lines.
  for (int i = 1; i <= kPoints; ++i) {
    for (int d = CAP; d <= LAB; ++d) {
      for (int kind = OWN; kind <= OTHS; ++kind) {
        varout(i, 4 * (d - 1) + kind) = DECTABLES(i, 1, kind, d);
        varout(i, 14 + 4 * (d - 1) + kind) = DECTABLES(i, 2, kind, d);
      }
    }
    varout(i, 13) = knorm(i, 1);
    varout(i, 14) = znorm(i, 1);
    varout(i, 27) = knorm(i, 2);
  }
}

}  // namespace twocountry
