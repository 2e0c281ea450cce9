// The solution file read as a user reads it: its expansions, evaluated from
// the file alone (the map, T_k by the recurrence, the sum of the terms), are
// the program's own approximation, and reproduce the grid values it holds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/PolicyInitial.h"
#include "model/Params.h"
#include "output/SolutionFile.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using Json = nlohmann::ordered_json;
using testing::kEps;

class SolutionFileTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    ParamUpdate();
    Grid();
    SetPreciseMode(true);
    testing::ReadGuessFrom(COMMITTED_GUESS_PATH);
    kappa = kKappaSolved;
    // The precise solve to its fixed point takes a fraction of a second.
    {
      testing::CapturedConsole console;
      Policy();
    }
    EXPECT_TRUE(policyConverged);
    parameters = {{"given", {{"discount_factor", kBeta}}}, {"derived", {{"planner_weight", {pareto(1), pareto(2)}}}}};
    text = SolutionFileText(parameters);
    file = Json::parse(text);
  }
  void TearDown() override {
    SetPreciseMode(false);
    kappa = 0.0;
    testing::ModelTest::TearDown();
  }

  Json parameters;
  std::string text;
  Json file;
};

// ---- the reader: the file alone --------------------------------------------

double ChebyshevT(int n, double x) {
  double previous = 1.0, current = x;
  if (n == 0) return previous;
  for (int k = 2; k <= n; ++k) {
    const double next = 2.0 * x * current - previous;
    previous = current;
    current = next;
  }
  return current;
}

double FromFile(const Json& file, const Json& policy, const std::vector<double>& state) {
  std::vector<double> xhat;
  for (std::size_t d = 0; d < file["states"].size(); ++d) {
    const double lo = file["states"][d]["box"][0], hi = file["states"][d]["box"][1];
    xhat.push_back(2.0 * (state[d] - lo) / (hi - lo) - 1.0);
  }
  double f = 0.0;
  for (const Json& term : policy["terms"]) {
    double product = term["coefficient"];
    for (std::size_t d = 0; d < xhat.size(); ++d) product *= ChebyshevT(term["degrees"][d], xhat[d]);
    f += product;
  }
  return f;
}

// ---- the program's own evaluation ------------------------------------------

struct Coefficients {
  View<const double, 4, 3> c1;
  View<const double, 3, 4, 3, 3> c2;
  View<const double, 4, 5> c3;
  double y0;
};

// The program's fit of the policy the file's entry names.
Coefficients ProgramFit(const Json& policy) {
  const int c = policy["country"];
  const std::string name = policy["name"];
  if (name == "capital_next") return {coeffscap1.slice(c), coeffscap2.slice(c), coeffscap3.slice(c), ycap0(c)};
  if (name == "consumption") return {coeffscons1.slice(c), coeffscons2.slice(c), coeffscons3.slice(c), ycons0(c)};
  EXPECT_EQ(name, "labour");
  return {coeffslab1.slice(c), coeffslab2.slice(c), coeffslab3.slice(c), ylab0(c)};
}

double FromProgram(const Coefficients& fit, const std::vector<double>& state) {
  ChebTable T;
  ChebPoly(4, state.data(), T.data());
  return ChebValue(T, fit.c1, fit.c2, fit.c3, fit.y0);
}

std::vector<double> StateOf(const Json& point) { return point["state"].get<std::vector<double>>(); }

// Grid points, and random points of the box widened by a tenth of its width
// on every side: the fit is evaluated a little outside the box too (next
// period's capital at the outer grid points).
std::vector<std::vector<double>> TestPoints(const Json& file) {
  std::vector<std::vector<double>> points;
  for (const Json& p : file["grid"]["points"]) points.push_back(StateOf(p));
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> unit(-0.1, 1.1);
  for (int n = 0; n < 500; ++n) {
    std::vector<double> s;
    for (const Json& state : file["states"]) {
      const double lo = state["box"][0], hi = state["box"][1];
      s.push_back(lo + (hi - lo) * unit(random));
    }
    points.push_back(s);
  }
  return points;
}

