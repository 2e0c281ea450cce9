#include "solution/Expectations.h"

#include <cmath>
#include <cstdint>

#include "approximation/Chebyshev.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "runtime/Bits.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

constexpr double kPiSingle = 3.1415927410125732;
constexpr double kLeast = 9.999999747378752e-06;       // 1e-5 single: least plausible consumption and labour

// pi^(-(n + 1) / 2), the factor that turns the rule's weighted sum into an
// expectation; the same at every node, so computed once per thread.
double NormalFactor(int n) {
  static thread_local int known = -1;
  static thread_local double factor = 0.0;
  if (n != known) {
    factor = std::pow(kPiSingle, (n + 1) * (-0.5));
    known = n;
  }
  return factor;
}

// Next period's log technology and the Chebyshev table of next period's
// state: capital columns from the problem's table of next-period capital,
// technology columns from z'.
void NextState(int n, const double* e, const NextPeriodProblem& p, double scale, double* NEWSTATE,
               ChebTable& TTEMP) {
  for (int m = 1; m <= 5; ++m) {
    TTEMP(m, 1) = p.capNextTable(m, 1);
    TTEMP(m, 2) = p.capNextTable(m, 2);
  }
  for (int i = 1; i <= n; ++i) {
    NEWSTATE[i - 1] = kRho * p.today[i - 1] + scale * (e[i - 1] + e[n]);
    ChebColumn(ChebMap(NEWSTATE[i - 1], zmin, zmax), &TTEMP(1, 2 + i));
  }
}

bool SamePart(const CountryOnePart& part, const double* e, const NextPeriodProblem& p) {
  return part.known && SameBits(part.e, *reinterpret_cast<const double(*)[3]>(e)) &&
         SameBits(part.capNext, *reinterpret_cast<const double(*)[kCountries]>(p.capNext.data()));
}

// The second integration visits the nodes in the order of the first, so the
// part it needs is always the oldest entry.
CountryOnePart* FindPart(const double* e, NextPeriodProblem& p) {
  CountryOnePart* part = &p.parts[p.nextPart];
  if (!SamePart(*part, e, p)) return nullptr;
  p.nextPart = (p.nextPart + 1) % kRememberedParts;
  return part;
}

// A new entry in the oldest one's place; with warm starts, its solves begin
// where the oldest entry's ended: the same node, one evaluation earlier.
CountryOnePart* NewPart(const double* e, NextPeriodProblem& p) {
  CountryOnePart* part = &p.parts[p.nextPart];
  p.nextPart = (p.nextPart + 1) % kRememberedParts;
  const CountryOnePart previous = *part;
  *part = CountryOnePart{};
  for (int m = 0; m < 3; ++m) part->e[m] = e[m];
  part->capNext[0] = p.capNext(1);
  part->capNext[1] = p.capNext(2);
  part->known = true;
  if (p.warm && previous.known) {
    part->labourStart = previous.labour1;
    part->otherStartKnown = previous.otherKnown;
    part->otherStart[0] = previous.other[0];
    part->otherStart[1] = previous.other[1];
  }
  return part;
}

