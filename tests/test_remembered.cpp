// Results remembered by the bits of their inputs: what is a hit, which entry
// a new value replaces, the flavour for computations that report, and the
// verifying form, whose check must catch a computation that changes behind
// the memo's back.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "runtime/Console.h"
#include "runtime/Remembered.h"

namespace twocountry {
namespace {

// A computation that counts its calls: a hit is a call that did not come.
struct Counted {
  int calls = 0;
  double operator()(double x, double y) {
    ++calls;
    return std::pow(x, y);
  }
};

using TrustedLast = Remembered<"last", double(double, double), Last, MemoReports::kIgnored, MemoCheck::kTrust>;
using TrustedRecent = Remembered<"recent", double(double, double), Recent<2>, MemoReports::kIgnored, MemoCheck::kTrust>;
using TrustedHashed = Remembered<"hashed", double(double, double), Hashed<64>, MemoReports::kIgnored, MemoCheck::kTrust>;

// Memos live in thread-local storage at their use, at no cost when their
// initialisation is constant.
constinit thread_local TrustedHashed constantlyInitialised;

double Bits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

template <typename Memo>
class EveryTable : public ::testing::Test {};
using Tables = ::testing::Types<TrustedLast, TrustedRecent, TrustedHashed>;
TYPED_TEST_SUITE(EveryTable, Tables);

TYPED_TEST(EveryTable, TheSameBitsAreAHitAndOtherBitsAreNot) {
  struct Case {
    double first, again;
    bool hit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {1.5, 1.5, true},
      {nan, nan, true},                               // a NaN is itself, though it is not == to itself
      {0.0, -0.0, false},                             // == but other bits: pow(-0, -1) = -inf, pow(0, -1) = inf
      {1.0, std::nextafter(1.0, 2.0), false},         // one bit apart
      {Bits(0x7ff8000000000001), nan, false},         // two NaNs of other payloads
  };
  for (const Case& c : cases) {
    TypeParam memo;
    Counted compute;
    memo(compute, c.first, -1.0);
    const double value = memo(compute, c.again, -1.0);
    EXPECT_EQ(compute.calls, c.hit ? 1 : 2) << c.first << " then " << c.again;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(std::pow(c.again, -1.0)));
  }
}

// An empty entry holds no value, whatever the bits of the first inputs:
// those of an empty key and the first few words above it.
TYPED_TEST(EveryTable, AFreshMemoComputesWhateverItsInputs) {
  for (std::uint64_t word = 0; word < 256; ++word) {
    for (const std::uint64_t second : {std::uint64_t{0}, word}) {
      TypeParam memo;
      Counted compute;
      const double x = Bits(word), y = Bits(second);
      const double value = memo(compute, x, y);
      ASSERT_EQ(compute.calls, 1) << word << ", " << second;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(std::pow(x, y)));
    }
  }
}

// Over a long random sequence with many repeats, the memo gives exactly the
// computation's bits every time, and remembers at least the last inputs.
TYPED_TEST(EveryTable, EveryValueIsTheComputationsAndTheLastInputsAreRemembered) {
  TypeParam memo;
  Counted compute;
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> pick(0, 99);
  for (int n = 0; n < 20000; ++n) {
    const double x = 0.5 + 0.01 * pick(random);
    const double y = 0.25 * (pick(random) % 3);
    const double value = memo(compute, x, y);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(std::pow(x, y)));
    const int calls = compute.calls;
    memo(compute, x, y);
    ASSERT_EQ(compute.calls, calls);
  }
}

TEST(Remembered, EveryInputIsInTheKey) {
  // Each input in turn moved by one bit computes again; a computation of
  // three inputs of three sizes, laid across word boundaries.
  struct Pair {
    int n;
    double x;  // after 4 bytes of padding
  };
  using Memo = Remembered<"three", double(int, Pair, const float (&)[3]), Last, MemoReports::kIgnored,
                          MemoCheck::kTrust>;
  auto sum = [](int a, Pair p, const float (&f)[3]) { return a + p.n + p.x + f[0] + f[1] + f[2]; };
  for (int moved = 0; moved <= 5; ++moved) {
    Memo memo;
    int calls = 0;
    auto compute = [&](int a, Pair p, const float (&f)[3]) {
      ++calls;
      return sum(a, p, f);
    };
    int a = 1;
    Pair p{2, 3.0};
    float f[3] = {4.0f, 5.0f, 6.0f};
    memo(compute, a, p, f);
    switch (moved) {
      case 0: a += 1; break;
      case 1: p.n += 1; break;
      case 2: p.x = std::nextafter(p.x, 4.0); break;
      case 3: f[0] = std::nextafter(f[0], 5.0f); break;
      case 4: f[2] = -f[2]; break;
      case 5: break;  // nothing moved: a hit
    }
    EXPECT_EQ(memo(compute, a, p, f), sum(a, p, f));
    EXPECT_EQ(calls, moved == 5 ? 1 : 2) << "input " << moved;
  }
}

