// Results of the inner loop remembered by the exact bits of their inputs.
//
// A memo is declared with its name, the signature of its computation and the
// table of its entries, and called with the computation and every input it
// reads, parameters included:
//
//   static thread_local Remembered<"Uc", double(double, double, double), Recent<2>> uc[2];
//   return uc[i - 1]([](double c, double lab, double x) { return ...; }, c, lab, xchi(i));
//
// The inputs, laid one after the other, are the key, compared bit by bit (0
// and -0 are different inputs, a NaN is itself), and the computation is
// called with them, so that it needs nothing else: a remembered value is
// always exactly what the computation returns for those inputs, and no input
// can be forgotten by a key listed elsewhere.  Inputs are trivially copyable
// values; a pointer is refused, since its bits are not what it points to.  A
// computation never calls its own memo.
//
// An input may be the first n elements of a list with room for K,
// Leading<T, K>{first, n}: the key holds n and those elements alone, so that
// a key of lists kept with room to spare is as long as the lists in use.
//
// Tables:
//   Recent<N>  N entries, all looked at; a new value replaces the least
//              recently used one (Last = Recent<1>: the value at the last inputs);
//   Hashed<N>  a direct-mapped table of N entries (a power of two), the entry
//              chosen by a multiplicative hash of the key's words.
// RememberedIfSilent is the flavour for computations that may write console
// records: an entry whose computation reported (ReportsSoFar changed) is
// computed again when it is met, so that the report comes again wherever the
// computation would run.
//
// A memo is not shared between threads: one used on threads is thread_local
// where it is declared (it is constant-initialised, so that costs no guard).
// A large computation is best kept out of line ([[gnu::noinline]]), so that
// a hit's path stays short.
//
// With the build option TWOCOUNTRY_VERIFY_MEMOS every hit is computed again
// and compared bit for bit with the remembered value; a difference names the
// memo on standard error and aborts.  MemoCheck::kVerify as the last template
// argument gives the verifying form in any build.
#pragma once

#include <algorithm>
#include <cassert>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runtime/Bits.h"
#include "runtime/Console.h"

namespace twocountry {

// The name of a memo, as a template argument: it costs no storage and is read
// only when a check fails.
template <std::size_t N>
struct MemoName {
  constexpr MemoName(const char (&name)[N]) { std::copy_n(name, N, text); }
  char text[N];
};

template <int N>
struct Recent {
  static_assert(N >= 1 && N <= 16, "a few entries, each looked at");
};
using Last = Recent<1>;

template <int N>
struct Hashed {
  static_assert(N >= 2 && (N & (N - 1)) == 0, "a power of two, at least 2");
};

enum class MemoCheck { kTrust, kVerify };
#ifdef TWOCOUNTRY_VERIFY_MEMOS
inline constexpr MemoCheck kMemoCheck = MemoCheck::kVerify;
#else
inline constexpr MemoCheck kMemoCheck = MemoCheck::kTrust;
#endif

enum class MemoReports { kIgnored, kSilentOnly };

namespace memo_detail {

inline constexpr std::size_t kWord = sizeof(std::uint64_t);

}  // namespace memo_detail

template <typename T, int K>
struct Leading {
  const T* first;
  int count;  // 0 .. K
};

namespace memo_detail {

// The room of an input in a key, in bytes, and the bytes it takes there.
template <typename T>
struct KeyPart {
  static constexpr std::size_t kRoom = sizeof(T);
  static std::size_t Size(const T&) { return sizeof(T); }
};
template <typename T, int K>
struct KeyPart<Leading<T, K>> {
  static constexpr std::size_t kRoom = kWord + K * sizeof(T);
  static std::size_t Size(const Leading<T, K>& list) {
    return kWord + static_cast<std::size_t>(list.count) * sizeof(T);
  }
};

template <typename... T>
inline constexpr std::size_t kWords = ((KeyPart<T>::kRoom + ...) + kWord - 1) / kWord;

// Whether every input is of one size, so that every key has kWords words.
template <typename T>
inline constexpr bool kFixedSize = true;
template <typename T, int K>
inline constexpr bool kFixedSize<Leading<T, K>> = false;

template <typename T>
inline constexpr bool kPlain = std::is_trivially_copyable_v<T> && !std::is_pointer_v<std::remove_all_extents_t<T>>;

// Types whose every bit belongs to their value: scalars and arrays of them
// (x87's long double has padding), and those the language sees so.
template <typename T>
inline constexpr bool kWithoutPadding =
    (std::is_scalar_v<std::remove_all_extents_t<T>> && !std::is_same_v<std::remove_all_extents_t<T>, long double>) ||
    std::has_unique_object_representations_v<T>;

// The bits of `value` at `at`, its padding (if any) cleared, so that equal
// values give equal bytes.  A compiler that cannot clear padding (clang 14)
// leaves it as it is: a key then differing in padding alone misses, and its
// value is still exact, but remembered values with padding cannot be verified.
#if defined(__has_builtin) && __has_builtin(__builtin_clear_padding)
inline constexpr bool kClearsPadding = true;
template <typename T>
void PutBits(unsigned char* at, const T& value) {
  alignas(T) unsigned char copy[sizeof(T)];
  std::memcpy(copy, &value, sizeof(T));
  __builtin_clear_padding(reinterpret_cast<T*>(copy));
  std::memcpy(at, copy, sizeof(T));
}
#else
inline constexpr bool kClearsPadding = false;
template <typename T>
void PutBits(unsigned char* at, const T& value) {
  std::memcpy(at, &value, sizeof(T));
}
#endif

// The bits of a list's count and of its elements in use.
template <typename T, int K>
void PutBits(unsigned char* at, const Leading<T, K>& list) {
  assert(list.count >= 0 && list.count <= K && "a list within its room");
  const std::uint64_t count = static_cast<std::uint64_t>(list.count);
  std::memcpy(at, &count, kWord);
  if constexpr (kWithoutPadding<T>) {
    std::memcpy(at + kWord, list.first, static_cast<std::size_t>(list.count) * sizeof(T));
  } else {
    for (int e = 0; e < list.count; ++e) PutBits(at + kWord + static_cast<std::size_t>(e) * sizeof(T), list.first[e]);
  }
}

// The values one after the other, the last word's tail zero; the words
// written.
template <typename... T>
std::size_t PutWords(std::uint64_t (&word)[kWords<T...>], const T&... values) {
  const std::size_t bytes = (KeyPart<T>::Size(values) + ...);
  const std::size_t used = (bytes + kWord - 1) / kWord;
  word[used - 1] = 0;
  unsigned char* at = reinterpret_cast<unsigned char*>(word);
  ((PutBits(at, values), at += KeyPart<T>::Size(values)), ...);
  return used;
}

// Whether the first n words of two keys are the same.
inline bool SameWords(const std::uint64_t* a, const std::uint64_t* b, std::size_t n) {
  for (std::size_t m = 0; m < n; ++m) {
    if (a[m] != b[m]) return false;
  }
  return true;
}

template <typename... T>
struct Words {
  std::uint64_t word[kWords<T...>];
  std::size_t used;

