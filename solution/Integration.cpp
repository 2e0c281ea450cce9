#include "solution/Integration.h"

#include <map>
#include <mutex>
#include <utility>

#include "model/Params.h"
#include "numlib/Numlib.h"
#include "solution/Expectations.h"

namespace twocountry {

namespace {

constexpr int kDraws = 10000;

ShockRuleKind ruleInUse = ShockRuleKind::kMonomial5;

// The program's own rule for that many shocks.
const IntegrationRule& StoredRule(int shocks);

// The integrand carries the factor normalFactor, one over the total weight
// of the stored rule (pi_sp^(3/2) for three shocks, not pi^(3/2)).  Another
// rule's weights are scaled to that same total, so that its sum is the
// expectation too rather than one off by (pi / pi_sp)^(3/2) - 1 = 4e-8.
IntegrationRule WithStoredMass(const IntegrationRule& rule, int shocks) {
  return ScaledRule(rule, TotalWeight(StoredRule(shocks)) / TotalWeight(rule));
}

IntegrationRule BuildRule(ShockRuleKind kind, int shocks) {
  switch (kind) {
    case ShockRuleKind::kMonomial3:
      return WithStoredMass(MonomialRule3(shocks), shocks);
    case ShockRuleKind::kHermite3:
      return WithStoredMass(GaussHermiteRule(shocks, 3), shocks);
    case ShockRuleKind::kHermite5:
      return WithStoredMass(GaussHermiteRule(shocks, 5), shocks);
    case ShockRuleKind::kHermite7:
      return WithStoredMass(GaussHermiteRule(shocks, 7), shocks);
    case ShockRuleKind::kHermite9:
      return WithStoredMass(GaussHermiteRule(shocks, 9), shocks);
    case ShockRuleKind::kMonomial5:
      break;
  }
  return MonomialRule5(shocks);
}

// Every rule asked for, built once and kept: a rule is built on the first
// request for its kind and number of shocks, under a lock, and then read by
// any thread; each thread remembers the last one it was given.
const IntegrationRule& KeptRule(ShockRuleKind kind, int shocks) {
  struct Last {
    ShockRuleKind kind;
    int shocks = 0;
    const IntegrationRule* rule = nullptr;
  };
  static thread_local Last last;
  if (last.rule != nullptr && last.kind == kind && last.shocks == shocks) return *last.rule;
  static std::recursive_mutex lock;  // a rule's scale asks for the stored rule
  static std::map<std::pair<ShockRuleKind, int>, IntegrationRule> rules;
  const std::lock_guard<std::recursive_mutex> held(lock);
  auto at = rules.find({kind, shocks});
  if (at == rules.end()) at = rules.emplace(std::make_pair(kind, shocks), BuildRule(kind, shocks)).first;
  last = Last{kind, shocks, &at->second};
  return at->second;
}

const IntegrationRule& StoredRule(int shocks) { return KeptRule(ShockRuleKind::kMonomial5, shocks); }

}  // namespace

void UseShockRule(ShockRuleKind kind) { ruleInUse = kind; }

ShockRuleKind ShockRuleInUse() { return ruleInUse; }

const IntegrationRule& ShockRule() { return KeptRule(ruleInUse, Shocks()); }

void MonIntegrate(int c, NextPeriodProblem& p, double& result) {
  const std::size_t nodes = static_cast<std::size_t>(ShockRule().NodeCount());
  if (p.nodes.size() < nodes) p.nodes.resize(nodes);
  result = ApplyRule(ShockRule(), [c, &p](int node, const double* e) { return ExpectFOC(node, e, c, p); });
}

void MCIntegrate(int c, NextPeriodProblem& p, double& result) {
  static thread_local double NR[kMaxShocks * kDraws];
  RNSET(1);
  DRNNOA(Shocks() * kDraws, NR);
  result = 0.0;
  for (int j = 1; j <= kDraws; ++j) {
    const double* TECHSHOCK = &NR[Shocks() * (j - 1)];
    result += ExpectFOC_MCSimul(TECHSHOCK, c, p);
  }
  result /= static_cast<double>(kDraws);
}

}  // namespace twocountry