// Country 1's consumption and labour at next period's state in TTEMP, its
// log technology z1.
void SolveCountryOne(const ChebTable& TTEMP, double z1, const NextPeriodProblem& p, CountryOnePart& part) {
  const unsigned long reports = ReportsSoFar();
  double GUESSA[1] = {part.labourStart};
  double FINALA[1] = {1.0};
  part.consumption1 = ChebValue(TTEMP, coeffscons1.slice(1), coeffscons2.slice(1), coeffscons3.slice(1),
                                (*p.consCentre)(1));
  bool solved;
  if (preciseMode) {
    solved = SolveLabourOne(part.consumption1, p.capNext(1), z1, GUESSA[0], FINALA[0]);
  } else {
    StaticProblem one{&kNextPeriodFamily, part.consumption1, 0.0, p.capNext(1), z1, 0.0, 0.0, 1, p.counters};
    double fnorm;
    SolveNonlinear(LabourOneResidual, &one, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
    solved = !SolveFailed();
  }
  if (!solved) {
    Say("FConsLabOne fails to converge in ExpectFOC");
    Pause();
  }
  part.labour1 = FINALA[0];
  if (!(part.labour1 > kLeast)) {
    Say("negative labor in ExpectFOC for country", 1, part.labour1);
    Pause();
  } else if (part.labour1 > kTimeEndowment) {
    Say("labor supply above Le in ExpectFOC for country", 1, part.labour1);
    Pause();
  }
  part.silent = ReportsSoFar() == reports;
}

// The integrand with next period's static conditions solved.
double SolvedIntegrand(int n, const double* e, int c, NextPeriodProblem& p) {
  double GUESSB[2] = {a_tfp, 0.0};
  double FINALB[2] = {1.0, 1.0};
  double NEWSTATE[kCountries];
  ChebTable TTEMP;
  NextState(n, e, p, nodeScale, NEWSTATE, TTEMP);

  CountryOnePart* part = FindPart(e, p);
  if (part == nullptr || !part->silent) {
    if (part == nullptr) part = NewPart(e, p);
    SolveCountryOne(TTEMP, NEWSTATE[0], p, *part);
  }
  const double capitalAfter = ChebValue(TTEMP, coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c),
                                        (*p.capCentre)(c));
  const double consumption1 = part->consumption1;
  const double labour1 = part->labour1;
  const double kc = p.capNext(c);
  const double zc = NEWSTATE[c - 1];
  double consumptionC;
  double labourC;
  bool solved;
  if (preciseMode && c == 1) {
    // Country 1's own conditions hold at its choices already: its labour
    // solve above met them, and risk sharing with itself is an identity.
    consumptionC = consumption1;
    labourC = labour1;
    solved = true;
  } else if (preciseMode) {
    const bool known = part->otherStartKnown;
    solved = SolveConsLabOther(consumption1, labour1, kc, zc, c, known ? part->otherStart[0] : consumption1,
                               known ? part->otherStart[1] : labour1, consumptionC, labourC);
    if (p.warm && solved) {
      part->otherKnown = true;
      part->other[0] = consumptionC;
      part->other[1] = labourC;
    }
  } else {
    StaticProblem other{&kNextPeriodFamily, consumption1, labour1, p.capNext(1), NEWSTATE[0], kc, zc, c,
                        p.counters};
    double fnorm;
    GUESSB[0] = std::log(consumption1);
    SolveNonlinear(OtherCountryResidual, &other, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
    solved = !SolveFailed();
    consumptionC = std::exp(FINALB[0]);
    labourC = std::exp(FINALB[1]);
  }
  if (!solved) {
    Say("FConsLabOther fails to converge in ExpectFOC");
    Pause();
  }
  if (!(consumptionC > kLeast)) {
    Say("consumption below epsilon in ExpectFOC for country", c, consumptionC);
    Pause();
  }
  if (!(labourC > kLeast)) {
    Say("labor below epsilon in ExpectFOC for country", c, labourC);
    Pause();
  } else if (labourC > kTimeEndowment) {
    Say("labor supply above Le in ExpectFOC for country", c, labourC);
    Pause();
  }

  const double R = (Fk(kc, labourC, zc, c) + 1.0) - AdjCost_k(kc, capitalAfter);
  // Country 1's marginal value of resources: Uc at country 1's choices is
  // remembered, and the solve above has just evaluated it.
  const double lambda = pareto(1) * Uc(consumption1, labour1, 1);
  return R * lambda * NormalFactor(n);
}

}  // namespace

double ExpectFOC(int n, const double* e, int c, NextPeriodProblem& p) { return SolvedIntegrand(n, e, c, p); }

double ExpectFOC_MCSimul(int n, const double* e, int c, const NextPeriodProblem& p) {
  double NEWSTATE[kCountries];
  ChebTable TTEMP;
  NextState(n, e, p, kSigma, NEWSTATE, TTEMP);
  const double consumptionC = ChebValue(TTEMP, coeffscons1.slice(c), coeffscons2.slice(c), coeffscons3.slice(c),
                                        (*p.consCentre)(c));
  const double capitalAfter = ChebValue(TTEMP, coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c),
                                        (*p.capCentre)(c));
  const double labourC = ChebValue(TTEMP, coeffslab1.slice(c), coeffslab2.slice(c), coeffslab3.slice(c), ylab0(c));
  const double kc = p.capNext(c);
  const double R = (Fk(kc, labourC, NEWSTATE[c - 1], c) + 1.0) - AdjCost_k(kc, capitalAfter);
  return R * pareto(c) * Uc(consumptionC, labourC, c);
}

}  // namespace twocountry
