// The sparse grid as tables built from the dimension and the level.  At
// d = 4, mu = 2 they, and the program's fit, evaluation, guess order,
// coefficient file and grid states built on them, are the hand-written
// level-2 grid (tests/LevelTwoReference.h) bit for bit; at other d and mu
// they have the known point counts, interpolate, reproduce the polynomials of
// the grid's space, differentiate them and write every coefficient once.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "approximation/Chebyshev.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/PolicyInitial.h"
#include "approximation/SparseGrid.h"
#include "model/Params.h"
#include "output/Cells.h"
#include "output/OutCoeff.h"
#include "runtime/Console.h"
#include "tests/LevelTwoReference.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::GridPlace;
using testing::kEps;
using testing::LevelTwoCoefficient;

bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

const SparseGrid& LevelTwoGrid() {
  static const SparseGrid grid = MakeSparseGrid(4, 2);
  return grid;
}

// A list as the tables' routines take it: read (In) or written (Out).
template <typename T>
Vec<const T> In(const std::vector<T>& v) {
  return Vec<const T>(v.data(), static_cast<int>(v.size()));
}
Vec<double> Out(std::vector<double>& v) { return Vec<double>(v.data(), static_cast<int>(v.size())); }

// The hand-written coefficients of one policy of one country.
struct LevelTwoCoefficients {
  double y0 = 0.0;
  Array<double, 4, 3> c1;
  Array<double, 3, 4, 3, 3> c2;
  Array<double, 4, 5> c3;
};

double& At(LevelTwoCoefficients& c, const LevelTwoCoefficient& id) {
  switch (id.piece) {
    case LevelTwoCoefficient::kP3: return c.c3(id.i, id.m);
    case LevelTwoCoefficient::kP1: return c.c1(id.i, id.m);
    case LevelTwoCoefficient::kP2: return c.c2(id.i, id.j, id.m, id.n);
    case LevelTwoCoefficient::kCentre: break;
  }
  return c.y0;
}

// The hand-written coefficient that entry n of the term's block stands for at
// d = 4, mu = 2: c3(i, m) or c1(i, m) of a univariate term in dimension i,
// c2(i, j, m, n) of a bivariate one, m and n the degrees + 1; y0 for the
// constant.
LevelTwoCoefficient Named(const SmolyakTerm& term, int n) {
  if (term.activeCount == 0) return {LevelTwoCoefficient::kCentre, 0, 0, 0, 0};
  const int i = term.active(1);
  if (term.activeCount == 1) {
    return {term.level(i) == 3 ? LevelTwoCoefficient::kP3 : LevelTwoCoefficient::kP1, i, 0, term.digit(1, n), 0};
  }
  return {LevelTwoCoefficient::kP2, i, term.active(2), term.digit(1, n), term.digit(2, n)};
}

// The same for entry `entry` (from 1) of a policy's whole coefficient list.
LevelTwoCoefficient NamedEntry(const SparseGrid& grid, int entry) {
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    if (entry > term.block && entry <= term.block + term.size) return Named(term, entry - term.block);
  }
  ADD_FAILURE() << "entry " << entry << " in no block";
  return {};
}

// One variable's grid values in the hand-written arrays, by (place, country).
struct LevelTwoValues {
  Array<double, 2> y0;
  Array<double, 3, 4, 2, 2, 2> y2;
  Array<double, 4, 4, 2> y3;
  double& operator()(const GridPlace& place, int c) { return testing::AtPlace(place, y0, y2, y3, c); }
};

// Country c's hand-written fit of those values.
LevelTwoCoefficients HandFit(const testing::LevelTwoTables& tables, LevelTwoValues& values, int c) {
  LevelTwoCoefficients hand;
  testing::Interpolate(tables, values.y0(c), values.y2.slice(c), values.y3.slice(c), hand.c1.view(), hand.c2.view(),
                       hand.c3.view());
  hand.y0 = values.y0(c);
  return hand;
}

// The run's grid at level 2, in the box of the built-in calibration.
class LevelTwo : public ::testing::Test {
 protected:
  void SetUp() override {
    gridLevel = kDefaultLevel;
    Grid();
    hand = testing::MakeLevelTwoTables();
  }
  // The run's grid point whose nodes are those of the place.
  static int PointOfPlace(const GridPlace& place) {
    for (int p = 1; p <= grid.pointCount; ++p) {
      bool same = true;
      for (int m = 1; m <= States(); ++m) same = same && PointNode(p, m) == testing::NodeIndex(place, m);
      if (same) return p;
    }
    ADD_FAILURE() << "no grid point at the place";
    return 0;
  }
  // The same random grid values, of a seed, in the program's tables (ycap,
  // ycons, ylab) and in the hand-written arrays: the places in solve order.
  void RandomGridValues(unsigned seed, LevelTwoValues (&values)[3]) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(-3.0, 3.0);
    const auto places = testing::GridPlaces();
    Table<double>* tables[3] = {&ycap, &ycons, &ylab};
    for (int v = 0; v < 3; ++v) {
      for (int c = 1; c <= countries; ++c) {
        for (int p = 1; p <= grid.pointCount; ++p) (*tables[v])(p, c) = values[v](places[p - 1], c) = uniform(random);
      }
    }
  }
  testing::LevelTwoTables hand;
};

