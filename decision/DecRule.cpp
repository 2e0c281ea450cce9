#include "approximation/Chebyshev.h"
#include "decision/DecRule.h"
#include "model/Params.h"
#include "runtime/Console.h"
#include "runtime/Threads.h"
#include "solution/Allocation.h"

namespace twocountry {

namespace {

constexpr int kPoints = 400;

enum Decision { CAP = 1, CONS, LAB };

// One slice: the state variable of a slice country that moves along a line.
struct DecSlice {
  int country;                         // whose variable moves
  bool technology;                     // its technology, else its capital
  const Array<double, kPoints, kMaxCountries>* line;
  double lo, hi;                       // bounds of the moving variable
  const char* below;                   // messages for a point outside the box
  const char* above;
};

// The slices in the order of the tables: each slice country's capital, then
// each one's technology.
int Slices(DecSlice (&slices)[kMaxStates]) {
  int count = 0;
  for (int c = 1; c <= SliceCountries(); ++c) {
    slices[count++] = {c, false, &knorm, kmin(c), kmax(c), "error: capital below kmin in DecRule",
                       "error: capital above kmax in DecRule"};
  }
  for (int c = 1; c <= SliceCountries(); ++c) {
    slices[count++] = {c, true, &znorm, zmin, zmax, "error: tech shock below zmin in DecRule",
                       "error: tech shock above zmax in DecRule"};
  }
  return count;
}

}  // namespace

void DecRule() {
  DecSlice slices[kMaxStates];
  const int count = Slices(slices);
  // Every slice point is independent of the others: one task each, on the
  // threads, its diagnostics in the serial order.
  RunInOrder(count * kPoints, [&slices](int task) {
    const DecSlice& s = slices[(task - 1) / kPoints];
    const int i = (task - 1) % kPoints + 1;
    const double value = (*s.line)(i, s.country);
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
    double DECPOINT[kMaxStates] = {};
    for (int c = 1; c <= countries; ++c) DECPOINT[c - 1] = kss;
    DECPOINT[(s.technology ? countries : 0) + s.country - 1] = value;
    const Allocation a = SolveAllocation(DECPOINT);
    for (int c = 1; c <= SliceCountries(); ++c) {
      const int slice = SliceOf(s.technology, c == s.country);
      varout(i, DecisionColumn(c, CAP, slice)) = a.capNext[c - 1];
      varout(i, DecisionColumn(c, CONS, slice)) = a.cons[c - 1];
      varout(i, DecisionColumn(c, LAB, slice)) = a.lab[c - 1];
    }
  });
  for (int i = 1; i <= kPoints; ++i) {
    for (int c = 1; c <= SliceCountries(); ++c) varout(i, CapitalLineColumn(c)) = knorm(i, c);
    varout(i, TechnologyLineColumn()) = znorm(i, 1);
  }
}

}  // namespace twocountry
