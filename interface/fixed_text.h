// How a dialog's number boxes write and read a value with decimals: the
// plug-ins' edit boxes and every tool that types into them use this one
// reading, so a value means the same on every build.
#pragma once

#include <cstdio>

#include "interface/host_api.h"

namespace vl {

// Writes value / 10^decimals with that many decimals: "-" and the
// magnitude. The magnitude plus half a step is split in single precision,
// as the edit boxes have always shown it.
inline void FormatFixed(int32 value, int32 decimals, char* text, int32 capacity) {
  if (capacity <= 0) return;
  if (decimals <= 0) {
    std::snprintf(text, size_t(capacity), "%d", int(value));
    return;
  }
  if (decimals > 3) decimals = 3;
  constexpr int32 kPow10[] = {1, 10, 100, 1000};
  const int64 magnitude = value < 0 ? -int64(value) : int64(value);
  const float step = 1.0f / float(kPow10[decimals]);
  const float m = float(magnitude) / float(kPow10[decimals]) + 0.5f * step;
  const uint32 whole = uint32(m);
  float fraction = m - float(whole);
  char digits[4];
  for (int32 i = 0; i < decimals; ++i) {
    fraction *= 10.0f;
    const int32 d = int32(fraction);
    digits[i] = char('0' + (d > 9 ? 9 : d));
    fraction -= float(d);
  }
  std::snprintf(text, size_t(capacity), "%s%u.%.*s", value < 0 ? "-" : "", unsigned(whole), int(decimals), digits);
}

// Lenient reading (at most 29 characters): leading spaces (and 0xCA), an
// optional sign, then every digit counts, "." and "," mark the decimals (the
// last mark counts), anything else is skipped. The result is exact: the
// value times 10^decimals truncated toward zero, and whether anything was
// cut off. Only an empty text is invalid.
struct FixedValue {
  bool valid;
  int64 scaled;
  bool inexact;
  bool negative;
};

inline FixedValue ParseFixed(const char* text, int32 decimals) {
  FixedValue r{false, 0, false, false};
  if (!text || !*text) return r;
  r.valid = true;
  int32 n = 0;
  const auto* p = reinterpret_cast<const uint8*>(text);
  auto next = [&]() -> int { return n < 29 && p[n] ? p[n] : 0; };
  while (next() == ' ' || next() == 0xCA) ++n;
  bool negative = false;
  if (next() == '+' || next() == '-') negative = next() == '-', ++n;
  while (next() == ' ') ++n;
  // Digits beyond what 64 bits hold change nothing that matters: the value
  // is then far outside every range and is clamped.
  int64 digits = 0;
  int32 places = -1;  // none seen yet
  for (int c; (c = next()) != 0; ++n) {
    if (c >= '0' && c <= '9') {
      if (digits < int64(100000000000000000)) {
        digits = digits * 10 + (c - '0');
        if (places >= 0) ++places;
      }
    } else if (c == '.' || c == ',') {
      places = 0;
    }
  }
  if (places < 0) places = 0;
  // value = digits / 10^places; scaled = value x 10^decimals, truncated.
  int64 scaled = digits;
  bool inexact = false;
  for (int32 i = 0; i < decimals; ++i) {
    if (places > 0) {
      --places;
    } else if (scaled < int64(100000000000000000)) {
      scaled *= 10;
    }
  }
  for (; places > 0; --places) {
    inexact = inexact || scaled % 10 != 0;
    scaled /= 10;
  }
  r.scaled = negative ? -scaled : scaled;
  r.inexact = inexact;
  r.negative = negative && (digits != 0);
  return r;
}

}  // namespace vl
