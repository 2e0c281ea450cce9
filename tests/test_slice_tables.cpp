// The decision-rule tables, the results file and the coefficient file for one
// country and for three, from a fit of known policies: capital and
// consumption policies that the sparse grid reproduces, so that every table
// cell can be held against the policy it comes from.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "decision/DecRule.h"
#include "model/Params.h"
#include "output/Cells.h"
#include "output/OutCoeff.h"
#include "output/Output.h"
#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

// The known policies of country c at the state s (k_1 .. k_N, z_1 .. z_N):
// next-period capital half-way back to the steady state and up with
// technology, consumption near the steady state's output rising with both.
// Both are sums of polynomials of degree <= 2 in one coordinate each, which
// the sparse grid's terms hold exactly; but the nodes carry pi in single
// precision, and the fit reproduces data only to about 3e-7 relative at level
// 2 (test_approximation), its miss growing outside the box, where the
// allocation tables' technology slices reach 1.4 times its half-width.
double CapitalPolicy(const double* s, int c) { return 1.0 + 0.5 * (s[c - 1] - 1.0) + 0.2 * s[countries + c - 1]; }
double ConsumptionPolicy(const double* s, int c) {
  const double z = s[countries + c - 1];
  return a_tfp * (1.0 + 0.3 * (s[c - 1] - 1.0) + 0.5 * z + 0.1 * z * z);
}
constexpr double kFitMiss = 1e-6;

// N identical countries (country 1's built-in preferences and technology),
// the grid of their 2N states and the known policies fitted on it; two
// countries and the built-in calibration again afterwards.
class CountriesTest : public testing::ModelTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    SetUpCountries(GetParam());
    for (int p = 1; p <= grid.pointCount; ++p) {
      const double* s = &gridState(1, p);
      for (int c = 1; c <= countries; ++c) {
        ycap(p, c) = CapitalPolicy(s, c);
        ycons(p, c) = ConsumptionPolicy(s, c);
        ylab(p, c) = 1.0;
      }
    }
    FitPolicies(ycap, ycons, ylab);
    kappa = kKappaSolved;
    SetPreciseMode(true);
  }
  void TearDown() override {
    SetPreciseMode(false);
    kappa = 0.0;
    SetUpCountries(2, true);
    testing::ModelTest::TearDown();
  }
  static void SetUpCountries(int n, bool builtIn = false) {
    countries = n;
    for (int c = 1; c <= n; ++c) {
      const int from = builtIn ? c - 1 : 0;
      kGamma(c) = kBuiltIn.gamma[from];
      kChi(c) = kBuiltIn.chi[from];
      kMuh(c) = kBuiltIn.muh[from];
      kXmuh(c) = kBuiltIn.xmuh[from];
    }
    ParamUpdate();
    Grid();
  }
};

// The state at which state variable `moving` (from 1) has `value` and every
// other is at the steady state.
std::vector<double> SliceState(int moving, double value) {
  std::vector<double> s(2 * countries, 0.0);
  for (int c = 1; c <= countries; ++c) s[c - 1] = kss;
  s[moving - 1] = value;
  return s;
}

