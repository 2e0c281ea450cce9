// The precise time iteration for other numbers of countries: the closed
// economy against a solve of its own conditions written here, the symmetry of
// identical countries, and the fixed point's independence of the guess.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "numlib/IntegrationRule.h"
#include "runtime/Console.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::GridValues;
using testing::RelativeDistance;

// Every policy (k'_1 .. k'_N, c_1 .. c_N, l_1 .. l_N) at state s.
std::vector<double> PoliciesAt(const double* s) {
  StateTable table(grid);
  TabulateModelState(s, table);
  double values[kMaxPolicies];
  EveryPolicyAt(table, values);
  return std::vector<double>(values, values + Policies());
}

// One country's preferences and technology.
struct Country {
  double gamma, chi, muh;
};

// The precise run for `countries` countries; the built-in two countries come
// back after each test.
class CountriesTest : public testing::ModelTest {
 protected:
  void TearDown() override {
    gridLevel = kDefaultLevel;
    fixedPointTolerance = 1e-10;
    kappa = 0.0;
    testing::RestoreBuiltInCountries();
    testing::ModelTest::TearDown();
  }

  static void SetCountries(const std::vector<Country>& each, int level) {
    countries = static_cast<int>(each.size());
    for (int c = 1; c <= countries; ++c) {
      kGamma(c) = each[c - 1].gamma;
      kChi(c) = each[c - 1].chi;
      kMuh(c) = each[c - 1].muh;
      kXmuh(c) = 1.0 / each[c - 1].muh;
    }
    gridLevel = level;
    ParamUpdate();
    Grid();
    SetPreciseMode(true);
    kappa = kKappaSolved;
  }

  // The start of the iteration: every country keeps its capital and consumes
  // its output at labour 1.  No adjustment cost is paid, so the world
  // resource constraint holds at every grid point, and at the centre it is the
  // steady state (capital 1, labour 1, consumption A); next-period capital is
  // the box's own, so that every next-period state of the first step lies
  // where the fit is made.  Each country's values depend on its own state
  // alone: identical countries start symmetric.  `capitalScale` and
  // `consumptionScale` move it away from that.
  static void SetGuess(double capitalScale = 1.0, double consumptionScale = 1.0) {
    for (int p = 1; p <= grid.pointCount; ++p) {
      for (int c = 1; c <= countries; ++c) {
        const double capital = gridState(c, p);
        const double technology = gridState(countries + c, p);
        ycap(p, c) = capitalScale * capital;
        ycons(p, c) = consumptionScale * F(capital, lss, technology, c);
        ylab(p, c) = lss;
      }
    }
  }

  // The precise iteration from the grid values in place; the policies of its
  // fixed point are fitted on return.
  static void Solve() {
    std::string output;
    {
      testing::CapturedConsole console;
      Policy();
      output = console.Take();
    }
    ASSERT_TRUE(policyConverged) << output;
    EXPECT_LT(certifiedDistance, fixedPointTolerance);
  }

};

// States spread over the box: fraction (a, b) of the capital and technology
// widths, the countries' fractions shifted against one another.
std::vector<std::array<double, kMaxStates>> BoxStates() {
  const double fractions[] = {0.05, 0.3, 0.5, 0.7, 0.95};
  std::vector<std::array<double, kMaxStates>> states;
  for (double a : fractions) {
    for (double b : fractions) {
      std::array<double, kMaxStates> s{};
      for (int c = 1; c <= countries; ++c) {
        const double fa = std::fmod(a + 0.37 * (c - 1), 1.0), fb = std::fmod(b + 0.61 * (c - 1), 1.0);
        s[c - 1] = kmin(c) + fa * (kmax(c) - kmin(c));
        s[countries + c - 1] = zmin + fb * (zmax - zmin);
      }
      states.push_back(s);
    }
  }
  return states;
}

// ---------------------------------------------------------------------------
// The closed economy
// ---------------------------------------------------------------------------

