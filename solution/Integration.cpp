#include "solution/Integration.h"

#include "model/Params.h"
#include "numlib/Numlib.h"
#include "solution/Expectations.h"

namespace twocountry {

namespace {

constexpr int kDraws = 10000;

}  // namespace

const IntegrationRule& ShockRule() {
  static const IntegrationRule rule = MonomialRule5(kShocks);
  return rule;
}

void MonIntegrate(int c, NextPeriodProblem& p, double& result) {
  result = ApplyRule(ShockRule(), [c, &p](int node, const double* e) { return ExpectFOC(node, e, c, p); });
}

void MCIntegrate(int c, const NextPeriodProblem& p, double& result) {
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
