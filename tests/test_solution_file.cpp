// The solution file read as a user reads it: its expansions, evaluated from
// the file alone (the map, T_k by the recurrence, the sum of the terms), are
// the program's own approximation, and reproduce the grid values it holds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/PolicyInitial.h"
#include "approximation/WarmStart.h"
#include "model/Params.h"
#include "output/SolutionFile.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using Json = nlohmann::ordered_json;
using testing::kEps;

// The precise solution on the default grid; at another level, that
// solution carried to the level's points by a warm start and fitted there,
// as a run at that level starts.
class SolutionFileTest : public testing::ModelTest, public ::testing::WithParamInterface<int> {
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
    if (GetParam() != kDefaultLevel) {
      static EarlierSolution solved;
      solved = {grid, coeffscap, coeffscons, coeffslab, kmin, kmax, zmin, zmax};
      gridLevel = GetParam();
      Grid();
      PolicyFromSolution(solved);
      FitPolicies(ycap, ycons, ylab);
    }
    parameters = {{"given", {{"discount_factor", kBeta}}}, {"derived", {{"planner_weight", {pareto(1), pareto(2)}}}}};
    text = SolutionFileText(parameters);
    file = Json::parse(text);
  }
  void TearDown() override {
    gridLevel = kDefaultLevel;
    SetPreciseMode(false);
    kappa = 0.0;
    testing::ModelTest::TearDown();
  }

  Json parameters;
  std::string text;
  Json file;
};

// ---- the reader: the file alone --------------------------------------------

// ---- the program's own evaluation ------------------------------------------

// The program's policy that the file's entry names: its coefficients, grid
// values and country.
struct ProgramPolicy {
  const Table<double>& coefficients;
  const Table<double>& values;
  int country;
  // Its size: its value at the centre.
  double size() const { return std::fabs(values(kCentrePoint, country)); }
};

ProgramPolicy ProgramFit(const Json& policy) {
  const int c = policy["country"];
  const std::string name = policy["name"];
  if (name == "capital_next") return {coeffscap, ycap, c};
  if (name == "consumption") return {coeffscons, ycons, c};
  EXPECT_EQ(name, "labour");
  return {coeffslab, ylab, c};
}

double FromProgram(const ProgramPolicy& fit, const std::vector<double>& state) {
  StateTable T(grid);
  TabulateModelState(state.data(), T);
  return PolicyValue(fit.coefficients, fit.country, T);
}

// The policy's coefficient of each multi-index of degrees: the grid's terms'
// entries of those degrees, weighted by their combination coefficients and
// added up in the order of the terms.  A term has one entry of a
// multi-index, so the order of the entries within a term is no matter.
std::map<std::vector<int>, double> SummedOut(const ProgramPolicy& fit) {
  std::map<std::vector<int>, double> summed;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) {
      std::vector<int> degrees(States(), 0);
      for (int t = 1; t <= term.activeCount; ++t) degrees[term.active(t) - 1] = term.digit(t, n) - 1;
      summed[degrees] += term.combination * fit.coefficients(term.block + n, fit.country);
    }
  }
  return summed;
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

TEST_P(SolutionFileTest, HoldsTheProgramsNumbersAsTheSameDoubles) {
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
  EXPECT_EQ(file["basis"]["level"], GetParam());
  const NodeSet& finest = grid.finestSet();
  ASSERT_EQ(file["basis"]["nodes"].size(), static_cast<std::size_t>(finest.count));
  for (int j = 1; j <= finest.count; ++j) EXPECT_EQ(file["basis"]["nodes"][j - 1].get<double>(), finest.x(j));

  // The terms, read back, are the program's expansion summed out, bit for bit.
  ASSERT_EQ(file["policies"].size(), 6u);
  for (const Json& policy : file["policies"]) {
    const std::map<std::vector<int>, double> summed = SummedOut(ProgramFit(policy));
    ASSERT_EQ(policy["terms"].size(), summed.size());
    for (const Json& term : policy["terms"]) {
      const auto found = summed.find(term["degrees"].get<std::vector<int>>());
      ASSERT_NE(found, summed.end()) << term["degrees"];
      EXPECT_EQ(term["coefficient"].get<double>(), found->second) << term["degrees"];
    }
  }
  EXPECT_EQ(file["policies"][0]["terms"][0]["degrees"], std::vector<int>(States(), 0))
      << "the constant first, as the first term brings it";

  // The grid points in the solve's order, the centre first, and their values.
  const Json& points = file["grid"]["points"];
  ASSERT_EQ(points.size(), static_cast<std::size_t>(grid.pointCount));
  std::set<std::vector<double>> distinct;
  for (int p = 1; p <= grid.pointCount; ++p) {
    const Json& point = points[p - 1];
    const std::vector<double> s = StateOf(point);
    distinct.insert(s);
    for (int d = 1; d <= States(); ++d) EXPECT_EQ(s[d - 1], gridState(d, p));
    const Json& values = point["values"];
    ASSERT_EQ(values.size(), 6u);
    for (int c = 1; c <= 2; ++c) {
      EXPECT_EQ(values[c - 1].get<double>(), ycap(p, c));
      EXPECT_EQ(values[c + 1].get<double>(), ycons(p, c));
      EXPECT_EQ(values[c + 3].get<double>(), ylab(p, c));
    }
    ASSERT_EQ(point["fitted_values"].size(), 6u);
    for (std::size_t v = 0; v < 6; ++v) {
      EXPECT_EQ(point["fitted_values"][v].get<double>(), FromProgram(ProgramFit(file["policies"][v]), s));
    }
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(grid.pointCount));
  for (int c = 1; c <= countries; ++c) {
    EXPECT_EQ(StateOf(points[0])[c - 1], k(grid.centre, c));
    EXPECT_EQ(StateOf(points[0])[countries + c - 1], z(grid.centre, c));
  }
}

