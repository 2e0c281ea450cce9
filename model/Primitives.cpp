// Marginal utilities, production and adjustment costs, with their range checks.
//
// Period utility u(c, lab) = S^p / (1 - 1/gamma), S = c^(1-1/chi) + b (2.5 - lab)^(1-1/chi),
// p = (1 - 1/gamma) / (1 - 1/chi); only its derivatives are ever needed.
// Output F = A e^z (0.36 cap^mu + 0.64 lab^mu)^(1/mu).  Adjustment cost
// kappa/2 (kn/k - 1)^2 k.
#include <cmath>
#include <cstdio>

#include "model/Params.h"
#include "runtime/Console.h"
#include "runtime/Remembered.h"

namespace twocountry {

namespace {

constexpr double kEndowment = 2.5;                // time endowment; leisure is 2.5 - lab

// pow(base, exponent) remembered in a direct-mapped table of 64 recent
// arguments, one table per call site, country and thread.  pow dominates the
// cost of the static solves, and most of its arguments come again: today's
// capital and country 1's consumption and labour at every trial of a solve,
// the start labour 1 of every solve, next-period technology shared by several
// integration nodes.
template <MemoName kName>
using PowMemo = Remembered<kName, double(double, double), Hashed<64>>;
constexpr auto Pow = [](double base, double exponent) { return std::pow(base, exponent); };

// ---- utility family -----------------------------------------------------

// The aggregate S = c^(1-1/chi) + b leisure^(1-1/chi) of country i and its
// powers S^q and S^(q - 1), q = p (1 - 1/chi), with c^(1/chi): Uc and its
// derivatives are made of them.  Their pows are remembered per country and
// thread, so that a derivative at the point of the last Uc costs few new ones.
struct Aggregate {
  double S, Sq;
};
Aggregate AggregateAt(double c, double leisure, double ychi, double b, double q, int i) {
  static thread_local PowMemo<"c^(1 - 1/chi) in S"> consumptionPow[kMaxCountries];
  static thread_local PowMemo<"leisure^(1 - 1/chi) in S"> leisurePow[kMaxCountries];
  static thread_local PowMemo<"S^q"> aggregatePow[kMaxCountries];
  const double S = consumptionPow[i - 1](Pow, c, ychi) + b * leisurePow[i - 1](Pow, leisure, ychi);
  return {S, aggregatePow[i - 1](Pow, S, q)};
}
Aggregate AggregateAt(double c, double leisure, int i) {
  return AggregateAt(c, leisure, ychi(i), b(i), chigam(i) / ychi(i), i);
}
double AggregateBelowPow(double S, int i) {
  static thread_local PowMemo<"S^(q - 1)"> memo[kMaxCountries];
  return memo[i - 1](Pow, S, chigam(i) / ychi(i) - 1.0);
}
double ConsumptionPow(double c, double xchi, int i) {
  static thread_local PowMemo<"c^(1/chi)"> memo[kMaxCountries];
  return memo[i - 1](Pow, c, xchi);
}

// Uc from its inputs.  Out of line, so that a hit of Uc's own memo (below)
// takes a short path.
[[gnu::noinline]] double UcOf(double c, double lab, double ychi, double b, double chigam, double xchi, int i) {
  return AggregateAt(c, kEndowment - lab, ychi, b, chigam / ychi, i).Sq / ConsumptionPow(c, xchi, i);
}

// Uc is the one utility function of the inner loop, remembered per country
// and thread at its last two distinct points: country 1's consumption and
// labour are a fixed input of every "Other" solve and of the expectations.
double UcAt(double c, double lab, int i) {
  static thread_local Remembered<"Uc", double(double, double, double, double, double, double), Recent<2>> value[kMaxCountries];
  return value[i - 1](
      [i](double c, double lab, double ychi, double b, double chigam, double xchi) {
        return UcOf(c, lab, ychi, b, chigam, xchi, i);
      },
      c, lab, ychi(i), b(i), chigam(i), xchi(i));
}

double UlUcAt(double c, double lab, int i) {
  static thread_local PowMemo<"(c/leisure)^(1/chi) in UlUc"> ratioPow[kMaxCountries];
  return -b(i) * ratioPow[i - 1](Pow, c / (kEndowment - lab), xchi(i));
}

// With Uc = S^q / c^(1/chi) and UlUc = -b (c / leisure)^(1/chi):
//   Ucc = -(1/chi) Uc / c + chigam Uc / (S c^(1/chi)),
//   Ucl = chigam (UlUc / c^(1/chi)) Uc / S,
// of the pows Uc and UlUc at the same point have remembered: the Newton
// steps of the static solves ask for them where they have just evaluated
// those two.
double UccAt(double c, double lab, int i) {
  const Aggregate a = AggregateAt(c, kEndowment - lab, i);
  const double cx = ConsumptionPow(c, xchi(i), i);
  const double uc = a.Sq / cx;
  return -xchi(i) * uc / c + chigam(i) * uc / (a.S * cx);
}

double UclAt(double c, double lab, int i) {
  const Aggregate a = AggregateAt(c, kEndowment - lab, i);
  const double cx = ConsumptionPow(c, xchi(i), i);
  return chigam(i) * (UlUcAt(c, lab, i) / cx) * (a.Sq / cx) / a.S;
}

double UllAt(double c, double lab, int i) {
  const double L = kEndowment - lab;
  const Aggregate a = AggregateAt(c, L, i);
  return a.Sq * (-xchi(i) * b(i)) / std::pow(L, 1.0 + xchi(i)) +
         b(i) * b(i) * chigam(i) * AggregateBelowPow(a.S, i) / std::pow(L, 2.0 * xchi(i));
}

// The clamped point of an out-of-range utility call.
struct UtilityPoint {
  double c, lab;
  bool cLow, labClamped;
};

void SayBound(const char* format, const char* name, double value) {
  char text[96];
  std::snprintf(text, sizeof text, format, name);
  Say(text, value);
}

// Writes the records of (c, lab) out of range, pauses once and leaves the
// clamped point in `at`; false.  Out of line: the checks below are inlined
// into the hot path, the reports are not.
[[gnu::noinline]] bool ReportUtilityRange(const char* name, double c, double lab, UtilityPoint& at) {
  at.cLow = !(c >= LB);
  const bool labLow = !(lab >= LB);
  const bool labHigh = lab > UB;
  at.labClamped = labLow || labHigh;
  at.c = at.cLow ? LB : c;
  at.lab = labLow ? LB : (labHigh ? UB : lab);
  if (at.cLow) {
    SayBound(at.labClamped ? "c is below lower bound in %s, c = "
                           : "c is below lower bound in the function %s, c = ",
             name, c);
  }
  if (labLow) SayBound("lab is below lower bound in %s, lab = ", name, lab);
  if (labHigh) SayBound("lab is above upper bound in %s, lab = ", name, lab);
  Pause();
  return false;
}

// True when (c, lab) is in range; otherwise reports (above).
bool UtilityInRange(const char* name, double c, double lab, UtilityPoint& at) {
  return (c >= LB && lab >= LB && lab <= UB) || ReportUtilityRange(name, c, lab, at);
}

// ---- production family ------------------------------------------------------

// The terms 0.36 cap^mu and 0.64 lab^mu of G, their pows remembered per
// country and thread: capital is a fixed input of every solve, and Fll meets
// the labour of the output just computed.
double CapitalTerm(double cap, double mu, int i) {
  static thread_local PowMemo<"cap^mu in G"> memo[kMaxCountries];
  return kCapitalWeight * memo[i - 1](Pow, cap, mu);
}
double LabourTerm(double lab, double mu, int i) {
  static thread_local PowMemo<"lab^mu in G"> memo[kMaxCountries];
  return kLabourWeight * memo[i - 1](Pow, lab, mu);
}

// Output from A e^z (computed once by the callers), remembered per country
// and thread as a whole too: the marginal products and output are asked for
// at the point where the last labour condition was evaluated.
double FAt(double cap, double lab, double Aez, int i) {
  static thread_local Remembered<"F", double(double, double, double, double, double)> output[kMaxCountries];
  static thread_local PowMemo<"G^(1/mu) in F"> outputPow[kMaxCountries];
  return output[i - 1](
      [i](double cap, double lab, double Aez, double mu, double xmu) {
        const double G = CapitalTerm(cap, mu, i) + LabourTerm(lab, mu, i);
        return Aez * outputPow[i - 1](Pow, G, xmu);
      },
      cap, lab, Aez, muh(i), xmuh(i));
}

// e^z, remembered per country and thread: log technology is a fixed input of
// every static solve.
double ExpOfTechnology(double z, int i) {
  static thread_local Remembered<"e^z", double(double)> level[kMaxCountries];
  return level[i - 1]([](double z) { return std::exp(z); }, z);
}

// Reports inputs below LB and pauses once; false.  Out of line, as above.
[[gnu::noinline]] bool ReportProductionRange(const char* name, double cap, double lab) {
  if (!(cap >= LB)) SayBound("Error - Capital Stock is negative in %s, cap = ", name, cap);
  if (!(lab >= LB)) SayBound("Error - Labor Supply is negative in %s, lab = ", name, lab);
  Pause();
  return false;
}

// True when both inputs are at least LB; otherwise reports (above).
bool ProductionInRange(const char* name, double cap, double lab) {
  return (cap >= LB && lab >= LB) || ReportProductionRange(name, cap, lab);
}

double Clamped(double v) { return v >= LB ? v : LB; }

// ---- adjustment-cost family ----------------------------------------------------

bool CapitalInRange(const char* name, double k, double kn) {
  char text[96];
  if (k < LB) {
    std::snprintf(text, sizeof text, "Error - Today's Capital Stock is negative in %s", name);
  } else if (kn < LB) {
    std::snprintf(text, sizeof text, "Error - Tomorrow's Capital Stock is negative in %s", name);
  } else {
    return true;
  }
  Say(text);
  return false;
}

}  // namespace

double Uc(double c, double lab, int i) {
  UtilityPoint at;
  if (UtilityInRange("Uc", c, lab, at)) return UcAt(c, lab, i);
  // First-order extension from the clamped point, so a straying solver still
  // sees a slope.
  double value = UcAt(at.c, at.lab, i);
  if (at.cLow) value = UccAt(at.c, at.lab, i) * (c - at.c) + value;
  if (at.labClamped) value = value + UclAt(at.c, at.lab, i) * (lab - at.lab);
  return value;
}

double Ucc(double c, double lab, int i) {
  UtilityPoint at;
  if (UtilityInRange("Ucc", c, lab, at)) return UccAt(c, lab, i);
  return UccAt(at.c, at.lab, i);
}

double Ucl(double c, double lab, int i) {
  UtilityPoint at;
  if (UtilityInRange("Ucl", c, lab, at)) return UclAt(c, lab, i);
  return UclAt(at.c, at.lab, i);
}

double Ull(double c, double lab, int i) {
  UtilityPoint at;
  if (UtilityInRange("Ull", c, lab, at)) return UllAt(c, lab, i);
  return UllAt(at.c, at.lab, i);
}

double UlUc(double c, double lab, int i) {
  UtilityPoint at;
  if (UtilityInRange("UlUc", c, lab, at)) return UlUcAt(c, lab, i);
  return UlUcAt(at.c, at.lab, i);
}

double F(double cap, double lab, double z, int i) {
  if (!ProductionInRange("F", cap, lab)) return 0.0;
  return FAt(cap, lab, a_tfp * ExpOfTechnology(z, i), i);
}

double Fk(double cap, double lab, double z, int i) {
  if (!ProductionInRange("Fk", cap, lab)) {
    cap = Clamped(cap);
    lab = Clamped(lab);
  }
  const double ez = ExpOfTechnology(z, i);
  const double Aez = a_tfp * ez;
  return kCapitalWeight * a_tfp * ez * std::pow(FAt(cap, lab, Aez, i) / (Aez * cap), 1.0 - muh(i));
}

double Fl(double cap, double lab, double z, int i) {
  if (!ProductionInRange("Fl", cap, lab)) {
    cap = Clamped(cap);
    lab = Clamped(lab);
  }
  static thread_local PowMemo<"(F/(A e^z lab))^(1 - mu) in Fl"> marginalPow[kMaxCountries];
  const double ez = ExpOfTechnology(z, i);
  const double Aez = a_tfp * ez;
  return kLabourWeight * a_tfp * ez * marginalPow[i - 1](Pow, FAt(cap, lab, Aez, i) / (Aez * lab), 1.0 - muh(i));
}

double UlUc_c(double c, double lab, int i) { return UlUc(c, lab, i) * xchi(i) / c; }

double UlUc_l(double c, double lab, int i) { return UlUc(c, lab, i) * xchi(i) / (kEndowment - lab); }

// With G = 0.36 cap^mu + 0.64 lab^mu, Fl = 0.64 A e^z G^(1/mu - 1) lab^(mu - 1), so
// Fll = -(1 - mu) Fl / lab * (0.36 cap^mu / G).
double Fll(double cap, double lab, double z, int i) { return FllAt(Fl(cap, lab, z, i), cap, lab, i); }

double FllAt(double fl, double cap, double lab, int i) {
  cap = Clamped(cap);
  lab = Clamped(lab);
  const double capitalTerm = CapitalTerm(cap, muh(i), i);
  const double share = capitalTerm / (capitalTerm + LabourTerm(lab, muh(i), i));
  return -(1.0 - muh(i)) * fl / lab * share;
}

double AdjCost(double k, double kn) {
  if (!CapitalInRange("AdjCost", k, kn)) return 0.0;
  const double q = kn / k;
  return (q - 1.0) * (0.5 * kappa * (q - 1.0)) * k;
}

double AdjCost_k(double k, double kn) {
  if (!CapitalInRange("AdjCost_k", k, kn)) return 0.0;
  const double q = kn / k;
  return (q + 1.0) * ((q - 1.0) * (-0.5 * kappa));
}

double AdjCost_ktom(double k, double kn) {
  if (!CapitalInRange("AdjCost_ktom", k, kn)) return 0.0;
  const double q = kn / k;
  return (q - 1.0) * kappa;
}

}  // namespace twocountry