TEST_P(CountriesTest, DecisionTableHoldsThePoliciesOfBothSliceCountriesAlongEverySlice) {
  varout.fill(0.0);
  DecRule();
  const int sliceCountries = countries < 2 ? 1 : 2;
  ASSERT_EQ(SliceCountries(), sliceCountries);
  ASSERT_EQ(DecisionColumns(), countries == 1 ? 8 : 27);
  for (int i = 1; i <= 400; ++i) {
    for (int c = 1; c <= sliceCountries; ++c) EXPECT_EQ(varout(i, CapitalLineColumn(c)), knorm(i, c));
    EXPECT_EQ(varout(i, TechnologyLineColumn()), znorm(i, 1));
    for (int m = 1; m <= sliceCountries; ++m) {       // the country whose variable moves
      for (bool technology : {false, true}) {
        const double value = technology ? znorm(i, m) : knorm(i, m);
        const std::vector<double> s = SliceState((technology ? countries : 0) + m, value);
        for (int c = 1; c <= sliceCountries; ++c) {
          SCOPED_TRACE(::testing::Message() << "point " << i << ", country " << c << ", moving " << m
                                          << (technology ? " z" : " k"));
          const int slice = SliceOf(technology, c == m);
          EXPECT_NEAR(varout(i, DecisionColumn(c, 1, slice)), CapitalPolicy(s.data(), c), kFitMiss);
          const double labour = varout(i, DecisionColumn(c, 3, slice));
          const double cons = varout(i, DecisionColumn(c, 2, slice));
          if (c == 1) {
            EXPECT_NEAR(cons / ConsumptionPolicy(s.data(), 1), 1.0, kFitMiss);
          }
          // The labour condition at the tabulated choices: the static solve's
          // residual scale is the marginal product, of order 0.02.
          EXPECT_NEAR(UlUc(cons, labour, c) + Fl(s[c - 1], labour, s[countries + c - 1], c), 0.0, 1e-9);
        }
      }
    }
  }
  for (int k = DecisionColumns() + 1; k <= 27; ++k) EXPECT_EQ(varout(200, k), 0.0) << "column " << k << " unused";
}

TEST_P(CountriesTest, AllocationTablesHoldEveryCountryAlongTheSlicesOfCountriesOneAndTwo) {
  decltype(ownout)* tables[4] = {&ownout, &othout, &ownsout, &othsout};
  for (auto* t : tables) t->fill(0.0);
  DecRule2();
  const int n = countries;
  ASSERT_EQ(AllocationColumns(), 6 * n);
  // The slices' moving states (k1, k2, z1, z2), present only for countries that exist.
  const int moving[4] = {1, 2, n + 1, n + 2};
  for (int t = 0; t < 4; ++t) {
    const bool present = t % 2 == 0 || n >= 2;
    for (int i = 1; i <= 400; ++i) {
      if (!present) {
        for (int k = 1; k <= 6 * kMaxCountries; ++k) ASSERT_EQ((*tables[t])(i, k), 0.0) << "no such slice";
        continue;
      }
      const double value = t < 2 ? knorm2(i, 1) : znorm2(i, 1);
      const std::vector<double> s = SliceState(moving[t], value);
      for (int c = 1; c <= n; ++c) {
        SCOPED_TRACE(::testing::Message() << "table " << t + 1 << ", point " << i << ", country " << c);
        const auto cell = [&](int quantity) { return (*tables[t])(i, AllocationColumn(quantity, c)); };
        EXPECT_EQ(cell(5), s[c - 1]);
        EXPECT_EQ(cell(6), std::exp(s[n + c - 1]));
        EXPECT_NEAR(cell(3), CapitalPolicy(s.data(), c), kFitMiss);
        // I = k' - 0.975 k, one subtraction and one product of values below 1.3.
        EXPECT_NEAR(cell(3) - cell(4), 0.974999999627471 * cell(5), 4 * testing::kEps);
        if (c == 1) {
          EXPECT_NEAR(cell(1) / ConsumptionPolicy(s.data(), 1), 1.0, kFitMiss);
        }
        EXPECT_NEAR(UlUc(cell(1), cell(2), c) + Fl(s[c - 1], cell(2), s[n + c - 1], c), 0.0, 1e-9);
      }
      for (int k = 6 * n + 1; k <= 6 * kMaxCountries; ++k) ASSERT_EQ((*tables[t])(i, k), 0.0) << "column " << k;
    }
  }
}

