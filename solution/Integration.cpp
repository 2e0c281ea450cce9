#include "solution/Integration.h"

#include "numlib/Numlib.h"
#include "solution/Expectations.h"

namespace twocountry {

namespace {

constexpr int kDraws = 10000;
constexpr int kShocks = 3;

}  // namespace

const IntegrationRule& ShockRule() {
  static const IntegrationRule rule = MonomialRule5(kShocks);
  return rule;
}

void MonIntegrate(int c, double& result, int kind) {
  auto f = kind == 1 ? ExpectFOC : ExpectFOC_Simul;
  result = ApplyRule(ShockRule(), [c, f](const double* node) { return f(2, node, c); });
}

void MCIntegrate(int c, double& result) {
  static thread_local double NR[3 * kDraws];
  RNSET(1);
  DRNNOA(3 * kDraws, NR);
  result = 0.0;
  for (int j = 1; j <= kDraws; ++j) {
    const double TECHSHOCK[3] = {NR[3 * j - 3], NR[3 * j - 2], NR[3 * j - 1]};
    result += ExpectFOC_MCSimul(2, TECHSHOCK, c);
  }
  result /= static_cast<double>(kDraws);
}

}  // namespace twocountry