// The level of a degree in one dimension: the least level whose nodes fit
// it, 2^level + 1 nodes holding degrees up to 2^level; the constant is level 0.
int LevelOf(int degree) {
  int level = 0;
  while (degree > (level == 0 ? 0 : 1 << level)) ++level;
  return level;
}

// ---- the tests ----------------------------------------------------------------

TEST_F(SolutionFileTest, HoldsTheProgramsNumbersAsTheSameDoubles) {
  EXPECT_EQ(file["format"], "twocountry solution");
  EXPECT_EQ(file["version"], 1);
  EXPECT_EQ(file["parameters"], parameters);
  EXPECT_EQ(file["countries"], 2);
  EXPECT_EQ(text.back(), '}') << "the final newline is the result channel's";

  const char* names[] = {"k1", "k2", "z1", "z2"};
  ASSERT_EQ(file["states"].size(), 4u);
  for (int d = 1; d <= 4; ++d) {
    const Json& state = file["states"][d - 1];
    EXPECT_EQ(state["name"], names[d - 1]);
    EXPECT_EQ(state["box"][0].get<double>(), d <= 2 ? kmin(d) : zmin);
    EXPECT_EQ(state["box"][1].get<double>(), d <= 2 ? kmax(d) : zmax);
  }
  ASSERT_EQ(file["basis"]["nodes"].size(), 5u);
  for (int j = 1; j <= 5; ++j) EXPECT_EQ(file["basis"]["nodes"][j - 1].get<double>(), x(j));

  // The terms, read back, are the program's summed-out expansion bit for bit.
  ASSERT_EQ(file["policies"].size(), 6u);
  for (const Json& policy : file["policies"]) {
    const Coefficients fit = ProgramFit(policy);
    const std::vector<ChebTerm> terms = ChebTerms(fit.c1, fit.c2, fit.c3, fit.y0);
    ASSERT_EQ(policy["terms"].size(), terms.size());
    for (std::size_t t = 0; t < terms.size(); ++t) {
      EXPECT_EQ(policy["terms"][t]["coefficient"].get<double>(), terms[t].coefficient);
      for (int d = 1; d <= 4; ++d) EXPECT_EQ(policy["terms"][t]["degrees"][d - 1], terms[t].degree(d));
    }
  }

  // The grid points in the solve's order, the centre first, and their values.
  const Json& points = file["grid"]["points"];
  ASSERT_EQ(points.size(), static_cast<std::size_t>(kGridPoints));
  const auto places = GridPlaces();
  std::set<std::vector<double>> distinct;
  for (int n = 0; n < kGridPoints; ++n) {
    const std::vector<double> s = StateOf(points[n]);
    distinct.insert(s);
    for (int d = 1; d <= 4; ++d) EXPECT_EQ(s[d - 1], AtPlace(places[n], point0, points2, points3, d));
    const Json& values = points[n]["values"];
    ASSERT_EQ(values.size(), 6u);
    for (int c = 1; c <= 2; ++c) {
      EXPECT_EQ(values[c - 1].get<double>(), AtPlace(places[n], ycap0, ycap2, ycap3, c));
      EXPECT_EQ(values[c + 1].get<double>(), AtPlace(places[n], ycons0, ycons2, ycons3, c));
      EXPECT_EQ(values[c + 3].get<double>(), AtPlace(places[n], ylab0, ylab2, ylab3, c));
    }
    ASSERT_EQ(points[n]["fitted_values"].size(), 6u);
    for (std::size_t p = 0; p < 6; ++p) {
      EXPECT_EQ(points[n]["fitted_values"][p].get<double>(), FromProgram(ProgramFit(file["policies"][p]), s));
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kGridPoints));
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(StateOf(points[0])[d - 1], point0(d));
}

// The program sums 87 products of coefficients and polynomial values, the
// file's reader 41 (the pieces that share a multi-index added up once), in
// another order.  The constant pieces are each about the size of the policy
// and cancel to it (four P3 and six P2 constants, less 3 x four P1, plus
// 3 y0: some 25 times the policy's size in all), so a rounding is at most an
// ulp of that, and the two sums may differ by a few hundred ulps of the
// policy's size in the worst case; a tenth outside the box |T_4| reaches 3.
// Observed: at most 20 ulps of the centre value.
constexpr double kRoundingTolerance = 256 * kEps;