  explicit Words(const T&... values) : used(PutWords(word, values...)) {}
};

template <typename T>
bool SameValue(const T& a, const T& b) {
  static_assert(kClearsPadding || kWithoutPadding<T>, "a value with padding is verified by a compiler that clears it");
  return SameBits(Words<T>(a).word, Words<T>(b).word);
}

// The verifying form's failure: one line on standard error, then abort.
[[noreturn, gnu::noinline, gnu::cold]] inline void CheckFailed(const char* name, const char* what) {
  std::fprintf(stderr, "twocountry: memo \"%s\": %s\n", name, what);
  std::abort();
}

// Entry: the key's words and the value (and, for RememberedIfSilent, whether
// its computation was silent).  A key's words hold the count of each of its
// lists before the list, so two keys whose first words are the same up to
// the end of one of them are of one length: comparing the words the key in
// hand takes is enough.
template <std::size_t W, typename Value, MemoReports kReports>
struct Entry {
  std::uint64_t key[W] = {};
  Value value{};
};
template <std::size_t W, typename Value>
struct Entry<W, Value, MemoReports::kSilentOnly> {
  std::uint64_t key[W] = {};
  Value value{};
  bool silent = false;
};

template <std::size_t W, typename E, typename Table>
class Entries;

// Recent<N>: the entries in use are looked at in order, and a new value goes
// to an unused entry or to the one used least recently.  The order of use
// lists the entries in use, most recent first, then the unused ones.
template <std::size_t W, typename E, int N>
class Entries<W, E, Recent<N>> {
 public:
  // The entry holding the key's first `used` words, or nullptr.
  E* Find(const std::uint64_t (&key)[W], std::size_t used) {
    for (int m = 0; m < used_; ++m) {
      if (SameWords(entries_[m].key, key, used)) {
        Use(m);
        return &entries_[m];
      }
    }
    return nullptr;
  }

  // The entry a new value replaces.
  E& Place(const std::uint64_t (&)[W], std::size_t) {
    const int m = used_ < N ? used_++ : order_[N - 1];
    Use(m);
    return entries_[m];
  }

 private:
  // Entry m to the front of the order of use.
  void Use(int m) {
    if constexpr (N > 1) {
      int at = 0;
      while (at < N - 1 && order_[at] != m) ++at;  // m is in the order: the last place if none before
      for (; at > 0; --at) order_[at] = order_[at - 1];
      order_[0] = static_cast<unsigned char>(m);
    }
  }
  static constexpr std::array<unsigned char, N> FirstOrder() {
    std::array<unsigned char, N> order{};
    for (int m = 0; m < N; ++m) order[m] = static_cast<unsigned char>(m);
    return order;
  }

  E entries_[N] = {};
  int used_ = 0;
  std::array<unsigned char, N> order_ = FirstOrder();
};

// Hashed<N>: the key's words, each shifted by its place, exclusive-or'ed,
// then Fibonacci hashing.  Every entry starts with a key that hashes to
// another entry, so that it is never found before it holds a value.
template <std::size_t W, typename E, int N>
class Entries<W, E, Hashed<N>> {
 public:
  E* Find(const std::uint64_t (&key)[W], std::size_t used) {
    E& entry = entries_[Index(key, used)];
    return SameWords(entry.key, key, used) ? &entry : nullptr;
  }