TEST_F(LevelTwo, NodesAndTheirTablesAreGridsBitForBit) {
  const SparseGrid& grid = LevelTwoGrid();
  ASSERT_EQ(grid.sets.rows(), 3);
  const NodeSet& five = grid.finestSet();
  ASSERT_EQ(five.count, 5);
  for (int j = 1; j <= 5; ++j) EXPECT_TRUE(SameBits(five.x(j), hand.x(j))) << j;
  EXPECT_EQ(grid.centre, 3);
  EXPECT_TRUE(SameBits(grid.sets(1).x(1), hand.x(3))) << "set 1 is the middle node as the others build it";
  const NodeSet& three = grid.sets(2);
  for (int dim = 1; dim <= 4; ++dim) {
    for (int j = 1; j <= 5; ++j) {
      for (int q = 1; q <= 5; ++q) EXPECT_TRUE(SameBits(five.cheb(q, j), hand.t3(j, q, dim))) << j << " " << q;
    }
    for (int j = 1; j <= 3; ++j) {
      for (int q = 1; q <= 3; ++q) EXPECT_TRUE(SameBits(three.cheb(q, j), hand.t2(j, q, dim))) << j << " " << q;
    }
  }
  // The run's node images in capital and log technology.
  for (int j = 1; j <= 5; ++j) {
    for (int c = 1; c <= countries; ++c) {
      EXPECT_TRUE(SameBits(k(j, c), hand.k(j, c))) << j << " " << c;
      EXPECT_TRUE(SameBits(z(j, c), hand.z(j, c))) << j << " " << c;
    }
  }
}

// The tables' points, their states in the box and the run's grid states are
// the grid places in their order.
TEST_F(LevelTwo, PointsAreGridPlacesInTheirOrderAndAtTheirStates) {
  const SparseGrid& grid = LevelTwoGrid();
  ASSERT_EQ(grid.pointCount, testing::kGridPoints);
  ASSERT_EQ(gridState.columns(), testing::kGridPoints);
  const auto places = testing::GridPlaces();
  std::vector<double> s(4);
  for (int p = 1; p <= testing::kGridPoints; ++p) {
    GridPointState(grid, p, ModelBox(), Out(s));
    for (int m = 1; m <= 4; ++m) {
      const double expected = testing::AtPlace(places[p - 1], hand.point0, hand.points2, hand.points3, m);
      EXPECT_EQ(grid.point(m, p), testing::NodeIndex(places[p - 1], m)) << p << " " << m;
      EXPECT_TRUE(SameBits(s[m - 1], expected)) << p << " " << m;
      EXPECT_TRUE(SameBits(gridState(m, p), expected)) << p << " " << m;
    }
  }
}

// The records of the guess file name the points and countries of the
// hand-written record order; a file whose record r holds (r, -r), read,
// leaves them at those points.
TEST_F(LevelTwo, GuessOrderIsTheRecordOrderOfTheGuessFile) {
  const auto records = testing::GuessRecords();
  ASSERT_EQ(GuessRecordCount(), static_cast<int>(records.size()));
  std::string text;
  for (int r = 1; r <= GuessRecordCount(); ++r) text += std::to_string(r) + ", " + std::to_string(-r) + "\n";
  const testing::ScratchDir dir("sparse-guess");
  testing::Put(dir / "guess.csv", text);
  testing::ReadGuessFrom(dir / "guess.csv");
  for (int r = 1; r <= GuessRecordCount(); ++r) {
    const int p = PointOfPlace(records[r - 1].place), c = records[r - 1].country;
    EXPECT_EQ(GuessRecordPoint(r), p) << r;
    EXPECT_EQ(GuessRecordCountry(r), c) << r;
    EXPECT_EQ(ycap(p, c), r) << r;
    EXPECT_EQ(ycons(p, c), -r) << r;
    EXPECT_EQ(ylab(p, c), lss) << r;
  }
}