// Identical countries with the same policies: exchanging countries 1 and 2
// exchanges their capital decisions.  The others' consumption and labour
// follow from risk sharing with country 1, so that a third country, at the
// steady state on the slices of country 1's state, chooses what country 2
// chooses there.  The fits of the countries' data miss differently, by 2e-10
// observed.
TEST_P(CountriesTest, IdenticalCountriesHaveExchangedTables) {
  if (countries < 2) GTEST_SKIP() << "one country has no partner";
  DecRule();
  DecRule2();
  constexpr double kFitDifference = 1e-9;
  constexpr int kCapitalNext = 1;
  for (int i = 1; i <= 400; ++i) {
    for (int slice = 1; slice <= SlicesPerCountry(); ++slice) {
      EXPECT_NEAR(varout(i, DecisionColumn(1, kCapitalNext, slice)), varout(i, DecisionColumn(2, kCapitalNext, slice)),
                  kFitDifference)
          << "point " << i << ", slice " << slice;
    }
    for (int q = 3; q <= 6; ++q) {  // next-period capital, investment, capital, technology
      EXPECT_NEAR(ownout(i, AllocationColumn(q, 1)), othout(i, AllocationColumn(q, 2)), kFitDifference);
      EXPECT_NEAR(ownsout(i, AllocationColumn(q, 1)), othsout(i, AllocationColumn(q, 2)), kFitDifference);
    }
    for (int q = 1; q <= 6; ++q) {
      for (int c = 3; c <= countries; ++c) {
        EXPECT_NEAR(ownout(i, AllocationColumn(q, c)), ownout(i, AllocationColumn(q, 2)), kFitDifference);
        EXPECT_NEAR(ownsout(i, AllocationColumn(q, c)), ownsout(i, AllocationColumn(q, 2)), kFitDifference);
      }
    }
  }
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    std::string cell = line.substr(start, comma - start);
    cell.erase(0, cell.find_first_not_of(' '));
    cell.erase(cell.find_last_not_of(' ') + 1);
    cells.push_back(cell);
  }
  EXPECT_EQ(start, line.size()) << "every cell ends with a comma: " << line;
  return cells;
}

// Where the blocks of the results file begin, as docs/results.md lays them
// out: each a line of names and its rows, most followed by an empty line.
struct Block {
  std::vector<std::string> names;
  int rows;
  bool emptyAfter;
};

std::vector<std::string> DecisionNames(int n) {
  if (n == 1) return {"K(ownK)1", "K(ownZ)1", "C(ownK)1", "C(ownZ)1", "L(ownK)1", "L(ownZ)1", "Knorm1", "Znorm"};
  const std::string second = n == 2 ? "N" : "2";
  std::vector<std::string> names;
  for (const std::string& country : {std::string("1"), second}) {
    for (const char* decision : {"K", "C", "L"}) {
      for (const char* slice : {"(ownK)", "(othK)", "(ownZ)", "(othZ)"}) names.push_back(decision + (slice + country));
    }
    names.push_back("Knorm" + country);
    if (country == "1") names.push_back("Znorm");
  }
  return names;
}

std::vector<std::string> AllocationNames(int n) {
  std::vector<std::string> names;
  for (const char* quantity : {"C_", "L_", "K'_", "I_", "K_", "a_"}) {
    for (int c = 1; c <= n; ++c) names.push_back(quantity + std::to_string(c));
  }
  return names;
}

