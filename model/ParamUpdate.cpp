// Calibration of the two countries from the parameters of the model.
#include <cmath>

#include "model/Params.h"

namespace twocountry {

namespace {
constexpr double kSqrt2Single = 1.4142135381698608;
constexpr double kPiSingle = 3.1415927410125732;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

void ParamUpdate() {
  // Preferences and technology of each country, with the reciprocals the
  // formulas use.  For today's single-precision inputs every quotient below is
  // the value the model has always stored; the production exponent's
  // reciprocal is taken as given (kXmuh).
  for (int i = 1; i <= countries; ++i) {
    gamma(i) = kGamma(i);
    xgamma(i) = 1.0 / gamma(i);
    chi(i) = kChi(i);
    xchi(i) = 1.0 / chi(i);
    chigam(i) = xchi(i) - xgamma(i);
    ychi(i) = 1.0 - xchi(i);
    muh(i) = kMuh(i);
    xmuh(i) = kXmuh(i);
  }
  // Technology level for which capital 1 is the steady state: with no
  // depreciation the Euler equation asks 1 = beta (1 + Fk), and Fk = 0.36 A at
  // capital 1, labour 1 and technology 1.
  a_tfp = (1.0 - kBeta) / (kCapitalWeight * kBeta);
  // Leisure weight for which the labour condition holds at consumption A,
  // labour 1 (leisure 1.5), capital 1 and technology 1.
  const double leisure = kTimeEndowment - 1.0;
  for (int i = 1; i <= countries; ++i) b(i) = kLabourWeight * a_tfp * std::pow(leisure / a_tfp, xchi(i));
  lss = 1.0;
  // The rule integrates against exp(-x.x), whose nodes are shocks of standard
  // deviation 1/sqrt(2): scaled by sqrt(2) sigma they are the model's shocks.
  // sqrt(2) in single precision, as the model has always had it.
  nodeScale = kSqrt2Single * kSigma;
  // One over the total weight of the rule of degree 5 for the N + 1 shocks:
  // pi^((N + 1) / 2), with pi in single precision for the stored rule of
  // three shocks, whose weights have it.
  normalFactor = Shocks() == 3 ? std::pow(kPiSingle, Shocks() * (-0.5)) : std::pow(kPi, Shocks() * (-0.5));
  // Planner weights equalise the weighted marginal utilities at the steady state.
  for (int i = 1; i <= countries; ++i) pareto(i) = 1.0 / Uc(a_tfp, lss, i);
}

double TechnologySpread(double sigma, double rho) { return sigma * std::sqrt(2.0 / (1.0 - rho * rho)); }

}  // namespace twocountry