// The pieces of ChebValue in its order, with its weights.
TEST_F(LevelTwo, TermsArePiecesOfChebValueInItsOrder) {
  const SparseGrid& grid = LevelTwoGrid();
  ASSERT_EQ(grid.terms.rows(), 15);
  for (int i = 1; i <= 4; ++i) {
    for (int level = 3; level >= 2; --level) {
      const SmolyakTerm& term = grid.terms(level == 3 ? i : 4 + i);
      ASSERT_EQ(term.activeCount, 1);
      EXPECT_EQ(term.active(1), i);
      EXPECT_EQ(term.level(i), level);
      EXPECT_EQ(term.size, level == 3 ? 5 : 3);
      EXPECT_EQ(term.combination, level == 3 ? 1 : -testing::kCoc1);
    }
  }
  int e = 8;
  for (int i = 1; i <= 3; ++i) {
    for (int j = i + 1; j <= 4; ++j) {
      const SmolyakTerm& term = grid.terms(++e);
      ASSERT_EQ(term.activeCount, 2);
      EXPECT_EQ(term.active(1), i);
      EXPECT_EQ(term.active(2), j);
      EXPECT_EQ(term.size, 9);
      EXPECT_EQ(term.combination, 1);
    }
  }
  EXPECT_EQ(grid.terms(15).activeCount, 0);
  EXPECT_EQ(grid.terms(15).combination, testing::kCoc2);
  EXPECT_EQ(grid.coefficientCount, 4 * 5 + 4 * 3 + 6 * 9 + 1);
  // Blocks are column-major in the degrees, the first active dimension fastest.
  for (int t = 1; t <= grid.terms.rows(); ++t) {
    const SmolyakTerm& term = grid.terms(t);
    for (int n = 1; n <= term.size; ++n) {
      int entry = 1, stride = 1;
      for (int a = 1; a <= term.activeCount; ++a) {
        entry += (term.digit(a, n) - 1) * stride;
        stride *= term.nodes(a);
      }
      EXPECT_EQ(entry, n);
    }
  }
}

// Random coefficients, grid values and states of a seed: states in the box
// widened by a tenth on either side, so that extrapolation is compared too.
class LevelTwoSeeds : public LevelTwo, public ::testing::WithParamInterface<unsigned> {
 protected:
  std::vector<double> RandomState(std::mt19937_64& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> s(4);
    for (int m = 1; m <= 4; ++m) {
      const double width = ModelBox()(m).hi - ModelBox()(m).lo;
      s[m - 1] = ModelBox()(m).lo - 0.1 * width + 1.2 * width * unit(random);
    }
    return s;
  }
};

TEST_P(LevelTwoSeeds, ValueIsChebValueBitForBit) {
  const SparseGrid& grid = LevelTwoGrid();
  std::mt19937_64 random(GetParam());
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  LevelTwoCoefficients hand;
  std::vector<double> c(grid.coefficientCount);
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) c[term.block + n - 1] = At(hand, Named(term, n)) = uniform(random);
  }
  StateTable table(grid);
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<double> s = RandomState(random);
    testing::ChebTable T;
    testing::ChebPoly(s.data(), T);
    TabulateState(grid, In(s), ModelBox(), table);
    const double expected = testing::ChebValue(T, hand.c1.view(), hand.c2.view(), hand.c3.view(), hand.y0);
    EXPECT_TRUE(SameBits(SparseValue(grid, table, In(c)), expected)) << trial;
  }
}

TEST_P(LevelTwoSeeds, FitIsInterpolateBitForBit) {
  const SparseGrid& grid = LevelTwoGrid();
  std::mt19937_64 random(GetParam());
  std::uniform_real_distribution<double> uniform(-2.0, 2.0);
  std::vector<double> values(grid.pointCount);
  LevelTwoValues byPlace;
  const auto places = testing::GridPlaces();
  for (int p = 1; p <= grid.pointCount; ++p) values[p - 1] = byPlace(places[p - 1], 1) = uniform(random);
  LevelTwoCoefficients hand = HandFit(this->hand, byPlace, 1);
  std::vector<double> c(grid.coefficientCount);
  SparseFit(grid, In(values), Out(c));
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) {
      EXPECT_TRUE(SameBits(c[term.block + n - 1], At(hand, Named(term, n)))) << e << " " << n;
    }
  }
}

