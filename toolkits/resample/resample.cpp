/*
 * Builds the spline weight tables once and wraps the general sampler for whole pixels or single
 * planes at 8 or 16 bits. It also gives the image rectangle at a reduced host rate, and clips
 * mapped bounds to it so the result keeps at least one pixel on each axis.
 */
#include "toolkits/resample/resample.h"

#include <cmath>

#include "framework/core/pmath.h"

namespace vl::resample {

namespace {

// The kernel L(d) = sinc(d) sinc(d / 2) for |d| < 2, 0 beyond.
double Sinc(double x) { return x == 0 ? 1.0 : pm::Sin(pm::kPi * x) / (pm::kPi * x); }
double Lobes(double d) { return d < 2 && d > -2 ? Sinc(d) * Sinc(d * 0.5) : 0.0; }

SplineWeights BuildSpline() {
  SplineWeights w{};
  for (int32 f = 0; f <= 256; ++f) {
    const double t = f / 256.0;
    // Taps sit at distances 1 + t, t, 1 - t and 2 - t, and dividing by their sum makes the weights
    // total 16384 up to rounding. At f = 0 the kernel gives 1, 0, 0, 0, so w0 is 16384 and the
    // others 0.
    const double km1 = Lobes(1 + t), k0 = Lobes(t), k1 = Lobes(1 - t), k2 = Lobes(2 - t);
    const double s = km1 + k0 + k1 + k2;
    w.w0[f] = int32(std::round(16384 * k0 / s));
    w.w1[f] = int32(std::round(16384 * k1 / s));
    w.w2[f] = int32(std::round(16384 * k2 / s));
  }
  return w;
}

}  // namespace

const SplineWeights& Spline() {
  static const SplineWeights kWeights = BuildSpline();
  return kWeights;
}

void SamplePixel8(const Tile<uint8>& t, double x, double y, int32 mode, bool edge, uint8* out) {
  SampleInto(t, x, y, mode, edge, 0, t.planes, out);
}

void SamplePixel16(const Tile<uint16>& t, double x, double y, int32 mode, bool edge, uint16* out) {
  SampleInto(t, x, y, mode, edge, 0, t.planes, out);
}

int32 SampleChannel8(const Tile<uint8>& t, double x, double y, int32 mode, bool edge, int32 c) {
  uint8 v = 0;
  SampleInto(t, x, y, mode, edge, c, 1, &v);
  return v;
}

int32 SampleChannel16(const Tile<uint16>& t, double x, double y, int32 mode, bool edge, int32 c) {
  uint16 v = 0;
  SampleInto(t, x, y, mode, edge, c, 1, &v);
  return v;
}

Rect ScaledImageRect(const ImageInfo& image) {
  // Only the whole part of the rate counts, so 2.5 becomes n = 2.
  const int32 n = image.inputRate >> 16;
  if (n <= 1) return Rect{0, 0, int16(image.height), int16(image.width)};
  const bool padded = image.hostSig == kHostSig8BIM;
  const int64 rate = int64(n) << 16;
  return Rect{0, 0, int16(ScaledSide(image.height, rate, padded)), int16(ScaledSide(image.width, rate, padded))};
}

Rect ClipToImage(const Bounds& b, const Rect& image) {
  const int32 W = image.right, H = image.bottom;
  int32 minX = b.minX < 0 ? 0 : b.minX, minY = b.minY < 0 ? 0 : b.minY;
  int32 maxX = b.maxX > W ? W : b.maxX, maxY = b.maxY > H ? H : b.maxY;
  // A source wholly right of the image, say minX 500 with W 400, becomes minX 399 and maxX 400:
  // one column.
  if (minY >= H) minY = H - 1;
  if (minX >= W) minX = W - 1;
  if (maxX <= 0) maxX = 1;
  if (maxY <= 0) maxY = 1;
  return Rect{int16(minY), int16(minX), int16(maxY), int16(maxX)};
}

}  // namespace vl::resample
