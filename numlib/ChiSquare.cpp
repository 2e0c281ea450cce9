#include "numlib/ChiSquare.h"

#include <cmath>
#include <limits>

namespace twocountry {

namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr int kMostTerms = 100000;  // far beyond what a < 1e4 needs

// x^a e^(-x) / Gamma(a), the factor both expansions share.
double Prefactor(double a, double x) { return std::exp(a * std::log(x) - x - std::lgamma(a)); }

// P(a, x) = x^a e^(-x) / Gamma(a) sum_n x^n / (a (a + 1) ... (a + n)).
double LowerSeries(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n <= kMostTerms && std::fabs(term) > kEpsilon * std::fabs(sum); ++n) {
    term *= x / (a + n);
    sum += term;
  }
  return sum * Prefactor(a, x);
}

// 1 - P(a, x) = x^a e^(-x) / Gamma(a) / (x + 1 - a - 1 (1 - a) / (x + 3 - a - 2 (2 - a) / (x + 5 - a - ...))),
// evaluated from the front by the modified Lentz method.
double UpperFraction(double a, double x) {
  constexpr double kTiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kMostTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double change = d * c;
    h *= change;
    if (std::fabs(change - 1.0) <= kEpsilon) break;
  }
  return h * Prefactor(a, x);
}

}  // namespace

double RegularizedGammaP(double a, double x) {
  if (x <= 0.0) return 0.0;
  return x < a + 1.0 ? LowerSeries(a, x) : 1.0 - UpperFraction(a, x);
}

double ChiSquareQuantile(double p, int degreesOfFreedom) {
  const double a = 0.5 * degreesOfFreedom;
  const auto below = [&](double x) { return RegularizedGammaP(a, 0.5 * x) < p; };
  double low = 0.0, high = degreesOfFreedom;
  while (below(high)) {
    low = high;
    high *= 2.0;
  }
  for (;;) {
    const double middle = 0.5 * (low + high);
    if (middle <= low || middle >= high) return high;
    (below(middle) ? low : high) = middle;
  }
}

}  // namespace twocountry