// The run's own fit and evaluation: the three policies of both countries
// fitted from the same grid values and evaluated at the same states.
TEST_P(LevelTwoSeeds, FittedPoliciesAreInterpolateThenChebValueBitForBit) {
  LevelTwoValues values[3];
  RandomGridValues(GetParam(), values);
  FitPolicies(ycap, ycons, ylab);
  const Table<double>* coefficients[3] = {&coeffscap, &coeffscons, &coeffslab};
  std::mt19937_64 random(GetParam() + 1);
  StateTable table(grid);
  for (int v = 0; v < 3; ++v) {
    for (int c = 1; c <= countries; ++c) {
      LevelTwoCoefficients fit = HandFit(hand, values[v], c);
      for (int trial = 0; trial < 50; ++trial) {
        const std::vector<double> s = RandomState(random);
        testing::ChebTable T;
        testing::ChebPoly(s.data(), T);
        TabulateModelState(s.data(), table);
        const double expected = testing::ChebValue(T, fit.c1.view(), fit.c2.view(), fit.c3.view(), fit.y0);
        EXPECT_TRUE(SameBits(PolicyValue(*coefficients[v], c, table), expected))
            << "variable " << v << ", country " << c << ", trial " << trial;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LevelTwoSeeds, ::testing::Values(1u, 7u, 2024u, 90210u, 31337u));

TEST_F(LevelTwo, CoefficientFileLinesAreTheHandWrittenOrder) {
  const std::vector<CoefficientLine> lines = CoefficientFileLines(grid);
  const std::vector<testing::LevelTwoLine> expected = testing::LevelTwoCoefficientLines();
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const testing::LevelTwoLine& want = expected[l];
    EXPECT_EQ(lines[l].variable, want.variable) << "line " << l + 1;
    EXPECT_EQ(lines[l].country, want.country) << "line " << l + 1;
    EXPECT_EQ(lines[l].constant, want.coefficients.front().piece == LevelTwoCoefficient::kCentre) << "line " << l + 1;
    ASSERT_EQ(lines[l].entries.size(), want.coefficients.size()) << "line " << l + 1;
    for (std::size_t a = 0; a < want.coefficients.size(); ++a) {
      EXPECT_EQ(NamedEntry(grid, lines[l].entries[a]), want.coefficients[a]) << "line " << l + 1 << ", cell " << a + 1;
    }
  }
}

// The file the run writes after its own fit of random grid values is the
// file of the hand-written fit of the same values, written in the
// hand-written line order through the same cells.
TEST_F(LevelTwo, CoefficientFileIsThatOfTheHandWrittenFit) {
  LevelTwoValues values[3];
  RandomGridValues(5, values);
  FitPolicies(ycap, ycons, ylab);
  constexpr int kFileVariable[3] = {1, 0, 2};  // of capital, consumption, labour: the file's numbers less 1
  LevelTwoCoefficients fits[3][kMaxCountries];
  for (int v = 0; v < 3; ++v) {
    for (int c = 1; c <= countries; ++c) fits[kFileVariable[v]][c - 1] = HandFit(hand, values[v], c);
  }

  const testing::ScratchDir dir("sparse-coeff");
  SetResultDirectory(dir.path().string());
  testing::CapturedConsole console;
  OutCoeff("coeff2");
  BeginResultFile("hand");
  for (const testing::LevelTwoLine& line : testing::LevelTwoCoefficientLines()) {
    LevelTwoCoefficients& fit = fits[line.variable - 1][line.country - 1];
    if (line.coefficients.front().piece == LevelTwoCoefficient::kCentre) {
      AppendField(fit.y0, kCoeffField);
      AppendText(" ");
    } else {
      for (const LevelTwoCoefficient& id : line.coefficients) AppendCell(At(fit, id), kCoeffField);
    }
    EndResultLine();
  }
  FinishResultFile("hand");
  CommitResultFiles();
  SetResultDirectory("");
  console.Take();
  const std::string written = testing::Slurp(dir / "coeff2.csv");
  EXPECT_EQ(testing::Lines(written).size(), 162u);
  EXPECT_EQ(testing::Slurp(dir / "hand.csv"), written);
}

// At any level the file's lines hold every coefficient of every variable and
// country exactly once, a constant term's alone on a line of its own, and
// each other line within one term's block.
class CoefficientFileAtLevel : public ::testing::TestWithParam<int> {};

TEST_P(CoefficientFileAtLevel, EveryCoefficientOnceOnItsLines) {
  const SparseGrid grid = MakeSparseGrid(4, GetParam());
  std::set<std::tuple<int, int, int>> seen;  // (variable, country, entry)
  for (const CoefficientLine& line : CoefficientFileLines(grid)) {
    ASSERT_FALSE(line.entries.empty());
    ASSERT_GE(line.variable, 1);
    ASSERT_LE(line.variable, 3);
    ASSERT_GE(line.country, 1);
    ASSERT_LE(line.country, countries);
    const int first = line.entries.front();
    int term = 1;
    while (term < grid.terms.rows() && first > grid.terms(term).block + grid.terms(term).size) ++term;
    const SmolyakTerm& holder = grid.terms(term);
    EXPECT_EQ(line.constant, holder.activeCount == 0) << "entry " << first;
    if (line.constant) {
      EXPECT_EQ(line.entries.size(), 1u);
    }
    for (int entry : line.entries) {
      EXPECT_GT(entry, holder.block) << "entry " << entry << " of the line of entry " << first;
      EXPECT_LE(entry, holder.block + holder.size) << "entry " << entry << " of the line of entry " << first;
      EXPECT_TRUE(seen.emplace(line.variable, line.country, entry).second)
          << "variable " << line.variable << ", country " << line.country << ", entry " << entry << " twice";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(3 * countries * grid.coefficientCount));
}

INSTANTIATE_TEST_SUITE_P(Levels, CoefficientFileAtLevel, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return "mu" + std::to_string(info.param); });

// ---- any dimension and level ------------------------------------------------

struct GridCase {
  int d, mu;
  int points;  // the known count of the Clenshaw-Curtis Smolyak grid
};
const GridCase kCases[] = {
    {1, 1, 3},    {1, 5, 33},  {2, 1, 5},   {2, 2, 13},  {2, 3, 29},  {2, 4, 65},  {2, 5, 145}, {3, 1, 7},
    {3, 2, 25},   {3, 3, 69},  {3, 4, 177}, {3, 5, 441}, {4, 1, 9},   {4, 2, 41},  {4, 3, 137}, {4, 4, 401},
    {4, 5, 1105}, {5, 3, 241}, {6, 2, 85},  {8, 1, 17},  {8, 2, 145}, {8, 3, 849},
};

class AnyGrid : public ::testing::TestWithParam<GridCase> {
 protected:
  // The grid on the exact extrema, whose transform is exact interpolation.
  static const SparseGrid& Exact() {
    static std::map<std::pair<int, int>, SparseGrid> grids;
    const auto key = std::make_pair(GetParam().d, GetParam().mu);
    auto found = grids.find(key);
    if (found == grids.end()) found = grids.emplace(key, MakeSparseGrid(key.first, key.second, std::acos(-1.0))).first;
    return found->second;
  }
  // A box of intervals of different widths and places, so that the map is exercised.
  static std::vector<StateInterval> Box(int d) {
    std::vector<StateInterval> box;
    for (int i = 1; i <= d; ++i) box.push_back({-0.5 * i, 0.25 + 0.75 * i});
    return box;
  }
};

std::string CaseName(const ::testing::TestParamInfo<GridCase>& info) {
  return "d" + std::to_string(info.param.d) + "mu" + std::to_string(info.param.mu);
}

// Points a multi-index l adds to those of lower ones: 1 for l = 1, 2 for
// l = 2, 2^(l-2) above; the count is the sum over |l| - d <= mu of their
// products, dimension by dimension.
int SmolyakCount(int d, int budget) {
  if (d == 0) return 1;
  int count = 0;
  for (int l = 1; l <= budget + 1; ++l) {
    count += (l == 1 ? 1 : l == 2 ? 2 : 1 << (l - 2)) * SmolyakCount(d - 1, budget - (l - 1));
  }
  return count;
}

TEST_P(AnyGrid, PointCountsAndCombinationWeights) {
  const SparseGrid grid = MakeSparseGrid(GetParam().d, GetParam().mu);
  EXPECT_EQ(grid.pointCount, GetParam().points);
  EXPECT_EQ(grid.pointCount, SmolyakCount(GetParam().d, GetParam().mu));
  // The combination reproduces constants: its weights sum to 1.
  int sum = 0;
  for (int e = 1; e <= grid.terms.rows(); ++e) sum += grid.terms(e).combination;
  EXPECT_EQ(sum, 1);
}

TEST_P(AnyGrid, NodeSetsAreNestedBitForBit) {
  const SparseGrid grid = MakeSparseGrid(GetParam().d, GetParam().mu);
  const NodeSet& finest = grid.finestSet();
  EXPECT_EQ(finest.count, (1 << GetParam().mu) + 1);
  for (int l = 1; l <= grid.sets.rows(); ++l) {
    for (int j = 1; j <= grid.sets(l).count; ++j) {
      EXPECT_TRUE(SameBits(grid.sets(l).x(j), finest.x(grid.sets(l).finest(j)))) << l << " " << j;
      if (j > 1) {
        EXPECT_LT(grid.sets(l).x(j - 1), grid.sets(l).x(j));
      }
    }
  }
  EXPECT_EQ(grid.sets(1).finest(1), grid.centre);
}

// Off-centre dimensions of point p, ascending.
std::vector<int> OffCentre(const SparseGrid& grid, int p) {
  std::vector<int> dims;
  for (int i = 1; i <= grid.dimensions; ++i) {
    if (grid.point(i, p) != grid.centre) dims.push_back(i);
  }
  return dims;
}

// The key that orders points within a group of equal off-centre count: the
// off-centre dimensions, then their nodes.
std::vector<int> OrderKey(const SparseGrid& grid, int p) {
  std::vector<int> key = OffCentre(grid, p);
  for (int i : OffCentre(grid, p)) key.push_back(grid.point(i, p));
  return key;
}

TEST_P(AnyGrid, PointsOnceInTheirOrderAndEveryTensorNodeAPoint) {
  const SparseGrid grid = MakeSparseGrid(GetParam().d, GetParam().mu);
  std::map<std::vector<int>, int> seen;
  for (int p = 1; p <= grid.pointCount; ++p) {
    std::vector<int> nodes;
    int levels = 0;
    for (int i = 1; i <= grid.dimensions; ++i) {
      nodes.push_back(grid.point(i, p));
      levels += grid.nodeLevel(grid.point(i, p)) - 1;
    }
    EXPECT_TRUE(seen.emplace(nodes, p).second) << "point " << p << " twice";
    EXPECT_LE(levels, grid.level) << p;
  }
  EXPECT_TRUE(OffCentre(grid, 1).empty()) << "the centre first";
  for (int p = 3; p <= grid.pointCount; ++p) {
    const std::size_t before = OffCentre(grid, p - 1).size(), here = OffCentre(grid, p).size();
    EXPECT_GE(before, here) << "most off-centre dimensions first, at " << p;
    if (before == here) {
      EXPECT_LT(OrderKey(grid, p - 1), OrderKey(grid, p)) << p;
    }
  }
  // The guess order: every point once, fewest off-centre dimensions first, each group in solve order.
  std::vector<int> placed(grid.pointCount + 1, 0);
  for (int g = 1; g <= grid.pointCount; ++g) ++placed[grid.guessPoint(g)];
  for (int p = 1; p <= grid.pointCount; ++p) EXPECT_EQ(placed[p], 1) << p;
  for (int g = 2; g <= grid.pointCount; ++g) {
    const int a = grid.guessPoint(g - 1), b = grid.guessPoint(g);
    const std::size_t before = OffCentre(grid, a).size(), here = OffCentre(grid, b).size();
    EXPECT_TRUE(before < here || (before == here && a < b)) << g;
  }
  // Each term's tensor nodes are points; together they cover the grid.
  std::vector<bool> covered(grid.pointCount + 1, false);
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) {
      const int p = term.point(n);
      covered[p] = true;
      for (int t = 1; t <= term.activeCount; ++t) {
        const int i = term.active(t);
        EXPECT_EQ(grid.point(i, p), grid.sets(term.level(i)).finest(term.digit(t, n)));
      }
    }
  }
  for (int p = 1; p <= grid.pointCount; ++p) EXPECT_TRUE(covered[p]) << p;
}

