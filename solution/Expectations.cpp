#include "solution/Expectations.h"

#include <cmath>

#include "approximation/Chebyshev.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "numlib/Numlib.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

constexpr double kPiSingle = 3.1415927410125732;
constexpr double kNodeScale = 0.01414213506559725;     // sqrt(2) sigma, the product of the single-precision values
constexpr double kLeast = 9.999999747378752e-06;       // 1e-5 single: least plausible consumption and labour
constexpr double kEndowment = 2.5;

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

// The integrand with next period's static conditions solved; `today` is
// today's log technology, consCentre and capCentre the centre values of the
// policies in use.
double SolvedIntegrand(int n, const double* e, int c, const double* today, const Array<double, 2>& consCentre,
                       const Array<double, 2>& capCentre) {
  double GUESSA[1] = {1.0};
  double FINALA[1] = {1.0};
  double GUESSB[2] = {a_tfp, 0.0};
  double FINALB[2] = {1.0, 1.0};
  double NEWSTATE[2];
  ChebTable TTEMP;
  NextState(n, e, today, kNodeScale, NEWSTATE, TTEMP);

  const double consumption1 = ChebValue(TTEMP, coeffscons1.slice(1), coeffscons2.slice(1), coeffscons3.slice(1),
                                        consCentre(1));
  const double capitalAfter = ChebValue(TTEMP, coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c),
                                        capCentre(c));
  excons1 = consumption1;
  exz1 = NEWSTATE[0];

  double fnorm;
  DNEQNF(FConsLabOne, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
  if (IERCD() == 3 || IERCD() == 1) {
    Say("FConsLabOne fails to converge in ExpectFOC");
    Pause();
  }
  const double labour1 = FINALA[0];
  if (!(labour1 > kLeast)) {
    Say("negative labor in ExpectFOC for country", 1, labour1);
    Pause();
  } else if (labour1 > kEndowment) {
    Say("labor supply above Le in ExpectFOC for country", 1, labour1);
    Pause();
  }

  exlab1 = labour1;
  exznc = NEWSTATE[c - 1];
  foci = c;
  GUESSB[0] = std::log(excons1);
  DNEQNF(FConsLabOther, kStaticTolerance, 2, kStaticIterations, GUESSB, FINALB, fnorm);
  if (IERCD() == 3 || IERCD() == 1) {
    Say("FConsLabOther fails to converge in ExpectFOC");
    Pause();
  }
  const double consumptionC = std::exp(FINALB[0]);
  const double labourC = std::exp(FINALB[1]);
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
  const double lambda = pareto(1) * Uc(consumption1, labour1, 1);
  return R * lambda * std::pow(kPiSingle, (n + 1) * (-0.5));
}

}  // namespace

double ExpectFOC(int n, const double* e, int c) {
  const double today[2] = {z(stind(3), 1), z(stind(4), 2)};
  return SolvedIntegrand(n, e, c, today, oldycons0, oldycap0);
}

double ExpectFOC_Simul(int n, const double* e, int c) {
  return SolvedIntegrand(n, e, c, simtech.data(), ycons0, ycap0);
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
