// The run samplers eight pixels at a time with AVX2. A group of eight whose
// sources all lie well inside the input rectangle (every tap present, none
// on its last row) is sampled without the border cases, in 32-bit lanes:
// there the scalar sampler's branches give what the branch-free steps give
// (a zero fraction weighs the next tap 0, and the spline table at 0 is
// 16384, 0, 0), the clamps and shifts are the same, so every byte is the
// same. Other groups and the last few pixels go through the scalar sampler.
//
// Taps are read as 32-bit words from a sample's first byte: up to three
// bytes past the last plane used, which lie in the next row (there is one,
// and rows are at least 4 bytes) or the row's padding. Byte offsets from the
// rectangle's first pixel are 32-bit lanes, so the vector groups run only
// where the rectangle's rows span less than 2 GB.
//
// Compiled for x86-64 outside Windows only: there the stack keeps the
// 32-byte alignment AVX spills need. Only the functions marked for AVX2 use
// it, and they are called only on a processor that has it.
#include "toolkits/resample/resample.h"

#include <cstring>

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_RESAMPLE_AVX2 1
#endif

namespace vl::resample {

#ifdef VL_RESAMPLE_AVX2

namespace {

#define VL_AVX2 __attribute__((target("avx2")))

// Where the branch-free steps hold: lo <= x < hi and likewise for y.
struct Gate {
  double loX, hiX, loY, hiY;
};

template <int32 kMode, typename Sample>
Gate GateOf(const SourceView<Sample>& s) {
  // nearest: the rounded pixel on a row above the last; linear: the taps
  // (xi, yi) .. (xi + 1, yi + 1) on rows above the last; spline: the taps
  // (xi - 1, yi - 1) .. (xi + 2, yi + 2) likewise, inside the spline's gate.
  if constexpr (kMode == kSpline) return Gate{s.left + 1.0, s.right - 2.0, s.top + 1.0, s.bottom - 3.0};
  return Gate{double(s.left), s.right - 1.0, double(s.top), s.bottom - 2.0};
}

VL_AVX2 inline bool Inside(__m256d a, __m256d b, double lo, double hi) {
  const __m256d l = _mm256_set1_pd(lo), h = _mm256_set1_pd(hi);
  const __m256d ma = _mm256_and_pd(_mm256_cmp_pd(a, l, _CMP_GE_OQ), _mm256_cmp_pd(a, h, _CMP_LT_OQ));
  const __m256d mb = _mm256_and_pd(_mm256_cmp_pd(b, l, _CMP_GE_OQ), _mm256_cmp_pd(b, h, _CMP_LT_OQ));
  return _mm256_movemask_pd(_mm256_and_pd(ma, mb)) == 15;
}

// Eight doubles (two halves) truncated toward zero to 32-bit lanes.
VL_AVX2 inline __m256i Trunc(__m256d lo, __m256d hi) {
  return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
}

// The word at each lane's byte offset from base.
VL_AVX2 inline __m256i Word(const uint8* base, __m256i offset) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offset, 1);
}

// Sample k of a word (8 bits: four a word, 16 bits: two).
template <typename Sample>
VL_AVX2 inline __m256i Part(__m256i word, int32 k) {
  constexpr int32 bits = 8 * int32(sizeof(Sample));
  const __m256i mask = _mm256_set1_epi32(sizeof(Sample) == 1 ? 0xFF : 0xFFFF);
  return _mm256_and_si256(_mm256_srl_epi32(word, _mm_cvtsi32_si128(k * bits)), mask);
}

// a + (((b - a) * f + 128) >> 8).
VL_AVX2 inline __m256i Linear(__m256i a, __m256i b, __m256i f) {
  const __m256i t = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), f), _mm256_set1_epi32(128));
  return _mm256_add_epi32(a, _mm256_srai_epi32(t, 8));
}

// q + ((w0 (p0 - q) + w1 (p1 - q) + w2 (p2 - q) + 8192) >> 14).
VL_AVX2 inline __m256i Spline4(__m256i q, __m256i p0, __m256i p1, __m256i p2, __m256i w0, __m256i w1, __m256i w2) {
  __m256i t = _mm256_mullo_epi32(w0, _mm256_sub_epi32(p0, q));
  t = _mm256_add_epi32(t, _mm256_mullo_epi32(w1, _mm256_sub_epi32(p1, q)));
  t = _mm256_add_epi32(t, _mm256_mullo_epi32(w2, _mm256_sub_epi32(p2, q)));
  return _mm256_add_epi32(q, _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(8192)), 14));
}

