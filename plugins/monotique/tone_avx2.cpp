// Monotique's 8-bit row eight pixels at a time with AVX2. The arithmetic is
// Brightness's in 32-bit lanes: levels are at most 32768, the hue's
// numerator (mid - min) << 10 at most 2^25, the saturation's chroma << 15 at
// most 2^30, and the products hueResponse * saturationCurve and keep * max
// at most 2^30, so every lane holds them. Both divisions are taken in
// single precision and then corrected by their integer remainder, so the
// quotients are the truncated integer ones: every byte is the plain walk's.
//
// Compiled for x86-64 outside Windows only (MinGW's GCC does not align the
// stack for AVX spills); called only on a processor that has AVX2.
#include "plugins/monotique/monotique.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_MONOTIQUE_AVX2 1
#endif

namespace vl::monotique {

#ifdef VL_MONOTIQUE_AVX2

namespace {

#define VL_AVX2 __attribute__((target("avx2")))

// n / d truncated, for 0 <= n < 2^31 exact in single precision and
// 0 < d <= 32768: the rounded quotient is off by at most one.
VL_AVX2 inline __m256i Divide(__m256i n, __m256i d) {
  __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
  const __m256i r = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, d));
  q = _mm256_add_epi32(q, _mm256_cmpgt_epi32(_mm256_setzero_si256(), r));  // r < 0: one less
  q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(r, _mm256_sub_epi32(d, _mm256_set1_epi32(1))));  // r >= d: one more
  return q;
}

// A 16-bit table entry per lane (the table is followed by more of the
// tables, so the 32-bit read past its last entry stays inside them).
VL_AVX2 inline __m256i Gather16(const uint16* table, __m256i index) {
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2),
                          _mm256_set1_epi32(0xFFFF));
}

// The darkness index k = 32768 - d of eight filtered pixels r, g, b.
VL_AVX2 inline __m256i Darkness(const ToneTables& t, __m256i r, __m256i g, __m256i b) {
  const __m256i mx = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
  const __m256i mn = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
  const __m256i chroma = _mm256_sub_epi32(mx, mn);
  const __m256i mid = _mm256_sub_epi32(_mm256_add_epi32(r, _mm256_add_epi32(g, b)), _mm256_add_epi32(mx, mn));
  const __m256i grey = _mm256_cmpeq_epi32(chroma, _mm256_setzero_si256());
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i den = _mm256_max_epi32(chroma, one);
  // The sector, as Brightness tests it: red largest (g >= b rising from 0,
  // b > g falling from 6144), then b > r >= g rising from 4096, b >= g > r
  // falling from 4096, g > b >= r rising from 2048, g > r > b falling from it.
  const __m256i rMax = _mm256_xor_si256(_mm256_or_si256(_mm256_cmpgt_epi32(g, r), _mm256_cmpgt_epi32(b, r)),
                                        _mm256_set1_epi32(-1));
  const __m256i bLtG = _mm256_cmpgt_epi32(g, b);
  const __m256i gLtR = _mm256_cmpgt_epi32(r, g);
  const __m256i rGeG = _mm256_or_si256(gLtR, _mm256_cmpeq_epi32(r, g));
  const __m256i bGeR = _mm256_or_si256(_mm256_cmpgt_epi32(b, r), _mm256_cmpeq_epi32(b, r));
  // Not red largest: r >= g means blue largest, rising from 4096; else g > r
  // and b >= g falls from 4096, g > b >= r rises from 2048, g > r > b falls.
  const __m256i ones = _mm256_set1_epi32(-1);
  __m256i base = _mm256_blendv_epi8(_mm256_set1_epi32(2048), _mm256_set1_epi32(4096),
                                    _mm256_or_si256(rGeG, _mm256_xor_si256(bLtG, ones)));
  __m256i falling = _mm256_andnot_si256(rGeG, _mm256_xor_si256(_mm256_and_si256(bLtG, bGeR), ones));
  const __m256i bGtG = _mm256_cmpgt_epi32(b, g);
  base = _mm256_blendv_epi8(base, _mm256_and_si256(bGtG, _mm256_set1_epi32(6144)), rMax);
  falling = _mm256_blendv_epi8(falling, bGtG, rMax);
  const __m256i q = Divide(_mm256_slli_epi32(_mm256_sub_epi32(mid, mn), 10), den);
  // base + q, or base - q: (q ^ falling) - falling negates where falling.
  __m256i x = _mm256_add_epi32(base, _mm256_sub_epi32(_mm256_xor_si256(q, falling), falling));
  const __m256i s = Divide(_mm256_slli_epi32(chroma, 15), _mm256_max_epi32(mx, one));
  x = _mm256_andnot_si256(grey, x);
  const __m256i hr = Gather16(t.hueResponse, x);
  const __m256i sc = Gather16(t.saturationCurve, _mm256_andnot_si256(grey, s));
  const __m256i keep = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(1073758208), _mm256_mullo_epi32(hr, sc)), 15);
  __m256i d = _mm256_srli_epi32(_mm256_mullo_epi32(keep, mx), 15);
  d = _mm256_blendv_epi8(d, r, grey);
  return _mm256_sub_epi32(_mm256_set1_epi32(32768), d);
}

// Pixels of `planes` samples (3 or more); the caller leaves at least one
// pixel after the ones done here, which a 4-byte read of the last byte of a
// pixel here may touch. Returns how many pixels were done.
VL_AVX2 int32 Row8(const ToneTables& t, const Tables8& s, const uint8* src, uint8* dst, int32 width, int32 planes) {
  alignas(32) int32 r[8], g[8], b[8], k[8];
  int32 i = 0;
  for (; i + 9 <= width; i += 8) {
    const uint8* p = src + i * planes;
    for (int32 j = 0; j < 8; ++j, p += planes) r[j] = s.input[0][p[0]], g[j] = s.input[1][p[1]], b[j] = s.input[2][p[2]];
    _mm256_store_si256(reinterpret_cast<__m256i*>(k),
                       Darkness(t, _mm256_load_si256(reinterpret_cast<const __m256i*>(r)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(g)),
                                _mm256_load_si256(reinterpret_cast<const __m256i*>(b))));
    p = src + i * planes;
    uint8* d = dst + i * planes;
    for (int32 j = 0; j < 8; ++j, d += planes, p += planes) {
      const uint32 out = s.output[k[j]];
      d[0] = uint8(out), d[1] = uint8(out >> 8), d[2] = uint8(out >> 16);
      for (int32 c = 3; c < planes; ++c) d[c] = p[c];
    }
  }
  return i;
}

}  // namespace

FastRow8Fn FastRow8() { return __builtin_cpu_supports("avx2") ? Row8 : nullptr; }

#else

FastRow8Fn FastRow8() { return nullptr; }

#endif

}  // namespace vl::monotique