// A list's elements in use are its part of the key: another count, or an
// element in use moved, computes again; the room past the count does not
// count.  Keys of lists of several lengths share one table, of every kind.
template <typename Table>
void ListsInUseAreTheirPartOfTheKey() {
  using List = Leading<double, 4>;
  Remembered<"lists", double(List, List, double), Table, MemoReports::kIgnored, MemoCheck::kTrust> memo;
  int calls = 0;
  auto compute = [&calls](const List& a, const List& b, double x) {
    ++calls;
    double sum = x;
    for (int e = 0; e < a.count; ++e) sum += a.first[e];
    for (int e = 0; e < b.count; ++e) sum += 10.0 * b.first[e];
    return sum + a.count + 100.0 * b.count;
  };
  double u[4] = {1.0, 2.0, 3.0, 4.0}, v[4] = {5.0, 6.0, 7.0, 8.0};
  const double first = memo(compute, List{u, 2}, List{v, 3}, 0.5);
  u[2] = -1.0;  // past the count
  v[3] = -1.0;
  EXPECT_EQ(memo(compute, List{u, 2}, List{v, 3}, 0.5), first);
  EXPECT_EQ(calls, 1) << "the room past the count is no part of the key";
  // The same words, split differently between the lists: another key.
  EXPECT_EQ(memo(compute, List{u, 3}, List{v, 2}, 0.5), compute(List{u, 3}, List{v, 2}, 0.5));
  calls = 0;
  u[1] = std::nextafter(u[1], 3.0);
  EXPECT_EQ(memo(compute, List{u, 2}, List{v, 3}, 0.5), compute(List{u, 2}, List{v, 3}, 0.5));
  EXPECT_EQ(calls, 2) << "an element in use moved";
}

TEST(Remembered, ListsInUseAreTheirPartOfTheKey) {
  ListsInUseAreTheirPartOfTheKey<Last>();
  ListsInUseAreTheirPartOfTheKey<Recent<2>>();
  ListsInUseAreTheirPartOfTheKey<Hashed<64>>();
}

TEST(Remembered, PaddingIsNoPartOfTheKey) {
  struct Padded {
    int n;
    double x;
  };
  using Memo = Remembered<"padded", double(Padded), Last, MemoReports::kIgnored, MemoCheck::kTrust>;
  Memo memo;
  int calls = 0;
  auto compute = [&](Padded p) {
    ++calls;
    return p.n * p.x;
  };
  Padded a, b;
  std::memset(&a, 0x00, sizeof a);
  std::memset(&b, 0xff, sizeof b);
  a.n = b.n = 3;
  a.x = b.x = 0.5;
  memo(compute, a);
  EXPECT_EQ(memo(compute, b), 1.5);
  EXPECT_EQ(calls, 1);
}

TEST(Remembered, RecentReplacesTheLeastRecentlyUsed) {
  // Two entries: after a, b, a the next new value c replaces b, not a.
  TrustedRecent memo;
  Counted compute;
  for (const double x : {1.0, 2.0, 1.0, 3.0}) memo(compute, x, 1.0);
  EXPECT_EQ(compute.calls, 3);
  memo(compute, 1.0, 1.0);
  EXPECT_EQ(compute.calls, 3) << "a, the most recent before c, is kept";
  memo(compute, 2.0, 1.0);
  EXPECT_EQ(compute.calls, 4) << "b was replaced";
}

TEST(Remembered, LastRemembersOneValue) {
  TrustedLast memo;
  Counted compute;
  for (const double x : {1.0, 2.0, 1.0, 1.0}) memo(compute, x, 1.0);
  EXPECT_EQ(compute.calls, 3);
}

