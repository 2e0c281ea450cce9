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
  p.capNext[0] = PolicyValue(coeffscap, 1, TTEMP);
  p.cons[0] = PolicyValue(coeffscons, 1, TTEMP);
  p.capNext[1] = PolicyValue(coeffscap, 2, TTEMP);
  for (int c = 1; c <= kCountries; ++c) p.inv[c - 1] = p.capNext[c - 1] - kUndepreciated * DECPOINT[c - 1];
  const StaticChoices x = SolveStaticChoices(kSliceFamily, DECPOINT, p.cons[0], TTEMP);
  p.lab[0] = x.lab[0];
  p.cons[1] = x.cons[1];
  p.lab[1] = x.lab[1];
  return p;
}

}  // namespace

void DecRule2() {
  struct Slice2 {
    int moving;                       // 1 k1, 2 k2, 3 z1, 4 z2
    const Array<double, kPoints, kMaxCountries>* line;
    Array<double, kPoints, 12>* table;
  };
  const Slice2 slices[kMaxStates] = {
      {1, &knorm2, &ownout}, {2, &knorm2, &othout}, {3, &znorm2, &ownsout}, {4, &znorm2, &othsout}};
  // Every slice point is independent of the others: one task each, on the
  // threads, with a table of its own state.
  RunInOrder(kStates * kPoints, [&slices](int task) {
    const Slice2& s = slices[(task - 1) / kPoints];
    const int i = (task - 1) % kPoints + 1;
    double DECPOINT[kMaxStates] = {kss, kss, 0.0, 0.0};
    DECPOINT[s.moving - 1] = (*s.line)(i, 1);
    StateTable TTEMP(grid);
    TabulateModelState(DECPOINT, TTEMP);
    const Point p = AllocationAt(DECPOINT, TTEMP);
    Array<double, kPoints, 12>& out = *s.table;
    for (int c = 1; c <= kCountries; ++c) {
      out(i, c) = p.cons[c - 1];
      out(i, 2 + c) = p.lab[c - 1];
      out(i, 4 + c) = p.capNext[c - 1];
      out(i, 6 + c) = p.inv[c - 1];
      out(i, 8 + c) = DECPOINT[c - 1];
      out(i, 10 + c) = std::exp(DECPOINT[1 + c]);
    }
  });
}

}  // namespace twocountry
