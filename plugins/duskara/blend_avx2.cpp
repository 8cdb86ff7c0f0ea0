// Duskara's row blend eight pixels at a time with AVX2, for 8-bit pixels of
// 3 or 4 samples and 16-bit pixels of 3 (with AVX-512's word permutes where
// the processor has them). The arithmetic is BlendRow's, in
// 32-bit lanes: every product fits (table entries and the highlight share at
// most 32768, samples at most 32768), so every byte is the same.
//
// Compiled for x86-64 outside Windows only: there the stack keeps the
// 32-byte alignment AVX spills need. Only the functions marked for AVX2 use
// it, and they are called only on a processor that has it.
#include "plugins/duskara/duskara.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_DUSKARA_AVX2 1
#endif

namespace vl::duskara {

#ifdef VL_DUSKARA_AVX2

namespace {

#define VL_AVX2 __attribute__((target("avx2")))

// The blend of eight pixels whose samples are r, g, b (32-bit lanes), along
// the ramp indexes w; the results in the same lanes.
struct Blended {
  __m256i r, g, b;
};

// One channel with its table entries A: k = (e * A + 16384) >> 15, then
// ((32768 - k) * s + 16384) >> 15.
VL_AVX2 inline __m256i BlendChannel(__m256i a, __m256i e, __m256i s) {
  const __m256i round = _mm256_set1_epi32(16384), full = _mm256_set1_epi32(32768);
  const __m256i k = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(e, a), round), 15);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(full, k), s), round), 15);
}

VL_AVX2 inline Blended BlendLanes(const Tables& t, __m256i r, __m256i g, __m256i b, __m256i L, __m256i w) {
  const __m256i e = _mm256_i32gather_epi32(t.highlightCurve, L, 4);
  const __m256i rg = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.redGreen), w, 4);
  const __m256i blue = _mm256_i32gather_epi32(t.absorption[2], w, 4);
  return {BlendChannel(_mm256_and_si256(rg, _mm256_set1_epi32(0xFFFF)), e, r),
          BlendChannel(_mm256_srli_epi32(rg, 16), e, g), BlendChannel(blue, e, b)};
}

VL_AVX2 inline __m256i Ramps(const uint16* ramps) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ramps)));
}

// 8 bits, 3 samples a pixel: 24 bytes. Reads and writes 4 bytes beyond the
// eighth pixel, so the caller keeps 2 pixels of room after them.
VL_AVX2 void Row8x3(const Tables& t, const uint8* s, uint8* d, const uint16* ramps, int32 width) {
  const __m256i pickR = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                         0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i pickG = _mm256_add_epi8(pickR, _mm256_set1_epi32(1));
  const __m256i pickB = _mm256_add_epi8(pickR, _mm256_set1_epi32(2));
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i eight = _mm256_set1_epi32(8);
  int32 x = 0;
  for (; width - x >= 10; x += 8, s += 24, d += 24) {
    const __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const __m256i r = _mm256_shuffle_epi8(v, pickR), g = _mm256_shuffle_epi8(v, pickG),
                  b = _mm256_shuffle_epi8(v, pickB);
    // L = 2R + 5G + B + 8.
    const __m256i L = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(r, 1), _mm256_add_epi32(_mm256_slli_epi32(g, 2), g)),
        _mm256_add_epi32(b, eight));
    const Blended o = BlendLanes(t, r, g, b, L, Ramps(ramps + x));
    const __m256i rgb = _mm256_or_si256(o.r, _mm256_or_si256(_mm256_slli_epi32(o.g, 8), _mm256_slli_epi32(o.b, 16)));
    const __m256i packed = _mm256_shuffle_epi8(rgb, pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(packed, 1));
  }
  BlendRow(t, s, d, ramps + x, width - x, 3);
}

