// N countries from the parameter file to the solve: the ways a file gives
// the countries' values and the ones it refuses, the guess tool's stable path
// for any number of countries, the guess reader's record count, the precise
// solve of three countries from that guess and its warm start on a finer grid.

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "approximation/PolicyInitial.h"
#include "approximation/WarmStart.h"
#include "model/Params.h"
#include "program/EarlierRun.h"
#include "program/Options.h"
#include "program/ParamFile.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

using testing::ScratchDir;

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every parameter test leaves the built-in calibration of two countries behind.
class CountriesFile : public ::testing::Test {
 protected:
  void TearDown() override {
    std::string message;
    ASSERT_TRUE(ReadParameterFile(DEFAULT_PARAMS_PATH, message)) << message;
    gridLevel = kDefaultLevel;
  }
  bool Read(const std::string& text, std::string& message) {
    const ScratchDir dir("countries-file");
    testing::Put(dir / "p.toml", text);
    return ReadParameterFile((dir / "p.toml").string(), message);
  }
};

// A file and the countries' values it stands for, as decimals.  The built-in
// values are single-precision constants widened to double, some 3e-8
// relative from their decimals, so the values are compared to 1e-7; the
// exact bits of the ends and of two countries are a test of their own.
struct CountriesCase {
  const char* name;
  const char* text;
  int countries;
  std::vector<double> gamma, chi, mu;
};
const CountriesCase kCountryFiles[] = {
    {"range of three",
     "countries = 3\n[country_range]\nintertemporal_elasticity = { min = 0.2, max = 0.4 }\n"
     "production_exponent = { min = 0.1, max = 0.3 }\nconsumption_leisure_elasticity = { min = 0.8, max = 0.8 }\n",
     3, {0.2, 0.3, 0.4}, {0.8, 0.8, 0.8}, {0.1, 0.2, 0.3}},
    {"a table each, keys left out spread from the built-in ones",
     "countries = 3\n[[country]]\nproduction_exponent = 0.1\n[[country]]\nproduction_exponent = -0.2\n"
     "intertemporal_elasticity = 0.5\n[[country]]\nproduction_exponent = 0.3\n",
     3, {0.20000000298023224, 0.5, 0.4000000059604645}, {0.75, 0.825, 0.8999999761581421}, {0.1, -0.2, 0.3}},
    {"numbered tables beyond two",
     "countries = 4\n[country2]\nintertemporal_elasticity = 0.6\n[country4]\nproduction_exponent = 0.5\n", 4,
     {0.2, 0.6, 0.3333333333333333, 0.4}, {0.75, 0.8, 0.85, 0.9}, {-0.3, -0.1, 0.1, 0.5}},
    {"one country takes country 1's values", "countries = 1\n", 1, {0.20000000298023224}, {0.75}, {-0.3}},
    {"ten countries",
     "countries = 10\n[country_range]\nproduction_exponent = { min = 0.1, max = 1e-1 }\n", 10,
     {0.2, 0.2222222222222222, 0.2444444444444444, 0.2666666666666667, 0.2888888888888889, 0.3111111111111111,
      0.3333333333333333, 0.3555555555555556, 0.3777777777777778, 0.4},
     {0.75, 0.7666666666666667, 0.7833333333333333, 0.8, 0.8166666666666667, 0.8333333333333333, 0.85,
      0.8666666666666667, 0.8833333333333333, 0.9},
     std::vector<double>(10, 0.1)},
};

void PrintTo(const CountriesCase& c, std::ostream* os) { *os << c.name; }

class CountriesFileCase : public CountriesFile, public ::testing::WithParamInterface<CountriesCase> {};

TEST_P(CountriesFileCase, GivesEachCountryItsValues) {
  const CountriesCase& c = GetParam();
  std::string message;
  ASSERT_TRUE(Read(c.text, message)) << message;
  ASSERT_EQ(countries, c.countries);
  for (int j = 1; j <= countries; ++j) {
    SCOPED_TRACE("country " + std::to_string(j));
    EXPECT_NEAR(kGamma(j), c.gamma[j - 1], 1e-7 * c.gamma[j - 1]);
    EXPECT_NEAR(kChi(j), c.chi[j - 1], 1e-7 * c.chi[j - 1]);
    EXPECT_NEAR(kMuh(j), c.mu[j - 1], 1e-7 * std::fabs(c.mu[j - 1]));
    EXPECT_EQ(Bits(kXmuh(j)), Bits(1.0 / kMuh(j))) << "the reciprocal of any other number of countries than two";
  }
  for (int j = countries + 1; j <= kMaxCountries; ++j) EXPECT_EQ(kGamma(j), 0.0) << "no value beyond the countries";
}