TEST_F(SolutionFileTest, ExpansionsAreTheProgramsApproximationToRounding) {
  const std::vector<std::vector<double>> states = TestPoints(file);
  for (const Json& policy : file["policies"]) {
    SCOPED_TRACE(policy["name"].get<std::string>() + " of country " + std::to_string(policy["country"].get<int>()));
    const Coefficients fit = ProgramFit(policy);
    const double size = std::fabs(fit.y0);  // the policy's size: its centre value
    double largest = 0.0;
    for (const std::vector<double>& s : states) {
      const double program = FromProgram(fit, s);
      const double reader = FromFile(file, policy, s);
      largest = std::max(largest, std::fabs(reader - program) / size);
      EXPECT_LE(std::fabs(reader - program), kRoundingTolerance * size) << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    }
    std::printf("%s %d: largest difference %.2f ulps of its size\n", policy["name"].get<std::string>().c_str(),
                policy["country"].get<int>(), largest / kEps);
  }
}

// The fit interpolates the grid values only as closely as the discrete
// transform inverts the nodes' polynomial table: the nodes are the extrema
// built with single-precision pi, up to 4.4e-8 off the exact ones, and the
// transform assumes the exact ones, so the fit misses the data by up to
// about 3e-7 of their size (the floor test_approximation measures).
// Relative to each policy's size, since consumption (0.03) and capital and
// labour (about 1) differ in size.  Observed: 1.9e-7.
constexpr double kFitTolerance = 3e-7;

TEST_F(SolutionFileTest, ExpansionsReproduceTheGridValuesToTheFitsAccuracy) {
  const Json& points = file["grid"]["points"];
  for (std::size_t p = 0; p < file["policies"].size(); ++p) {
    const Json& policy = file["policies"][p];
    SCOPED_TRACE(policy["name"].get<std::string>() + " of country " + std::to_string(policy["country"].get<int>()));
    const double size = std::fabs(ProgramFit(policy).y0);
    double largest = 0.0;
    for (const Json& point : points) {
      const double value = point["values"][p];
      const double reader = FromFile(file, policy, StateOf(point));
      largest = std::max(largest, std::fabs(reader - value) / size);
      EXPECT_LE(std::fabs(reader - value), kFitTolerance * size);
    }
    std::printf("%s %d: largest miss of a grid value %.3g of its size\n", policy["name"].get<std::string>().c_str(),
                policy["country"].get<int>(), largest);
  }
}

TEST_F(SolutionFileTest, EachMultiIndexOnceAndWithinTheLevelsSpan) {
  const std::size_t dimension = file["states"].size();
  const int maxDegree = file["basis"]["max_degree"];
  const int level = file["basis"]["level"];
  // The span of the level: every multi-index whose dimensions' levels add up
  // to at most the grid's level.
  std::set<std::vector<int>> span;
  std::vector<int> alpha(dimension, 0);
  for (;;) {
    int levels = 0;
    for (int degree : alpha) levels += LevelOf(degree);
    if (levels <= level) span.insert(alpha);
    std::size_t d = 0;
    while (d < dimension && alpha[d] == maxDegree) alpha[d++] = 0;
    if (d == dimension) break;
    ++alpha[d];
  }
  EXPECT_EQ(span.size(), static_cast<std::size_t>(kGridPoints)) << "as many basis functions as grid points";
  for (const Json& policy : file["policies"]) {
    SCOPED_TRACE(policy["name"].get<std::string>() + " of country " + std::to_string(policy["country"].get<int>()));
    std::set<std::vector<int>> seen;
    for (const Json& term : policy["terms"]) {
      const std::vector<int> degrees = term["degrees"].get<std::vector<int>>();
      ASSERT_EQ(degrees.size(), dimension);
      EXPECT_TRUE(seen.insert(degrees).second) << "a multi-index twice";
      EXPECT_EQ(span.count(degrees), 1u) << "a multi-index beyond the level's span";
    }
    EXPECT_EQ(seen, span) << "the interpolant spans the level's whole space";
  }
}

}  // namespace
}  // namespace twocountry
