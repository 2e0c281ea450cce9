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
constexpr double kEndowment = 2.5;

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
// state: capital columns from unitttemp, technology columns from z'.
void NextState(int n, const double* e, const double* today, double scale, double* NEWSTATE, ChebTable& TTEMP) {
  for (int m = 1; m <= 5; ++m) {
    TTEMP(m, 1) = unitttemp(m, 1);
    TTEMP(m, 2) = unitttemp(m, 2);
  }
  for (int i = 1; i <= n; ++i) {
    NEWSTATE[i - 1] = kRho * today[i - 1] + scale * (e[i - 1] + e[n]);
    ChebColumn(ChebMap(NEWSTATE[i - 1], zmin, zmax), &TTEMP(1, 2 + i));
  }
}

// Country 1's part of the integrand at one node: its next-period consumption
// from the policy and its labour from its static condition.  Both countries' expectations visit the same nodes at
// the same next-period capital, so the second integration finds the part the
// first computed.  An entry is found by the exact bits of everything the part
// reads, and used only if computing it reported nothing: a report must come
// again wherever the computation would run.
struct PartKey {
  double e[3], today[2], ktemp1, consCentre;
  double unit[10];  // unitttemp
  std::uint64_t generation;
};
struct CountryOnePart {
  PartKey key;
  bool silent;  // consumption1 and labour1 were computed without a report
  double consumption1, labour1;
  // The precise time iteration's warm starts: where this node's solves begin
  // (the same node's solutions in the grid point's previous evaluation, or
  // the cold starts), and country 2's solution here, the next one's start.
  double labourStart = 1.0;
  bool otherStartKnown = false;
  double otherStart[2] = {0.0, 0.0};
  bool otherKnown = false;
  double other[2] = {0.0, 0.0};
};
constexpr int kRememberedParts = 19;  // the nodes of one integration
thread_local CountryOnePart parts[kRememberedParts];
thread_local int nextPart = 0;  // the oldest entry: the one looked at, and where a new part goes

PartKey KeyOf(const double* e, const double* today, double consCentre) {
  PartKey key{};  // no padding to leave undefined: keys are compared bit by bit
  for (int m = 0; m < 3; ++m) key.e[m] = e[m];
  key.today[0] = today[0];
  key.today[1] = today[1];
  key.ktemp1 = ktemp(1);
  key.consCentre = consCentre;
  for (int m = 0; m < 10; ++m) key.unit[m] = unitttemp.data()[m];
  key.generation = modelGeneration;
  return key;
}

// The second integration visits the nodes in the order of the first, so the
// part it needs is always the oldest entry.
CountryOnePart* FindPart(const PartKey& key) {
  CountryOnePart* part = &parts[nextPart];
  if (!SameBits(part->key, key)) return nullptr;
  nextPart = (nextPart + 1) % kRememberedParts;
  return part;
}

// A new entry in the oldest one's place; with warm starts, its solves begin
// where the oldest entry's ended: the same node, one evaluation earlier.
CountryOnePart* NewPart(const PartKey& key, bool warm) {
  CountryOnePart* part = &parts[nextPart];
  nextPart = (nextPart + 1) % kRememberedParts;
  const CountryOnePart previous = *part;
  *part = CountryOnePart{};
  part->key = key;
  if (warm && previous.key.generation != 0) {
    part->labourStart = previous.labour1;
    part->otherStartKnown = previous.otherKnown;
    part->otherStart[0] = previous.other[0];
    part->otherStart[1] = previous.other[1];
  }
  return part;
}

