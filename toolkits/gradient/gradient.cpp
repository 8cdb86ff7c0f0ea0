#include "toolkits/gradient/gradient.h"

#include <cmath>

#include "framework/core/pmath.h"

namespace vl::gradient {

GradientGeometry ComputeGeometry(int32 width, int32 height, int32 rate, const GradientParams& p) {
  if (rate < 1) rate = 1;
  const int64 w = (rate - 1 + int64(width)) / rate;
  const int64 h = (rate - 1 + int64(height)) / rate;
  const auto diagonal = int64(std::sqrt(double(w * w + h * h)));
  GradientGeometry g;
  g.startDistance = int32(diagonal * p.start / 100);
  g.endDistance = int32(diagonal * p.end / 100);
  g.halfDiagonal = double(diagonal) * 0.5;
  g.centreX = double(w) * 0.5;
  g.centreY = double(h) * 0.5;
  const double angle = p.rotation * 6.28318530717959 * 0.002777777777777778;
  // Portable sine and cosine: the steps, and so every ramp index, are the
  // same bits in every build.
  g.stepX = pm::Sin(angle);
  g.stepY = pm::Cos(angle);
  return g;
}

void SwatchRowColour(const GradientParams& p, int32 y, int32 top, int32 bottom, uint16 out[3]) {
  // Intensities on 0..256: 100 % is 256.
  const int32 maxS = (p.maximum * 328 + 32) / 128;
  const int32 minS = (p.minimum * 328 + 32) / 128;
  const int32 m = bottom > top ? (y - top) * (minS - maxS) / (bottom - top) + maxS : maxS;
  for (int32 i = 0; i < 3; ++i) out[i] = uint16(65535 - ((m * (65535 - int32(p.colour[i]))) >> 8));
}

}  // namespace vl::gradient