INSTANTIATE_TEST_SUITE_P(Cases, CountriesFileCase, ::testing::ValuesIn(kCountryFiles));

// The spread's ends are the range's ends to the bit, and its steps are equal.
TEST(CountriesSpread, EndsExactAndStepsEven) {
  for (int count = 1; count <= kMaxCountries; ++count) {
    const double low = 0.1, high = 0.7;
    EXPECT_EQ(Bits(SpreadValue(low, high, 1, count)), Bits(low)) << count;
    if (count == 1) continue;
    EXPECT_EQ(Bits(SpreadValue(low, high, count, count)), Bits(high)) << count;
    const double step = (high - low) / (count - 1);
    for (int j = 2; j <= count; ++j) {
      // Each value is one product and one sum from the ends: a few rounding units of 0.7.
      EXPECT_NEAR(SpreadValue(low, high, j, count) - SpreadValue(low, high, j - 1, count), step, 1e-15) << count;
    }
  }
}

// Two countries given as a number, a range or two tables of the built-in
// values are the built-in calibration to the bit, the stored reciprocal of
// country 2's exponent included.
TEST_F(CountriesFile, TwoCountriesAreTheBuiltInCalibrationBitForBit) {
  const char* files[] = {
      "countries = 2\n",
      "countries = 2\n[country_range]\nintertemporal_elasticity = { min = 0.20000000298023224, max = 0.4000000059604645 }\n"
      "consumption_leisure_elasticity = { min = 0.75, max = 0.8999999761581421 }\n",
      "[[country]]\nintertemporal_elasticity = 0.20000000298023224\n[[country]]\nchi_is_not_a_key = 1\n",
  };
  for (const char* text : {files[0], files[1]}) {
    std::string message;
    ASSERT_TRUE(Read(text, message)) << message;
    EXPECT_EQ(countries, 2);
    for (int j = 1; j <= 2; ++j) {
      EXPECT_EQ(Bits(kGamma(j)), Bits(kBuiltIn.gamma[j - 1])) << text;
      EXPECT_EQ(Bits(kChi(j)), Bits(kBuiltIn.chi[j - 1])) << text;
      EXPECT_EQ(Bits(kMuh(j)), Bits(kBuiltIn.muh[j - 1])) << text;
      EXPECT_EQ(Bits(kXmuh(j)), Bits(kBuiltIn.xmuh[j - 1])) << text;
    }
  }
  std::string message;
  EXPECT_FALSE(Read(files[2], message));
  EXPECT_NE(message.find("unknown key \"country[2].chi_is_not_a_key\""), std::string::npos) << message;
}

