// The resampler of the inverse mappings (Rectora, Squeeze, Perspective):
// the value of the source image at a fractional position, read from the
// tile's input buffer with nearest-neighbour, linear (2 x 2) or spline
// (4 x 4) interpolation, and the input rectangle a tile of such a mapping
// needs. Algorithms only.
//
// Positions are doubles in image coordinates in which (x, y) is the centre
// of pixel (x, y). Interpolation is integer: 8-bit fractions of a pixel
// (256 = one pixel), linear rounding by +128 >> 8, spline weights in units
// of 1/16384 with rounding by +8192 >> 14. Right shifts of signed values are
// arithmetic (toward minus infinity); double to integer conversions truncate
// toward zero.
#pragma once

#include <type_traits>

#include "framework/core/render.h"

namespace vl::resample {

// The interpolation of the "Sampling Type" lists, in their order; any other
// value samples as Nearest.
enum SamplingMode : int32 { kNearest = 0, kLinear = 1, kSpline = 2 };

// Spline weights of the taps p0, p1, p2 by the 8-bit fraction f between p0
// and p1, in 1/16384; p-1 weighs 16384 - W0 - W1 - W2 (the formula works on
// differences from p-1). 257 entries padded to 260; only 0..255 are indexed.
struct SplineWeights {
  int32 w0[260];
  int32 w1[260];
  int32 w2[260];
};
// The tables, built once from the two-lobe windowed sinc (portable sines,
// so every build holds the same values).
const SplineWeights& Spline();

// One spline step over four taps at fraction f.
inline int32 SplineStep(const SplineWeights& w, int32 pm1, int32 p0, int32 p1, int32 p2, int32 f) {
  return pm1 + ((w.w0[f] * (p0 - pm1) + w.w1[f] * (p1 - pm1) + w.w2[f] * (p2 - pm1) + 8192) >> 14);
}

// One linear step between a and b at fraction f.
inline int32 LinearStep(int32 a, int32 b, int32 f) { return a + (((b - a) * f + 128) >> 8); }

// The clamp of a spline result: 0..255, or 0..32768 on the host's 16-bit
// scale.
template <typename Sample>
inline Sample ClampSample(int32 v) {
  constexpr int32 kFull = sizeof(Sample) == 1 ? 255 : 32768;
  return Sample(v <= 0 ? 0 : (v >= kFull ? kFull : v));
}

// The general sampler: planes first .. first + count - 1 of the pixel at
// (x, y), written to out[0 .. count - 1].
//
// Without edge replication a position outside left..right-1, top..bottom-1
// of the input rectangle (or NaN) gives zeros. Spline needs a pixel of room
// on every side: within one pixel of the border it takes the linear step.
// Nearest and linear first pull the position onto the rectangle, so with
// edge replication the border pixels repeat outward; a NaN there is pulled
// to the left or top edge.
template <typename Sample>
void SampleInto(const Tile<Sample>& t, double x, double y, int32 mode, bool edge, int32 first, int32 count,
                Sample* out) {
  const int32 left = t.in.left, top = t.in.top, right = t.in.right, bottom = t.in.bottom;
  if (!edge && !(x >= left && x <= right - 1 && y >= top && y <= bottom - 1)) {
    for (int32 c = 0; c < count; ++c) out[c] = 0;
    return;
  }
  if (mode == kSpline && x >= left + 1 && x <= right - 2 && y >= top + 1 && y <= bottom - 2) {
    const SplineWeights& w = Spline();
    const auto X = int32(256.0 * x), Y = int32(256.0 * y);
    const int32 xi = X >> 8, fx = X & 255, yi = Y >> 8, fy = Y & 255;
    for (int32 c = first; c < first + count; ++c) {
      auto p = [&](int32 px, int32 py) { return int32(t.In(px, py)[c]); };
      int32 v;
      if (fx != 0 && fy != 0) {
        int32 r[4];
        for (int32 k = 0; k < 4; ++k) {
          const int32 row = yi - 1 + k;
          r[k] = SplineStep(w, p(xi - 1, row), p(xi, row), p(xi + 1, row), p(xi + 2, row), fx);
        }
        v = SplineStep(w, r[0], r[1], r[2], r[3], fy);
      } else if (fx != 0) {
        v = SplineStep(w, p(xi - 1, yi), p(xi, yi), p(xi + 1, yi), p(xi + 2, yi), fx);
      } else if (fy != 0) {
        v = SplineStep(w, p(xi, yi - 1), p(xi, yi), p(xi, yi + 1), p(xi, yi + 2), fy);
      } else {
        out[c - first] = t.In(xi, yi)[c];  // on the pixel: its value as it is
        continue;
      }
      out[c - first] = ClampSample<Sample>(v);
    }
    return;
  }
  // Pulled onto the rectangle (a NaN, which only edge replication lets
  // through, to the left or top edge).
  const double cx = !(x >= left) ? left : (x > right - 1 ? right - 1 : x);
  const double cy = !(y >= top) ? top : (y > bottom - 1 ? bottom - 1 : y);
  if (mode == kLinear || mode == kSpline) {
    const auto X = int32(256.0 * cx), Y = int32(256.0 * cy);
    const int32 xi = X >> 8, fx = X & 255, yi = Y >> 8, fy = Y & 255;
    // A zero fraction never reads the next pixel, so a position on the last
    // row or column reads nothing past it.
    const Sample* a = t.In(xi, yi);
    const Sample* b = fx ? t.In(xi + 1, yi) : a;
    const Sample* cc = fy ? t.In(xi, yi + 1) : a;
    const Sample* d = fx && fy ? t.In(xi + 1, yi + 1) : a;
    for (int32 c = first; c < first + count; ++c) {
      int32 v;
      if (fx != 0 && fy != 0) {
        const int32 u = LinearStep(a[c], b[c], fx);
        v = LinearStep(u, LinearStep(cc[c], d[c], fx), fy);
      } else if (fx != 0) {
        v = LinearStep(a[c], b[c], fx);
      } else if (fy != 0) {
        v = LinearStep(a[c], cc[c], fy);
      } else {
        v = a[c];
      }
      out[c - first] = Sample(v);
    }
    return;
  }
  const Sample* a = t.In(int32(cx + 0.5), int32(cy + 0.5));
  for (int32 c = first; c < first + count; ++c) out[c - first] = a[c];
}

// The tile's input for the fast samplers: the pixel at (left, top) and the
// strides, taken once per tile.
template <typename Sample>
struct SourceView {
  const uint8* base;
  int64 rowBytes;
  int32 planes;
  int32 left, top, right, bottom;
  explicit SourceView(const Tile<Sample>& t)
      : base(t.inData), rowBytes(t.inRowBytes), planes(t.planes), left(t.in.left), top(t.in.top),
        right(t.in.right), bottom(t.in.bottom) {}
  const Sample* At(int32 x, int32 y) const {
    return reinterpret_cast<const Sample*>(base + int64(y - top) * rowBytes) + int64(x - left) * planes;
  }
};

#if defined(__GNUC__)
#define VL_RESAMPLE_INLINE inline __attribute__((always_inline))
#else
#define VL_RESAMPLE_INLINE inline
#endif

// SampleInto with the source's strides and the weights at hand, each
// pixel's taps addressed once, and the mode, edge replication and number of
// planes fixed (kCount 0: count planes): the same steps in the same order,
// so the same bytes (the tests hold every walk that uses it to the plain
// one). kMode is kNearest, kLinear or kSpline.
template <typename Sample, int32 kMode, bool kEdge, int32 kCount>
VL_RESAMPLE_INLINE void SampleFixed(const SourceView<Sample>& s, const SplineWeights& w, double x, double y,
                                    int32 first, int32 count, Sample* out) {
  if constexpr (kCount > 0) count = kCount;
  if (!kEdge && !(x >= s.left && x <= s.right - 1 && y >= s.top && y <= s.bottom - 1)) {
    for (int32 c = 0; c < count; ++c) out[c] = 0;
    return;
  }
  const int32 n = s.planes;
  if (kMode == kSpline && x >= s.left + 1 && x <= s.right - 2 && y >= s.top + 1 && y <= s.bottom - 2) {
    const auto X = int32(256.0 * x), Y = int32(256.0 * y);
    const int32 xi = X >> 8, fx = X & 255, yi = Y >> 8, fy = Y & 255;
    if (fx == 0 && fy == 0) {
      const Sample* p = s.At(xi, yi) + first;
      for (int32 c = 0; c < count; ++c) out[c] = p[c];
      return;
    }
    if (fy == 0) {
      const Sample* p = s.At(xi - 1, yi) + first;
      const int32 a0 = w.w0[fx], a1 = w.w1[fx], a2 = w.w2[fx];
      for (int32 c = 0; c < count; ++c, ++p) {
        const int32 q = p[0];
        out[c] = ClampSample<Sample>(q + ((a0 * (p[n] - q) + a1 * (p[2 * n] - q) + a2 * (p[3 * n] - q) + 8192) >> 14));
      }
      return;
    }
    const int32 b0 = w.w0[fy], b1 = w.w1[fy], b2 = w.w2[fy];
    if (fx == 0) {
      const Sample* p = s.At(xi, yi - 1) + first;
      const int64 r = s.rowBytes;
      auto below = [r](const Sample* q, int32 k) {
        return *reinterpret_cast<const Sample*>(reinterpret_cast<const uint8*>(q) + k * r);
      };
      for (int32 c = 0; c < count; ++c, ++p) {
        const int32 q = p[0];
        out[c] = ClampSample<Sample>(
            q + ((b0 * (below(p, 1) - q) + b1 * (below(p, 2) - q) + b2 * (below(p, 3) - q) + 8192) >> 14));
      }
      return;
    }
    const int32 a0 = w.w0[fx], a1 = w.w1[fx], a2 = w.w2[fx];
    const Sample* rows[4];
    for (int32 k = 0; k < 4; ++k) rows[k] = s.At(xi - 1, yi - 1 + k) + first;
    for (int32 c = 0; c < count; ++c) {
      int32 r[4];
      for (int32 k = 0; k < 4; ++k) {
        const Sample* p = rows[k] + c;
        const int32 q = p[0];
        r[k] = q + ((a0 * (p[n] - q) + a1 * (p[2 * n] - q) + a2 * (p[3 * n] - q) + 8192) >> 14);
      }
      out[c] = ClampSample<Sample>(
          r[0] + ((b0 * (r[1] - r[0]) + b1 * (r[2] - r[0]) + b2 * (r[3] - r[0]) + 8192) >> 14));
    }
    return;
  }
  const double cx = !(x >= s.left) ? s.left : (x > s.right - 1 ? s.right - 1 : x);
  const double cy = !(y >= s.top) ? s.top : (y > s.bottom - 1 ? s.bottom - 1 : y);
  if (kMode == kLinear || kMode == kSpline) {
    const auto X = int32(256.0 * cx), Y = int32(256.0 * cy);
    const int32 xi = X >> 8, fx = X & 255, yi = Y >> 8, fy = Y & 255;
    const Sample* a = s.At(xi, yi) + first;
    if (fx != 0 && fy != 0) {
      const Sample* c2 = s.At(xi, yi + 1) + first;
      for (int32 c = 0; c < count; ++c) {
        const int32 u = LinearStep(a[c], a[n + c], fx);
        out[c] = Sample(LinearStep(u, LinearStep(c2[c], c2[n + c], fx), fy));
      }
    } else if (fx != 0) {
      for (int32 c = 0; c < count; ++c) out[c] = Sample(LinearStep(a[c], a[n + c], fx));
    } else if (fy != 0) {
      const Sample* c2 = s.At(xi, yi + 1) + first;
      for (int32 c = 0; c < count; ++c) out[c] = Sample(LinearStep(a[c], c2[c], fy));
    } else {
      for (int32 c = 0; c < count; ++c) out[c] = a[c];
    }
    return;
  }
  const Sample* a = s.At(int32(cx + 0.5), int32(cy + 0.5)) + first;
  for (int32 c = 0; c < count; ++c) out[c] = a[c];
}

// One pixel with the mode and edge replication chosen at run time (any mode
// other than linear and spline samples as nearest).
template <typename Sample>
inline void SampleFast(const SourceView<Sample>& s, const SplineWeights& w, double x, double y, int32 mode,
                       bool edge, int32 first, int32 count, Sample* out) {
  if (mode == kSpline) {
    edge ? SampleFixed<Sample, kSpline, true, 0>(s, w, x, y, first, count, out)
         : SampleFixed<Sample, kSpline, false, 0>(s, w, x, y, first, count, out);
  } else if (mode == kLinear) {
    edge ? SampleFixed<Sample, kLinear, true, 0>(s, w, x, y, first, count, out)
         : SampleFixed<Sample, kLinear, false, 0>(s, w, x, y, first, count, out);
  } else {
    edge ? SampleFixed<Sample, kNearest, true, 0>(s, w, x, y, first, count, out)
         : SampleFixed<Sample, kNearest, false, 0>(s, w, x, y, first, count, out);
  }
}

// A run of n output pixels whose sources are (xs[i], ys[i]): planes first ..
// first + count - 1 of each written to out + i * outStep.
template <typename Sample>
using SampleRunFn = void (*)(const SourceView<Sample>& s, const SplineWeights& w, const double* xs,
                             const double* ys, int32 n, int32 first, int32 count, Sample* out, int32 outStep);

template <typename Sample, int32 kMode, bool kEdge, int32 kCount>
void SampleRunFixed(const SourceView<Sample>& s, const SplineWeights& w, const double* xs, const double* ys,
                    int32 n, int32 first, int32 count, Sample* out, int32 outStep) {
  for (int32 i = 0; i < n; ++i, out += outStep) SampleFixed<Sample, kMode, kEdge, kCount>(s, w, xs[i], ys[i], first, count, out);
}

// The run sampler for a mode, edge replication and plane count: one, three
// and four planes have their own.
template <typename Sample>
SampleRunFn<Sample> PickRun(int32 mode, bool edge, int32 count) {
  auto byCount = [count](auto m0, auto e0) -> SampleRunFn<Sample> {
    constexpr int32 m = decltype(m0)::value;
    constexpr bool e = decltype(e0)::value;
    switch (count) {
      case 1: return SampleRunFixed<Sample, m, e, 1>;
      case 3: return SampleRunFixed<Sample, m, e, 3>;
      case 4: return SampleRunFixed<Sample, m, e, 4>;
      default: return SampleRunFixed<Sample, m, e, 0>;
    }
  };
  using On = std::true_type;
  using Off = std::false_type;
  if (mode == kSpline)
    return edge ? byCount(std::integral_constant<int32, kSpline>{}, On{})
                : byCount(std::integral_constant<int32, kSpline>{}, Off{});
  if (mode == kLinear)
    return edge ? byCount(std::integral_constant<int32, kLinear>{}, On{})
                : byCount(std::integral_constant<int32, kLinear>{}, Off{});
  return edge ? byCount(std::integral_constant<int32, kNearest>{}, On{})
              : byCount(std::integral_constant<int32, kNearest>{}, Off{});
}

// Every plane of the pixel at (x, y) into out (planes samples).
void SamplePixel8(const Tile<uint8>& t, double x, double y, int32 mode, bool edge, uint8* out);
void SamplePixel16(const Tile<uint16>& t, double x, double y, int32 mode, bool edge, uint16* out);
// Plane c of the pixel at (x, y): 0..255, or 0..32768.
int32 SampleChannel8(const Tile<uint8>& t, double x, double y, int32 mode, bool edge, int32 c);
int32 SampleChannel16(const Tile<uint16>& t, double x, double y, int32 mode, bool edge, int32 c);

// The one overload set for the depth-generic kernels.
inline void SamplePixel(const Tile<uint8>& t, double x, double y, int32 mode, bool edge, uint8* out) {
  SamplePixel8(t, x, y, mode, edge, out);
}
inline void SamplePixel(const Tile<uint16>& t, double x, double y, int32 mode, bool edge, uint16* out) {
  SamplePixel16(t, x, y, mode, edge, out);
}
inline int32 SampleChannel(const Tile<uint8>& t, double x, double y, int32 mode, bool edge, int32 c) {
  return SampleChannel8(t, x, y, mode, edge, c);
}
inline int32 SampleChannel(const Tile<uint16>& t, double x, double y, int32 mode, bool edge, int32 c) {
  return SampleChannel16(t, x, y, mode, edge, c);
}

// The whole image in the coordinates of the data the host delivers at the
// render's rate: (0, 0, h', w'). At an integer reduction n above 1 a side s
// becomes (s - 1) / n + 1, or, in the host "8BIM", which delivers one more
// step past the last whole one, (s - 1 + n - 1) / n + 1.
Rect ScaledImageRect(const ImageInfo& image);

// A double to an integer, truncated toward zero; beyond the 32-bit range
// (and NaN, taken as 0) held to it, so that any mapping gives a rectangle.
inline int32 TruncToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return int32(v);
}

