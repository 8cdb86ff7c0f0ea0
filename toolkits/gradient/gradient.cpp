/*
 * Computes the band geometry for a render, builds a table that replaces RampIndex's division, and
 * produces ramp indexes up to four tile rows at a time. ComputeGeometry comes first,
 * BuildRampLookup reads its result, and a RampWalker holds a reference to that lookup. BeginRows
 * must precede the Columns calls for its rows. Columns uses AVX2 when the processor has it, else
 * the scalar loop.
 */
#include "toolkits/gradient/gradient.h"

#include <cmath>

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_GRADIENT_AVX2 1
#endif

#include "framework/core/pmath.h"

namespace vl::gradient {

GradientGeometry ComputeGeometry(int32 width, int32 height, int32 rate, const GradientParams& p) {
  if (rate < 1) rate = 1;
  const int64 w = ScaledSide(width, int64(rate) << 16);
  const int64 h = ScaledSide(height, int64(rate) << 16);
  // The diagonal is truncated to whole pixels, e.g. 300 x 400 gives 500. Start and end are
  // percentages of that integer, so 25 % gives 125.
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

void BuildRampLookup(const GradientGeometry& g, RampLookup* out) {
  out->start = g.startDistance;
  const int64 span = int64(g.endDistance) - g.startDistance;
  // Span is clamped to 0..kMaxSpan so the fill stays inside ramp. When end is before start, span
  // is 0 and only the two outer entries are filled.
  out->span = int32(span < 0 ? 0 : (span > RampLookup::kMaxSpan ? RampLookup::kMaxSpan : span));
  out->ramp[0] = uint16(RampIndex(g, g.startDistance));
  // Entry k is RampIndex at start + k. For example, start 100 and end 104 give span 4, ramp[1] =
  // 1536, and ramp[4] = ramp[5] = 0.
  for (int32 k = 1; k <= out->span + 1; ++k) out->ramp[k] = uint16(RampIndex(g, g.startDistance + k));
}

void RampWalker::BeginRows(int32 count) {
  count_ = count < kRampRows ? count : kRampRows;
  for (int32 k = 0; k < count_; ++k) {
    // Each row starts one stepY past the last, the same addition WalkTile makes, so the indexes
    // match the per-pixel walk.
    d_[k] = rowStart_;
    rowStart_ += stepY_;
  }
}

#ifdef VL_GRADIENT_AVX2
namespace {

// Four rows' distances in one register: the same additions, four at a time,
// and their indexes looked up together. Used only where the processor has
// AVX2 (x86-64 outside Windows, whose stack keeps the alignment it needs).
__attribute__((target("avx2"))) void Columns4(const RampLookup& lookup, double stepX, double* d, int32 count,
                                              int32 width, uint16 (*ramps)[kTileSize]) {
  __m256d dist = _mm256_loadu_pd(d);
  const __m256d step = _mm256_set1_pd(stepX);
  const __m128i start = _mm_set1_epi32(lookup.start), last = _mm_set1_epi32(lookup.span + 1);
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi32(0xFFFF);
  const int* table = reinterpret_cast<const int*>(lookup.ramp);
  for (int32 x = 0; x < width; ++x) {
    const __m128i c = _mm256_cvttpd_epi32(dist);
    const __m128i k = _mm_min_epi32(_mm_max_epi32(_mm_sub_epi32(c, start), zero), last);
    // Scale 2 reads the 32-bit word at ramp + k, whose low half is ramp[k]; the mask drops ramp[k
    // + 1]. The table's extra entry keeps the read at span + 1 inside the array.
    const __m128i w = _mm_and_si128(_mm_i32gather_epi32(table, k, 2), low);
    ramps[0][x] = uint16(_mm_extract_epi16(w, 0));
    if (count > 1) ramps[1][x] = uint16(_mm_extract_epi16(w, 2));
    if (count > 2) ramps[2][x] = uint16(_mm_extract_epi16(w, 4));
    if (count > 3) ramps[3][x] = uint16(_mm_extract_epi16(w, 6));
    dist = _mm256_add_pd(dist, step);
  }
  _mm256_storeu_pd(d, dist);
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

}  // namespace
#endif

void RampWalker::Columns(int32 width, uint16 (*ramps)[kTileSize]) {
#ifdef VL_GRADIENT_AVX2
  if (kAvx2) {
    Columns4(lookup_, stepX_, d_, count_, width, ramps);
    return;
  }
#endif
  ColumnsScalar(width, ramps);
}

void RampWalker::ColumnsScalar(int32 width, uint16 (*ramps)[kTileSize]) {
  // Locals, so that the stores do not make the distances reload.
  const double stepX = stepX_;
  const RampLookup& lookup = lookup_;
  double d[kRampRows];
  for (int32 k = 0; k < count_; ++k) d[k] = d_[k];
  for (int32 x = 0; x < width; ++x)
    for (int32 k = 0; k < count_; ++k) {
      ramps[k][x] = uint16(lookup(int32(d[k])));
      d[k] += stepX;
    }
  // Storing the advanced distances back lets the next call continue these rows from the following
  // column.
  for (int32 k = 0; k < count_; ++k) d_[k] = d[k];
}

void SwatchRowColour(const GradientParams& p, int32 y, int32 top, int32 bottom, uint16 out[3]) {
  // Intensities on 0..256: 100 % is 256.
  const int32 maxS = (p.maximum * 328 + 32) / 128;
  const int32 minS = (p.minimum * 328 + 32) / 128;
  const int32 m = bottom > top ? (y - top) * (minS - maxS) / (bottom - top) + maxS : maxS;
  // m = 256 gives the colour itself and m = 0 gives white. For example, component 0 at m = 128
  // gives 65535 - 32767 = 32768.
  for (int32 i = 0; i < 3; ++i) out[i] = uint16(65535 - ((m * (65535 - int32(p.colour[i]))) >> 8));
}

}  // namespace vl::gradient