// The closed economy of country 1 solved by collocation on the tensor grid
// of kNodes x kNodes Chebyshev extrema in (k, z), written from its
// conditions alone: at each node (k, z) consumption c and next-period
// capital K satisfy
//   k + F(k, l, z) - c - K - AdjCost(k, K) = 0,
//   beta E[Uc(c', l') (1 + Fk(K, l', z') - AdjCost_k(K, K'))] / (1 + AdjCost_ktom(k, K)) = Uc(c, l),
// labour from UlUc(c, l) + Fl(k, l, z) = 0, and next period's c', K' the
// polynomial interpolants of the node values at (K, z'), z' = rho z + sigma
// (e_1 + e_0), whose normal of variance 2 sigma^2 is integrated by a
// Gauss-Hermite rule of kHermite nodes.  All 2 kNodes^2 conditions are solved
// at once by Newton's method: no time iteration, no sparse grid, no
// monomial rule.
class ClosedEconomy {
 public:
  static constexpr int kNodes = 9;
  static constexpr int kHermite = 10;
  static constexpr int kUnknowns = 2 * kNodes * kNodes;

  ClosedEconomy() : rule_(GaussHermiteRule(1, kHermite)), x_(kUnknowns) {
    for (int j = 0; j < kNodes; ++j) {
      node_[j] = -std::cos(M_PI * j / (kNodes - 1));
      weight_[j] = (j % 2 == 0 ? 1.0 : -1.0) * (j == 0 || j == kNodes - 1 ? 0.5 : 1.0);
    }
    for (int i = 0; i < kNodes; ++i) {
      for (int j = 0; j < kNodes; ++j) {
        x_[Index(i, j)] = F(Capital(i), 1.0, Technology(j), 1);
        x_[kNodes * kNodes + Index(i, j)] = Capital(i);
      }
    }
  }

  // Newton's method with a forward-difference Jacobian; the largest relative
  // step at the end.
  double Solve() {
    double step = HUGE_VAL;
    for (int it = 0; it < 30 && step > 1e-14; ++it) {
      const std::vector<double> f = Residual(x_);
      std::vector<double> J(static_cast<std::size_t>(kUnknowns) * kUnknowns);
      for (int m = 0; m < kUnknowns; ++m) {
        std::vector<double> moved = x_;
        const double h = 1e-7 * std::fabs(x_[m]);
        moved[m] += h;
        const std::vector<double> g = Residual(moved);
        for (int r = 0; r < kUnknowns; ++r) J[r + static_cast<std::size_t>(kUnknowns) * m] = (g[r] - f[r]) / h;
      }
      std::vector<double> dx(f.size());
      for (int r = 0; r < kUnknowns; ++r) dx[r] = -f[r];
      Eliminate(J, dx);
      step = 0.0;
      for (int m = 0; m < kUnknowns; ++m) {
        x_[m] += dx[m];
        step = std::max(step, std::fabs(dx[m] / x_[m]));
      }
    }
    return step;
  }

  double Consumption(double k, double z) const { return Interpolate(x_.data(), k, z); }
  double NextCapital(double k, double z) const { return Interpolate(x_.data() + kNodes * kNodes, k, z); }
  double Labour(double k, double z) const { return LabourAt(Consumption(k, z), k, z); }

 private:
  static int Index(int i, int j) { return i + kNodes * j; }
  double Capital(int i) const { return kmin(1) + (kmax(1) - kmin(1)) * (1.0 + node_[i]) / 2.0; }
  double Technology(int j) const { return zmin + (zmax - zmin) * (1.0 + node_[j]) / 2.0; }

  // The barycentric form of the interpolant on the extrema at t in [-1, 1]
  // (and beyond: the same polynomial).
  double Interpolate1(const double* v, int stride, double t) const {
    double num = 0.0, den = 0.0;
    for (int j = 0; j < kNodes; ++j) {
      if (t == node_[j]) return v[stride * j];
      const double w = weight_[j] / (t - node_[j]);
      num += w * v[stride * j];
      den += w;
    }
    return num / den;
  }
  double Interpolate(const double* v, double k, double z) const {
    const double tk = 2.0 * (k - kmin(1)) / (kmax(1) - kmin(1)) - 1.0;
    const double tz = 2.0 * (z - zmin) / (zmax - zmin) - 1.0;
    double alongK[kNodes];
    for (int j = 0; j < kNodes; ++j) alongK[j] = Interpolate1(v + kNodes * j, 1, tk);
    return Interpolate1(alongK, 1, tz);
  }

  // Labour from the labour condition by Newton's method, kept inside the
  // time endowment.
  static double LabourAt(double c, double k, double z) {
    double l = 1.0;
    for (int it = 0; it < 50; ++it) {
      const double g = UlUc(c, l, 1) + Fl(k, l, z, 1);
      double next = l - g / (UlUc_l(c, l, 1) + Fll(k, l, z, 1));
      next = std::clamp(next, 0.5 * l, 0.5 * (l + kTimeEndowment));
      if (std::fabs(next - l) <= 1e-16 * l) return next;
      l = next;
    }
    return l;
  }

