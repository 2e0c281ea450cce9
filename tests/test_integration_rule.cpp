// The integration rules for the weight exp(-x.x): exactness on monomials
// against the weight's moments, node counts, where weights turn negative, and
// the program's degree-5 rule in 3 dimensions bit for bit as it used to be
// built from literals.
#include "numlib/IntegrationRule.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::kEps;

constexpr double kPi = 3.14159265358979323846;
// pi^(3/2) with pi rounded to single precision: the total weight of the stored
// degree-5 rule in 3 dimensions.
constexpr double kStoredMass3 = 5.568328229260974;

// The integral of x^a exp(-x.x) over R^n: prod Gamma((a_i + 1) / 2), 0 if
// some a_i is odd.
double Moment(const std::vector<int>& a) {
  double moment = 1.0;
  for (int ai : a) {
    if (ai % 2 != 0) return 0.0;
    moment *= std::tgamma((ai + 1) / 2.0);
  }
  return moment;
}

double Power(double x, int a) {
  double p = 1.0;
  for (int i = 0; i < a; ++i) p *= x;
  return p;
}

double MonomialAt(const double* x, const std::vector<int>& a) {
  double value = 1.0;
  for (std::size_t m = 0; m < a.size(); ++m) value *= Power(x[m], a[m]);
  return value;
}

// Every exponent vector of n components with sum <= degree.
std::vector<std::vector<int>> Monomials(int n, int degree) {
  std::vector<std::vector<int>> all = {{}};
  for (int m = 0; m < n; ++m) {
    std::vector<std::vector<int>> longer;
    for (const std::vector<int>& a : all) {
      int used = 0;
      for (int ai : a) used += ai;
      for (int am = 0; am <= degree - used; ++am) {
        longer.push_back(a);
        longer.back().push_back(am);
      }
    }
    all = longer;
  }
  return all;
}

int DegreeOf(const std::vector<int>& a) {
  int d = 0;
  for (int ai : a) d += ai;
  return d;
}

struct RuleCase {
  std::string name;
  int n;
  IntegrationRule rule;
  int nodes;      // its node count
  int degree;     // the highest degree it integrates exactly
  double mass;    // the total weight it has: V = pi^(n/2), or the stored one
  double roundings;  // the tolerance (see below)
};

// The tolerance of a rule's sum for x^a, in units of eps * sum |w x^a|: each
// term carries a rounding or two from its weight's formula, half a rounding per
// node component (a square root) and one per product of the power, and the
// sum its own; errors of that sort stay below 16 for the monomial rules (they
// reach about 6).  Gauss-Hermite nodes and weights come from an eigensolver,
// each good to a few roundings of the largest node, and products of up to 3
// weights: 64 (they reach about 20).
std::vector<RuleCase> Cases() {
  std::vector<RuleCase> cases;
  for (int n = 1; n <= 6; ++n) {
    const double V = std::pow(kPi, n / 2.0);
    cases.push_back({"monomial3 n=" + std::to_string(n), n, MonomialRule3(n), 2 * n, 3, V, 16});
    cases.push_back({"monomial5 n=" + std::to_string(n), n, MonomialRule5(n), 2 * n * n + 1, 5,
                     n == 3 ? kStoredMass3 : V, 16});
  }
  for (int n = 1; n <= 3; ++n) {
    for (int k = 1; k <= 6; ++k) {
      cases.push_back({"hermite" + std::to_string(k) + " n=" + std::to_string(n), n, GaussHermiteRule(n, k),
                       static_cast<int>(std::lround(std::pow(k, n))), 2 * k - 1, std::pow(kPi, n / 2.0), 64});
    }
  }
  return cases;
}

// Each rule integrates every monomial up to its degree exactly, and fails
// some monomial of the next degree: it is of that degree and no more.  A
// Gauss rule of k nodes exact to degree 2k - 1 is the only such rule, so this
// also pins the Gauss-Hermite nodes and weights.
TEST(IntegrationRuleTest, ExactOnMonomialsUpToItsDegreeAndNoFurther) {
  for (const RuleCase& t : Cases()) {
    SCOPED_TRACE(t.name);
    ASSERT_EQ(t.rule.Dimension(), t.n);
    ASSERT_EQ(t.rule.NodeCount(), t.nodes);
    const double V = std::pow(kPi, t.n / 2.0);
    bool failsNextDegree = false;
    for (const std::vector<int>& a : Monomials(t.n, t.degree + 1)) {
      double magnitude = 0.0;
      for (int p = 1; p <= t.rule.NodeCount(); ++p) {
        magnitude += std::fabs(t.rule.Weight(p) * MonomialAt(t.rule.Node(p), a));
      }
      const double sum = ApplyRule(t.rule, [&a](const double* x) { return MonomialAt(x, a); });
      const double expected = Moment(a) * (t.mass / V);
      if (DegreeOf(a) <= t.degree) {
        std::string exponents;
        for (int ai : a) exponents += std::to_string(ai) + " ";
        EXPECT_NEAR(sum, expected, t.roundings * kEps * magnitude) << "exponents " << exponents;
      } else if (std::fabs(sum - expected) > 1e-3 * std::fabs(expected)) {
        failsNextDegree = true;
      }
    }
    EXPECT_TRUE(failsNextDegree);
  }
}