// At the default level the program sums 87 products of coefficients and
// polynomial values, the file's reader 41 (the entries that share a
// multi-index added up once), in another order.  The constant entries are
// each about the size of the policy and cancel to it (four P3 and six P2
// constants, less 3 x four P1, plus 3 times the centre value: some 25 times
// the policy's size in all), so a rounding is at most an ulp of that, and
// the two sums may differ by a few hundred ulps of the policy's size in the
// worst case; a tenth outside the box |T_4| reaches 3.  Observed: at most 21
// ulps of the centre value; at level 3, of more entries, 58.
constexpr double kRoundingTolerance = 256 * kEps;

TEST_P(SolutionFileTest, ExpansionsAreTheProgramsApproximationToRounding) {
  const std::vector<std::vector<double>> states = TestPoints(file);
  for (const Json& policy : file["policies"]) {
    SCOPED_TRACE(policy["name"].get<std::string>() + " of country " + std::to_string(policy["country"].get<int>()));
    const ProgramPolicy fit = ProgramFit(policy);
    const double size = fit.size();
    double largest = 0.0;
    for (const std::vector<double>& s : states) {
      const double program = FromProgram(fit, s);
      const double reader = testing::SolutionFileValue(file, policy, s.data());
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
// about 3e-7 of their size at the default level (the floor test_approximation
// measures), growing with the square of the largest degree, the largest
// slope of T, beyond it.  Relative to each policy's size, since consumption
// (0.03) and capital and labour (about 1) differ in size.  Observed: 1.9e-7
// at level 2, 9e-7 at level 3.
double FitTolerance() {
  const double degrees = grid.largestDegree() / 4.0;
  return 3e-7 * std::fmax(1.0, degrees * degrees);
}

TEST_P(SolutionFileTest, ExpansionsReproduceTheGridValuesToTheFitsAccuracy) {
  const Json& points = file["grid"]["points"];
  for (std::size_t p = 0; p < file["policies"].size(); ++p) {
    const Json& policy = file["policies"][p];
    SCOPED_TRACE(policy["name"].get<std::string>() + " of country " + std::to_string(policy["country"].get<int>()));
    const double size = ProgramFit(policy).size();
    double largest = 0.0;
    for (const Json& point : points) {
      const double value = point["values"][p];
      const double reader = testing::SolutionFileValue(file, policy, StateOf(point).data());
      largest = std::max(largest, std::fabs(reader - value) / size);
      EXPECT_LE(std::fabs(reader - value), FitTolerance() * size);
    }
    std::printf("%s %d: largest miss of a grid value %.3g of its size\n", policy["name"].get<std::string>().c_str(),
                policy["country"].get<int>(), largest);
  }
}

TEST_P(SolutionFileTest, EachMultiIndexOnceAndWithinTheLevelsSpan) {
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
  EXPECT_EQ(span.size(), static_cast<std::size_t>(grid.pointCount)) << "as many basis functions as grid points";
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

INSTANTIATE_TEST_SUITE_P(Levels, SolutionFileTest, ::testing::Values(2, 3),
                         [](const auto& info) { return "level" + std::to_string(info.param); });

}  // namespace
}  // namespace twocountry
