// The accuracy checks for other numbers of countries, on the solution of a
// time iteration with identical countries.

#include <cmath>
#include <cstdio>

#include "accuracy/AccCheck.h"
#include "accuracy/Errors.h"
#include "approximation/Grid.h"
#include "approximation/Policies.h"
#include "model/Params.h"
#include "runtime/Console.h"
#include "solution/Allocation.h"
#include "solution/Policy.h"
#include "tests/TestSupport.h"

namespace twocountry {
namespace {

// N identical countries, all with country 1's built-in parameters, solved by
// the precise time iteration.  The built-in calibration is restored afterwards.
class IdenticalCountries : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    SetPreciseMode(true);
    testing::MakeIdenticalCountries(GetParam());
    kappa = kKappaSolved;
    // Capital kept and output consumed at every grid point: a guess from which
    // the iteration converges.
    for (int p = 1; p <= ycap.rows(); ++p) {
      for (int c = 1; c <= countries; ++c) {
        const double k = gridState(c, p), z = gridState(countries + c, p);
        ycap(p, c) = k;
        ycons(p, c) = F(k, lss, z, c);
        ylab(p, c) = lss;
      }
    }
    {
      testing::CapturedConsole console;
      Policy();
    }
    // Certified, or (one country) with its changes at rounding level.
    ASSERT_NE(preciseEnd, PreciseEnd::kStepLimit) << "the time iteration did not settle";
  }
  void TearDown() override {
    EXPECT_EQ(pauses.Take(), 0) << "unexpected pause";
    kappa = 0.0;
    testing::RestoreBuiltInCountries();
  }
  testing::CountedPauses pauses;
};

// The errors of a converged fit are small near the steady state and along
// the path; the world's resource error is one for all rows; country 1's
// risk-sharing error compares its marginal utility with itself.
TEST_P(IdenticalCountries, ChecksGiveSensibleFigures) {
  AccCheck1(1, 2);
  for (int j = 1; j <= 100; ++j) {
    double norm = 0.0;
    for (int m = 1; m <= States(); ++m) norm += accptr(j, m) * accptr(j, m);
    EXPECT_TRUE(testing::Close(std::sqrt(norm), rad, 8 * testing::kEps)) << "a point of the sphere in 2N dimensions";
  }
  for (int i = 1; i <= 7; ++i) {
    EXPECT_GT(acc1out(i), 0.0);
    EXPECT_LT(acc1out(i), 1e-3) << "measured below 6e-5 at every radius";
  }

  AccCheck2(1, 2);
  for (int c = 1; c <= countries; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(acc2out(c, 3), acc2out(1, 3)) << "one resource-constraint error for the world";
    EXPECT_EQ(acc2out(c, 7), acc2out(1, 7));
    // The static conditions are solved to rounding (measured below 4e-15).
    EXPECT_LT(acc2out(c, 2), 1e-12);
    EXPECT_LT(acc2out(c, 4), 1e-12);
    EXPECT_GT(acc2out(c, 1), 0.0);
    EXPECT_LT(acc2out(c, 1), 1e-3) << "measured below 2e-5";
    EXPECT_LE(acc2out(c, 5), acc2out(c, 1)) << "mean below max";
    EXPECT_LT(acc2out(c, 9), kss);
    EXPECT_GT(acc2out(c, 10), kss);
    EXPECT_LT(acc2out(c, 14), 0.0);
    EXPECT_GT(acc2out(c, 15), 0.0);
    EXPECT_GT(acc2meancapital(c), acc2out(c, 9));
    EXPECT_LT(acc2meancapital(c), acc2out(c, 10));
  }
  EXPECT_LT(acc2out(1, 2), 2 * testing::kEps);

  AccCheck3();
  EXPECT_LE(acc3out(1), acc3out(2));
  EXPECT_LE(acc3out(2) + acc3out(3), 1.0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GE(acc3out(i), 0.0);
    EXPECT_NEAR(acc3out(i) * 200.0, std::round(acc3out(i) * 200.0), 1e-12) << "a count of the 200 samples";
  }
  EXPECT_GT(simcapital(200, 1200, countries), 0.0) << "every country of every sample simulated";
}

// Identical countries: exchanging countries i and j of a state exchanges
// their errors.  Country 1's marginal utility is the unit of every error, so
// with it kept the errors of the others are exchanged; the fit itself is
// symmetric to the accuracy of the grid-point solves.
class SeveralIdenticalCountries : public IdenticalCountries {};
TEST_P(SeveralIdenticalCountries, ExchangedCountriesExchangeTheirErrors) {
  const double states[][2][2] = {
      // {capital, log technology} of countries 2 and 3; country 1 at (1.02, -0.01)
      {{0.95, 0.03}, {1.08, -0.05}},
      {{1.1, -0.08}, {0.9, 0.06}},
      {{1.0, 0.1}, {1.0, -0.1}},
  };
  const auto errorsAt = [](const double (&state)[kMaxStates]) {
    double k[kMaxCountries], z[kMaxCountries];
    for (int c = 1; c <= countries; ++c) {
      k[c - 1] = state[c - 1];
      z[c - 1] = state[countries + c - 1];
    }
    const Allocation a = SolveAllocation(state);
    double out[kMaxCountries], MPS[kMaxCountries];
    Outputs(a, k, z, out);
    DiscountedExpectations(1, k, z, a.capNext, MPS);
    return ErrorsAt(a, k, z, out, MPS, 2);
  };
  // Errors of about 1e-6 agree to 1e-11 (measured 6e-13): the solves and the
  // fit are symmetric to their tolerances, far below the errors themselves.
  constexpr double kAgreement = 1e-11;
  for (const auto& s : states) {
    double state[kMaxStates] = {}, exchanged[kMaxStates] = {};
    state[0] = exchanged[0] = 1.02;
    state[countries] = exchanged[countries] = -0.01;
    for (int other = 0; other < 2; ++other) {
      state[1 + other] = exchanged[2 - other] = s[other][0];
      state[countries + 1 + other] = exchanged[countries + 2 - other] = s[other][1];
    }
    const PointErrors e = errorsAt(state), x = errorsAt(exchanged);
    EXPECT_NEAR(x.ERR1[0], e.ERR1[0], kAgreement);
    EXPECT_NEAR(x.ERR1[1], e.ERR1[2], kAgreement);
    EXPECT_NEAR(x.ERR1[2], e.ERR1[1], kAgreement);
    EXPECT_NEAR(x.ERR4[1], e.ERR4[2], kAgreement);
    EXPECT_NEAR(x.bc, e.bc, kAgreement);
    EXPECT_GT(std::fabs(e.ERR1[1] - e.ERR1[2]), 100 * kAgreement) << "the countries' errors differ at the state";
  }
}

// One country; three, the most with second-order instruments; four, with first-order ones.
INSTANTIATE_TEST_SUITE_P(Countries, IdenticalCountries, ::testing::Values(1, 3, 4));
INSTANTIATE_TEST_SUITE_P(Countries, SeveralIdenticalCountries, ::testing::Values(3));

}  // namespace
}  // namespace twocountry