// T_q(x) = cos(q arccos x) on [-1, 1]: independent of the recurrence.
double ChebyshevByAngle(int q, double x) { return std::cos(q * std::acos(std::fmax(-1.0, std::fmin(1.0, x)))); }

// The roundings, counted, that a value of a term at a state in the box goes
// through, each of eps relative to the term's size: its sum of `size`
// products of k + 1 factors, the values of T from the recurrence (whose
// errors grow about linearly with the degree: some q eps for degree q, the
// largest at most), and the combination's sum over the terms.
double EvaluationRoundings(const SparseGrid& grid, const SmolyakTerm& term) {
  return term.size + term.activeCount + 2 + term.activeCount * grid.largestDegree() + grid.terms.rows();
}

// The rounding of the fit and its evaluation, for data no larger than
// `dataSize`: a term's transform sums `size` products of factors no larger
// than 1 (T at the nodes, the end weights) with the data, in size + k + 2
// roundings, and its weights 2^interior / prod (m - 1) bring a coefficient
// up to 2^k times the data; the evaluation adds its own; the combination
// weighs each term by |c(l)|.  A first-order count, not a worst case:
// roundings of either sign partly cancel.
double RoundingBound(const SparseGrid& grid, double dataSize) {
  double bound = 0.0;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    const double roundings = term.size + term.activeCount + 2 + EvaluationRoundings(grid, term);
    bound += std::abs(term.combination) * std::ldexp(1.0, term.activeCount) * roundings;
  }
  return bound * kEps * dataSize;
}

