// Halvenor's blend sixteen pixels at a time with AVX-512: the pixels'
// channels taken apart into 32-bit lanes by byte or word permutes, the
// weight (and on 16 bits the curves) gathered from the tables, the 8-bit
// curves looked up in registers (256 entries in four registers, two
// two-register byte permutes and a select by the index's top bit). The
// arithmetic is Blend's in 32-bit lanes: (glow - X) * weight stays within
// 2^30 and the shift keeps the sign, so every sample is Blend's.
//
// Compiled for x86-64 outside Windows only: there the stack keeps the
// alignment vector spills need. The functions marked VL_AVX512 run only on
// a processor that has the instructions they are compiled for.
#include "plugins/halvenor/halvenor.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_HALVENOR_AVX512 1
#endif

namespace vl::halvenor {

#ifdef VL_HALVENOR_AVX512

// GCC 12 takes the undefined first operand of its AVX-512 intrinsics for
// an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

#define VL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// The bytes of a row's k = 1..16 pixels of p samples, from its start.
VL_AVX512 inline __mmask64 PixelBytes(int32 k, int32 p) {
  const int32 bytes = k * p;
  return bytes >= 64 ? ~__mmask64(0) : (__mmask64(1) << bytes) - 1;
}

// Red, green and blue of each pixel: only these are written.
VL_AVX512 inline __mmask64 ColourBytes(int32 p) {
  __mmask64 m = 0;
  for (int32 i = 0; i < 64; ++i)
    if (i % p < 3) m |= __mmask64(1) << i;
  return m;
}

// Byte i of the result is byte p * i + c of the source (c = 0..2), for the
// sixteen pixels' channel c in the low 16 bytes.
VL_AVX512 inline __m512i Apart8(int32 p, int32 c) {
  alignas(64) uint8 idx[64] = {};
  for (int32 i = 0; i < 16; ++i) idx[i] = uint8(p * i + c);
  return _mm512_load_si512(idx);
}

// Byte i of the result: channel i % p of pixel i / p from red, green and
// blue in the low three 16-byte quarters.
VL_AVX512 inline __m512i Together8(int32 p) {
  alignas(64) uint8 idx[64] = {};
  for (int32 i = 0; i < 64; ++i) idx[i] = uint8(i % p < 3 ? (i % p) * 16 + i / p : 0);
  return _mm512_load_si512(idx);
}

// A 256-entry byte table in four registers.
struct Lut256 {
  __m512i q0, q1, q2, q3;
  VL_AVX512 explicit Lut256(const uint8* t)
      : q0(_mm512_loadu_si512(t)), q1(_mm512_loadu_si512(t + 64)), q2(_mm512_loadu_si512(t + 128)),
        q3(_mm512_loadu_si512(t + 192)) {}
  VL_AVX512 __m512i operator()(__m512i i) const {
    const __m512i lo = _mm512_permutex2var_epi8(q0, i, q1), hi = _mm512_permutex2var_epi8(q2, i, q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(i), lo, hi);
  }
};

VL_AVX512 inline __m512i Wide8(__m512i v) { return _mm512_cvtepu8_epi32(_mm512_castsi512_si128(v)); }

// Y = X + (((G - X) * f) >> 15), sign kept.
VL_AVX512 inline __m512i Mix(__m512i x, __m512i g, __m512i f) {
  return _mm512_add_epi32(x, _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(g, x), f), 15));
}

