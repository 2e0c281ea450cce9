// The monomial rules by their formulas, and the Gauss-Hermite rule by the
// Golub-Welsch method: the nodes of the k-point rule for exp(-x^2) are the
// eigenvalues of the symmetric tridiagonal Jacobi matrix of the Hermite
// polynomials (zero diagonal, off-diagonal sqrt(i/2), i = 1..k-1), and the
// weight of a node is sqrt(pi) times the squared first component of its unit
// eigenvector.  The eigenproblem is LAPACK's dstev.
#include "numlib/IntegrationRule.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "numlib/Internal.h"

extern "C" {
void dstev_(const char* jobz, const int* n, double* d, double* e, double* z, const int* ldz, double* work, int* info,
            std::size_t jobzLength);
}

namespace twocountry {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The total weight pi^(n/2) of exp(-x.x) on R^n.
double WeightMass(int n) { return std::pow(kPi, n / 2.0); }

// Component m of the unit vector e_i.
double Unit(int i, int m) { return i == m ? 1.0 : 0.0; }

// Appends the node sign * (a e_i + b e_j), component by component as written
// (j = 0: a e_i alone), so that its bits, signed zeros included, are those of
// that expression.
void AddScaledNode(IntegrationRule& rule, double sign, double a, int i, double b, int j) {
  std::vector<double> x(static_cast<std::size_t>(rule.Dimension()));
  for (int m = 1; m <= rule.Dimension(); ++m) {
    const double positive = j == 0 ? a * Unit(i, m) : a * Unit(i, m) + b * Unit(j, m);
    x[static_cast<std::size_t>(m - 1)] = sign * positive;
  }
  rule.AddNode(x.data());
}

void RequireDimension(const char* routine, int n) {
  if (n < 1) numlib::LibraryError(numlib::kLevelFatal, 1, routine, "dimension %d is below 1", n);
}

// Weights of the degree-5 rule: centre, axis and diagonal nodes.
struct Degree5Weights {
  double centre, axis, diagonal;
};

Degree5Weights FormulaWeights(int n) {
  const double V = WeightMass(n);
  return {2.0 * V / (n + 2), V * (4 - n) / (2.0 * (n + 2) * (n + 2)), V / ((n + 2.0) * (n + 2))};
}

// n = 3: the weights the program's results have always been computed with.
// They are the formulas with pi rounded to single precision, V = pi_sp^(3/2)
// = 5.568328229260974 (the mass that the model's factor pi_sp^(-3/2) divides
// out again), not pi^(3/2) = 5.568327996831708; and the diagonal weight is
// one unit in the last place below V/25 rounded.
constexpr Degree5Weights kStoredWeights3 = {2.2273312917043895, 0.11136656458521949, 0.22273312917043894};

}  // namespace

void IntegrationRule::StartGroup(double w) {
  groupWeight_.push_back(w);
  groupEnd_.push_back(NodeCount());
}

void IntegrationRule::AddNode(const double* x) {
  nodes_.insert(nodes_.end(), x, x + dimension_);
  nodeGroup_.push_back(GroupCount());
  groupEnd_.back() = NodeCount();
}

IntegrationRule MonomialRule3(int n) {
  RequireDimension("MonomialRule3", n);
  const double r = std::sqrt(n / 2.0);
  IntegrationRule rule(n);
  for (int i = 1; i <= n; ++i) {
    rule.StartGroup(WeightMass(n) / (2 * n));
    AddScaledNode(rule, 1.0, r, i, 0.0, 0);
    AddScaledNode(rule, -1.0, r, i, 0.0, 0);
  }
  return rule;
}

// The axis weight V(4-n)/(2(n+2)^2) is zero for n = 4 and negative for n > 4:
// the rule stays exact to degree 5 but is no longer positive.
IntegrationRule MonomialRule5(int n) {
  RequireDimension("MonomialRule5", n);
  const Degree5Weights w = n == 3 ? kStoredWeights3 : FormulaWeights(n);
  const double r = std::sqrt((n + 2) / 2.0);
  const double s = std::sqrt((n + 2) / 4.0);
  IntegrationRule rule(n);
  rule.StartGroup(w.centre);
  const std::vector<double> centre(static_cast<std::size_t>(n), 0.0);
  rule.AddNode(centre.data());
  for (int i = 1; i <= n; ++i) {
    rule.StartGroup(w.axis);
    AddScaledNode(rule, 1.0, r, i, 0.0, 0);
    AddScaledNode(rule, -1.0, r, i, 0.0, 0);
  }
  for (int i = 1; i <= n - 1; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      for (double sign : {1.0, -1.0}) {
        for (double sj : {s, -s}) {
          rule.StartGroup(w.diagonal);
          AddScaledNode(rule, sign, s, i, sj, j);
        }
      }
    }
  }
  return rule;
}