TEST_P(AnyGrid, FitInterpolatesTheValuesAtEveryPoint) {
  const SparseGrid& grid = Exact();
  const std::vector<StateInterval> box = Box(grid.dimensions);
  std::mt19937_64 random(GetParam().d * 100 + GetParam().mu);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> values(grid.pointCount), c(grid.coefficientCount), s(grid.dimensions);
  for (double& v : values) v = uniform(random);
  SparseFit(grid, In(values), Out(c));
  StateTable table(grid);
  double largest = 0.0;
  for (int p = 1; p <= grid.pointCount; ++p) {
    GridPointState(grid, p, In(box), Out(s));
    TabulateState(grid, In(s), In(box), table);
    largest = std::fmax(largest, std::fabs(SparseValue(grid, table, In(c)) - values[p - 1]));
  }
  const double tolerance = RoundingBound(grid, 1.0);
  std::printf("largest error at the points %.3g, bound %.3g\n", largest, tolerance);
  EXPECT_LE(largest, tolerance);
}

// A polynomial sum_q a_q prod_i T_{q_i}(xhat_i) with a coefficient for every
// multi-degree of the grid's space (those of the terms' tensor products).
using Polynomial = std::map<std::vector<int>, double>;
double PolynomialAt(const Polynomial& f, const std::vector<double>& xhat) {
  double value = 0.0;
  for (const auto& [degrees, a] : f) {
    double product = a;
    for (std::size_t i = 0; i < xhat.size(); ++i) product *= ChebyshevByAngle(degrees[i], xhat[i]);
    value += product;
  }
  return value;
}