TEST_P(CountriesTest, ResultsFileHasItsBlocksForTheCountries) {
  const int n = countries;
  DecRule();
  DecRule2();
  // Different values for the first and the last country, to tell them apart
  // (only written: the tables are made).
  for (int c = 1; c <= n; ++c) {
    gamma(c) = 0.125 * c;
    muh(c) = -0.25 * c;
    chi(c) = 0.5 + 0.0625 * c;
    kmin(c) = 0.75 - 0.03125 * c;
    kmax(c) = 1.25 + 0.03125 * c;
  }
  testing::ScratchDir dir("slice_tables");
  SetResultDirectory(dir.path().string());
  {
    testing::CapturedConsole console;
    Output("out1");
    OutCoeff("coeff2");
  }
  CommitResultFiles();
  SetResultDirectory("");
  const std::vector<std::string> lines = testing::Lines(testing::Slurp(dir / "out1.csv"));
  const std::vector<std::string> params = {"rho",  "sigma", "phi",   "gamma_m", "gamma_M",  "mu_m",      "mu_M",
                                           "chi_m", "chi_M", "N",     "kss",     "kmin1",    "kmax1",     "kminN",
                                           "kmaxN", "lss",   "Sol Time", "Acc1 Time", "Acc2 Time", "Acc3 Time", "Accel"};
  const int slices = n == 1 ? 2 : 4;
  const Block blocks[] = {{params, 1, true},
                          {DecisionNames(n), 400, true},
                          {{"r=.01", "r=.02", "r=.05", "r=.10", "r=.15", "r=.20", "r=.30"}, 1, true},
                          {std::vector<std::string>(std::begin(ACC2NAMES), std::end(ACC2NAMES)), n, true},
                          {{"P_05", "P_50", "P_95"}, 1, false},
                          {AllocationNames(n), slices * 400, false}};
  std::size_t at = 0;
  for (const Block& block : blocks) {
    ASSERT_LT(at + block.rows, lines.size());
    EXPECT_EQ(Cells(lines[at]), block.names) << "line " << at + 1;
    for (int r = 1; r <= block.rows; ++r) {
      ASSERT_EQ(Cells(lines[at + r]).size(), block.names.size()) << "line " << at + r + 1;
    }
    at += 1 + block.rows;
    if (block.emptyAfter) {
      EXPECT_EQ(lines.at(at), "") << "line " << at + 1;
      ++at;
    }
  }
  EXPECT_EQ(at, lines.size()) << "nothing after the allocation tables";
  // The parameter row: the first and the last country, and their number.
  const std::vector<std::string> row = Cells(lines[1]);
  const auto value = [&](const char* name) {
    return std::stod(row[std::find(params.begin(), params.end(), name) - params.begin()]);
  };
  EXPECT_EQ(value("N"), n);
  EXPECT_EQ(value("gamma_m"), 0.125);
  EXPECT_EQ(value("gamma_M"), 0.125 * n);
  EXPECT_EQ(value("mu_M"), -0.25 * n);
  EXPECT_EQ(value("chi_M"), 0.5 + 0.0625 * n);
  EXPECT_EQ(value("kminN"), 0.75 - 0.03125 * n);
  EXPECT_EQ(value("kmaxN"), 1.25 + 0.03125 * n);
  // The last allocation row: the technology slice of the last slice country.
  const std::vector<std::string> last = Cells(lines.back());
  EXPECT_NEAR(std::stod(last[AllocationColumn(6, SliceCountries()) - 1]), std::exp(znorm2(400, 1)), 5e-13)
      << "e^z at the line's end, to 12 decimals";

  // The coefficient file: a line per CoefficientFileLines entry, each value of
  // it rounded to 12 decimals (half a unit of the last: 5e-13), and every
  // coefficient of every policy and country on exactly one line.
  const std::vector<std::string> coefficientLines = testing::Lines(testing::Slurp(dir / "coeff2.csv"));
  const std::vector<CoefficientLine> plan = CoefficientFileLines(grid);
  ASSERT_EQ(coefficientLines.size(), plan.size());
  const Table<double>* variables[] = {&coeffscons, &coeffscap, &coeffslab};
  std::vector<int> written(3 * n * grid.coefficientCount, 0);
  for (std::size_t l = 0; l < plan.size(); ++l) {
    const CoefficientLine& line = plan[l];
    // A constant term's line holds its field and a blank, no comma.
    const std::vector<std::string> cells = line.constant ? std::vector<std::string>{coefficientLines[l]}
                                                         : Cells(coefficientLines[l]);
    ASSERT_EQ(cells.size(), line.entries.size()) << "line " << l + 1;
    for (std::size_t m = 0; m < cells.size(); ++m) {
      const int entry = line.entries[m];
      EXPECT_NEAR(std::stod(cells[m]), (*variables[line.variable - 1])(entry, line.country), 5e-13)
          << "line " << l + 1 << ", cell " << m + 1;
      ++written[((line.variable - 1) * n + line.country - 1) * grid.coefficientCount + entry - 1];
    }
  }
  EXPECT_EQ(std::count(written.begin(), written.end(), 1), static_cast<long>(written.size()));
}

INSTANTIATE_TEST_SUITE_P(OneAndThree, CountriesTest, ::testing::Values(1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Countries"; });

}  // namespace
}  // namespace twocountry