// 8 bits, 4 samples a pixel: the fourth keeps what the output held.
VL_AVX2 void Row8x4(const Tables& t, const uint8* s, uint8* d, const uint16* ramps, int32 width) {
  const __m256i low = _mm256_set1_epi32(0xFF), alpha = _mm256_set1_epi32(int32(0xFF000000u)),
                eight = _mm256_set1_epi32(8);
  int32 x = 0;
  for (; width - x >= 8; x += 8, s += 32, d += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i r = _mm256_and_si256(v, low), g = _mm256_and_si256(_mm256_srli_epi32(v, 8), low),
                  b = _mm256_and_si256(_mm256_srli_epi32(v, 16), low);
    const __m256i L = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_slli_epi32(r, 1), _mm256_add_epi32(_mm256_slli_epi32(g, 2), g)),
        _mm256_add_epi32(b, eight));
    const Blended o = BlendLanes(t, r, g, b, L, Ramps(ramps + x));
    const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), alpha);
    const __m256i rgb = _mm256_or_si256(o.r, _mm256_or_si256(_mm256_slli_epi32(o.g, 8), _mm256_slli_epi32(o.b, 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(rgb, kept));
  }
  BlendRow(t, s, d, ramps + x, width - x, 4);
}

// 16 bits, 3 samples a pixel: 48 bytes for eight, taken four (24 bytes) to a
// lane.
struct Masks16 {
  // From the 16 bytes at a pixel (pixels 0, 1 and 2's red and green) and
  // the 16 bytes 8 further (2's blue and pixel 3), each sample zero-extended.
  __m128i aR, bR, aG, bG, aB, bB;
  // Back: red and green of each pixel as one 32-bit word, blue as 16 bits.
  __m128i loRG, loB, hiRG, hiB;
};

VL_AVX2 inline Masks16 MakeMasks16() {
  return {_mm_setr_epi8(0, 1, -1, -1, 6, 7, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1),
          _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1),
          _mm_setr_epi8(2, 3, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1, -1, -1, -1, -1),
          _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, -1, -1),
          _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
          _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1),
          _mm_setr_epi8(0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11),
          _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1),
          _mm_setr_epi8(-1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1),
          _mm_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1)};
}

// Four pixels' samples, each in a 32-bit lane.
VL_AVX2 inline void Load4(const Masks16& m, const uint16* p, __m128i* r, __m128i* g, __m128i* b) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
  *r = _mm_or_si128(_mm_shuffle_epi8(a, m.aR), _mm_shuffle_epi8(c, m.bR));
  *g = _mm_or_si128(_mm_shuffle_epi8(a, m.aG), _mm_shuffle_epi8(c, m.bG));
  *b = _mm_or_si128(_mm_shuffle_epi8(a, m.aB), _mm_shuffle_epi8(c, m.bB));
}

VL_AVX2 inline void Store4(const Masks16& m, uint16* p, __m128i r, __m128i g, __m128i b) {
  const __m128i rg = _mm_or_si128(r, _mm_slli_epi32(g, 16));
  const __m128i b16 = _mm_packus_epi32(b, b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_shuffle_epi8(rg, m.loRG), _mm_shuffle_epi8(b16, m.loB)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 8),
                   _mm_or_si128(_mm_shuffle_epi8(rg, m.hiRG), _mm_shuffle_epi8(b16, m.hiB)));
}

VL_AVX2 void Row16x3(const Tables& t, const uint16* s, uint16* d, const uint16* ramps, int32 width) {
  const Masks16 m = MakeMasks16();
  const __m256i top = _mm256_set1_epi32(2048);
  int32 x = 0;
  for (; width - x >= 8; x += 8, s += 24, d += 24) {
    __m128i r0, g0, b0, r1, g1, b1;
    Load4(m, s, &r0, &g0, &b0);
    Load4(m, s + 12, &r1, &g1, &b1);
    const __m256i r = _mm256_set_m128i(r1, r0), g = _mm256_set_m128i(g1, g0), b = _mm256_set_m128i(b1, b0);
    // L = (2R + 5G + B) >> 7, held to 2048.
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 1), _mm256_add_epi32(_mm256_slli_epi32(g, 2), g)), b);
    const __m256i L = _mm256_min_epu32(_mm256_srli_epi32(sum, 7), top);
    const Blended o = BlendLanes(t, r, g, b, L, Ramps(ramps + x));
    Store4(m, d, _mm256_castsi256_si128(o.r), _mm256_castsi256_si128(o.g), _mm256_castsi256_si128(o.b));
    Store4(m, d + 12, _mm256_extracti128_si256(o.r, 1), _mm256_extracti128_si256(o.g, 1),
           _mm256_extracti128_si256(o.b, 1));
  }
  BlendRow(t, s, d, ramps + x, width - x, 3);
}

