// Bitwise equality of plain data, word by word, stopping at the first
// difference: the test of remembered results, whose keys must match to the
// last bit (so that 0 and -0 count as different inputs, and a NaN as itself).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace twocountry {

template <typename T>
bool SameBits(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(std::uint64_t) == 0,
                "plain data of whole words");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(&b);
  for (std::size_t at = 0; at < sizeof(T); at += sizeof(std::uint64_t)) {
    std::uint64_t u, v;
    std::memcpy(&u, p + at, sizeof u);
    std::memcpy(&v, q + at, sizeof v);
    if (u != v) return false;
  }
  return true;
}

}  // namespace twocountry