  std::vector<double> Residual(const std::vector<double>& x) const {
    const double* cons = x.data();
    const double* cap = x.data() + kNodes * kNodes;
    std::vector<double> f(kUnknowns);
    for (int i = 0; i < kNodes; ++i) {
      for (int j = 0; j < kNodes; ++j) {
        const int m = Index(i, j);
        const double k = Capital(i), zt = Technology(j), c = cons[m], K = cap[m];
        const double l = LabourAt(c, k, zt);
        f[m] = (k + F(k, l, zt, 1) - c - K - AdjCost(k, K)) / k;
        double E = 0.0;
        for (int q = 1; q <= rule_.NodeCount(); ++q) {
          // Nodes for the weight exp(-x^2): e_1 + e_0 = 2 x.
          const double zn = kRho * zt + 2.0 * kSigma * rule_.Node(q)[0];
          const double cn = Interpolate(cons, K, zn), Kn = Interpolate(cap, K, zn);
          const double ln = LabourAt(cn, K, zn);
          E += rule_.Weight(q) * Uc(cn, ln, 1) * (1.0 + Fk(K, ln, zn, 1) - AdjCost_k(K, Kn));
        }
        E /= TotalWeight(rule_);
        const double marginal = Uc(c, l, 1);
        f[kNodes * kNodes + m] = (kBeta * E / (1.0 + AdjCost_ktom(k, K)) - marginal) / marginal;
      }
    }
    return f;
  }

  // Gaussian elimination with partial pivoting: b := a^-1 b (a column-major).
  static void Eliminate(std::vector<double>& a, std::vector<double>& b) {
    const int n = static_cast<int>(b.size());
    auto A = [&a, n](int r, int c) -> double& { return a[r + static_cast<std::size_t>(n) * c]; };
    for (int col = 0; col < n; ++col) {
      int pivot = col;
      for (int r = col + 1; r < n; ++r) pivot = std::fabs(A(r, col)) > std::fabs(A(pivot, col)) ? r : pivot;
      for (int c = 0; c < n; ++c) std::swap(A(col, c), A(pivot, c));
      std::swap(b[col], b[pivot]);
      for (int r = col + 1; r < n; ++r) {
        const double factor = A(r, col) / A(col, col);
        if (factor == 0.0) continue;
        for (int c = col; c < n; ++c) A(r, c) -= factor * A(col, c);
        b[r] -= factor * b[col];
      }
    }
    for (int r = n - 1; r >= 0; --r) {
      for (int c = r + 1; c < n; ++c) b[r] -= A(r, c) * b[c];
      b[r] /= A(r, r);
    }
  }

  IntegrationRule rule_;
  double node_[kNodes], weight_[kNodes];
  std::vector<double> x_;
};

// Largest relative difference of the general solve's policies from the
// closed economy's at the box states.
double LargestGap(const ClosedEconomy& direct) {
  double largest = 0.0;
  for (const auto& s : BoxStates()) {
    const std::vector<double> general = PoliciesAt(s.data());
    const double k = s[0], zt = s[1];
    const double expected[3] = {direct.NextCapital(k, zt), direct.Consumption(k, zt), direct.Labour(k, zt)};
    for (int v = 0; v < 3; ++v) largest = std::max(largest, std::fabs(general[v] / expected[v] - 1.0));
  }
  return largest;
}

TEST_F(CountriesTest, OneCountryAgreesWithADirectCollocationSolveWithinTheSparseGridsError) {
  SetCountries({{0.2, 0.75, -0.3}}, kDefaultLevel);
  ClosedEconomy direct;
  ASSERT_LT(direct.Solve(), 1e-12);
  // The policies are smooth, and the sparse grid's fit of them in two
  // dimensions misses by about 2e-5, 2e-7 and 3e-9 at levels 2, 3 and 4 (the
  // gaps measured here), while the tensor grid of nine nodes per dimension
  // and the Gauss-Hermite rule miss by less than 1e-9 (their gap to the
  // level-4 solution bounds both).  The gap so falls by two orders with each
  // level, down to the direct solve's own error: a fault in the general code
  // would leave a floor instead.  The shocks' scale differs by
  // sqrt(2) in single precision against sqrt(2) itself, 2e-8 of the standard
  // deviation, which moves the policies by far less.
  const struct {
    int level;
    double bound;
  } levels[] = {{2, 5e-5}, {3, 5e-7}, {4, 1e-8}};
  double previous = HUGE_VAL;
  for (const auto& t : levels) {
    SCOPED_TRACE(t.level);
    SetCountries({{0.2, 0.75, -0.3}}, t.level);
    SetGuess();
    Solve();
    const double gap = LargestGap(direct);
    EXPECT_LT(gap, t.bound);
    EXPECT_LT(gap, previous / 20.0);
    previous = gap;
  }
}

