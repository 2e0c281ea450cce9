#include "solution/Expectations.h"

#include <algorithm>
#include <cmath>

#include "approximation/Chebyshev.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "model/StaticFOC.h"
#include "model/StaticNewton.h"
#include "numlib/Numlib.h"
#include "runtime/Bits.h"
#include "runtime/Console.h"

namespace twocountry {

namespace {

constexpr double kLeast = 9.999999747378752e-06;       // 1e-5 single: least plausible consumption and labour


// Next period's log technology z' = rho z + scale (own shock + common
// shock), into NEWSTATE and the technology columns of the problem's table.
void NextState(const double* e, NextPeriodProblem& p, double scale, double* NEWSTATE) {
  for (int i = 1; i <= countries; ++i) {
    NEWSTATE[i - 1] = kRho * p.today[i - 1] + scale * (e[i - 1] + e[countries]);
    TabulateDimension(grid, countries + i, ChebMap(NEWSTATE[i - 1], zmin, zmax), p.table);
  }
}

// The policies at the node, next-period technology `technology`, from the
// term sums that stay put: those of capital alone are every node's at this
// next-period capital, those of technology alone (and the constant) this
// node's in every evaluation; only the terms of both are summed at every
// visit.
ConsumptionOneAndCapital PoliciesAtNode(const double* technology, NodeSolves& at, NextPeriodProblem& p) {
  const unsigned capital = (1u << countries) - 1;  // the capital dimensions come first in the state
  const auto capitalAlone = [capital](unsigned d) { return d != 0 && (d & ~capital) == 0; };
  if (!p.capitalSumsKnown) {
    TakeConsumptionOneAndCapitalSums(p.table, capitalAlone, p.capitalSums);
    p.capitalSumsKnown = true;
  }
  bool sameTechnology = at.sumsKnown;
  for (int c = 1; c <= countries; ++c) {
    sameTechnology = sameTechnology && SameBits(at.sumsTechnology(c), technology[c - 1]);
    at.sumsTechnology(c) = technology[c - 1];
  }
  if (sameTechnology) {
    TakeConsumptionOneAndCapitalSums(
        p.table, [capital](unsigned d) { return (d & capital) != 0 && (d & ~capital) != 0; }, at.sums);
  } else {
    TakeConsumptionOneAndCapitalSums(p.table, [&](unsigned d) { return !capitalAlone(d); }, at.sums);
    at.sumsKnown = true;
  }
  for (std::size_t e = 0; e < at.sums.term.size(); ++e) {
    if (capitalAlone(grid.plan.terms[e].dimensions)) at.sums.term[e] = p.capitalSums.term[e];
  }
  return ConsumptionOneAndCapitalFrom(at.sums);
}

// `labour` where it lies inside labour's range, otherwise `otherwise`.
double InLabourRange(double labour, double otherwise) { return labour > LB && labour < UB ? labour : otherwise; }

// The node's entry, the list grown to hold it.
NodeSolves& AtNode(NextPeriodProblem& p, int node) {
  if (node > static_cast<int>(p.nodes.size())) p.nodes.resize(node);
  return p.nodes[node - 1];
}

// Country 1's consumption c1 and labour at next period's state, its log
// technology z1, labour solved from `start`.
CountryOneChoices SolveCountryOne(double c1, double z1, double start, const NextPeriodProblem& p) {
  double GUESSA[1] = {start};
  double FINALA[1] = {1.0};
  CountryOneChoices x;
  x.consumption = c1;
  bool solved;
  if (preciseMode) {
    solved = SolveLabourOne(x.consumption, p.capNext(1), z1, GUESSA[0], FINALA[0]);
  } else {
    StaticProblem one{&kNextPeriodFamily, x.consumption, 0.0, p.capNext(1), z1, 0.0, 0.0, 1, p.counters};
    double fnorm;
    SolveNonlinear(LabourOneResidual, &one, kStaticTolerance, 1, kStaticIterations, GUESSA, FINALA, fnorm);
    solved = !SolveFailed();
  }
  if (!solved) {
    Say("FConsLabOne fails to converge in ExpectFOC");
    Pause();
  }
  x.labour = FINALA[0];
  if (!(x.labour > kLeast)) {
    Say("negative labor in ExpectFOC for country", 1, x.labour);
    Pause();
  } else if (x.labour > kTimeEndowment) {
    Say("labor supply above Le in ExpectFOC for country", 1, x.labour);
    Pause();
  }
  return x;
}

}  // namespace

void MoveToCapital(NextPeriodProblem& p, const double* capNext) {
  bool same = true;
  for (int c = 1; c <= countries; ++c) {
    same = same && SameBits(p.capNext(c), capNext[c - 1]);
    p.capNext(c) = capNext[c - 1];
  }
  TabulateCapital(p.capNext.data(), p.table);
  if (same) return;
  p.capitalSumsKnown = false;
  for (NodeSolves& node : p.nodes) node.start = node.latest;
}

void StartNodesFrom(const std::vector<NodeSolves::Start>& starts, NextPeriodProblem& p) {
  if (p.nodes.size() < starts.size()) p.nodes.resize(starts.size());
  for (std::size_t n = 0; n < starts.size(); ++n) p.nodes[n].start = p.nodes[n].latest = starts[n];
}

void LatestAtNodes(const NextPeriodProblem& p, std::vector<NodeSolves::Start>& latest) {
  latest.resize(p.nodes.size());
  for (std::size_t n = 0; n < p.nodes.size(); ++n) latest[n] = p.nodes[n].latest;
}

double ExpectFOC(int node, const double* e, int c, NextPeriodProblem& p) {
  double GUESSB[2] = {a_tfp, 0.0};
  double FINALB[2] = {1.0, 1.0};
  double NEWSTATE[kMaxCountries];
  NextState(e, p, nodeScale, NEWSTATE);

  NodeSolves& at = AtNode(p, node);
  const NodeShocksKey shocks{e, Shocks()};
  const NextCapitalKey capital{p.capNext.data(), countries};
  const bool labourKnown = p.warm && at.start.labourKnown;
  const bool otherKnown = p.warm && at.start.otherKnown;
  ColdStart cold{};
  if (preciseMode && (!labourKnown || (c > 1 && !otherKnown))) {
    cold = at.coldStart([&p](const NodeShocksKey&, const NextCapitalKey&) { return ConsumptionAndLabourAt(p.table); },
                        shocks, capital);
  }
  const double labourStart =
      labourKnown ? at.start.labour1 : (preciseMode ? InLabourRange(cold.lab(1), 1.0) : 1.0);
  const ConsumptionOneAndCapital policies = at.policies(
      [&](const NodeShocksKey&, const NextCapitalKey&) { return PoliciesAtNode(NEWSTATE, at, p); }, shocks, capital);
  const CountryOneChoices one = at.countryOne(
      [&](const NodeShocksKey&, const NextCapitalKey&, double start) {
        return SolveCountryOne(policies.cons1, NEWSTATE[0], start, p);
      },
      shocks, capital, labourStart);
  if (p.warm) {
    at.latest.labourKnown = true;
    at.latest.labour1 = one.labour;
  }
  const double capitalAfter = policies.capNext(c);
  const double consumption1 = one.consumption;
  const double labour1 = one.labour;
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
    const bool inRange = cold.cons(c) > LB && cold.lab(c) > LB && cold.lab(c) < UB;
    const double startC = otherKnown ? at.start.other[c - 1][0] : (inRange ? cold.cons(c) : consumption1);
    const double startL = otherKnown ? at.start.other[c - 1][1] : (inRange ? cold.lab(c) : labour1);
    solved = SolveConsLabOther(consumption1, labour1, kc, zc, c, startC, startL, consumptionC, labourC);
    if (p.warm && solved) {
      at.latest.otherKnown = true;
      at.latest.other[c - 1][0] = consumptionC;
      at.latest.other[c - 1][1] = labourC;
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
  return R * lambda * normalFactor;
}

double ExpectFOC_MCSimul(const double* e, int c, NextPeriodProblem& p) {
  double NEWSTATE[kMaxCountries];
  NextState(e, p, kSigma, NEWSTATE);
  const double consumptionC = PolicyValue(coeffscons, c, p.table);
  const double capitalAfter = PolicyValue(coeffscap, c, p.table);
  const double labourC = PolicyValue(coeffslab, c, p.table);
  const double kc = p.capNext(c);
  const double R = (Fk(kc, labourC, NEWSTATE[c - 1], c) + 1.0) - AdjCost_k(kc, capitalAfter);
  return R * pareto(c) * Uc(consumptionC, labourC, c);
}

}  // namespace twocountry
