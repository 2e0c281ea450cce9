// Integration rules for the weight exp(-x.x) on R^n: a rule's weighted sum of
// an integrand's values at its nodes approximates the integral of
// f(x) exp(-x.x) over R^n.  A rule is a table of numbers, built once by one of
// the routines below and passed by reference; nothing here knows the model.
//
// Moments of the weight, against which a rule of degree d is exact for every
// monomial x1^a1 ... xn^an of degree a1 + ... + an <= d: the product over i
// of Gamma((ai + 1) / 2) if every ai is even, 0 otherwise; the integral of 1
// is V = pi^(n/2).
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

namespace twocountry {

// The nodes come in groups that share one weight, and a rule is summed group
// by group, a group's integrand values added before they are weighted:
//   sum = 0;  for each group g: sum += w_g (f(x_first) + ... + f(x_last)).
// The association is part of the rule: the last bits of a result depend on it.
class IntegrationRule {
 public:
  explicit IntegrationRule(int dimension) : dimension_(dimension) {}

  // Starts a group with weight w; the nodes added next belong to it.
  void StartGroup(double w);
  // Adds the node x(1..Dimension()) to the last group started.
  void AddNode(const double* x);

  int Dimension() const { return dimension_; }
  int NodeCount() const { return static_cast<int>(nodeGroup_.size()); }
  int GroupCount() const { return static_cast<int>(groupWeight_.size()); }
  // Node p (1..NodeCount()): its Dimension() components, element 1 first.
  const double* Node(int p) const { return &nodes_[static_cast<std::size_t>((p - 1) * dimension_)]; }
  double GroupWeight(int g) const { return groupWeight_[static_cast<std::size_t>(g - 1)]; }
  // Group g holds nodes GroupEnd(g - 1) + 1 .. GroupEnd(g); GroupEnd(0) = 0.
  int GroupEnd(int g) const { return g == 0 ? 0 : groupEnd_[static_cast<std::size_t>(g - 1)]; }
  // The weight of node p, its group's.
  double Weight(int p) const { return GroupWeight(nodeGroup_[static_cast<std::size_t>(p - 1)]); }

 private:
  int dimension_;
  std::vector<double> nodes_;        // node p's component m at (p - 1) * dimension + m - 1
  std::vector<int> nodeGroup_;       // node p's group at p - 1
  std::vector<double> groupWeight_;  // group g's weight at g - 1
  std::vector<int> groupEnd_;        // group g's last node at g - 1
};

// The rule's sum for the integrand f(const double* x), or f(int p, const
// double* x) when it wants to know which node x is, in the rule's order and
// association.
template <typename Integrand>
double ApplyRule(const IntegrationRule& rule, Integrand&& f) {
  double sum = 0.0;
  for (int g = 1; g <= rule.GroupCount(); ++g) {
    double groupSum = 0.0;
    for (int p = rule.GroupEnd(g - 1) + 1; p <= rule.GroupEnd(g); ++p) {
      if constexpr (std::is_invocable_v<Integrand, int, const double*>) {
        groupSum += f(p, rule.Node(p));
      } else {
        groupSum += f(rule.Node(p));
      }
    }
    sum += rule.GroupWeight(g) * groupSum;
  }
  return sum;
}

// Degree 3, 2n nodes (n >= 1): +-r e_i with r = sqrt(n/2), each of weight
// V/(2n); for each axis i the pair +r e_i, -r e_i is one group.
IntegrationRule MonomialRule3(int n);

// Degree 5, 2n^2 + 1 nodes (n >= 1), in this order and grouping:
//   the centre, weight 2V/(n+2), alone;
//   for i = 1..n the axis pair +r e_i, -r e_i, r = sqrt((n+2)/2), weight
//     V(4-n)/(2(n+2)^2), one group;
//   for i < j the diagonal nodes s e_i + s e_j, s e_i - s e_j, -(s e_i + s e_j),
//     -(s e_i - s e_j), s = sqrt((n+2)/4), weight V/(n+2)^2, each alone.
// A node is sign * (its positive form), so a zero component of a negated node
// is -0.0.  The axis weight is zero for n = 4 and negative for n > 4: the rule
// is still exact to degree 5, but no longer positive (see
// AbsoluteWeightRatio).  For n = 3 the weights are the stored ones the
// program has always used: the formulas with pi rounded to single precision,
// pi_sp, in V (IntegrationRule.cpp gives the digits).
IntegrationRule MonomialRule5(int n);

// The product Gauss-Hermite rule with k >= 1 nodes per dimension, k^n nodes,
// exact to degree 2k - 1 in each variable; for small n (it grows as k^n).  The
// nodes run through the one-dimensional nodes, ascending, the first dimension
// fastest; each node is a group of its own.
IntegrationRule GaussHermiteRule(int n, int k);

// The same nodes and groups with every weight multiplied by `factor`.
IntegrationRule ScaledRule(const IntegrationRule& rule, double factor);

// Sum of the weights over the nodes: V for an exact rule, to rounding (the
// stored degree-5 rule in 3 dimensions has pi_sp^(3/2), MonomialRule5).
double TotalWeight(const IntegrationRule& rule);

// Whether some weight is negative.
bool HasNegativeWeights(const IntegrationRule& rule);

// Sum of |w| over the nodes divided by the sum of w (that is V for an exact
// rule): 1 for a positive rule.  Above 1, rounding and integrand errors at the
// nodes are amplified by that factor, and a positive integrand can integrate
// to a negative value.
double AbsoluteWeightRatio(const IntegrationRule& rule);

}  // namespace twocountry
