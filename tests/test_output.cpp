// The coefficient file, the results file and their cells, written in a fresh
// working directory per test.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "output/Cells.h"
#include "output/OutCoeff.h"
#include "output/Output.h"
#include "runtime/Console.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

std::string Contents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a file, each ended by a line feed (a missing last one fails).
std::vector<std::string> Lines(const char* path) {
  const std::string text = Contents(path);
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << path << " does not end with a line feed";
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string Notice(const std::string& before, const std::string& after) {
  return " \n \n \n " + before + "\n \n \n \n \n \n \n " + after + "\n \n \n \n";
}

void ResetSharedState() {
  SizePolicies();
  for (auto* a : {&kmin, &kmax}) a->fill(0.0);
  for (auto* a : {&ownout, &othout, &ownsout, &othsout}) a->fill(0.0);
  varout.fill(0.0);
  acc1out.fill(0.0);
  acc2out.fill(0.0);
  acc3out.fill(0.0);
  kappa = kss = lss = 0.0;
  policy_runtime = acc1_runtime = acc2_runtime = acc3_runtime = 0.0;
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "output_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Grid();
  }
  void TearDown() override {
    DropResultFiles();
    ResetSharedState();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path home_;
  std::string dir_;
};

using OutputFilesDeathTest = OutputFiles;

// ---------------------------------------------------------------------------
// Cells
// ---------------------------------------------------------------------------

TEST_F(OutputFiles, NumberCellsOfBothFiles) {
  const std::string stars15(15, '*');
  const std::string stars18(18, '*');
  const struct {
    double value;
    std::string coeff;   // list cell of the coefficient file
    std::string result;  // number cell of the results file
  } cases[] = {
      {0.5, " 0.500000000000 ,", "    0.500000000000 ,"},
      {-0.5, "-0.500000000000 ,", "   -0.500000000000 ,"},
      {0.0, " 0.000000000000 ,", "    0.000000000000 ,"},
      {-0.0, "-0.000000000000 ,", "   -0.000000000000 ,"},
      {-4e-13, "-0.000000000000 ,", "   -0.000000000000 ,"},
      {1.5e-12, " 0.000000000002 ,", "    0.000000000002 ,"},
      {0.12345678901251, " 0.123456789013 ,", "    0.123456789013 ,"},
      {0.12345678901249, " 0.123456789012 ,", "    0.123456789012 ,"},
      {99.9999999999994, "99.999999999999 ,", "   99.999999999999 ,"},
      {99.9999999999996, stars15 + " ,", "  100.000000000000 ,"},
      {100.0, stars15 + " ,", "  100.000000000000 ,"},
      {-9.9999999999994, "-9.999999999999 ,", "   -9.999999999999 ,"},
      {-9.9999999999996, stars15 + " ,", "  -10.000000000000 ,"},
      {-10.0, stars15 + " ,", "  -10.000000000000 ,"},
      {99999.9999999999, stars15 + " ,", "99999.999999999898 ,"},
      {-9999.999999999999, stars15 + " ,", "-9999.999999999998 ,"},
      {100000.0, stars15 + " ,", stars18 + " ,"},
      {-10000.0, stars15 + " ,", stars18 + " ,"},
      {-1e300, stars15 + " ,", stars18 + " ,"},
      {NAN, "            NaN ,", "               NaN ,"},
      {-NAN, "            NaN ,", "               NaN ,"},
      {INFINITY, "       Infinity ,", "          Infinity ,"},
      {-INFINITY, "      -Infinity ,", "         -Infinity ,"},
  };
  OpenResultFile("cells.csv");
  for (const auto& c : cases) {
    WriteColM(&c.value, 1, 1, 1);
    EndResultLine();
    WriteRowM(&c.value, 1, 1, 1);
    EndResultLine();
  }
  CommitResultFiles();
  const std::vector<std::string> lines = Lines("cells.csv");
  ASSERT_EQ(lines.size(), 2 * std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].coeff);
    EXPECT_EQ(lines[2 * i], cases[i].coeff);
    EXPECT_EQ(lines[2 * i + 1], cases[i].result);
  }
}