// The one-pass evaluation of several policies is the single evaluation of
// each, bit for bit (the precise run and the default run both read it), on
// grids whose terms have one, two and more active dimensions.
TEST_P(AnyGrid, SeveralPoliciesInOnePassAreEachItsOwnValueBitForBit) {
  const SparseGrid& grid = Exact();
  const std::vector<StateInterval> box = Box(grid.dimensions);
  std::mt19937_64 random(GetParam().d * 1000 + GetParam().mu);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> c[3], s(grid.dimensions);
  for (auto& policy : c) {
    policy.resize(grid.coefficientCount);
    for (double& v : policy) v = uniform(random);
  }
  const double* const coefficients[3] = {c[0].data(), c[1].data(), c[2].data()};
  StateTable table(grid);
  for (int trial = 0; trial < 20; ++trial) {
    for (int i = 0; i < grid.dimensions; ++i) {
      s[i] = box[i].lo + (box[i].hi - box[i].lo) * (0.5 + 0.6 * uniform(random));  // beyond the box too
    }
    TabulateState(grid, In(s), In(box), table);
    double values[3];
    SparseValues(grid, table, coefficients, values);
    for (int v = 0; v < 3; ++v) EXPECT_TRUE(SameBits(values[v], SparseValue(grid, table, In(c[v])))) << trial << " " << v;
  }
}

// Term sums kept across states that share columns: after the state moves in
// some dimensions, summing again only the terms that read one of them gives
// the bits of the evaluation at the new state.
TEST_P(AnyGrid, TermSumsTakenAgainWhereTheStateMovedAreTheValueAtTheNewState) {
  const SparseGrid& grid = Exact();
  const std::vector<StateInterval> box = Box(grid.dimensions);
  std::mt19937_64 random(GetParam().d * 10000 + GetParam().mu);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> c[2], s(grid.dimensions);
  for (auto& policy : c) {
    policy.resize(grid.coefficientCount);
    for (double& v : policy) v = uniform(random);
  }
  const double* const coefficients[2] = {c[0].data(), c[1].data()};
  auto newState = [&] {
    for (int i = 0; i < grid.dimensions; ++i) s[i] = box[i].lo + (box[i].hi - box[i].lo) * (0.5 + 0.5 * uniform(random));
  };
  StateTable table(grid);
  newState();
  TabulateState(grid, In(s), In(box), table);
  TermSums<2> sums;
  TakeTermSums(grid, table, coefficients, [](unsigned) { return true; }, sums);
  for (int trial = 0; trial < 20; ++trial) {
    const std::vector<double> before = s;
    newState();
    unsigned moved = 0;  // a random set of dimensions moves, the others keep their columns
    for (int i = 0; i < grid.dimensions; ++i) {
      if (random() % 2 == 0) {
        moved |= 1u << i;
      } else {
        s[i] = before[i];
      }
    }
    TabulateState(grid, In(s), In(box), table);
    TakeTermSums(grid, table, coefficients, [moved](unsigned d) { return (d & moved) != 0; }, sums);
    double values[2];
    AddTermSums(grid, sums, values);
    for (int v = 0; v < 2; ++v) EXPECT_TRUE(SameBits(values[v], SparseValue(grid, table, In(c[v])))) << trial << " " << v;
  }
}

TEST_P(AnyGrid, PolynomialsOfTheGridsSpaceAreReproducedEverywhere) {
  const SparseGrid& grid = Exact();
  const int d = grid.dimensions;
  const std::vector<StateInterval> box = Box(d);
  std::mt19937_64 random(GetParam().d * 1000 + GetParam().mu);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Polynomial inSpan;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    for (int n = 1; n <= term.size; ++n) {
      std::vector<int> degrees(d, 0);
      for (int t = 1; t <= term.activeCount; ++t) degrees[term.active(t) - 1] = term.digit(t, n) - 1;
      inSpan.emplace(degrees, 0.0);
    }
  }
  // Nested nodes: the space has as many dimensions as the grid has points.
  EXPECT_EQ(static_cast<int>(inSpan.size()), grid.pointCount);
  double size = 0.0;  // sum |a_q|, a bound of the polynomial on the box
  for (auto& [degrees, a] : inSpan) size += std::fabs(a = uniform(random) / static_cast<double>(inSpan.size()));
  Polynomial beyond = inSpan;  // and T of one degree above the largest in dimension 1
  std::vector<int> above(d, 0);
  above[0] = grid.largestDegree() + 1;
  beyond[above] = 0.1;

  auto mapped = [&](const std::vector<double>& s) {
    std::vector<double> xhat(d);
    for (int i = 0; i < d; ++i) xhat[i] = ChebMap(s[i], box[i].lo, box[i].hi);
    return xhat;
  };
  auto fit = [&](const Polynomial& f) {
    std::vector<double> values(grid.pointCount), c(grid.coefficientCount), s(d);
    for (int p = 1; p <= grid.pointCount; ++p) {
      GridPointState(grid, p, In(box), Out(s));
      values[p - 1] = PolynomialAt(f, mapped(s));
    }
    SparseFit(grid, In(values), Out(c));
    return c;
  };
  const std::vector<double> c = fit(inSpan), cBeyond = fit(beyond);
  StateTable table(grid);
  double largest = 0.0, largestBeyond = 0.0;
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<double> s(d);
    for (int i = 0; i < d; ++i) s[i] = box[i].lo + (box[i].hi - box[i].lo) * (0.5 + 0.5 * uniform(random));
    TabulateState(grid, In(s), In(box), table);
    const std::vector<double> xhat = mapped(s);
    largest = std::fmax(largest, std::fabs(SparseValue(grid, table, In(c)) - PolynomialAt(inSpan, xhat)));
    largestBeyond =
        std::fmax(largestBeyond, std::fabs(SparseValue(grid, table, In(cBeyond)) - PolynomialAt(beyond, xhat)));
  }
  // The fit's rounding, and that of T by angles: about (q + 2) eps for each
  // factor of degree q <= the largest, at most d of them in a product.
  const double tolerance = RoundingBound(grid, size) + (d * (grid.largestDegree() + 2)) * kEps * size;
  std::printf("largest error off the points %.3g, bound %.3g; beyond the space %.3g\n", largest, tolerance,
              largestBeyond);
  EXPECT_LE(largest, tolerance);
  EXPECT_GE(largestBeyond, 1e-2);
}