// The degree-5 axis weight V(4-n)/(2(n+2)^2) is zero at n = 4 and negative
// above: then the sum of |w| exceeds V by the 2n axis nodes' 2|w|, a ratio
// of 1 + 2n(n-4)/(n+2)^2.  The degree-3 and Gauss-Hermite rules are positive.
TEST(IntegrationRuleTest, NegativeWeightsExactlyForTheDegreeFiveRuleAboveFourDimensions) {
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    const IntegrationRule rule = MonomialRule5(n);
    EXPECT_EQ(HasNegativeWeights(rule), n > 4);
    // The axis pair's group is the second.
    if (n == 4) {
      EXPECT_EQ(rule.GroupWeight(2), 0.0);
    }
    const double ratio = n > 4 ? 1.0 + 2.0 * n * (n - 4) / ((n + 2.0) * (n + 2)) : 1.0;
    // Two sums of 2n^2 + 1 weights of either sign, each within a rounding per term.
    EXPECT_NEAR(AbsoluteWeightRatio(rule), ratio, 4 * (2 * n * n + 1) * kEps);
    EXPECT_FALSE(HasNegativeWeights(MonomialRule3(n)));
  }
  for (int k = 1; k <= 6; ++k) EXPECT_FALSE(HasNegativeWeights(GaussHermiteRule(2, k)));
}

// The program's rule: the same nodes (signed zeros included: the memo of the
// integrand compares node bits), weights and order as the literal
// construction; the centre alone, each axis pair one group, each diagonal
// node alone; and its sum is that construction's sum, bit for bit.
TEST(IntegrationRuleTest, DegreeFiveInThreeDimensionsIsTheLiteralRuleBitForBit) {
  const IntegrationRule rule = MonomialRule5(3);
  const std::vector<testing::LiteralRuleNode> literal = testing::LiteralMonomialRule();
  ASSERT_EQ(rule.NodeCount(), static_cast<int>(literal.size()));
  for (int p = 1; p <= rule.NodeCount(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(std::memcmp(rule.Node(p), literal[static_cast<std::size_t>(p - 1)].e, sizeof literal[0].e), 0);
    const double w = rule.Weight(p);
    EXPECT_EQ(std::memcmp(&w, &literal[static_cast<std::size_t>(p - 1)].weight, sizeof w), 0);
  }
  EXPECT_TRUE(std::signbit(rule.Node(3)[1])) << "the node -r e_1 has -0.0 in its second component";
  const int ends[] = {1, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  ASSERT_EQ(rule.GroupCount(), 16);
  for (int g = 1; g <= 16; ++g) EXPECT_EQ(rule.GroupEnd(g), ends[g - 1]) << "group " << g;

  // Positive, not polynomial, and different at every node, so that any other
  // order or association would show in the last bits somewhere.
  const auto f = [](const double* x) { return std::exp(0.9 * x[0] - 0.3 * x[1] + 0.7 * x[2]) * (1.0 + x[0] * x[0]); };
  const double sum = ApplyRule(rule, f);
  const double literalSum = testing::LiteralMonomialSum(f);
  EXPECT_EQ(std::memcmp(&sum, &literalSum, sizeof sum), 0) << sum << " " << literalSum;
}

// Scaling keeps the nodes and groups and multiplies the weights.
TEST(IntegrationRuleTest, ScaledRuleKeepsNodesAndGroups) {
  const IntegrationRule rule = GaussHermiteRule(2, 3);
  const IntegrationRule scaled = ScaledRule(rule, 2.0);
  ASSERT_EQ(scaled.NodeCount(), rule.NodeCount());
  ASSERT_EQ(scaled.GroupCount(), rule.GroupCount());
  for (int p = 1; p <= rule.NodeCount(); ++p) {
    EXPECT_EQ(std::memcmp(scaled.Node(p), rule.Node(p), 2 * sizeof(double)), 0);
    EXPECT_EQ(scaled.Weight(p), 2.0 * rule.Weight(p));  // a doubling is exact
  }
  EXPECT_EQ(TotalWeight(scaled), 2.0 * TotalWeight(rule));
}

}  // namespace
}  // namespace twocountry