namespace {

// The k-point rule for exp(-x^2) on R: nodes ascending and their weights.
// The eigenvalues and weights are symmetrised about 0, which the exact rule
// is, so that odd moments cancel and an odd k has its middle node at 0.
void GaussHermite1(int k, std::vector<double>& nodes, std::vector<double>& weights) {
  std::vector<double> d(static_cast<std::size_t>(k), 0.0);
  std::vector<double> e(static_cast<std::size_t>(k), 0.0);
  for (int i = 1; i <= k - 1; ++i) e[static_cast<std::size_t>(i - 1)] = std::sqrt(i / 2.0);
  std::vector<double> z(static_cast<std::size_t>(k * k));
  std::vector<double> work(static_cast<std::size_t>(k > 1 ? 2 * k - 2 : 1));
  int info = 0;
  dstev_("V", &k, d.data(), e.data(), z.data(), &k, work.data(), &info, 1);
  if (info != 0) numlib::LibraryError(numlib::kLevelFatal, 2, "GaussHermiteRule", "dstev failed (info %d)", info);
  nodes.assign(static_cast<std::size_t>(k), 0.0);
  weights.assign(static_cast<std::size_t>(k), 0.0);
  for (int j = 1; j <= k; ++j) {
    const std::size_t here = static_cast<std::size_t>(j - 1), mirror = static_cast<std::size_t>(k - j);
    const double first = z[here * static_cast<std::size_t>(k)];
    const double mirrorFirst = z[mirror * static_cast<std::size_t>(k)];
    nodes[here] = (d[here] - d[mirror]) / 2.0;
    weights[here] = std::sqrt(kPi) * (first * first + mirrorFirst * mirrorFirst) / 2.0;
  }
}

}  // namespace

IntegrationRule GaussHermiteRule(int n, int k) {
  RequireDimension("GaussHermiteRule", n);
  if (k < 1) numlib::LibraryError(numlib::kLevelFatal, 1, "GaussHermiteRule", "%d nodes per dimension", k);
  std::vector<double> nodes1, weights1;
  GaussHermite1(k, nodes1, weights1);
  IntegrationRule rule(n);
  std::vector<int> index(static_cast<std::size_t>(n), 0);  // the 1-D node of each dimension, from 0
  std::vector<double> x(static_cast<std::size_t>(n));
  int count = 1;
  for (int m = 1; m <= n; ++m) count *= k;
  for (int p = 1; p <= count; ++p) {
    double w = 1.0;
    for (std::size_t m = 0; m < index.size(); ++m) {
      x[m] = nodes1[static_cast<std::size_t>(index[m])];
      w *= weights1[static_cast<std::size_t>(index[m])];
    }
    rule.StartGroup(w);
    rule.AddNode(x.data());
    for (std::size_t m = 0; m < index.size() && ++index[m] == k; ++m) index[m] = 0;
  }
  return rule;
}

IntegrationRule ScaledRule(const IntegrationRule& rule, double factor) {
  IntegrationRule scaled(rule.Dimension());
  for (int g = 1; g <= rule.GroupCount(); ++g) {
    scaled.StartGroup(factor * rule.GroupWeight(g));
    for (int p = rule.GroupEnd(g - 1) + 1; p <= rule.GroupEnd(g); ++p) scaled.AddNode(rule.Node(p));
  }
  return scaled;
}

double TotalWeight(const IntegrationRule& rule) {
  double total = 0.0;
  for (int p = 1; p <= rule.NodeCount(); ++p) total += rule.Weight(p);
  return total;
}

bool HasNegativeWeights(const IntegrationRule& rule) {
  for (int g = 1; g <= rule.GroupCount(); ++g) {
    if (rule.GroupWeight(g) < 0.0) return true;
  }
  return false;
}

double AbsoluteWeightRatio(const IntegrationRule& rule) {
  double absolute = 0.0;
  for (int p = 1; p <= rule.NodeCount(); ++p) absolute += std::fabs(rule.Weight(p));
  return absolute / TotalWeight(rule);
}

}  // namespace twocountry