// The results of up to four planes (lanes of pixels) written to out, pixel
// k at out + k * step.
template <typename Sample>
VL_AVX2 inline void Store(const __m256i* v, int32 count, Sample* out, int32 step) {
  if (sizeof(Sample) == 1 && (count == 3 || count == 4) && step == count) {
    __m256i px = _mm256_or_si256(v[0], _mm256_slli_epi32(v[1], 8));
    px = _mm256_or_si256(px, _mm256_slli_epi32(v[2], 16));
    auto* d = reinterpret_cast<uint8*>(out);
    if (count == 4) {
      px = _mm256_or_si256(px, _mm256_slli_epi32(v[3], 24));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), px);
      return;
    }
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    px = _mm256_shuffle_epi8(px, pack);
    const __m128i lo = _mm256_castsi256_si128(px), hi = _mm256_extracti128_si256(px, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), lo);
    const int32 lo2 = _mm_extract_epi32(lo, 2);
    std::memcpy(d + 8, &lo2, 4);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12), hi);
    const int32 hi2 = _mm_extract_epi32(hi, 2);
    std::memcpy(d + 20, &hi2, 4);
    return;
  }
  alignas(32) int32 lanes[8];
  for (int32 c = 0; c < count; ++c) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v[c]);
    for (int32 k = 0; k < 8; ++k) out[k * step + c] = Sample(lanes[k]);
  }
}

// Eight pixels inside the gate: planes first .. first + count - 1, at most
// four at a time.
template <typename Sample, int32 kMode>
VL_AVX2 inline void Group(const SourceView<Sample>& s, const SplineWeights& w, __m256d x0, __m256d x1, __m256d y0,
                          __m256d y1, int32 first, int32 count, Sample* out, int32 step) {
  constexpr int32 size = int32(sizeof(Sample));
  constexpr int32 perWord = 4 / size;
  const int32 pixel = s.planes * size;
  const auto rowBytes = int32(s.rowBytes);
  const __m256i vRow = _mm256_set1_epi32(rowBytes), vPixel = _mm256_set1_epi32(pixel);
  const __m256i left = _mm256_set1_epi32(s.left), top = _mm256_set1_epi32(s.top);
  const auto* base = reinterpret_cast<const uint8*>(s.base);
  __m256i xi, yi, fx = _mm256_setzero_si256(), fy = _mm256_setzero_si256();
  if constexpr (kMode == kNearest) {
    const __m256d half = _mm256_set1_pd(0.5);
    xi = Trunc(_mm256_add_pd(x0, half), _mm256_add_pd(x1, half));
    yi = Trunc(_mm256_add_pd(y0, half), _mm256_add_pd(y1, half));
  } else {
    const __m256d k256 = _mm256_set1_pd(256.0);
    const __m256i X = Trunc(_mm256_mul_pd(x0, k256), _mm256_mul_pd(x1, k256));
    const __m256i Y = Trunc(_mm256_mul_pd(y0, k256), _mm256_mul_pd(y1, k256));
    const __m256i low = _mm256_set1_epi32(255);
    xi = _mm256_srai_epi32(X, 8), fx = _mm256_and_si256(X, low);
    yi = _mm256_srai_epi32(Y, 8), fy = _mm256_and_si256(Y, low);
  }
  // The byte offset of the pixel (xi, yi), or of (xi - 1, yi - 1) for the
  // spline's first tap.
  __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(yi, top), vRow),
                                _mm256_mullo_epi32(_mm256_sub_epi32(xi, left), vPixel));
  if constexpr (kMode == kSpline) at = _mm256_sub_epi32(at, _mm256_set1_epi32(rowBytes + pixel));
  __m256i a0{}, a1{}, a2{}, b0{}, b1{}, b2{}, both{};
  if constexpr (kMode == kSpline) {
    a0 = _mm256_i32gather_epi32(w.w0, fx, 4), a1 = _mm256_i32gather_epi32(w.w1, fx, 4);
    a2 = _mm256_i32gather_epi32(w.w2, fx, 4);
    b0 = _mm256_i32gather_epi32(w.w0, fy, 4), b1 = _mm256_i32gather_epi32(w.w1, fy, 4);
    b2 = _mm256_i32gather_epi32(w.w2, fy, 4);
    both = _mm256_cmpeq_epi32(_mm256_or_si256(fx, fy), _mm256_setzero_si256());
  }
  for (int32 c0 = 0; c0 < count; c0 += 4) {
    const int32 n = count - c0 < 4 ? count - c0 : 4;
    __m256i v[4];
    // The words holding planes first + c0 .. first + c0 + n - 1.
    for (int32 j = 0; j * perWord < n; ++j) {
      const __m256i off = _mm256_add_epi32(at, _mm256_set1_epi32((first + c0) * size + 4 * j));
      const int32 m = n - j * perWord < perWord ? n - j * perWord : perWord;
      if constexpr (kMode == kNearest) {
        const __m256i p = Word(base, off);
        for (int32 k = 0; k < m; ++k) v[j * perWord + k] = Part<Sample>(p, k);
      } else if constexpr (kMode == kLinear) {
        const __m256i pa = Word(base, off), pb = Word(base, _mm256_add_epi32(off, vPixel));
        const __m256i below = _mm256_add_epi32(off, vRow);
        const __m256i pc = Word(base, below), pd = Word(base, _mm256_add_epi32(below, vPixel));
        for (int32 k = 0; k < m; ++k) {
          const __m256i u = Linear(Part<Sample>(pa, k), Part<Sample>(pb, k), fx);
          v[j * perWord + k] = Linear(u, Linear(Part<Sample>(pc, k), Part<Sample>(pd, k), fx), fy);
        }
      } else {
        __m256i word[4][4];
        __m256i row = off;
        for (int32 r = 0; r < 4; ++r, row = _mm256_add_epi32(row, vRow)) {
          __m256i tap = row;
          for (int32 q = 0; q < 4; ++q, tap = _mm256_add_epi32(tap, vPixel)) word[r][q] = Word(base, tap);
        }
        const __m256i full = _mm256_set1_epi32(sizeof(Sample) == 1 ? 255 : 32768);
        for (int32 k = 0; k < m; ++k) {
          __m256i r[4];
          for (int32 i = 0; i < 4; ++i)
            r[i] = Spline4(Part<Sample>(word[i][0], k), Part<Sample>(word[i][1], k), Part<Sample>(word[i][2], k),
                           Part<Sample>(word[i][3], k), a0, a1, a2);
          __m256i o = Spline4(r[0], r[1], r[2], r[3], b0, b1, b2);
          o = _mm256_min_epi32(_mm256_max_epi32(o, _mm256_setzero_si256()), full);
          // On the pixel itself: its value as it is, unclamped.
          v[j * perWord + k] = _mm256_blendv_epi8(o, r[1], both);
        }
      }
    }
    Store(v, n, out + c0, step);
  }
}

