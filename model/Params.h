// The shared state of the whole run and the model's primitive functions.
//
// Every stage hands its results on through these variables: the calibration,
// the tables built once (grid, nodes), the grid values and the fit in use.
// What a solve needs beyond them reaches it through its problem record.  All
// variables start at zero except a_tfp.  Shapes are (first index fastest);
// a trailing index of extent 2 is the country.
#pragma once


#include <type_traits>

#include "runtime/Array.h"

namespace twocountry {

// ---- dimensions of the model -----------------------------------------------------
// The model has N = `countries` countries (2 unless the calibration says
// otherwise), each with its capital and log technology: the state is
// (k_1 .. k_N, z_1 .. z_N), the shocks an own shock of each country and one
// common to all, in that order.  Per-country arrays have room for
// kMaxCountries; only the first `countries` entries are in use.
constexpr int kMaxCountries = 10;
constexpr int kMaxStates = 2 * kMaxCountries;
constexpr int kMaxShocks = kMaxCountries + 1;
inline int countries = 2;
inline int States() { return 2 * countries; }
inline int Shocks() { return countries + 1; }
// The entries in use of a per-state array, (k1 .. kN, z1 .. zN).
inline Vec<const int> StatesOf(const Array<int, kMaxStates>& a) { return Vec<const int>(a.data(), States()); }
// Calls f(std::integral_constant<int, N>) for N = countries, so that loops over
// the countries in the innermost sums have a constant bound.
template <int N = 1, typename F>
void ForCountryCount(F&& f) {
  if constexpr (N < kMaxCountries) {
    if (countries != N) {
      ForCountryCount<N + 1>(f);
      return;
    }
  }
  f(std::integral_constant<int, N>{});
}
constexpr double kTimeEndowment = 2.5;   // of each household: leisure is kTimeEndowment - labour

// ---- parameters of the model ------------------------------------------------
// The calibration of the run.  The built-in values are today's, the
// single-precision constants widened to double; a parameter file replaces
// them (keys it leaves out keep these) before ParamUpdate, which derives the
// rest from them.
struct BuiltInCalibration {
  double beta = 0.9900000095367432;     // discount factor, 0.99 in single precision
  double rho = 0.949999988079071;       // persistence of log technology, 0.95 in single precision
  double sigma = 0.009999999776482582;  // standard deviation of each shock, 0.01 in single precision
  double kappa = 0.5;                   // adjustment-cost parameter of the solved model
  double gamma[2] = {0.20000000298023224, 0.4000000059604645};  // 0.2, 0.4 single
  double chi[2] = {0.75, 0.8999999761581421};                   // 0.75, 0.9 single
  double muh[2] = {-0.3, 0.30000001192092896};                  // -0.3, 0.3 single
  // 1 / muh as the model has always stored it: for country 2 two units in the
  // last place below the quotient.
  double xmuh[2] = {-3.3333333333333335, 3.3333332008785717};
  double capitalLow = 0.800000011920929;    // capital box of both countries, 0.8 single
  double capitalHigh = 1.2000000476837158;  // 1.2 single
  double techBound = 0.15999996066094377;   // |log technology| bound of the box, 3.53 spreads (TechnologySpread)
};
constexpr BuiltInCalibration kBuiltIn{};
inline Array<double, kMaxCountries> Pair(const double (&pair)[2]) {
  Array<double, kMaxCountries> both;
  both(1) = pair[0];
  both(2) = pair[1];
  return both;
}
inline double kBeta = kBuiltIn.beta;
inline double kRho = kBuiltIn.rho;
inline double kSigma = kBuiltIn.sigma;
inline double kKappaSolved = kBuiltIn.kappa;
inline Array<double, kMaxCountries> kGamma = Pair(kBuiltIn.gamma);
inline Array<double, kMaxCountries> kChi = Pair(kBuiltIn.chi);
inline Array<double, kMaxCountries> kMuh = Pair(kBuiltIn.muh);
inline Array<double, kMaxCountries> kXmuh = Pair(kBuiltIn.xmuh);
inline double kCapitalLow = kBuiltIn.capitalLow;
inline double kCapitalHigh = kBuiltIn.capitalHigh;
inline double kTechBound = kBuiltIn.techBound;

// The unconditional standard deviation of each country's log technology,
// z' = rho z + sigma (own + common shock): sigma sqrt(2) / sqrt(1 - rho^2).
// The technology box is judged in units of it.
double TechnologySpread(double sigma, double rho);

// ---- constants of the model --------------------------------------------------
constexpr double kCapitalWeight = 0.36000001430511475;  // weight of capital in production, 0.36 single
constexpr double kLabourWeight = 0.6399999856948853;    // weight of labour, 0.64 single

// ---- calibration ---------------------------------------------------------
inline double a_tfp = 0.028058333247930105;  // technology level A = (1 - beta) / (0.36 beta): capital 1 at the steady state (ParamUpdate)
inline double kappa = 0.0;                   // adjustment-cost parameter; kKappaSolved from Main after the guess is read
inline Array<double, kMaxCountries> gamma;      // intertemporal elasticity of the consumption-leisure aggregate
inline Array<double, kMaxCountries> xgamma;     // 1 / gamma
inline Array<double, kMaxCountries> chi;        // elasticity of substitution between consumption and leisure
inline Array<double, kMaxCountries> xchi;       // 1 / chi
inline Array<double, kMaxCountries> ychi;       // 1 - xchi
inline Array<double, kMaxCountries> chigam;     // xchi - xgamma
inline Array<double, kMaxCountries> muh;        // production exponent; capital-labour elasticity 1 / (1 - muh)
inline Array<double, kMaxCountries> xmuh;       // 1 / muh (stored values)
inline Array<double, kMaxCountries> b;          // weight of leisure in utility (ParamUpdate)
inline double lss = 0.0;                     // steady-state labour, start of labour solves (ParamUpdate)
inline Array<double, kMaxCountries> pareto;     // planner weights: 1 / Uc at the steady state (ParamUpdate)
inline double nodeScale = 0.0;               // sqrt(2) sigma: the rule's nodes for weight exp(-x.x) as shocks (ParamUpdate)
inline double normalFactor = 0.0;             // pi_sp^(-(N + 1) / 2): turns the rule's weighted sum into an expectation (ParamUpdate)

// ---- state box and slice lines (Grid) ---------------------------------------
inline double kss = 0.0;                     // steady-state capital
inline Array<double, kMaxCountries> kmin, kmax;  // capital bounds per country
inline double zmin = 0.0, zmax = 0.0;        // bounds of log technology
inline Array<double, 400, kMaxCountries> knorm, knorm2;  // capital lines of the decision-rule slices
inline Array<double, 400, kMaxCountries> znorm, znorm2;  // log-technology lines of the slices

// How the run solves: false for the default run; true for the precise run,
// whose static conditions and grid-point systems are solved by Newton's
// method to rounding level and whose time iteration is accelerated and stops
// at a certified distance from its fixed point.
inline bool preciseMode = false;
inline void SetPreciseMode(bool on) { preciseMode = on; }
inline double fixedPointTolerance = 1e-10;  // precise run: the certified distance at which it stops
inline double contraction = 0.0;            // precise run: the last estimated contraction of a step
inline double certifiedDistance = 0.0;      // precise run: the last bound on the distance to the fixed point

// ---- the current solve ------------------------------------------------------
inline int iter = 0;                  // step of the time iteration

// ---- simulation and accuracy checks ------------------------------------------
// The simulated paths (sample, period, country), with room for every
// country: the country is the slowest index, so the paths of the countries
// in use are one block at the front and the pages of the rest are never
// touched.
constexpr int kSimulatedSamples = 200;
constexpr int kSimulatedPeriods = 1201;
using SimulationArray = Array<double, kSimulatedSamples, kSimulatedPeriods, kMaxCountries>;
inline SimulationArray simcapital, simlabor, simconsumption, simoutput, shock, randnr;
inline Array<double, 100, kMaxStates> accpt, accptr;  // directions and points on a sphere, (k1 .. kN, z1 .. zN)
inline double rad = 0.0;              // current radius
inline Array<double, 7> acc1out;
inline Array<double, kMaxCountries, 15> acc2out;  // one row per country
inline Array<double, kMaxCountries> acc2meancapital;  // mean capital of each country over check 2's measured periods
inline Array<int, kMaxStates> acc2outside;  // measured periods of check 2's path outside the box, per state (k1 .. kN, z1 .. zN)
inline Array<double, 3> acc3out;

// ---- processor time (seconds) -------------------------------------------------
inline double time_begin = 0.0, time_end = 0.0;
inline double policy_runtime = 0.0, acc1_runtime = 0.0, acc2_runtime = 0.0, acc3_runtime = 0.0;

// ---- decision-rule tables --------------------------------------------------------
// The slices move one state variable of a slice country, country 1 or 2 (only
// country 1 when it is alone), with every other state at the steady state.
inline int SliceCountries() { return countries < 2 ? countries : 2; }
// Along which slice a slice country's decisions are tabulated, from 1: its own
// capital, the other slice country's capital, its own technology, the other's
// technology; the other's slices only with two slice countries.
inline int SlicesPerCountry() { return 2 * SliceCountries(); }
inline int SliceOf(bool technology, bool own) { return (technology ? SliceCountries() : 0) + (own ? 1 : 2); }
// varout: for each slice country its next-period capital, consumption and
// labour (decision 1, 2, 3), each along its slices, then the line of its
// capital slices; country 1's capital line is followed by the technology line.
// 27 columns for two countries or more, 8 for one.
inline int DecisionColumn(int country, int decision, int slice) {
  return (country - 1) * (3 * SlicesPerCountry() + 2) + SlicesPerCountry() * (decision - 1) + slice;
}
inline int CapitalLineColumn(int country) { return DecisionColumn(country, 3, SlicesPerCountry()) + 1; }
inline int TechnologyLineColumn() { return CapitalLineColumn(1) + 1; }
// The last column is country 2's capital line, or with country 1 alone the technology line.
inline int DecisionColumns() { return SliceCountries() == 1 ? TechnologyLineColumn() : CapitalLineColumn(2); }
inline Array<double, 400, 27> varout;
// The allocation along the slices of country 1's capital (ownout), country
// 2's (othout), country 1's technology (ownsout) and country 2's (othsout);
// othout and othsout only with two countries or more.  Columns: consumption,
// labour, next-period capital, investment, capital and technology level
// (quantity 1 .. 6), each for countries 1 .. N.
inline int AllocationColumn(int quantity, int country) { return countries * (quantity - 1) + country; }
inline int AllocationColumns() { return 6 * countries; }
inline Array<double, 400, 6 * kMaxCountries> ownout, othout, ownsout, othsout;

// ---- the model's primitives ----------------------------------------------------
// Their range: consumption, labour and capital at least LB (1e-6 in single
// precision), labour at most UB = 2.5 - LB.
constexpr double LB = 9.999999974752427e-07;
constexpr double UB = 2.4999990000000025;
// Utility: marginal utilities of country i's household at consumption c and
// labour lab (leisure 2.5 - lab).  Outside c >= LB, LB <= lab <= UB they
// report, pause and answer from the clamped point.
double Uc(double c, double lab, int i);
double Ucc(double c, double lab, int i);
double Ucl(double c, double lab, int i);
double Ull(double c, double lab, int i);
double UlUc(double c, double lab, int i);
// Derivatives of UlUc in consumption and labour.
double UlUc_c(double c, double lab, int i);
double UlUc_l(double c, double lab, int i);
// Production at capital cap, labour lab and log technology z, and its
// marginal products.  Arguments below LB are reported with a pause.
double F(double cap, double lab, double z, int i);
double Fk(double cap, double lab, double z, int i);
double Fl(double cap, double lab, double z, int i);
double Fll(double cap, double lab, double z, int i);
// The same from fl = Fl(cap, lab, z, i), which a caller at that point has.
double FllAt(double fl, double cap, double lab, int i);
// Quadratic adjustment cost of moving capital from k to kn, and its
// derivatives in k and kn.  Capital below LB is reported and answered by 0.
double AdjCost(double k, double kn);
double AdjCost_k(double k, double kn);
double AdjCost_ktom(double k, double kn);

// Calibration: preferences, technology, leisure weights, steady-state labour
// and planner weights.
void ParamUpdate();

}  // namespace twocountry