VL_AVX512 void BlendRow8(const Tables& t, const uint8* x, uint8* d, int32 n, int32 p) {
  const Lut256 glow(t.glow8), mist(t.mist8);
  const __m512i r = Apart8(p, 0), g = Apart8(p, 1), b = Apart8(p, 2), together = Together8(p);
  const __mmask64 colour = ColourBytes(p);
  // Each block's blurred pixels are loaded before the previous block is
  // stored: a load overlapping a masked store just before it would wait
  // for the store to leave.
  __mmask64 m = PixelBytes(n < 16 ? n : 16, p);
  __m512i next = _mm512_maskz_loadu_epi8(m, d);
  for (int32 i = 0; i < n; i += 16, x += 16 * p, d += 16 * p) {
    const __m512i D = next, X = _mm512_maskz_loadu_epi8(m, x);
    const __mmask64 store = m;
    if (i + 16 < n) {
      m = PixelBytes(n - i - 16 < 16 ? n - i - 16 : 16, p);
      next = _mm512_maskz_loadu_epi8(m, d + 16 * p);
    }
    const __m512i G = glow(D);
    // 2R + 4G + B of the blurred pixel, 0..1785: the weight's index.
    const __m512i w = _mm512_add_epi32(
        _mm512_add_epi32(_mm512_slli_epi32(Wide8(_mm512_permutexvar_epi8(r, D)), 1),
                         _mm512_slli_epi32(Wide8(_mm512_permutexvar_epi8(g, D)), 2)),
        Wide8(_mm512_permutexvar_epi8(b, D)));
    const __m512i f = _mm512_i32gather_epi32(w, t.weight, 4);
    const __m128i y0 = _mm512_cvtepi32_epi8(
        Mix(Wide8(_mm512_permutexvar_epi8(r, X)), Wide8(_mm512_permutexvar_epi8(r, G)), f));
    const __m128i y1 = _mm512_cvtepi32_epi8(
        Mix(Wide8(_mm512_permutexvar_epi8(g, X)), Wide8(_mm512_permutexvar_epi8(g, G)), f));
    const __m128i y2 = _mm512_cvtepi32_epi8(
        Mix(Wide8(_mm512_permutexvar_epi8(b, X)), Wide8(_mm512_permutexvar_epi8(b, G)), f));
    const __m512i Y = _mm512_inserti32x4(_mm512_inserti32x4(_mm512_castsi128_si512(y0), y1, 1), y2, 2);
    _mm512_mask_storeu_epi8(d, store & colour, mist(_mm512_permutexvar_epi8(together, Y)));
  }
}

// 16 bits: word i of the result is word p * i + c of the 32 words in a and
// the 32 in b (a pixel of p <= 4 samples, sixteen of them in 64 words).
VL_AVX512 inline __m512i Apart16(int32 p, int32 c) {
  alignas(64) uint16 idx[32] = {};
  for (int32 i = 0; i < 16; ++i) idx[i] = uint16(p * i + c);
  return _mm512_load_si512(idx);
}

// Word i of the result: channel i % p of pixel i / p, from red (words
// 0..15) and green (16..31) of the first register and blue (0..15) of the
// second, for the words 32 * half + i.
VL_AVX512 inline __m512i Together16(int32 p, int32 half) {
  alignas(64) uint16 idx[32] = {};
  for (int32 i = 0; i < 32; ++i) {
    const int32 s = 32 * half + i, c = s % p;
    idx[i] = uint16(c == 0 ? s / p : (c == 1 ? 16 + s / p : (c == 2 ? 32 + s / p : 0)));
  }
  return _mm512_load_si512(idx);
}

VL_AVX512 inline __mmask32 WordMask(int32 from, int32 count) {
  const int32 k = count - from;
  return k <= 0 ? 0 : (k >= 32 ? ~__mmask32(0) : (__mmask32(1) << k) - 1);
}
VL_AVX512 inline __mmask32 ColourWords(int32 p, int32 half) {
  __mmask32 m = 0;
  for (int32 i = 0; i < 32; ++i)
    if ((32 * half + i) % p < 3) m |= __mmask32(1) << i;
  return m;
}

// Channel idx of the sixteen pixels in a0 and a1, in 32-bit lanes.
VL_AVX512 inline __m512i Channel16(__m512i idx, __m512i a0, __m512i a1) {
  return _mm512_cvtepu16_epi32(_mm512_castsi512_si256(_mm512_permutex2var_epi16(a0, idx, a1)));
}