// Country 1's consumption and labour at next period's state in TTEMP.
void SolveCountryOne(const ChebTable& TTEMP, double consCentre, double exz, CountryOnePart& part) {
  const unsigned long reports = ReportsSoFar();
  double GUESSA[1] = {part.labourStart};
  double FINALA[1] = {1.0};
  part.consumption1 = ChebValue(TTEMP, coeffscons1.slice(1), coeffscons2.slice(1), coeffscons3.slice(1), consCentre);
  excons1 = part.consumption1;
  exz1 = exz;
  bool solved;
  if (preciseMode) {
    solved = SolveLabourOne(excons1, ktemp(1), exz1, GUESSA[0], FINALA[0]);
  } else {
    double fnorm;
    DNEQNF(FConsLabOne, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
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
  } else if (part.labour1 > kEndowment) {
    Say("labor supply above Le in ExpectFOC for country", 1, part.labour1);
    Pause();
  }
  part.silent = ReportsSoFar() == reports;
}

// The integrand with next period's static conditions solved; `today` is
// today's log technology, consCentre and capCentre the centre values of the
// policies in use.
double SolvedIntegrand(int n, const double* e, int c, const double* today, const Array<double, 2>& consCentre,
                       const Array<double, 2>& capCentre, bool warm) {
  double GUESSB[2] = {a_tfp, 0.0};
  double FINALB[2] = {1.0, 1.0};
  double NEWSTATE[2];
  ChebTable TTEMP;
  NextState(n, e, today, nodeScale, NEWSTATE, TTEMP);

  const PartKey key = KeyOf(e, today, consCentre(1));
  CountryOnePart* part = FindPart(key);
  if (part == nullptr || !part->silent) {
    if (part == nullptr) part = NewPart(key, warm);
    SolveCountryOne(TTEMP, consCentre(1), NEWSTATE[0], *part);
  }
  const double capitalAfter = ChebValue(TTEMP, coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c),
                                        capCentre(c));
  excons1 = part->consumption1;
  exz1 = NEWSTATE[0];
  const double labour1 = part->labour1;

  exlab1 = labour1;
  exznc = NEWSTATE[c - 1];
  foci = c;
  double consumptionC;
  double labourC;
  bool solved;
  if (preciseMode && c == 1) {
    // Country 1's own conditions hold at its choices already: its labour
    // solve above met them, and risk sharing with itself is an identity.
    consumptionC = excons1;
    labourC = exlab1;
    solved = true;
  } else if (preciseMode) {
    const bool known = part->otherStartKnown;
    solved = SolveConsLabOther(excons1, exlab1, ktemp(c), exznc, c, known ? part->otherStart[0] : excons1,
                               known ? part->otherStart[1] : exlab1, consumptionC, labourC);
    if (warm && solved) {
      part->otherKnown = true;
      part->other[0] = consumptionC;
      part->other[1] = labourC;
    }
  } else {
    double fnorm;
    GUESSB[0] = std::log(excons1);
    DNEQNF(FConsLabOther, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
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
  } else if (labourC > kEndowment) {
    Say("labor supply above Le in ExpectFOC for country", c, labourC);
    Pause();
  }

  const double R = (Fk(ktemp(c), labourC, NEWSTATE[c - 1], c) + 1.0) - AdjCost_k(ktemp(c), capitalAfter);
  // Country 1's marginal value of resources: Uc at country 1's choices is
  // remembered, and the solve above has just evaluated it.
  const double lambda = pareto(1) * Uc(part->consumption1, labour1, 1);
  return R * lambda * NormalFactor(n);
}

}  // namespace

void ForgetNodeStarts() {
  for (CountryOnePart& part : parts) part = CountryOnePart{};
  nextPart = 0;
}

double ExpectFOC(int n, const double* e, int c) {
  const double today[2] = {z(stind(3), 1), z(stind(4), 2)};
  return SolvedIntegrand(n, e, c, today, oldycons0, oldycap0, preciseMode);
}

double ExpectFOC_Simul(int n, const double* e, int c) {
  return SolvedIntegrand(n, e, c, simtech.data(), ycons0, ycap0, false);
}

double ExpectFOC_MCSimul(int n, const double* e, int c) {
  double NEWSTATE[2];
  ChebTable TTEMP;
  NextState(n, e, simtech.data(), kSigma, NEWSTATE, TTEMP);
  const double consumptionC = ChebValue(TTEMP, coeffscons1.slice(c), coeffscons2.slice(c), coeffscons3.slice(c),
                                        ycons0(c));
  const double capitalAfter = ChebValue(TTEMP, coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c),
                                        ycap0(c));
  const double labourC = ChebValue(TTEMP, coeffslab1.slice(c), coeffslab2.slice(c), coeffslab3.slice(c), ylab0(c));
  const double R = (Fk(ktemp(c), labourC, NEWSTATE[c - 1], c) + 1.0) - AdjCost_k(ktemp(c), capitalAfter);
  return R * pareto(c) * Uc(consumptionC, labourC, c);
}

}  // namespace twocountry