struct RefusedCase {
  const char* name;
  const char* text;
  const char* named;  // a part of the message
};
const RefusedCase kRefusedCases[] = {
    {"no countries", "countries = 0\n", "line 1: \"countries\" = 0 is outside its allowed range: an integer from 1 to 10"},
    {"eleven countries", "countries = 11\n", "\"countries\" = 11 is outside its allowed range: an integer from 1 to 10"},
    {"a fraction of countries", "countries = 2.5\n", "\"countries\" must be an integer from 1 to 10"},
    {"a range and tables for one key",
     "countries = 3\n[country_range]\nproduction_exponent = { min = 0.1, max = 0.3 }\n[country1]\n"
     "production_exponent = 0.2\n",
     "production_exponent\" is given "},
    {"numbered and array tables for one key",
     "[country1]\nintertemporal_elasticity = 0.3\n[[country]]\nintertemporal_elasticity = 0.3\n[[country]]\n",
     "intertemporal_elasticity\" is given "},
    {"too few tables", "countries = 3\n[[country]]\nproduction_exponent = 0.1\n[[country]]\nproduction_exponent = 0.2\n",
     "there are 2 [[country]] tables for countries = 3: give one table per country"},
    {"a table beyond the countries", "[country3]\nproduction_exponent = 0.2\n",
     "line 1: [country3] names a country beyond countries = 2"},
    {"a range downwards", "countries = 3\n[country_range]\nproduction_exponent = { min = 0.3, max = 0.1 }\n",
     "line 3: \"country_range.production_exponent\" runs from min = 0.3 down to max = 0.1: min must not exceed max"},
    {"a range of one end", "[country_range]\nintertemporal_elasticity = { min = 0.3 }\n",
     "\"country_range.intertemporal_elasticity\" is a range { min = A, max = B }"},
    {"a range of the reciprocal", "[country_range]\nproduction_exponent_reciprocal = { min = 3, max = 4 }\n",
     "unknown key \"country_range.production_exponent_reciprocal\""},
    {"a range across the Cobb-Douglas limit",
     "countries = 3\n[country_range]\nproduction_exponent = { min = -0.2, max = 0.2 }\n",
     "\"country_range.production_exponent\" = 0 is outside its allowed range: below 1 and 0.0001 or more away from 0"},
    {"the built-in exponents spread to three countries", "countries = 3\n",
     "line 1: \"countries\" = 3 spreads the built-in \"production_exponent\" from -0.3 to 0.30000001192092896, so "
     "that country 2's is 5.960464510845753e-09, outside its allowed range"},
    {"a reciprocal of another exponent", "countries = 3\n[[country]]\n[[country]]\nproduction_exponent = 0.2\n"
     "production_exponent_reciprocal = 4\n[[country]]\n",
     "\"country[2].production_exponent_reciprocal\" = 4 is outside its allowed range: 1 / production_exponent"},
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class CountriesFileRefused : public CountriesFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CountriesFileRefused, WithOneMessageAndNothingChanged) {
  const RefusedCase& c = GetParam();
  const double gamma2 = kGamma(2);
  std::string message;
  EXPECT_FALSE(Read(c.text, message));
  EXPECT_EQ(message.find("Error: parameter file \""), 0u) << message;
  EXPECT_NE(message.find(c.named), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
  if (std::string(c.named).ends_with(" is given ")) {
    EXPECT_NE(message.find("give each key of the countries in one way"), std::string::npos) << message;
  }
  EXPECT_EQ(countries, 2);
  EXPECT_EQ(kGamma(2), gamma2);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountriesFileRefused, ::testing::ValuesIn(kRefusedCases));

// Three identical countries: every property of the model is symmetric in
// their order.
constexpr const char* kThreeAlike =
    "countries = 3\n[country_range]\nintertemporal_elasticity = { min = 0.3, max = 0.3 }\n"
    "consumption_leisure_elasticity = { min = 0.8, max = 0.8 }\nproduction_exponent = { min = 0.2, max = 0.2 }\n";

// The grid point whose state is point p's with countries 1 and 2 exchanged.
int ExchangedPoint(int p) {
  double exchanged[kMaxStates];
  for (int d = 1; d <= States(); ++d) exchanged[d - 1] = gridState(d, p);
  std::swap(exchanged[0], exchanged[1]);
  std::swap(exchanged[countries], exchanged[countries + 1]);
  for (int q = 1; q <= grid.pointCount; ++q) {
    bool same = true;
    for (int d = 1; d <= States(); ++d) same = same && gridState(d, q) == exchanged[d - 1];
    if (same) return q;
  }
  return 0;
}

int ExchangedCountry(int c) { return c == 1 ? 2 : c == 2 ? 1 : c; }

struct GuessCase {
  const char* name;
  const char* text;
  int countries;
  int level;
};
const GuessCase kGuessCases[] = {
    {"one country", "countries = 1\n", 1, 2},
    {"three alike", kThreeAlike, 3, 2},
    {"three alike at level 3", kThreeAlike, 3, 3},
    {"ten countries", "countries = 10\n[country_range]\nproduction_exponent = { min = 0.1, max = 0.3 }\n", 10, 2},
};

void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }

class CountriesGuess : public CountriesFile, public ::testing::WithParamInterface<GuessCase> {};

// The tool writes one record per country and grid point; the steady state's
// record is the steady state, and alike countries' capital records are
// exchanged with their states.  Read with one country fewer, the guess is refused.
TEST_P(CountriesGuess, HasARecordPerCountryAndPointAndTheModelsSymmetry) {
  const GuessCase& c = GetParam();
  const ScratchDir dir("countries-guess");
  testing::Put(dir / "p.toml", c.text);
  const std::string written = (dir / "guess.csv").string();
  const testing::ProgramRun tool = testing::RunProgram(
      {MAKE_GUESS_PATH, "--params", (dir / "p.toml").string(), "--level", std::to_string(c.level), written},
      dir.path(), std::chrono::seconds(60));
  ASSERT_TRUE(testing::ExitedWith(tool.status, 0)) << tool.output;

  std::string message;
  ASSERT_TRUE(ReadParameterFile((dir / "p.toml").string(), message)) << message;
  ASSERT_EQ(countries, c.countries);
  ParamUpdate();
  gridLevel = c.level;
  Grid();
  Table<double> records(2, GuessRecordCount());
  char text[512] = "";
  std::FILE* in = std::fopen(written.c_str(), "r");
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(ReadGuessRecords(in, written.c_str(), records, text, sizeof text)) << text;
  std::fclose(in);
  Table<double> fewer(2, GuessRecordCount() - grid.pointCount);
  in = std::fopen(written.c_str(), "r");
  EXPECT_FALSE(ReadGuessRecords(in, written.c_str(), fewer, text, sizeof text));
  std::fclose(in);
  EXPECT_NE(std::string(text).find("a number after its " + std::to_string(fewer.columns()) + " records"),
            std::string::npos)
      << text;

  std::vector<int> recordOf((grid.pointCount + 1) * kMaxCountries);  // (point, country) -> record
  for (int r = 1; r <= GuessRecordCount(); ++r) {
    recordOf[GuessRecordPoint(r) * kMaxCountries + GuessRecordCountry(r) - 1] = r;
  }
  for (int p = 1; p <= grid.pointCount; ++p) {
    bool centre = true;
    for (int d = 1; d <= States(); ++d) centre = centre && gridState(d, p) == (d <= countries ? kss : 0.0);
    if (!centre) continue;
    for (int country = 1; country <= countries; ++country) {
      const int r = recordOf[p * kMaxCountries + country - 1];
      EXPECT_EQ(records(1, r), kss) << "country " << country;
      // Country 1's consumption is the policy's constant; the others' come
      // from the static solves, to their tolerance 1e-13.
      EXPECT_NEAR(records(2, r), a_tfp, 1e-13) << "country " << country;
    }
  }
  if (std::string(c.text) != kThreeAlike) return;
  for (int p = 1; p <= grid.pointCount; ++p) {
    const int q = ExchangedPoint(p);
    ASSERT_GT(q, 0) << "the grid is symmetric in the countries";
    for (int country = 1; country <= countries; ++country) {
      const int r = recordOf[p * kMaxCountries + country - 1];
      const int s = recordOf[q * kMaxCountries + ExchangedCountry(country) - 1];
      // Capital is the linear policy's: its derivatives are central
      // differences of steps 1e-5 over static solves to 1e-13, so alike
      // countries' columns agree to some 1e-8.  (The other countries'
      // consumption is solved from country 1's linear one: symmetric only to
      // first order.)
      EXPECT_NEAR(records(1, r), records(1, s), 1e-8) << "point " << p;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CountriesGuess, ::testing::ValuesIn(kGuessCases));

// The precise solve of three alike countries from the tool's guess: it
// converges, and a warm start
// on the level-3 grid takes the solved values at the points the two grids
// share.
TEST_F(CountriesFile, ThreeCountriesSolveFromTheToolsGuessAndStartTheFinerGrid) {
  const ScratchDir dir("countries-solve");
  testing::Put(dir / "p.toml", kThreeAlike);
  const testing::ProgramRun tool = testing::RunProgram(
      {MAKE_GUESS_PATH, "--params", (dir / "p.toml").string(), (dir / "guess.csv").string()}, dir.path(),
      std::chrono::seconds(60));
  ASSERT_TRUE(testing::ExitedWith(tool.status, 0)) << tool.output;
  std::string message;
  ASSERT_TRUE(ReadParameterFile((dir / "p.toml").string(), message)) << message;
  ParamUpdate();
  Grid();
  testing::ReadGuessFrom(dir / "guess.csv");
  SetPreciseMode(true);
  kappa = kKappaSolved;
  {
    testing::CapturedConsole console;
    Policy();
    const std::string output = console.Take();
    EXPECT_TRUE(policyConverged) << output;
  }
  EarlierSolution earlier;
  earlier.grid = grid;
  earlier.cap = coeffscap;
  earlier.cons = coeffscons;
  earlier.lab = coeffslab;
  earlier.kmin = kmin;
  earlier.kmax = kmax;
  earlier.zmin = zmin;
  earlier.zmax = zmax;
  const Table<double> coarseState = gridState, coarseCap = ycap;
  const int coarsePoints = grid.pointCount;
  gridLevel = 3;
  Grid();
  PolicyFromSolution(earlier);
  int shared = 0;
  for (int p = 1; p <= grid.pointCount; ++p) {
    for (int q = 1; q <= coarsePoints; ++q) {
      bool same = true;
      // The level-2 nodes are taken with pi in single precision, so a point
      // the grids share lies up to about 1e-7 apart in each coordinate.
      for (int d = 1; d <= States(); ++d) same = same && std::fabs(gridState(d, p) - coarseState(d, q)) < 1e-6;
      if (!same) continue;
      ++shared;
      // The coefficients interpolate the level-2 values at its own points;
      // capital's slopes are below 1, so 1e-7 apart the values differ by less.
      for (int c = 1; c <= countries; ++c) EXPECT_NEAR(ycap(p, c), coarseCap(q, c), 1e-6) << "point " << p;
    }
  }
  EXPECT_EQ(shared, coarsePoints) << "the level-2 points are level-3 points";
  SetPreciseMode(false);
  kappa = 0.0;
}

// An earlier run of another number of countries starts no run.
TEST_F(CountriesFile, AWarmStartFromAnotherNumberOfCountriesIsRefused) {
  const ScratchDir dir("countries-earlier");
  testing::Put(dir / "run.json", R"({"parameters": {"given": {"countries": 3}}, "box": {}})");
  testing::Put(dir / "coeff2.csv", "");
  EarlierSolution earlier;
  std::string message;
  EXPECT_FALSE(ReadEarlierRun(dir.path().string(), earlier, message));
  EXPECT_NE(message.find("run.json\": that run solved 3 countries and this one has 2"), std::string::npos) << message;
  ASSERT_TRUE(Read("countries = 4\n", message)) << message;
  testing::Put(dir / "run.json", R"({"box": {}})");
  EXPECT_FALSE(ReadEarlierRun(dir.path().string(), earlier, message));
  EXPECT_NE(message.find("that run solved 2 countries and this one has 4"), std::string::npos) << message;
}

// A product rule of k^(N + 1) nodes is refused beyond a million nodes, before
// anything is solved; the monomial rules serve every number of countries.
TEST_F(CountriesFile, ProductRulesBeyondAMillionNodesAreRefused) {
  const struct {
    const char* rule;
    int countries;
    bool refused;
  } cases[] = {{"hermite9", 5, false},  {"hermite9", 6, true},   {"hermite3", 10, false},
               {"hermite5", 8, true},   {"monomial5", 10, false}, {"monomial3", 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " for " + std::to_string(c.countries));
    std::string message;
    ASSERT_TRUE(Read("countries = " + std::to_string(c.countries) +
                         "\n[country_range]\nproduction_exponent = { min = 0.1, max = 0.3 }\n",
                     message))
        << message;
    RunOptions options;
    options.integrationRuleName = c.rule;
    options.integrationRule = ShockRuleNames().at(c.rule);
    const std::string refusal = RefusalForCountries(options);
    EXPECT_EQ(!refusal.empty(), c.refused) << refusal;
    if (c.refused) EXPECT_NE(refusal.find("more than 1000000"), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace twocountry
