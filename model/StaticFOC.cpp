#include "model/StaticFOC.h"

#include <cmath>

#include "model/Params.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

constexpr double EPSILON = 9.999999974752427e-07;  // least admissible labour (1e-6 in single precision)
constexpr double BIGNUMB = 100.0;                  // slope of the penalty outside the admissible labour
constexpr double kEndowment = 2.5;
constexpr double kBelowEndowment = kEndowment - EPSILON;

// How one family guards its trial labour.
struct Guard {
  const char* lowerRecord;  // null: no lower check ("Other" routines of the plain and F families)
  const char* upperRecord;
  double upperTrigger;      // trial labour above this is reported
  double upperClamp;        // labour used for the evaluation then
  double penaltyReference;  // the penalty grows from here
  bool pauses;              // pause after the record
  bool withCounters;        // the record carries iter2 and stind
};

void Report(const Guard& guard, const char* text) {
  if (guard.withCounters) {
    Say(text, iter2, stind);
  } else {
    Say(text);
  }
  if (guard.pauses) Pause();
}

// Labour for the evaluation; reports a trial value outside the range.
double GuardedLabour(const Guard& guard, double trial) {
  if (guard.lowerRecord != nullptr && trial < EPSILON) {
    Report(guard, guard.lowerRecord);
    return EPSILON;
  }
  if (trial > guard.upperTrigger) {
    Report(guard, guard.upperRecord);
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

void OneResidual(const Guard& guard, Vec<const double> x, Vec<double> f, int n, double c1, double k1,
                 double z1) {
  const double lab = GuardedLabour(guard, x(1));
  const double r = UlUc(c1, lab, 1) + Fl(k1, lab, z1, 1);
  for (int m = 1; m <= n; ++m) f(m) = r;
  if (x(1) < EPSILON || x(1) > guard.upperTrigger) f(1) = f(1) + Penalty(guard, x(1));
}

void OtherResidual(const Guard& guard, double trialLabour, Vec<const double> x, Vec<double> f, double c1,
                   double l1, double kj, double zj, int j) {
  const double cj = std::exp(x(1));
  const double lab = GuardedLabour(guard, trialLabour);
  f(1) = pareto(1) * Uc(c1, l1, 1) - pareto(j) * Uc(cj, lab, j);
  f(2) = UlUc(cj, lab, j) + Fl(kj, lab, zj, j);
  if ((guard.lowerRecord != nullptr && trialLabour < EPSILON) || trialLabour > guard.upperTrigger) {
    f(2) = f(2) + Penalty(guard, trialLabour);
  }
}

constexpr Guard kPlainOne{"error: labor supply below epsilon in ConsLabOne",
                          "error: labor supply above endowment in ConsLabOne ",
                          kEndowment, kBelowEndowment, kBelowEndowment, true, true};
constexpr Guard kPlainOther{nullptr, "error: labor supply above endowment in ConsLabOther",
                            kBelowEndowment, kBelowEndowment, kBelowEndowment, false, true};
constexpr Guard kAOne{"error: labor supply below epsilon in AConsLabOne",
                      "error: labor supply above endowment in AConsLabOne ",
                      kEndowment, kBelowEndowment, kBelowEndowment, true, false};
constexpr Guard kAOther{"error: labor supply below epsilon in AConsLabOther",
                        "error: labor supply above endowment in AConsLabOther",
                        kEndowment, kBelowEndowment, kBelowEndowment, true, false};
constexpr Guard kFOne{"error: labor supply below epsilon in FConsLabOne",
                      "error: labor supply above endowment in FConsLabOne ",
                      kEndowment, kEndowment, kEndowment, false, false};
constexpr Guard kFOther{nullptr, "error: labor supply above endowment in FConsLabOther",
                        kBelowEndowment, kBelowEndowment, kBelowEndowment, false, true};
constexpr Guard kDOne{"error: labor supply below epsilon in DConsLabOne",
                      "error: labor supply above endowment in DConsLabOne ",
                      kEndowment, kEndowment, kEndowment, true, false};
constexpr Guard kDOther{"error: labor supply below epsilon in DConsLabOther",
                        "error: labor supply above endowment in DConsLabOther",
                        kEndowment, kEndowment, kEndowment, true, false};

}  // namespace

void ConsLabOne(Vec<const double> x, Vec<double> f, int n) {
  ++iter2;
  OneResidual(kPlainOne, x, f, n, eecons(1), k(stind(1), 1), z(stind(3), 1));
}

void ConsLabOther(Vec<const double> x, Vec<double> f, int) {
  ++iter2;
  const int j = foci;
  OtherResidual(kPlainOther, std::exp(x(2)), x, f, eecons(1), eelab(1), k(stind(j), j), z(stind(j + 2), j), j);
}

void AConsLabOne(Vec<const double> x, Vec<double> f, int n) {
  OneResidual(kAOne, x, f, n, simconsumption(sn, tc - 1, 1), simcapital(sn, tc - 1, 1), shock(sn, tc - 1, 1));
}

void AConsLabOther(Vec<const double> x, Vec<double> f, int) {
  const int j = foci;
  OtherResidual(kAOther, x(2), x, f, simconsumption(sn, tc - 1, 1), simlabor(sn, tc - 1, 1),
                simcapital(sn, tc - 1, j), shock(sn, tc - 1, j), j);
}

void FConsLabOne(Vec<const double> x, Vec<double> f, int n) {
  OneResidual(kFOne, x, f, n, excons1, ktemp(1), exz1);
}

void FConsLabOther(Vec<const double> x, Vec<double> f, int) {
  OtherResidual(kFOther, std::exp(x(2)), x, f, excons1, exlab1, ktemp(foci), exznc, foci);
}

void DConsLabOne(Vec<const double> x, Vec<double> f, int n) {
  OneResidual(kDOne, x, f, n, deccons1, deccap1, decshock1);
}

void DConsLabOther(Vec<const double> x, Vec<double> f, int) {
  OtherResidual(kDOther, x(2), x, f, deccons1, declab1, deccapn, decshockn, 2);
}

}  // namespace twocountry