// The corners of an input rectangle before it is clipped to the image.
struct Bounds {
  int32 minX, minY, maxX, maxY;
};

// Clipped to the image (0, 0, H, W) and kept non-empty: a source wholly
// outside gives the nearest row or column of the image. Result (top minY,
// left minX, bottom maxY, right maxX).
Rect ClipToImage(const Bounds& b, const Rect& image);

// The input rectangle of an output tile under a point mapping map(x, y,
// &sx, &sy) in pixel-corner coordinates (x + 0.5 is the centre of column x):
// the bounding box of the mapped corner pixel centres, widened along the
// axes through the centre (cx, cy) where the tile straddles them (where a
// radial mapping has its extreme rows and columns), plus a margin of 2
// before and 4 after (25 more on each side with wide), clipped to the image.
template <typename Map>
Rect MappedInputRect(const Rect& out, const Map& map, double cx, double cy, const Rect& image, bool wide) {
  Bounds b{};
  bool firstPoint = true;
  auto add = [&](double x, double y, bool useX, bool useY) {
    double sx = 0, sy = 0;
    map(x, y, &sx, &sy);
    const int32 ix = TruncToInt(sx), iy = TruncToInt(sy);
    if (firstPoint) {
      b = Bounds{ix, iy, ix, iy};
      firstPoint = false;
      return;
    }
    if (useX) b.minX = ix < b.minX ? ix : b.minX, b.maxX = ix > b.maxX ? ix : b.maxX;
    if (useY) b.minY = iy < b.minY ? iy : b.minY, b.maxY = iy > b.maxY ? iy : b.maxY;
  };
  add(out.left + 0.5, out.top + 0.5, true, true);
  add(out.right - 0.5, out.top + 0.5, true, true);
  add(out.left + 0.5, out.bottom - 0.5, true, true);
  add(out.right - 0.5, out.bottom - 0.5, true, true);
  if (out.left <= cx && cx < out.right) {
    add(cx, out.top + 0.5, false, true);
    add(cx, out.bottom - 0.5, false, true);
  }
  if (out.top <= cy && cy < out.bottom) {
    add(out.left + 0.5, cy, true, false);
    add(out.right - 0.5, cy, true, false);
  }
  // Margins in 64 bits' reach: the truncated values may sit at the 32-bit
  // limits.
  auto widen = [](int32 v, int32 by) {
    const int64 w = int64(v) + by;
    return int32(w < -2147483647 - 1 ? -2147483647 - 1 : (w > 2147483647 ? 2147483647 : w));
  };
  const int32 extra = wide ? 25 : 0;
  b.minX = widen(b.minX, -extra - 2), b.minY = widen(b.minY, -extra - 2);
  b.maxX = widen(b.maxX, extra + 4), b.maxY = widen(b.maxY, extra + 4);
  return ClipToImage(b, image);
}

}  // namespace vl::resample