// The state with country c's capital and technology given to country
// sigma(c).
std::array<double, kMaxStates> Permuted(const std::array<double, kMaxStates>& s, const std::vector<int>& sigma) {
  std::array<double, kMaxStates> moved{};
  for (int c = 1; c <= countries; ++c) {
    moved[sigma[c - 1] - 1] = s[c - 1];
    moved[countries + sigma[c - 1] - 1] = s[countries + c - 1];
  }
  return moved;
}

// Largest relative difference of each policy of country c at s from the
// same policy of country sigma(c) at the permuted state, over the box states.
double LargestAsymmetry(const std::vector<int>& sigma) {
  double largest = 0.0;
  for (const auto& s : BoxStates()) {
    const std::vector<double> at = PoliciesAt(s.data()), atMoved = PoliciesAt(Permuted(s, sigma).data());
    for (int v = 0; v < 3; ++v) {
      for (int c = 1; c <= countries; ++c) {
        const double moved = atMoved[v * countries + sigma[c - 1] - 1];
        largest = std::max(largest, std::fabs(moved / at[v * countries + c - 1] - 1.0));
      }
    }
  }
  return largest;
}

constexpr Country kAlike = {0.25, 0.8, -0.2};

// The conditions at a grid point name country 1: its consumption is the
// unknown and the policy fitted, every other country's consumption follows
// from risk sharing with it, next period too.  A permutation that keeps
// country 1 in its place leaves the collocation conditions as they are, and
// the fixed point is symmetric to rounding: the sums are not taken in a
// symmetric order and each grid point's system is solved to a relative
// residual of 1e-14 (at most 1e-12), far below 1e-10 after the fixed point
// carries them.  One that moves country 1 fits another country's
// consumption instead of risk sharing with the fit: the two differ by the
// fit's error off the grid points, about 3e-5 at level 2 (the gap of the
// closed economy), and so do the permuted policies.
TEST_F(CountriesTest, PermutingIdenticalCountriesPermutesThePolicies) {
  SetCountries({kAlike, kAlike, kAlike}, kDefaultLevel);
  SetGuess();
  Solve();
  const struct {
    std::vector<int> sigma;  // sigma(c): the country that country c becomes
    double bound;
  } permutations[] = {{{1, 3, 2}, 1e-10}, {{2, 1, 3}, 1e-4}, {{3, 2, 1}, 1e-4}, {{2, 3, 1}, 1e-4}, {{3, 1, 2}, 1e-4}};
  for (const auto& t : permutations) {
    SCOPED_TRACE(std::to_string(t.sigma[0]) + std::to_string(t.sigma[1]) + std::to_string(t.sigma[2]));
    EXPECT_LT(LargestAsymmetry(t.sigma), t.bound);
  }
}

// ... and that difference is the fit's error: it falls with the level as the
// closed economy's gap does (2e-5, then 4e-7 measured for two countries).
TEST_F(CountriesTest, ExchangingCountryOneIsExactInTheLimitOfTheGrid) {
  double previous = HUGE_VAL;
  for (int level : {2, 3}) {
    SCOPED_TRACE(level);
    SetCountries({kAlike, kAlike}, level);
    SetGuess();
    Solve();
    const double asymmetry = LargestAsymmetry({2, 1});
    EXPECT_LT(asymmetry, previous / 20.0);
    previous = asymmetry;
  }
  EXPECT_LT(previous, 1e-6);
}

TEST_F(CountriesTest, FixedPointOfThreeCountriesDoesNotDependOnTheGuess) {
  SetCountries({{0.2, 0.75, -0.3}, {0.3, 0.825, 0.15}, {0.4, 0.9, 0.3}}, kDefaultLevel);
  SetGuess();
  Solve();
  const std::vector<double> a = GridValues();
  SetGuess(1.01, 0.99);
  Solve();
  // Each run lies within the tolerance of the fixed point.
  EXPECT_LE(RelativeDistance(GridValues(), a), 10 * fixedPointTolerance);
}

}  // namespace
}  // namespace twocountry
