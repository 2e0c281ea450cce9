#include "solution/Integration.h"

#include "model/Params.h"
#include "numlib/Numlib.h"
#include "solution/Expectations.h"

namespace twocountry {

namespace {

constexpr int kDraws = 10000;

ShockRuleKind ruleInUse = ShockRuleKind::kMonomial5;

const IntegrationRule& StoredRule() {
  static const IntegrationRule rule = MonomialRule5(kShocks);
  return rule;
}

// The integrand carries the factor pi_sp^(-3/2) (Expectations.cpp), which
// divides out the total weight of the stored rule, pi_sp^(3/2), not pi^(3/2).
// Another rule's weights are scaled to that same total, so that its sum is the
// expectation too rather than one off by (pi / pi_sp)^(3/2) - 1 = 4e-8.
IntegrationRule WithStoredMass(const IntegrationRule& rule) {
  return ScaledRule(rule, TotalWeight(StoredRule()) / TotalWeight(rule));
}

// The product Gauss-Hermite rule of k nodes per shock, built once.
template <int k>
const IntegrationRule& HermiteRule() {
  static const IntegrationRule rule = WithStoredMass(GaussHermiteRule(kShocks, k));
  return rule;
}

}  // namespace

void UseShockRule(ShockRuleKind kind) { ruleInUse = kind; }

ShockRuleKind ShockRuleInUse() { return ruleInUse; }

const IntegrationRule& ShockRule() {
  switch (ruleInUse) {
    case ShockRuleKind::kMonomial3: {
      static const IntegrationRule rule = WithStoredMass(MonomialRule3(kShocks));
      return rule;
    }
    case ShockRuleKind::kHermite3:
      return HermiteRule<3>();
    case ShockRuleKind::kHermite5:
      return HermiteRule<5>();
    case ShockRuleKind::kHermite7:
      return HermiteRule<7>();
    case ShockRuleKind::kHermite9:
      return HermiteRule<9>();
    case ShockRuleKind::kMonomial5:
      break;
  }
  return StoredRule();
}

void MonIntegrate(int c, NextPeriodProblem& p, double& result) {
  const std::size_t nodes = static_cast<std::size_t>(ShockRule().NodeCount());
  if (p.nodes.size() < nodes) p.nodes.resize(nodes);
  result = ApplyRule(ShockRule(), [c, &p](int node, const double* e) { return ExpectFOC(node, e, c, p); });
}

void MCIntegrate(int c, NextPeriodProblem& p, double& result) {
  static thread_local double NR[kShocks * kDraws];
  RNSET(1);
  DRNNOA(kShocks * kDraws, NR);
  result = 0.0;
  for (int j = 1; j <= kDraws; ++j) {
    const double* TECHSHOCK = &NR[kShocks * (j - 1)];
    result += ExpectFOC_MCSimul(TECHSHOCK, c, p);
  }
  result /= static_cast<double>(kDraws);
}

}  // namespace twocountry