  E& Place(const std::uint64_t (&key)[W], std::size_t used) { return entries_[Index(key, used)]; }

 private:
  static_assert(W <= 64, "each word shifted by its place within 64 bits");
  static constexpr int kBits = std::countr_zero(static_cast<unsigned>(N));
  static constexpr std::size_t Index(const std::uint64_t (&key)[W], std::size_t used) {
    std::uint64_t h = 0;
    for (std::size_t m = 0; m < used; ++m) h ^= key[m] << m;
    return (h * 0x9E3779B97F4A7C15ull) >> (64 - kBits);
  }

  // All-zero words hash to entry 0, so the first entry starts with the first
  // key of one word that hashes elsewhere.  (Default member initialisers, no
  // constructor: a thread_local table is then initialised as the thread
  // starts, and its uses need no guard.)
  static constexpr std::uint64_t OtherFirstWord() {
    std::uint64_t other[W] = {};
    while (Index(other, W) == 0) ++other[0];
    return other[0];
  }

  E entries_[N] = {E{{OtherFirstWord()}}};
};

}  // namespace memo_detail

template <MemoName kName, typename Signature, typename Table = Last, MemoReports kReports = MemoReports::kIgnored,
          MemoCheck kCheck = kMemoCheck>
class Remembered;

template <MemoName kName, typename Value, typename... Inputs, typename Table, MemoReports kReports, MemoCheck kCheck>
class Remembered<kName, Value(Inputs...), Table, kReports, kCheck> {
  using Key = memo_detail::Words<std::remove_cvref_t<Inputs>...>;
  static constexpr std::size_t kWords = memo_detail::kWords<std::remove_cvref_t<Inputs>...>;
  using Entry = memo_detail::Entry<kWords, Value, kReports>;

  static_assert((memo_detail::kPlain<std::remove_cvref_t<Inputs>> && ... && memo_detail::kPlain<Value>),
                "remembered by their bits: trivially copyable values, no pointers (their bits are not what they "
                "point to)");

 public:
  // compute(inputs...), remembered.
  template <typename Compute>
  Value operator()(Compute&& compute, const std::remove_cvref_t<Inputs>&... inputs) {
    const Key key(inputs...);
    const std::size_t used = (memo_detail::kFixedSize<std::remove_cvref_t<Inputs>> && ...) ? kWords : key.used;
    Entry* entry = table_.Find(key.word, used);
    if (entry != nullptr && Usable(*entry)) {
      if constexpr (kCheck == MemoCheck::kVerify) Verify(*entry, compute, inputs...);
      return entry->value;
    }
    // The key goes in before the computation, so that nothing but the entry
    // is kept across it.
    if (entry == nullptr) {
      entry = &table_.Place(key.word, used);
      memo_detail::PutWords(entry->key, inputs...);
    }
    const unsigned long reports = kReports == MemoReports::kSilentOnly ? ReportsSoFar() : 0;
    entry->value = Run(compute, inputs...);
    if constexpr (kReports == MemoReports::kSilentOnly) entry->silent = ReportsSoFar() == reports;
    return entry->value;
  }

 private:
  // compute(inputs...).  It is given its inputs and has no reason to call
  // this memo again, which would find an entry whose value is not yet there;
  // the verifying form makes sure it does not.
  template <typename Compute>
  Value Run(Compute& compute, const std::remove_cvref_t<Inputs>&... inputs) {
    if constexpr (kCheck == MemoCheck::kVerify) {
      if (computing_) memo_detail::CheckFailed(kName.text, "its computation calls the memo itself");
      computing_ = true;
      const Value value = compute(inputs...);
      computing_ = false;
      return value;
    } else {
      return compute(inputs...);
    }
  }

  static bool Usable(const Entry& entry) {
    if constexpr (kReports == MemoReports::kSilentOnly) {
      return entry.silent;
    } else {
      return true;
    }
  }

  // The computation again, which must give the same bits, silently where the
  // entry was silent.
  template <typename Compute>
  void Verify(const Entry& entry, Compute& compute, const std::remove_cvref_t<Inputs>&... inputs) {
    const unsigned long reports = ReportsSoFar();
    const Value again = Run(compute, inputs...);
    if (kReports == MemoReports::kSilentOnly && ReportsSoFar() != reports) {
      memo_detail::CheckFailed(kName.text, "a computation remembered as silent now reports");
    }
    if (!memo_detail::SameValue(again, entry.value)) {
      memo_detail::CheckFailed(kName.text, "the remembered value differs from its computation");
    }
  }

  memo_detail::Entries<kWords, Entry, Table> table_;
  bool computing_ = false;  // the verifying form: a computation under way
};

template <MemoName kName, typename Signature, typename Table = Last, MemoCheck kCheck = kMemoCheck>
using RememberedIfSilent = Remembered<kName, Signature, Table, MemoReports::kSilentOnly, kCheck>;

}  // namespace twocountry
