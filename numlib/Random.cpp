// Normal random numbers: std::mt19937 (its sequence is fixed by the C++
// standard), 53-bit uniforms and the inverse of the normal distribution
// function, all in IEEE basic operations, so a seed gives the same numbers on
// every platform.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "numlib/Internal.h"
#include "numlib/Numlib.h"
#include "runtime/Threads.h"

namespace twocountry {

namespace {

thread_local std::mt19937 generator(1);  // per thread: each user seeds its own

// Wichura's AS 241 (PPND16).  q = p - 0.5; tail = min(p, 1 - p), read only
// when |q| > 0.425.  Passing both lets DRNNOA hand over exact values where
// computing them from p would round.
double Quantile(double q, double tail) {
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q * (((((((2.5090809287301226727e+3 * r + 3.3430575583588128105e+4) * r +
                     6.7265770927008700853e+4) * r + 4.5921953931549871457e+4) * r +
                   1.3731693765509461125e+4) * r + 1.9715909503065514427e+3) * r +
                 1.3314166789178437745e+2) * r + 3.3871328727963666080e+0) /
           (((((((5.2264952788528545610e+3 * r + 2.8729085735721942674e+4) * r +
                 3.9307895800092710610e+4) * r + 2.1213794301586595867e+4) * r +
               5.3941960214247511077e+3) * r + 6.8718700749205790830e+2) * r +
             4.2313330701600911252e+1) * r + 1.0);
  }
  double r = std::sqrt(-numlib::Log(tail));  // sqrt is correctly rounded by IEEE
  double z;
  if (r <= 5.0) {
    r -= 1.6;
    z = (((((((7.74545014278341407640e-4 * r + 2.27238449892691845833e-2) * r +
              2.41780725177450611770e-1) * r + 1.27045825245236838258e+0) * r +
            3.64784832476320460504e+0) * r + 5.76949722146069140550e+0) * r +
          4.63033784615654529590e+0) * r + 1.42343711074968357734e+0) /
        (((((((1.05075007164441684324e-9 * r + 5.47593808499534494600e-4) * r +
              1.51986665636164571966e-2) * r + 1.48103976427480074590e-1) * r +
            6.89767334985100004550e-1) * r + 1.67638483018380384940e+0) * r +
          2.05319162663775882187e+0) * r + 1.0);
  } else {
    r -= 5.0;
    z = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r +
              1.24266094738807843860e-3) * r + 2.65321895265761230930e-2) * r +
            2.96560571828504891230e-1) * r + 1.78482653991729133580e+0) * r +
          5.46378491116411436990e+0) * r + 6.65790464350110377720e+0) /
        (((((((2.04426310338993978564e-15 * r + 1.42151175831644588870e-7) * r +
              1.84631831751005468180e-5) * r + 7.86869131145613259100e-4) * r +
            1.48753612908506148525e-2) * r + 1.36929880922735805310e-1) * r +
          5.99832206555887937690e-1) * r + 1.0);
  }
  return q < 0.0 ? -z : z;
}

}  // namespace

namespace numlib {

// x > 0 finite.  x = m 2^e with m in [sqrt(1/2), sqrt(2)); log m from the
// series in s = (m - 1)/(m + 1), |s| < 0.172, taken to s^27 (the next term
// is below 1e-21 of the sum); e ln 2 with ln 2 split so that e * kLn2Hi is
// exact for every double's exponent.
double Log(double x) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // 21 low bits zero
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  int e = 0;
  double m = std::frexp(x, &e);  // m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double s = (m - 1.0) / (m + 1.0);  // m - 1 is exact
  const double s2 = s * s;
  double series = 1.0 / 27.0;
  for (int k = 25; k >= 3; k -= 2) series = series * s2 + 1.0 / k;
  series = series * s2 * s;  // s^3/3 + s^5/5 + ...
  const double logm = 2.0 * s + 2.0 * series;
  return e * kLn2Hi + (logm + e * kLn2Lo);
}

double NormalQuantile(double p) {
  const double q = p - 0.5;
  return Quantile(q, q < 0.0 ? p : 1.0 - p);
}

}  // namespace numlib

// seed >= 0 (0 is taken as 1); a negative seed is a fatal library error.
void RNSET(int seed) {
  if (seed < 0) {
    numlib::LibraryError(numlib::kLevelFatal, 1, "RNSET", "invalid seed %d", seed);
    return;
  }
  generator.seed(seed == 0 ? 1u : static_cast<std::uint32_t>(seed));
}

// r[0..count-1] = the next count standard normal numbers; count >= 0 (a
// negative count is a fatal library error).  No workspace.
void DRNNOA(int count, double* r) {
  if (count < 0) {
    numlib::LibraryError(numlib::kLevelFatal, 1, "DRNNOA", "invalid count %d", count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    // 53 random bits k from two outputs; the uniform is (k + 0.5) / 2^53, in
    // (0, 1).  It is formed as q = u - 0.5 = (k - 2^52 + 0.5) / 2^53, exact
    // in double, and the tail min(u, 1 - u) = 0.5 - |q|, exact too: from u
    // itself k + 0.5 would round for k >= 2^52, up to u = 1 for the top k.
    const std::uint32_t a = generator();
    const std::uint32_t b = generator();
    const std::int64_t k = (static_cast<std::int64_t>(a >> 5) << 26) + (b >> 6);
    r[i] = (static_cast<double>(k - (std::int64_t{1} << 52)) + 0.5) * 0x1p-53;
  }
  // The generator's outputs come in order, on this thread; the quantiles,
  // most of the cost, are independent of one another, so a large draw takes
  // them block by block on the threads, with the same bits.
  constexpr int kBlock = 16384;
  RunInOrder((count + kBlock - 1) / kBlock, [r, count](int block) {
    for (int i = (block - 1) * kBlock; i < std::min(count, block * kBlock); ++i) {
      r[i] = Quantile(r[i], 0.5 - std::fabs(r[i]));
    }
  });
}

}  // namespace twocountry
