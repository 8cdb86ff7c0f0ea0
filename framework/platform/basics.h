// What every layer of the framework shares, from the seam up: the system's
// rectangle and point, array counts and lists, and clamping.
#pragma once

#include "interface/host_api.h"

namespace vl {

// The operating system's rectangle and point (32-bit left, top, right, bottom).
struct WinRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};
struct WinPoint {
  int32 x;
  int32 y;
};

// The count of a fixed array, for the tables and lists of descriptions.
template <typename T, int32 N>
constexpr int32 CountOf(const T (&)[N]) {
  return N;
}

// A fixed list of a description: an array and its count, made from the
// array itself.
template <typename T>
struct Items {
  const T* data = nullptr;
  int32 count = 0;
  constexpr Items() = default;
  template <int32 N>
  constexpr Items(const T (&items)[N]) : data(items), count(N) {}
  constexpr const T* begin() const { return data; }
  constexpr const T* end() const { return data + count; }
  constexpr const T& operator[](int32 i) const { return data[i]; }
};

template <typename T>
constexpr T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace vl
