#include "model/StaticFOC.h"

#include <cmath>

#include "model/Params.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

constexpr double EPSILON = 9.999999974752427e-07;  // least admissible labour (1e-6 in single precision)
constexpr double BIGNUMB = 100.0;                  // slope of the penalty outside the admissible labour
constexpr double kBelowEndowment = kTimeEndowment - EPSILON;

// How one family guards its trial labour.
struct Guard {
  const char* lowerRecord;  // null: no lower check ("Other" routines of the plain and F families)
  const char* upperRecord;
  double upperTrigger;      // trial labour above this is reported
  double upperClamp;        // labour used for the evaluation then
  double penaltyReference;  // the penalty grows from here
  bool pauses;              // pause after the record
  bool withCounters;        // the record carries the counts of the grid-point solve, when there is one
};

void Report(const Guard& guard, const char* text, const SolveCounters* counters) {
  if (guard.withCounters && counters != nullptr) {
    Say(text, counters->staticCalls, StatesOf(counters->node));
  } else {
    Say(text);
  }
  if (guard.pauses) Pause();
}

// Labour for the evaluation; reports a trial value outside the range.
double GuardedLabour(const Guard& guard, double trial, const SolveCounters* counters) {
  if (guard.lowerRecord != nullptr && trial < EPSILON) {
    Report(guard, guard.lowerRecord, counters);
    return EPSILON;
  }
  if (trial > guard.upperTrigger) {
    Report(guard, guard.upperRecord, counters);
    return guard.upperClamp;
  }
  return trial;
}

// The penalty that pushes the solver back into the admissible range.
double Penalty(const Guard& guard, double trial) {
  if (guard.lowerRecord != nullptr && trial < EPSILON) return -BIGNUMB * (trial - EPSILON);
  if (trial > guard.upperTrigger) return -BIGNUMB * (trial - guard.penaltyReference);
  return 0.0;
}

}  // namespace

// A family: the guards of its two solves, the form of x(2), whether the
// calls are counted, and the names its failed solves are reported by.
struct StaticFamily {
  Guard one, other;
  bool logLabour;  // x(2) = ln lj
  bool countsCalls;
  const char* oneName;
  const char* otherName;
};

namespace {

void OneResidual(const Guard& guard, Vec<const double> x, Vec<double> f, int n, const StaticProblem& p) {
  const double lab = GuardedLabour(guard, x(1), p.counters);
  const double r = UlUc(p.c1, lab, 1) + Fl(p.k1, lab, p.z1, 1);
  for (int m = 1; m <= n; ++m) f(m) = r;
  if (x(1) < EPSILON || x(1) > guard.upperTrigger) f(1) = f(1) + Penalty(guard, x(1));
}

void OtherResidual(const Guard& guard, double trialLabour, Vec<const double> x, Vec<double> f,
                   const StaticProblem& p) {
  const int j = p.j;
  const double cj = std::exp(x(1));
  const double lab = GuardedLabour(guard, trialLabour, p.counters);
  f(1) = pareto(1) * Uc(p.c1, p.l1, 1) - pareto(j) * Uc(cj, lab, j);
  f(2) = UlUc(cj, lab, j) + Fl(p.kj, lab, p.zj, j);
  if ((guard.lowerRecord != nullptr && trialLabour < EPSILON) || trialLabour > guard.upperTrigger) {
    f(2) = f(2) + Penalty(guard, trialLabour);
  }
}

constexpr Guard kPlainOne{"error: labor supply below epsilon in ConsLabOne",
                          "error: labor supply above endowment in ConsLabOne ",
                          kTimeEndowment, kBelowEndowment, kBelowEndowment, true, true};
constexpr Guard kPlainOther{nullptr, "error: labor supply above endowment in ConsLabOther",
                            kBelowEndowment, kBelowEndowment, kBelowEndowment, false, true};
constexpr Guard kAOne{"error: labor supply below epsilon in AConsLabOne",
                      "error: labor supply above endowment in AConsLabOne ",
                      kTimeEndowment, kBelowEndowment, kBelowEndowment, true, false};
constexpr Guard kAOther{"error: labor supply below epsilon in AConsLabOther",
                        "error: labor supply above endowment in AConsLabOther",
                        kTimeEndowment, kBelowEndowment, kBelowEndowment, true, false};
constexpr Guard kFOne{"error: labor supply below epsilon in FConsLabOne",
                      "error: labor supply above endowment in FConsLabOne ",
                      kTimeEndowment, kTimeEndowment, kTimeEndowment, false, false};
constexpr Guard kFOther{nullptr, "error: labor supply above endowment in FConsLabOther",
                        kBelowEndowment, kBelowEndowment, kBelowEndowment, false, true};
constexpr Guard kDOne{"error: labor supply below epsilon in DConsLabOne",
                      "error: labor supply above endowment in DConsLabOne ",
                      kTimeEndowment, kTimeEndowment, kTimeEndowment, true, false};
constexpr Guard kDOther{"error: labor supply below epsilon in DConsLabOther",
                        "error: labor supply above endowment in DConsLabOther",
                        kTimeEndowment, kTimeEndowment, kTimeEndowment, true, false};

}  // namespace

const StaticFamily kGridPointFamily{kPlainOne, kPlainOther, true, true, "ConsLabOne", "ConsLabOther"};
const StaticFamily kSimulatedFamily{kAOne, kAOther, false, false, "AConsLabOne", "AConsLabOther"};
const StaticFamily kNextPeriodFamily{kFOne, kFOther, true, false, "FConsLabOne", "FConsLabOther"};
const StaticFamily kSliceFamily{kDOne, kDOther, false, false, "DConsLabOne", "DConsLabOther"};

const char* LabourSolveName(const StaticFamily& family) { return family.oneName; }
const char* OtherSolveName(const StaticFamily& family) { return family.otherName; }

void LabourOneResidual(Vec<const double> x, Vec<double> f, int n, void* problem) {
  StaticProblem& p = *static_cast<StaticProblem*>(problem);
  if (p.family->countsCalls) ++p.counters->staticCalls;
  OneResidual(p.family->one, x, f, n, p);
}

void OtherCountryResidual(Vec<const double> x, Vec<double> f, int, void* problem) {
  StaticProblem& p = *static_cast<StaticProblem*>(problem);
  if (p.family->countsCalls) ++p.counters->staticCalls;
  OtherResidual(p.family->other, p.family->logLabour ? std::exp(x(2)) : x(2), x, f, p);
}

}  // namespace twocountry
