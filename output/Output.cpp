#include "output/Output.h"

#include <string>

#include "model/Params.h"
#include "output/Cells.h"

namespace twocountry {

namespace {

// Every name table is written as one row.  In the names "1" is country 1 and
// "N" the last country; "_m" and "_M" are the same two countries.
constexpr const char* PARAMNAMES[21] = {
    "rho",   "sigma", "phi",      "gamma_m",   "gamma_M",   "mu_m",      "mu_M",
    "chi_m", "chi_M", "N",        "kss",       "kmin1",     "kmax1",     "kminN",
    "kmaxN", "lss",   "Sol Time", "Acc1 Time", "Acc2 Time", "Acc3 Time", "Accel"};

template <int N>
constexpr bool NamesFit(const char* const (&names)[N]) {
  for (const char* name : names) {
    if (std::char_traits<char>::length(name) > static_cast<std::size_t>(kNameField)) return false;
  }
  return true;
}
static_assert(NamesFit(PARAMNAMES) && NamesFit(ACC1NAMES) && NamesFit(ACC2NAMES) && NamesFit(ACC3NAMES),
              "a name would be cut");

template <int N>
void WriteNames(const char* const (&names)[N]) {
  WriteRowT(names, 1, N, 1);
  EndResultLine();
}

// A line of names made for the number of countries: each name is placed at its
// column, then the line is written.
class GeneratedNames {
 public:
  explicit GeneratedNames(int columns) : columns_(columns) {}
  void Set(int column, const std::string& name) {
    names_[column - 1] = name;
    cells_[column - 1] = names_[column - 1].c_str();
  }
  void Write() {
    WriteRowT(cells_, 1, columns_, 1);
    EndResultLine();
  }

 private:
  static constexpr int kMostColumns = 6 * kMaxCountries;  // the allocation tables'
  int columns_;
  std::string names_[kMostColumns];
  const char* cells_[kMostColumns] = {};
};

// Country c as the names write it: its number, the last country of two or more N.
std::string CountryMark(int c) { return c > 1 && c == countries ? "N" : std::to_string(c); }

// X(ownY)c and X(othY)c: decision X (K next-period capital, C consumption, L
// labour) of slice country c along the slice in which its own, or the other
// slice country's, Y (K capital, Z technology) moves; Knormc the capital line
// of country c's tables, Znorm the technology line.
void WriteDecisionNames() {
  GeneratedNames names(DecisionColumns());
  const std::string decisions[3] = {"K", "C", "L"};
  for (int c = 1; c <= SliceCountries(); ++c) {
    for (int d = 1; d <= 3; ++d) {
      for (bool technology : {false, true}) {
        for (int other = 0; other < SliceCountries(); ++other) {
          names.Set(DecisionColumn(c, d, SliceOf(technology, other == 0)),
                    decisions[d - 1] + (other == 0 ? "(own" : "(oth") + (technology ? "Z)" : "K)") + CountryMark(c));
        }
      }
    }
    names.Set(CapitalLineColumn(c), "Knorm" + CountryMark(c));
  }
  names.Set(TechnologyLineColumn(), "Znorm");
  names.Write();
}

// The allocation tables' quantities of each country: C_c, L_c, K'_c, I_c,
// K_c, a_c (the technology level).
void WriteAllocationNames() {
  GeneratedNames names(AllocationColumns());
  const std::string quantities[6] = {"C", "L", "K'", "I", "K", "a"};
  for (int q = 1; q <= 6; ++q) {
    for (int c = 1; c <= countries; ++c) names.Set(AllocationColumn(q, c), quantities[q - 1] + "_" + std::to_string(c));
  }
  names.Write();
}

// The first `rows` rows of the table, their first `columns` columns (all of
// them by default).
template <int R, int C>
void WriteRows(const Array<double, R, C>& table, int rows = R, int columns = C) {
  for (int row = 1; row <= rows; ++row) {
    WriteRowM(table.data(), R, columns, row);
    EndResultLine();
  }
}

}  // namespace

void WriteRowM(const double* m, int nrows, int ncols, int row) {
  for (int k = 1; k <= ncols; ++k) {
    AppendCell(m[(row - 1) + static_cast<long>(k - 1) * nrows], kResultField);
  }
}

void WriteRowT(const char* const* t, int nrows, int ncols, int row) {
  for (int k = 1; k <= ncols; ++k) AppendNameCell(t[(row - 1) + (k - 1) * nrows]);
}

void Output(std::string_view name) {
  // The single-precision constants of the default calibration show their
  // widened digits.
  const int last = countries;
  const double PARAMOUT[21] = {kRho,
                               kSigma,
                               kappa,
                               gamma(1),
                               gamma(last),
                               muh(1),
                               muh(last),
                               chi(1),
                               chi(last),
                               static_cast<double>(countries),
                               kss,
                               kmin(1),
                               kmax(1),
                               kmin(last),
                               kmax(last),
                               lss,
                               policy_runtime,
                               acc1_runtime,
                               acc2_runtime,
                               acc3_runtime,
                               1.5};  // the time iteration's extrapolation factor

  BeginResultFile(name);

  WriteNames(PARAMNAMES);
  WriteRowM(PARAMOUT, 1, 21, 1);
  EndResultLine();
  EndResultLine();

  WriteDecisionNames();
  WriteRows(varout, 400, DecisionColumns());
  EndResultLine();

  WriteNames(ACC1NAMES);
  WriteRowM(acc1out.data(), 1, 7, 1);
  EndResultLine();
  EndResultLine();

  WriteNames(ACC2NAMES);
  WriteRows(acc2out, countries);
  EndResultLine();

  // No empty line after this block: the allocation tables follow directly.
  WriteNames(ACC3NAMES);
  WriteRowM(acc3out.data(), 1, 3, 1);
  EndResultLine();

  // The allocation tables share one line of names; the other country's
  // slices only with two countries or more.
  WriteAllocationNames();
  WriteRows(ownout, 400, AllocationColumns());
  if (SliceCountries() == 2) WriteRows(othout, 400, AllocationColumns());
  WriteRows(ownsout, 400, AllocationColumns());
  if (SliceCountries() == 2) WriteRows(othsout, 400, AllocationColumns());

  FinishResultFile(name);
}

}  // namespace twocountry