// One channel's results: source xs, blurred ds, weight f.
VL_AVX512 inline __m256i Out16(const Tables& t, __m512i xs, __m512i ds, __m512i f) {
  const __m512i top = _mm512_set1_epi32(32768);
  const __m512i X = _mm512_min_epu32(xs, top);
  const __m512i G = _mm512_i32gather_epi32(_mm512_min_epu32(ds, top), t.glow16, 4);
  return _mm512_cvtepi32_epi16(_mm512_i32gather_epi32(Mix(X, G, f), t.mist16, 4));
}

VL_AVX512 void BlendRow16(const Tables& t, const uint16* x, uint16* d, int32 n, int32 p) {
  const __m512i r = Apart16(p, 0), g = Apart16(p, 1), b = Apart16(p, 2);
  const __m512i lo = Together16(p, 0), hi = Together16(p, 1);
  const __mmask32 colour0 = ColourWords(p, 0), colour1 = ColourWords(p, 1);
  const __m512i weightTop = _mm512_set1_epi32(kWeightTop16);
  // Loaded a block ahead of the stores, as on 8 bits.
  int32 words = (n < 16 ? n : 16) * p;
  __mmask32 m0 = WordMask(0, words), m1 = WordMask(32, words);
  __m512i next0 = _mm512_maskz_loadu_epi16(m0, d), next1 = _mm512_maskz_loadu_epi16(m1, d + 32);
  for (int32 i = 0; i < n; i += 16, x += 16 * p, d += 16 * p) {
    const __m512i D0 = next0, D1 = next1;
    const __mmask32 s0 = m0, s1 = m1;
    const __m512i X0 = _mm512_maskz_loadu_epi16(m0, x), X1 = _mm512_maskz_loadu_epi16(m1, x + 32);
    if (i + 16 < n) {
      words = (n - i - 16 < 16 ? n - i - 16 : 16) * p;
      m0 = WordMask(0, words), m1 = WordMask(32, words);
      next0 = _mm512_maskz_loadu_epi16(m0, d + 16 * p), next1 = _mm512_maskz_loadu_epi16(m1, d + 16 * p + 32);
    }
    const __m512i dr = Channel16(r, D0, D1), dg = Channel16(g, D0, D1), db = Channel16(b, D0, D1);
    // (2R + 4G + B) >> 7 of the blurred pixel as it stands, held to 1792.
    const __m512i w = _mm512_min_epu32(
        _mm512_srli_epi32(_mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(dr, 1), _mm512_slli_epi32(dg, 2)), db),
                          7),
        weightTop);
    const __m512i f = _mm512_i32gather_epi32(w, t.weight, 4);
    const __m256i yr = Out16(t, Channel16(r, X0, X1), dr, f);
    const __m256i yg = Out16(t, Channel16(g, X0, X1), dg, f);
    const __m256i yb = Out16(t, Channel16(b, X0, X1), db, f);
    const __m512i rg = _mm512_inserti64x4(_mm512_castsi256_si512(yr), yg, 1), bb = _mm512_castsi256_si512(yb);
    _mm512_mask_storeu_epi16(d, s0 & colour0, _mm512_permutex2var_epi16(rg, lo, bb));
    _mm512_mask_storeu_epi16(d + 32, s1 & colour1, _mm512_permutex2var_epi16(rg, hi, bb));
  }
}

bool HasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

BlendRow8Fn FastBlendRow8() { return HasAvx512() ? BlendRow8 : nullptr; }
BlendRow16Fn FastBlendRow16() { return HasAvx512() ? BlendRow16 : nullptr; }

#pragma GCC diagnostic pop

#else

BlendRow8Fn FastBlendRow8() { return nullptr; }
BlendRow16Fn FastBlendRow16() { return nullptr; }

#endif

}  // namespace vl::halvenor