template <typename Sample, int32 kMode, bool kEdge, int32 kCount>
VL_AVX2 void RunAvx2(const SourceView<Sample>& s, const SplineWeights& w, const double* xs, const double* ys,
                     int32 n, int32 first, int32 count, Sample* out, int32 step) {
  if constexpr (kCount > 0) count = kCount;
  int32 i = 0;
  const int64 span = int64(s.bottom - s.top) * s.rowBytes;
  const bool wordsFit = s.rowBytes > 0 && span < 0x7FFF0000 &&
                        int64(s.right - s.left) * s.planes * int64(sizeof(Sample)) >= 4;
  if (wordsFit) {
    const Gate g = GateOf<kMode>(s);
    for (; i + 8 <= n; i += 8) {
      const __m256d x0 = _mm256_loadu_pd(xs + i), x1 = _mm256_loadu_pd(xs + i + 4);
      const __m256d y0 = _mm256_loadu_pd(ys + i), y1 = _mm256_loadu_pd(ys + i + 4);
      if (Inside(x0, x1, g.loX, g.hiX) && Inside(y0, y1, g.loY, g.hiY)) {
        Group<Sample, kMode>(s, w, x0, x1, y0, y1, first, count, out + int64(i) * step, step);
      } else {
        for (int32 k = i; k < i + 8; ++k)
          SampleFixed<Sample, kMode, kEdge, kCount>(s, w, xs[k], ys[k], first, count, out + int64(k) * step);
      }
    }
  }
  for (; i < n; ++i)
    SampleFixed<Sample, kMode, kEdge, kCount>(s, w, xs[i], ys[i], first, count, out + int64(i) * step);
}

template <typename Sample>
SampleRunFn<Sample> Pick(int32 mode, bool edge, int32 count) {
  auto byCount = [count](auto m0, auto e0) -> SampleRunFn<Sample> {
    constexpr int32 m = decltype(m0)::value;
    constexpr bool e = decltype(e0)::value;
    switch (count) {
      case 1: return RunAvx2<Sample, m, e, 1>;
      case 3: return RunAvx2<Sample, m, e, 3>;
      case 4: return RunAvx2<Sample, m, e, 4>;
      default: return RunAvx2<Sample, m, e, 0>;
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

}  // namespace

SampleRunFn<uint8> VectorRun8(int32 mode, bool edge, int32 count) {
  return __builtin_cpu_supports("avx2") ? Pick<uint8>(mode, edge, count) : nullptr;
}
SampleRunFn<uint16> VectorRun16(int32 mode, bool edge, int32 count) {
  return __builtin_cpu_supports("avx2") ? Pick<uint16>(mode, edge, count) : nullptr;
}

#else

SampleRunFn<uint8> VectorRun8(int32, bool, int32) { return nullptr; }
SampleRunFn<uint16> VectorRun16(int32, bool, int32) { return nullptr; }

#endif

}  // namespace vl::resample
