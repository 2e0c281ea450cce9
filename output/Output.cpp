#include "output/Output.h"

#include "model/Params.h"
#include "output/Cells.h"

namespace twocountry {

namespace {

// Every name table is written as one row.
constexpr const char* PARAMNAMES[21] = {
    "rho",   "sigma", "phi",      "gamma_m",   "gamma_M",   "mu_m",      "mu_M",
    "chi_m", "chi_M", "N",        "kss",       "kmin1",     "kmax1",     "kminN",
    "kmaxN", "lss",   "Sol Time", "Acc1 Time", "Acc2 Time", "Acc3 Time", "Accel"};
constexpr const char* VARNAMES[27] = {
    "K(ownK)1", "K(othK)1", "K(ownZ)1", "K(othZ)1", "C(ownK)1", "C(othK)1", "C(ownZ)1",
    "C(othZ)1", "L(ownK)1", "L(othK)1", "L(ownZ)1", "L(othZ)1", "Knorm1",   "Znorm",
    "K(ownK)N", "K(othK)N", "K(ownZ)N", "K(othZ)N", "C(ownK)N", "C(othK)N", "C(ownZ)N",
    "C(othZ)N", "L(ownK)N", "L(othK)N", "L(ownZ)N", "L(othZ)N", "KnormN"};
constexpr const char* COMPNAMES[12] = {"C_1", "C_2", "L_1", "L_2", "K'_1", "K'_2",
                                       "I_1", "I_2", "K_1", "K_2", "a_1",  "a_2"};

template <int N>
constexpr bool NamesFit(const char* const (&names)[N]) {
  for (const char* name : names) {
    if (std::char_traits<char>::length(name) > static_cast<std::size_t>(kNameField)) return false;
  }
  return true;
}
static_assert(NamesFit(PARAMNAMES) && NamesFit(VARNAMES) && NamesFit(ACC1NAMES) &&
                  NamesFit(ACC2NAMES) && NamesFit(ACC3NAMES) && NamesFit(COMPNAMES),
              "a name would be cut");

template <int N>
void WriteNames(const char* const (&names)[N]) {
  WriteRowT(names, 1, N, 1);
  EndResultLine();
}

// The first `rows` rows of the table (all of them by default).
template <int R, int C>
void WriteRows(const Array<double, R, C>& table, int rows = R) {
  for (int row = 1; row <= rows; ++row) {
    WriteRowM(table.data(), R, C, row);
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
  const double PARAMOUT[21] = {kRho,
                               kSigma,
                               kappa,
                               gamma(1),
                               gamma(2),
                               muh(1),
                               muh(2),
                               chi(1),
                               chi(2),
                               2.0,                  // number of countries
                               kss,
                               kmin(1),
                               kmax(1),
                               kmin(2),
                               kmax(2),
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

  WriteNames(VARNAMES);
  WriteRows(varout);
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

  // The four allocation tables share one line of names.
  WriteNames(COMPNAMES);
  WriteRows(ownout);
  WriteRows(othout);
  WriteRows(ownsout);
  WriteRows(othsout);

  FinishResultFile(name);
}

}  // namespace twocountry