TEST(Remembered, HashedKeepsManyInputsAtOnce) {
  // Forty distinct inputs twice over: a direct-mapped table of 64 entries
  // remembers most of them (some collide), a single entry none.
  TrustedHashed hashed;
  TrustedLast last;
  Counted inTable, inLast;
  for (int round = 0; round < 2; ++round) {
    for (int n = 1; n <= 40; ++n) {
      hashed(inTable, 1.0 + n / 64.0, 0.5);
      last(inLast, 1.0 + n / 64.0, 0.5);
    }
  }
  EXPECT_LT(inTable.calls, 60);
  EXPECT_EQ(inLast.calls, 80);
  EXPECT_EQ(constantlyInitialised(inTable, 2.0, 0.5), std::sqrt(2.0));
}

// A computation that may report: CountReport stands for a console record.
struct Reporting {
  int calls = 0;
  bool report = false;
  double operator()(double x) {
    ++calls;
    if (report) CountReport();
    return 2.0 * x;
  }
};

TEST(RememberedIfSilent, AComputationThatReportedIsComputedAgain) {
  RememberedIfSilent<"silent", double(double), Recent<2>, MemoCheck::kTrust> memo;
  Reporting compute;
  compute.report = true;
  memo(compute, 1.0);
  memo(compute, 1.0);
  EXPECT_EQ(compute.calls, 2) << "the report must come again";
  compute.report = false;
  memo(compute, 1.0);  // silent this time: replaces the entry that reported
  memo(compute, 1.0);
  memo(compute, 2.0);
  memo(compute, 1.0);
  EXPECT_EQ(compute.calls, 4) << "silent entries are hits";
}

// The verifying form computes every hit again; nothing differs for a
// computation that reads its inputs alone, values with padding included.
TEST(VerifiedMemo, HitsOfAComputationOfItsInputsPass) {
  struct Result {
    double x;
    int n;  // 4 bytes of padding follow
  };
  Remembered<"verified", Result(double, int), Hashed<4>, MemoReports::kIgnored, MemoCheck::kVerify> memo;
  int calls = 0;
  auto compute = [&](double x, int n) {
    ++calls;
    Result r;
    std::memset(&r, calls & 1 ? 0x00 : 0xff, sizeof r);  // padding of other bits at every call
    r.x = x * n;
    r.n = n;
    return r;
  };
  for (int round = 0; round < 3; ++round) EXPECT_EQ(memo(compute, 0.5, 3).x, 1.5);
  EXPECT_EQ(calls, 3) << "one computation and one check of each hit";
}

double hidden = 1.0;  // an input the memo is not given

TEST(VerifiedMemoDeathTest, AComputationThatChangesBehindTheMemoAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    Remembered<"scaled by hidden", double(double), Last, MemoReports::kIgnored, MemoCheck::kVerify> memo;
    auto compute = [](double x) { return hidden * x; };
    memo(compute, 2.0);
    hidden = 3.0;
    memo(compute, 2.0);
  };
  EXPECT_DEATH(run(), "memo \"scaled by hidden\": the remembered value differs from its computation");
}

TEST(VerifiedMemoDeathTest, ASilentEntryWhoseComputationNowReportsAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    RememberedIfSilent<"silent once", double(double), Last, MemoCheck::kVerify> memo;
    Reporting compute;
    memo(compute, 2.0);
    compute.report = true;
    memo(compute, 2.0);
  };
  EXPECT_DEATH(run(), "memo \"silent once\": a computation remembered as silent now reports");
}

TEST(VerifiedMemoDeathTest, AComputationThatCallsItsOwnMemoAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using Memo = Remembered<"recursive", double(int), Recent<4>, MemoReports::kIgnored, MemoCheck::kVerify>;
  auto run = [] {
    static Memo memo;
    struct Factorial {
      double operator()(int n) const { return n <= 1 ? 1.0 : n * memo(*this, n - 1); }
    };
    memo(Factorial{}, 3);
  };
  EXPECT_DEATH(run(), "memo \"recursive\": its computation calls the memo itself");
}

TEST(TrustedMemo, TakesTheRememberedValueUnchecked) {
  // The same change behind the memo's back, unnoticed: what the check is for.
  Remembered<"trusted", double(double), Last, MemoReports::kIgnored, MemoCheck::kTrust> memo;
  double scale = 1.0;
  auto compute = [&](double x) { return scale * x; };
  memo(compute, 2.0);
  scale = 3.0;
  EXPECT_EQ(memo(compute, 2.0), 2.0);
}

}  // namespace
}  // namespace twocountry