#undef VL_AVX2

// The same with AVX-512's word permutes (BW and VL, on 256 bits): two
// permutes take the 24 samples of eight pixels apart and two put them back,
// in place of Load4 and Store4's twenty byte shuffles.
#define VL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

VL_AVX512 void Row16x3Permute(const Tables& t, const uint16* s, uint16* d, const uint16* ramps, int32 width) {
  // Sample k of the eight pixels is word k of lo (k < 16) or word k - 16 of
  // hi: a permute's index is the sample's number.
  const __m256i takeRG = _mm256_setr_epi16(0, 3, 6, 9, 12, 15, 18, 21, 1, 4, 7, 10, 13, 16, 19, 22);
  const __m256i takeB = _mm256_setr_epi16(2, 5, 8, 11, 14, 17, 20, 23, 0, 0, 0, 0, 0, 0, 0, 0);
  // Back from rg = packus(r, g) (words: r0-3 g0-3 | r4-7 g4-7) and
  // bb = packus(b, b) (b0-3 b0-3 | b4-7 b4-7, taken as 16 + word).
  const __m256i putLo = _mm256_setr_epi16(0, 4, 16, 1, 5, 17, 2, 6, 18, 3, 7, 19, 8, 12, 24, 9);
  const __m256i putHi = _mm256_setr_epi16(13, 25, 10, 14, 26, 11, 15, 27, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i top = _mm256_set1_epi32(2048);
  int32 x = 0;
  for (; width - x >= 8; x += 8, s += 24, d += 24) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i hi = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
    const __m256i rgw = _mm256_permutex2var_epi16(lo, takeRG, hi);
    const __m256i bw = _mm256_permutex2var_epi16(lo, takeB, hi);
    const __m256i r = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(rgw));
    const __m256i g = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rgw, 1));
    const __m256i b = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(bw));
    // L = (2R + 5G + B) >> 7, held to 2048.
    const __m256i sum =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(r, 1), _mm256_add_epi32(_mm256_slli_epi32(g, 2), g)), b);
    const __m256i L = _mm256_min_epu32(_mm256_srli_epi32(sum, 7), top);
    const Blended o = BlendLanes(t, r, g, b, L, Ramps(ramps + x));
    const __m256i rg = _mm256_packus_epi32(o.r, o.g), bb = _mm256_packus_epi32(o.b, o.b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permutex2var_epi16(rg, putLo, bb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                     _mm256_castsi256_si128(_mm256_permutex2var_epi16(rg, putHi, bb)));
  }
  BlendRow(t, s, d, ramps + x, width - x, 3);
}

#undef VL_AVX512

}  // namespace

RowBlend8 FastRow8(int32 planes) {
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  return planes == 3 ? Row8x3 : planes == 4 ? Row8x4 : nullptr;
}

RowBlend16 FastRow16(int32 planes, bool wordPermutes) {
  if (planes != 3 || !__builtin_cpu_supports("avx2")) return nullptr;
  const bool permutes = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  return wordPermutes && permutes ? Row16x3Permute : Row16x3;
}

#else

RowBlend8 FastRow8(int32) { return nullptr; }
RowBlend16 FastRow16(int32, bool) { return nullptr; }

#endif

}  // namespace vl::duskara
