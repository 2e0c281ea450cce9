// Fixed-size arrays indexed from 1 with the first index fastest (column-major),
// so that code reads like the model's equations: ycap2(i, j, u, v, c).
//
// Array<T, N1, ..., Nr> owns its storage (zero-initialised); View<T, N1, ..., Nr>
// refers to storage of the same layout elsewhere, for example the slice of one
// country of a shared array (the trailing index is the slowest, so that slice
// is a contiguous block).  Vec<T> is a 1-based view of run-time length, used for
// the vectors that the nonlinear solver hands to residual routines.
// In debug builds every index is checked against its extent.
#pragma once

#include <cassert>
#include <cstddef>

namespace twocountry {

namespace detail {

template <int... N>
struct Extents;

template <>
struct Extents<> {
  static constexpr std::size_t Offset() { return 0; }
};

template <int First, int... Rest>
struct Extents<First, Rest...> {
  template <typename... I>
  static constexpr std::size_t Offset(int i, I... rest) {
    assert(i >= 1 && i <= First && "array index out of range");
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(First) * Extents<Rest...>::Offset(rest...);
  }
};

}  // namespace detail

template <typename T, int... N>
class View;

namespace detail {

template <typename T, typename Kept, int... Rest>
struct DropLast;

template <typename T, int... Kept, int Last>
struct DropLast<T, View<T, Kept...>, Last> {
  using type = View<T, Kept...>;
};

template <typename T, int... Kept, int First, int Second, int... Rest>
struct DropLast<T, View<T, Kept...>, First, Second, Rest...>
    : DropLast<T, View<T, Kept..., First>, Second, Rest...> {};

template <int... N>
constexpr int kLast = (N, ...);

}  // namespace detail

// View of storage laid out as Array<T, N...>; T may be const.
template <typename T, int... N>
class View {
 public:
  static constexpr int kSize = (N * ...);

  explicit View(T* data) : data_(data) {}

  template <typename... I>
  T& operator()(I... i) const {
    static_assert(sizeof...(I) == sizeof...(N), "wrong number of indices");
    return data_[detail::Extents<N...>::Offset(static_cast<int>(i)...)];
  }

  T* data() const { return data_; }

  operator View<const T, N...>() const { return View<const T, N...>(data_); }

 private:
  T* data_;
};

template <typename T, int... N>
class Array {
 public:
  static_assert(sizeof...(N) >= 1, "an array has at least one index");
  static constexpr int kSize = (N * ...);
  using Slice = typename detail::DropLast<T, View<T>, N...>::type;
  using ConstSlice = typename detail::DropLast<const T, View<const T>, N...>::type;

  template <typename... I>
  T& operator()(I... i) {
    static_assert(sizeof...(I) == sizeof...(N), "wrong number of indices");
    return data_[detail::Extents<N...>::Offset(static_cast<int>(i)...)];
  }
  template <typename... I>
  const T& operator()(I... i) const {
    static_assert(sizeof...(I) == sizeof...(N), "wrong number of indices");
    return data_[detail::Extents<N...>::Offset(static_cast<int>(i)...)];
  }

  T* data() { return data_; }
  const T* data() const { return data_; }

  // The block of all elements whose trailing index is `last` (for example the
  // coefficients of one country), as a view with the remaining indices.
  Slice slice(int last) {
    assert(last >= 1 && last <= detail::kLast<N...>);
    return Slice(data_ + static_cast<std::size_t>(last - 1) * (kSize / detail::kLast<N...>));
  }
  ConstSlice slice(int last) const {
    assert(last >= 1 && last <= detail::kLast<N...>);
    return ConstSlice(data_ + static_cast<std::size_t>(last - 1) * (kSize / detail::kLast<N...>));
  }

  View<T, N...> view() { return View<T, N...>(data_); }
  View<const T, N...> view() const { return View<const T, N...>(data_); }

  void fill(T value) {
    for (T& e : data_) e = value;
  }

 private:
  T data_[kSize]{};
};

// 1-based vector of run-time length.
template <typename T>
class Vec {
 public:
  Vec(T* data, int n) : data_(data), n_(n) {}

  T& operator()(int i) const {
    assert(i >= 1 && i <= n_ && "vector index out of range");
    return data_[i - 1];
  }
  T* data() const { return data_; }
  int size() const { return n_; }

 private:
  T* data_;
  int n_;
};

}  // namespace twocountry