TEST_F(OutputFiles, CellsComeFromTheSelectedColumnOrRowAndFillOneLine) {
  const double m[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2, column by column
  const char* const names[6] = {"rho", "Acc1 Time", "K'_1", "", "TooLongName", "b"};  // 2 x 3
  OpenResultFile("cells.csv");
  WriteColM(m, 3, 2, 2);
  EndResultLine();
  WriteRowM(m, 3, 2, 3);
  WriteRowM(m, 3, 2, 1);
  EndResultLine();
  WriteRowT(names, 2, 3, 1);
  EndResultLine();
  WriteRowT(names, 2, 3, 2);
  EndResultLine();
  EndResultLine();
  CommitResultFiles();
  EXPECT_EQ(Contents("cells.csv"),
            " 4.000000000000 , 5.000000000000 , 6.000000000000 ,\n"
            "    3.000000000000 ,    6.000000000000 ,    1.000000000000 ,    4.000000000000 ,\n"
            "rho       ,K'_1      ,TooLongNa ,\n"
            "Acc1 Time ,          ,b         ,\n"
            "\n");
}

// The field as the C library's formatting gives it: "%*.12f" cut to
// asterisks when longer than the field, the non-finite values as their names.
std::string LibraryField(double value, int width) {
  char text[400];  // the longest "%.12f" text, of -DBL_MAX, has 309 + 14 characters
  if (std::isnan(value)) {
    std::snprintf(text, sizeof text, "%*s", width, "NaN");
  } else if (std::isinf(value)) {
    std::snprintf(text, sizeof text, "%*s", width, value < 0 ? "-Infinity" : "Infinity");
  } else {
    std::snprintf(text, sizeof text, "%*.12f", width, value);
  }
  const std::string field(text);
  return static_cast<int>(field.size()) == width ? field : std::string(static_cast<std::size_t>(width), '*');
}

std::string Field(double value, int width) {
  std::string field(static_cast<std::size_t>(width), '?');
  NumberField(value, width, field.data());
  return field;
}

// Values where the text can go wrong: both zeros, subnormals, the ends of the
// double range, non-finite values, exact ties at the twelfth decimal (odd
// multiples of 2^-13) and their neighbours, carries into a new digit before
// the point, and each field's longest values.
std::vector<double> EdgeValues() {
  std::vector<double> values = {0.0,
                                -0.0,
                                std::numeric_limits<double>::denorm_min(),
                                std::nextafter(std::numeric_limits<double>::min(), 0.0),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                std::copysign(std::numeric_limits<double>::quiet_NaN(), -1.0),
                                4.9999999999999e-13,
                                5e-13,
                                1e7,
                                std::nextafter(1e7, 0.0)};
  for (int k = 1; k < 4000; k += 2) values.push_back(std::ldexp(k, -13));
  for (double k : {1e3 + 1, 81919999.0, 81920001.0}) values.push_back(std::ldexp(k, -13));
  for (double ten = 1.0; ten <= 1e7; ten *= 10) {
    for (double below : {5e-13, 4e-13, 6e-13}) values.push_back(ten - below);
    values.push_back(ten);
  }
  const std::size_t plain = values.size();
  for (std::size_t i = 0; i < plain; ++i) {
    values.push_back(std::nextafter(values[i], INFINITY));
    values.push_back(std::nextafter(values[i], -INFINITY));
  }
  const std::size_t positive = values.size();
  for (std::size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
  return values;
}

TEST(NumberField, IsTheLibrarysTextAtTheEdgesInEveryWidth) {
  for (double value : EdgeValues()) {
    for (int width = 1; width <= kResultField; ++width) {
      ASSERT_EQ(Field(value, width), LibraryField(value, width)) << std::hexfloat << value << " in " << width;
    }
  }
}

// Many values of every magnitude the fields show and beyond, and any bit
// pattern at all, in the widths of both files.
TEST(NumberField, IsTheLibrarysTextForManyValues) {
  std::mt19937_64 random(20240601);
  std::uniform_real_distribution<double> decades(-16.0, 8.0);
  for (int n = 0; n < 200000; ++n) {
    const double spread = std::pow(10.0, decades(random)) * (random() % 2 == 0 ? 1.0 : -1.0);
    const double any = std::bit_cast<double>(static_cast<std::uint64_t>(random()));
    for (double value : {spread, any}) {
      for (int width : {kCoeffField, kResultField}) {
        ASSERT_EQ(Field(value, width), LibraryField(value, width)) << std::hexfloat << value << " in " << width;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Coefficient file
// ---------------------------------------------------------------------------

// Values that show variable, country and entry: the integer part names the
// variable (1 consumption, 2 capital, negative, 3 labour), the decimals the
// entry and the country.  Each is the double nearest its decimal, so that
// a cell of 12 decimals reads back as the same double.
double Encoded(int variable, int c, int entry) {
  return (variable == 2 ? -1 : 1) * (variable * 100000 + entry * 10 + c) / 100000.0;
}

Table<double>* const kVariables[] = {&coeffscons, &coeffscap, &coeffslab};

void FillCoefficients() {
  for (int v = 1; v <= 3; ++v) {
    for (int e = 1; e <= grid.coefficientCount; ++e) {
      for (int c = 1; c <= countries; ++c) (*kVariables[v - 1])(e, c) = Encoded(v, c, e);
    }
  }
}

// The constant term's entry, and the last entry of the first term (T4 of
// capital 1 alone at the default level).
int ConstantEntry() { return grid.terms(grid.terms.rows()).block + 1; }
int LastEntryOfTheFirstTerm() { return grid.terms(1).block + grid.terms(1).size; }

// Cells that are not finite numbers are written as such, and a record after
// the notice names the file and counts them; a file without any has none.
TEST_F(OutputFiles, CellsThatAreNotFiniteAreCountedOnTheConsole) {
  FillCoefficients();
  coeffscons(1, 1) = std::nan("");
  coeffscap(LastEntryOfTheFirstTerm(), 2) = INFINITY;
  coeffslab(ConstantEntry(), 2) = -INFINITY;
  testing::CapturedConsole console;
  OutCoeff("coeff2");
  EXPECT_EQ(console.Take(), Notice("Make sure the output file -> coeff2.csv <- is closed!",
                                   "Results were written to file -> coeff2.csv <-") +
                                " Warning: coeff2.csv holds cells that are not finite numbers (NaN or Infinity): 3\n");
  CommitResultFiles();
  const std::string text = Contents("coeff2.csv");
  EXPECT_EQ(text.substr(0, 17), "            NaN ,");
  EXPECT_NE(text.find("       Infinity ,"), std::string::npos);
  EXPECT_NE(text.find("      -Infinity \n"), std::string::npos);
  FillCoefficients();
  OutCoeff("coeff2");
  EXPECT_EQ(console.Take(), Notice("Make sure the output file -> coeff2.csv <- is closed!",
                                   "Results were written to file -> coeff2.csv <-"));
}

// The cells of a line, read back.
std::vector<double> Cells(const std::string& line) {
  std::vector<double> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) {
    if (cell.find_first_not_of(' ') != std::string::npos) cells.push_back(std::strtod(cell.c_str(), nullptr));
  }
  return cells;
}

// The file holds the lines of CoefficientFileLines, each with its entries'
// values in their order, in cells of 15 characters and a comma; a constant
// term's line holds its cell and a blank.  A value too wide for its cell is
// stars.
void ExpectTheCoefficientLines(const std::vector<std::string>& lines) {
  const std::vector<CoefficientLine> layout = CoefficientFileLines(grid);
  ASSERT_EQ(lines.size(), layout.size());
  for (std::size_t n = 0; n < layout.size(); ++n) {
    SCOPED_TRACE("line " + std::to_string(n + 1));
    const CoefficientLine& line = layout[n];
    EXPECT_EQ(lines[n].size(), line.constant ? 16u : 17u * line.entries.size());
    if (line.constant) {
      EXPECT_EQ(lines[n].back(), ' ');
    }
    std::vector<double> expected;
    for (int entry : line.entries) expected.push_back(Encoded(line.variable, line.country, entry));
    if (lines[n].find('*') == std::string::npos) {
      EXPECT_EQ(Cells(lines[n]), expected);
    }
  }
}

// The notice says the file is complete: it is, on disk under its temporary
// name, and it replaces a longer older file as the run's files take their names.
TEST_F(OutputFiles, CoefficientFileIsCompleteAtItsNoticeAndReplacesALongerOne) {
  std::string older;
  for (int i = 0; i < 300; ++i) older += "old line of an earlier run ,\n";
  testing::Put("coeff2.csv", older);
  FillCoefficients();
  coeffscons(LastEntryOfTheFirstTerm(), 2) = 123.0;
  coeffslab(ConstantEntry(), 2) = 100.0;
  {
    testing::CapturedConsole console;
    OutCoeff("coeff2");
    EXPECT_EQ(console.Take(), Notice("Make sure the output file -> coeff2.csv <- is closed!",
                                     "Results were written to file -> coeff2.csv <-"));
  }
  const std::vector<std::string> temporary = testing::Temporaries(".");
  ASSERT_EQ(temporary.size(), 1u);
  EXPECT_EQ(Lines(temporary[0].c_str()).size(), 162u) << "complete when the notice says so";
  EXPECT_EQ(Contents("coeff2.csv"), older) << "replaced only as the run ends";
  CommitResultFiles();
  EXPECT_EQ(testing::Entries("."), std::vector<std::string>{"coeff2.csv"});

  const std::vector<std::string> lines = Lines("coeff2.csv");
  ExpectTheCoefficientLines(lines);
  // The file of the default grid: the degree <= 4 univariate terms (8 lines
  // of 5 coefficients per variable), the degree <= 2 ones (8 of 3), the
  // bivariate ones (36 of 3), each group as consumption, capital, labour;
  // then the six centre values.
  ASSERT_EQ(lines.size(), 162u);
  const struct {
    int first, last, variable;
    std::size_t length;
  } sections[] = {
      {1, 8, 1, 85},   {9, 16, 2, 85},  {17, 24, 3, 85},   {25, 32, 1, 51},   {33, 40, 2, 51},
      {41, 48, 3, 51}, {49, 84, 1, 51}, {85, 120, 2, 51}, {121, 156, 3, 51}, {157, 162, 0, 16},
  };
  for (const auto& s : sections) {
    for (int line = s.first; line <= s.last; ++line) {
      SCOPED_TRACE(line);
      const std::string& text = lines[line - 1];
      EXPECT_EQ(text.size(), s.length);
      if (s.variable != 0) {
        EXPECT_EQ(static_cast<int>(std::strtod(text.c_str(), nullptr)), s.variable == 2 ? -2 : s.variable);
      }
    }
  }
  EXPECT_EQ(lines[2 - 1].substr(68), "*************** ,") << "123 is too wide";
  EXPECT_EQ(lines[162 - 1], "*************** ");
}

// On a grid of another level the file has the lines of that grid.
TEST_F(OutputFiles, CoefficientFileOfAnotherLevelHoldsThatGridsLines) {
  gridLevel = 3;
  Grid();
  gridLevel = kDefaultLevel;
  FillCoefficients();
  {
    testing::CapturedConsole console;
    OutCoeff("coeff2");
  }
  CommitResultFiles();
  const std::vector<std::string> lines = Lines("coeff2.csv");
  EXPECT_GT(lines.size(), 162u);
  ExpectTheCoefficientLines(lines);
}

// ---------------------------------------------------------------------------
// Results file
// ---------------------------------------------------------------------------

std::string NumberCells(const double* values, int n) {
  std::string line;
  char cell[32];
  for (int k = 0; k < n; ++k) {
    std::snprintf(cell, sizeof cell, "%18.12f ,", values[k]);
    line += cell;
  }
  return line;
}

template <int R, int C>
void AddRows(std::vector<std::string>& lines, const Array<double, R, C>& table, int rows = R, int columns = C) {
  for (int i = 1; i <= rows; ++i) {
    double row[C];
    for (int k = 1; k <= columns; ++k) row[k - 1] = table(i, k);
    lines.push_back(NumberCells(row, columns));
  }
}

// value = id * 1000 + row + column / 100, negative for id < 0.
template <int R, int C>
void Encode(Array<double, R, C>& table, int id) {
  for (int i = 1; i <= R; ++i)
    for (int k = 1; k <= C; ++k)
      table(i, k) = (id < 0 ? -1 : 1) * (std::abs(id) * 100000 + i * 100 + k) / 100.0;
}

TEST_F(OutputFiles, ResultsFileHoldsItsBlocksInTheirLines) {
  ParamUpdate();  // the calibration the parameter line reports
  kappa = kKappaSolved;
  kss = 13.25;
  kmin(1) = 10.5;
  kmax(1) = 16.75;
  kmin(2) = 9.125;
  kmax(2) = 17.5;
  lss = 1.0;
  policy_runtime = 1234.5625;
  acc1_runtime = 12.0625;
  acc2_runtime = 100000.0;  // too wide for its cell
  Encode(varout, 0);
  for (int r = 1; r <= 7; ++r) acc1out(r) = -r / 8.0;
  Encode(acc2out, 9);
  Encode(ownout, 1);
  Encode(othout, -2);
  Encode(ownsout, 3);
  Encode(othsout, -4);

  testing::CapturedConsole console;
  OutCoeff("coeff2");
  console.Take();
  Output("out1");
  EXPECT_EQ(console.Take(), Notice("Make sure the output file -> out1.csv <- is closed!",
                                   "Results were written to file -> out1.csv <-"));
  EXPECT_EQ(testing::Temporaries(".").size(), 2u) << "both complete, under their temporary names";
  CommitResultFiles();
  EXPECT_EQ(Lines("coeff2.csv").size(), 162u);
  EXPECT_EQ(testing::Temporaries("."), std::vector<std::string>{});

  std::vector<std::string> want = {
      "rho       ,sigma     ,phi       ,gamma_m   ,gamma_M   ,mu_m      ,mu_M      ,"
      "chi_m     ,chi_M     ,N         ,kss       ,kmin1     ,kmax1     ,kminN     ,"
      "kmaxN     ,lss       ,Sol Time  ,Acc1 Time ,Acc2 Time ,Acc3 Time ,Accel     ,",
      "    0.949999988079 ,    0.009999999776 ,    0.500000000000 ,    0.200000002980 ,"
      "    0.400000005960 ,   -0.300000000000 ,    0.300000011921 ,    0.750000000000 ,"
      "    0.899999976158 ,    2.000000000000 ,   13.250000000000 ,   10.500000000000 ,"
      "   16.750000000000 ,    9.125000000000 ,   17.500000000000 ,    1.000000000000 ,"
      " 1234.562500000000 ,   12.062500000000 ,****************** ,    0.000000000000 ,"
      "    1.500000000000 ,",
      "",
      "K(ownK)1  ,K(othK)1  ,K(ownZ)1  ,K(othZ)1  ,C(ownK)1  ,C(othK)1  ,C(ownZ)1  ,"
      "C(othZ)1  ,L(ownK)1  ,L(othK)1  ,L(ownZ)1  ,L(othZ)1  ,Knorm1    ,Znorm     ,"
      "K(ownK)N  ,K(othK)N  ,K(ownZ)N  ,K(othZ)N  ,C(ownK)N  ,C(othK)N  ,C(ownZ)N  ,"
      "C(othZ)N  ,L(ownK)N  ,L(othK)N  ,L(ownZ)N  ,L(othZ)N  ,KnormN    ,"};
  AddRows(want, varout);
  want.push_back("");
  want.push_back("r=.01     ,r=.02     ,r=.05     ,r=.10     ,r=.15     ,r=.20     ,r=.30     ,");
  want.push_back(
      "   -0.125000000000 ,   -0.250000000000 ,   -0.375000000000 ,   -0.500000000000 ,"
      "   -0.625000000000 ,   -0.750000000000 ,   -0.875000000000 ,");
  want.push_back("");
  want.push_back(
      "MaxEEerr  ,MaxCerr   ,MaxBCerr  ,MaxLerr   ,AvgEEerr  ,AvgCerr   ,AvgBCerr  ,AvgLerr   ,"
      "mincap    ,maxcap    ,mincons   ,minlab    ,maxlab    ,minz      ,maxz      ,");
  AddRows(want, acc2out, countries);  // a row per country
  want.push_back("");
  want.push_back("P_05      ,P_50      ,P_95      ,");
  want.push_back("    0.000000000000 ,    0.000000000000 ,    0.000000000000 ,");
  want.push_back(
      "C_1       ,C_2       ,L_1       ,L_2       ,K'_1      ,K'_2      ,I_1       ,I_2       ,"
      "K_1       ,K_2       ,a_1       ,a_2       ,");
  AddRows(want, ownout, 400, 12);
  AddRows(want, othout, 400, 12);
  AddRows(want, ownsout, 400, 12);
  AddRows(want, othsout, 400, 12);
  ASSERT_EQ(want.size(), 2015u);
  // Spot checks of the expected lines themselves, against the line map.
  ASSERT_EQ(want[404 - 1].substr(0, 20), "  400.010000000000 ,");
  ASSERT_EQ(want[2015 - 1].substr(0, 20), "-4400.010000000000 ,");

  const std::vector<std::string> lines = Lines("out1.csv");
  ASSERT_EQ(lines.size(), want.size()) << "no trailing empty line";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i], want[i]) << "line " << i + 1;
  }
  EXPECT_EQ(lines[4 - 1].size(), 297u);
  EXPECT_EQ(lines[5 - 1].size(), 540u);
  EXPECT_EQ(lines[415 - 1].size(), 132u);
  EXPECT_EQ(lines[2015 - 1].size(), 240u);

  // The parameter row is built at each call from the kappa of that moment.
  kappa = 0.125;
  console.Take();
  Output("out1");
  CommitResultFiles();
  EXPECT_EQ(Lines("out1.csv").at(1).substr(40, 20), "    0.125000000000 ,");
}

// ---------------------------------------------------------------------------
// A file that cannot be written
// ---------------------------------------------------------------------------

void WriteCoefficients() { OutCoeff("coeff2"); }
void WriteResults() { Output("out1"); }

// The child: console into a file, the writer (in `workdir` when given), then
// the rest of the run, which it must never reach.
void WriteInChild(void (*write)(), rlim_t sizeLimit, const char* workdir = nullptr) {
  if (std::freopen("console.txt", "w", stdout) == nullptr) std::abort();
  if (workdir != nullptr && chdir(workdir) != 0) std::abort();
  if (sizeLimit != RLIM_INFINITY) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{sizeLimit, sizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
  }
  write();
  Say("the run went on");
  EndRun(0);
}

// The file is written once in full for its size; then a second run is made to
// fail either on every write (a full device, a small tmpfs filled up) or only
// at the last flush (a file size limit one byte short of the file, so
// everything before fits).
TEST_F(OutputFilesDeathTest, FailedWriteEndsTheRunBeforeTheSuccessNotice) {
  const struct {
    const char* file;
    void (*write)();
    bool fullDevice;
    const char* reason;
  } cases[] = {
      {"coeff2.csv", WriteCoefficients, true, "No space left on device"},
      {"coeff2.csv", WriteCoefficients, false, "File too large"},
      {"out1.csv", WriteResults, true, "No space left on device"},
      {"out1.csv", WriteResults, false, "File too large"},
  };
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.reason);
    {
      testing::CapturedConsole quiet;
      c.write();
      CommitResultFiles();
    }
    const rlim_t size = std::filesystem::file_size(c.file);
    ASSERT_EQ(std::remove(c.file), 0);
    std::optional<testing::SmallDevice> device;
    if (c.fullDevice) {
      ASSERT_EQ(mkdir("full", 0755), 0);
      device.emplace("full", 64);
      if (!device->mounted()) {
        skipped = device->why();
        rmdir("full");
        continue;
      }
      device->Fill();
    }
    std::string pattern = "^Error: cannot write result file \"";
    pattern += c.file;
    pattern += "\": ";
    pattern += c.reason;
    pattern += "\n$";
    EXPECT_EXIT(WriteInChild(c.write, c.fullDevice ? RLIM_INFINITY : size - 1, c.fullDevice ? "full" : nullptr),
                ::testing::ExitedWithCode(kExitFileError), pattern);
    const std::string console = Contents("console.txt");
    EXPECT_NE(console.find(std::string("Make sure the output file -> ") + c.file),
              std::string::npos);
    EXPECT_EQ(console.find("Results were written"), std::string::npos);
    EXPECT_EQ(console.find("the run went on"), std::string::npos);
    std::vector<std::string> left = {"console.txt"};
    if (device) left.push_back("full");
    EXPECT_EQ(testing::Entries("."), left) << "the file, or a temporary file, left behind";
    if (device) {
      const std::vector<std::string> filled = {testing::SmallDevice::kFiller};
      EXPECT_EQ(testing::Entries("full"), filled) << "the file, or a temporary file, left behind";
      device.reset();
      rmdir("full");
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << "the cases of a full device: " << skipped;
}

}  // namespace
}  // namespace twocountry