// The gradient against central differences (s_i +- h, the step taken as
// the two states differ after rounding).  The difference misses the
// derivative by at most h^2 / 6 max |d3 f / ds_i3| (bounded through
// T'''_q(1) = q^2 (q^2 - 1) (q^2 - 4) / 15, the largest of T'''_q on
// [-1, 1], times the slope cubed) plus the two values' rounding over 2 h;
// the gradient itself rounds as a value does, with one rounding more (the
// slope), its factors q U_{q-1} up to q^2 times the slope.
TEST_P(AnyGrid, GradientAgreesWithCentralDifferences) {
  const SparseGrid& grid = Exact();
  const int d = grid.dimensions;
  const std::vector<StateInterval> box = Box(d);
  std::mt19937_64 random(GetParam().d * 10000 + GetParam().mu);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  // Coefficients falling with the degree, as those of a smooth policy do.
  std::vector<double> c(grid.coefficientCount);
  Table<double> third(d), roundingOfGradient(d);
  double roundingOfValue = 0.0;
  for (int e = 1; e <= grid.terms.rows(); ++e) {
    const SmolyakTerm& term = grid.terms(e);
    const double weight = std::abs(term.combination);
    for (int n = 1; n <= term.size; ++n) {
      int degrees = 0;
      for (int t = 1; t <= term.activeCount; ++t) degrees += term.digit(t, n) - 1;
      double& a = c[term.block + n - 1];
      a = uniform(random) * std::ldexp(1.0, -degrees);
      roundingOfValue += weight * EvaluationRoundings(grid, term) * kEps * std::fabs(a);
      for (int t = 1; t <= term.activeCount; ++t) {
        const double q = term.digit(t, n) - 1, slope = 2.0 / (box[term.active(t) - 1].hi - box[term.active(t) - 1].lo);
        third(term.active(t)) +=
            weight * std::fabs(a) * q * q * (q * q - 1) * (q * q - 4) / 15.0 * slope * slope * slope;
        roundingOfGradient(term.active(t)) +=
            weight * (EvaluationRoundings(grid, term) + 1) * kEps * std::fabs(a) * q * q * slope;
      }
    }
  }
  StateTable table(grid);
  std::vector<double> gradient(d);
  double worst = 0.0;  // the largest error in units of its tolerance
  for (int trial = 0; trial < 20; ++trial) {
    std::vector<double> s(d);
    for (int i = 0; i < d; ++i) s[i] = box[i].lo + (box[i].hi - box[i].lo) * (0.5 + 0.45 * uniform(random));
    TabulateState(grid, In(s), In(box), table, true);
    SparseGradient(grid, table, In(c), Out(gradient));
    for (int i = 1; i <= d; ++i) {
      const double h = 1e-4 * (box[i - 1].hi - box[i - 1].lo);
      std::vector<double> up = s, down = s;
      up[i - 1] += h;
      down[i - 1] -= h;
      TabulateState(grid, In(up), In(box), table);
      const double fUp = SparseValue(grid, table, In(c));
      TabulateState(grid, In(down), In(box), table);
      const double fDown = SparseValue(grid, table, In(c));
      const double step = up[i - 1] - down[i - 1];
      const double difference = (fUp - fDown) / step;
      const double tolerance = step * step / 24.0 * third(i) + 2.0 * roundingOfValue / step + roundingOfGradient(i);
      EXPECT_LE(std::fabs(gradient[i - 1] - difference), tolerance) << "dimension " << i << ", trial " << trial;
      worst = std::fmax(worst, std::fabs(gradient[i - 1] - difference) / tolerance);
    }
  }
  std::printf("largest gradient error, in units of its tolerance: %.3g\n", worst);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnyGrid, ::testing::ValuesIn(kCases), CaseName);

TEST(SparseGrid, RefusesWhatIsNoGrid) {
  EXPECT_THROW(MakeSparseGrid(0, 2), std::invalid_argument);
  EXPECT_THROW(MakeSparseGrid(4, 0), std::invalid_argument);
  EXPECT_THROW(MakeSparseGrid(2, 31), std::length_error);
  EXPECT_THROW(MakeSparseGrid(33, 1), std::length_error);
}

}  // namespace
}  // namespace twocountry
