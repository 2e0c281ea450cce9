#include <cmath>

#include "approximation/Policies.h"
#include "decision/DecRule.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "runtime/Threads.h"
#include "solution/Allocation.h"

namespace twocountry {

namespace {

constexpr int kPoints = 400;
constexpr double kUndepreciated = 0.974999999627471;  // 1 - 0.025 (single): investment is k' - 0.975 k

// The complete allocation at one state point, from the policies and the
// static conditions of the D family.
struct Point {
  double cons[kMaxCountries], lab[kMaxCountries], capNext[kMaxCountries], inv[kMaxCountries];
};

Point AllocationAt(const double (&DECPOINT)[kMaxStates], const StateTable& TTEMP) {
  Point p;
  for (int c = 1; c <= countries; ++c) p.capNext[c - 1] = PolicyValue(coeffscap, c, TTEMP);
  p.cons[0] = PolicyValue(coeffscons, 1, TTEMP);
  for (int c = 1; c <= countries; ++c) p.inv[c - 1] = p.capNext[c - 1] - kUndepreciated * DECPOINT[c - 1];
  const StaticChoices x = SolveStaticChoices(kSliceFamily, DECPOINT, p.cons[0], TTEMP);
  p.lab[0] = x.lab[0];
  for (int c = 2; c <= countries; ++c) {
    p.cons[c - 1] = x.cons[c - 1];
    p.lab[c - 1] = x.lab[c - 1];
  }
  return p;
}

}  // namespace

void DecRule2() {
  struct Slice2 {
    int moving;                       // the state variable that moves, from 1 (k1 .. kN, z1 .. zN)
    const Array<double, kPoints, kMaxCountries>* line;
    Array<double, kPoints, 6 * kMaxCountries>* table;
  };
  // Country 1's capital and technology, and country 2's when there is one.
  Slice2 slices[kMaxStates];
  int count = 0;
  slices[count++] = {1, &knorm2, &ownout};
  if (SliceCountries() == 2) slices[count++] = {2, &knorm2, &othout};
  slices[count++] = {countries + 1, &znorm2, &ownsout};
  if (SliceCountries() == 2) slices[count++] = {countries + 2, &znorm2, &othsout};
  // Every slice point is independent of the others: one task each, on the
  // threads, with a table of its own state.
  RunInOrder(count * kPoints, [&slices](int task) {
    const Slice2& s = slices[(task - 1) / kPoints];
    const int i = (task - 1) % kPoints + 1;
    double DECPOINT[kMaxStates] = {};
    for (int c = 1; c <= countries; ++c) DECPOINT[c - 1] = kss;
    DECPOINT[s.moving - 1] = (*s.line)(i, 1);
    StateTable TTEMP(grid);
    TabulateModelState(DECPOINT, TTEMP);
    const Point p = AllocationAt(DECPOINT, TTEMP);
    Array<double, kPoints, 6 * kMaxCountries>& out = *s.table;
    enum Quantity { CONS = 1, LAB, CAPNEXT, INV, CAP, TECH };
    for (int c = 1; c <= countries; ++c) {
      out(i, AllocationColumn(CONS, c)) = p.cons[c - 1];
      out(i, AllocationColumn(LAB, c)) = p.lab[c - 1];
      out(i, AllocationColumn(CAPNEXT, c)) = p.capNext[c - 1];
      out(i, AllocationColumn(INV, c)) = p.inv[c - 1];
      out(i, AllocationColumn(CAP, c)) = DECPOINT[c - 1];
      out(i, AllocationColumn(TECH, c)) = std::exp(DECPOINT[countries + c - 1]);
    }
  });
}

}  // namespace twocountry
