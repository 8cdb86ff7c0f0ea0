// The colour filters' pixels in 32-bit lanes: the few operations their
// vector rows are written in and the rows' loads and stores of RGB pixels,
// once for AVX2 (vl::colour::avx2, eight lanes, masks as all-ones lanes)
// and once for AVX-512 with its byte and word permutes (vl::colour::avx512,
// sixteen lanes, mask registers), so that one pixel's code serves both: a
// plug-in includes its lanes code in a namespace of each width that uses
// the width's operations, its functions marked VL_COLOUR_AVX2 or
// VL_COLOUR_AVX512, and gives it to Rows8 and Rows16 as a function object,
// which walk a row of RGB pixels through it.
//
// x86-64 outside Windows only: there the stack keeps the alignment vector
// spills need. Callers run these only on a processor that has them.
#pragma once

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "interface/host_api.h"

#define VL_COLOUR_LANES 1
#define VL_COLOUR_AVX2 __attribute__((target("avx2")))
#define VL_COLOUR_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))

namespace vl::colour::avx2 {

#define VL_LANES VL_COLOUR_AVX2

using V = __m256i;
using M = __m256i;  // all ones in the lanes where it holds

VL_LANES inline V Set(int32 v) { return _mm256_set1_epi32(v); }
VL_LANES inline V Add(V a, V b) { return _mm256_add_epi32(a, b); }
VL_LANES inline V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
VL_LANES inline V Mul(V a, V b) { return _mm256_mullo_epi32(a, b); }
VL_LANES inline V And(V a, V b) { return _mm256_and_si256(a, b); }
VL_LANES inline V Or(V a, V b) { return _mm256_or_si256(a, b); }
VL_LANES inline V Max(V a, V b) { return _mm256_max_epi32(a, b); }
VL_LANES inline V Min(V a, V b) { return _mm256_min_epi32(a, b); }
template <int n>
VL_LANES inline V Shl(V a) { return _mm256_slli_epi32(a, n); }
template <int n>
VL_LANES inline V Shr(V a) { return _mm256_srli_epi32(a, n); }
template <int n>
VL_LANES inline V Sar(V a) { return _mm256_srai_epi32(a, n); }
VL_LANES inline V ShlBy(V a, V n) { return _mm256_sllv_epi32(a, n); }
VL_LANES inline M Greater(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
VL_LANES inline M Equal(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
VL_LANES inline M Negative(V a) { return _mm256_srai_epi32(a, 31); }
VL_LANES inline M Odd(V a) { return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(a, Set(1))); }
VL_LANES inline M NoneOf(V bit, int32 bits) { return _mm256_cmpeq_epi32(_mm256_and_si256(bit, Set(bits)), _mm256_setzero_si256()); }
VL_LANES inline M AndNot(M a, M b) { return _mm256_andnot_si256(a, b); }
VL_LANES inline M Neither(M a, M b) { return _mm256_cmpeq_epi32(_mm256_or_si256(a, b), _mm256_setzero_si256()); }
VL_LANES inline V Select(M m, V no, V yes) { return _mm256_blendv_epi8(no, yes, m); }
VL_LANES inline V NegateWhere(M m, V a) { return _mm256_sub_epi32(_mm256_xor_si256(a, m), m); }
VL_LANES inline V Gather(const int32* table, V index) { return _mm256_i32gather_epi32(table, index, 4); }
// The float product float(a) * f, truncated (a < 2^24).
VL_LANES inline V MulFloat(V a, float f) {
  return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(a), _mm256_set1_ps(f)));
}
// A 16-bit entry: the dword that ends with it, so the table must not begin
// its allocation (two bytes before it are read).
VL_LANES inline V GatherWord(const uint16* table, V index) {
  const int* before = reinterpret_cast<const int*>(reinterpret_cast<const char*>(table) - 2);
  return Shr<16>(_mm256_i32gather_epi32(before, index, 2));
}

// int32(double(i) * double(i) * scale + 0.5) for 0 <= i < 2^26: the same
// double operations in the same order as the plain code's.
VL_LANES inline __m128i SquareScaledHalf(__m128i i, __m256d scale) {
  const __m256d d = _mm256_cvtepi32_pd(i);
  return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(d, d), scale), _mm256_set1_pd(0.5)));
}
VL_LANES inline V SquareScaled(V i, double scale) {
  const __m256d by = _mm256_set1_pd(scale);
  return _mm256_set_m128i(SquareScaledHalf(_mm256_extracti128_si256(i, 1), by),
                          SquareScaledHalf(_mm256_castsi256_si128(i), by));
}

// A 16-bit entry: the dword that begins with it, so the table must not
// end its allocation (two bytes after it are read).
VL_LANES inline V GatherLowWord(const uint16* table, V index) {
  return And(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 2), Set(0xFFFF));
}

// A table of 256 entries below 2^16 looked up by lanes 0..255: gathered
// here, held in registers with AVX-512.
struct Table256 {
  const int32* table;
  VL_LANES explicit Table256(const int32* t) : table(t) {}
  VL_LANES V operator()(V index) const { return Gather(table, index); }
};
VL_LANES inline M Every(bool b) { return Set(b ? -1 : 0); }
VL_LANES inline bool None(M m) { return _mm256_testz_si256(m, m) != 0; }

// floor(a / d) for 0 <= a < 2^31 exact in a float (below 2^24, or with
// enough low zero bits) and 1 <= d < 2^16. The float quotient is within
// one of it; `exact` says the caller's range makes it exact (a and
// d exact in a float and the quotient times d below 2^24: the float's
// error stays below the gap to the next integer), otherwise the remainder
// puts it right.
template <bool exact>
VL_LANES inline V Quotient(V a, V d) {
  V q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(d)));
  if constexpr (!exact) {
    const V rest = Sub(a, Mul(q, d));
    q = Add(q, Negative(rest));                  // rest < 0: one less
    q = Sub(q, Greater(rest, Sub(d, Set(1))));   // rest >= d: one more
  }
  return q;
}


constexpr int32 kPixels = 8;  // a group, one pixel a lane

// Eight pixels' samples, one pixel a lane.
struct Rgb {
  V r, g, b;
};

// Pixels of a row whose count is a multiple of eight, eight at a time.
template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Groups8(const uint8* s, uint8* d, int32 width, const F& f) {
  int32 x = 0;
  if constexpr (planes == 3) {
    const V pickR = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                     0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const V pickG = _mm256_add_epi8(pickR, Set(1)), pickB = _mm256_add_epi8(pickR, Set(2));
    const V pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                    0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (; x < width; x += 8, s += 24, d += 24) {
      // Bytes 0..15, and 12..23 after them with four zeros.
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      const V v = _mm256_set_m128i(_mm_alignr_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 16)), head, 12),
                                   head);
      const Rgb o = f(Rgb{_mm256_shuffle_epi8(v, pickR), _mm256_shuffle_epi8(v, pickG), _mm256_shuffle_epi8(v, pickB)});
      const V packed = _mm256_shuffle_epi8(_mm256_or_si256(o.r, _mm256_or_si256(Shl<8>(o.g), Shl<16>(o.b))), pack);
      const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(low, _mm_slli_si128(high, 12)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(high, 4));
    }
  } else {
    static_assert(planes == 4);
    const V byte = Set(0xFF);
    for (; x < width; x += 8, s += 32, d += 32) {
      const V v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
      const Rgb o = f(Rgb{And(v, byte), And(Shr<8>(v), byte), And(Shr<16>(v), byte)});
      const V kept = And(fourthFromSource ? v : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)),
                         Set(-0x1000000));
      const V rgb = _mm256_or_si256(o.r, _mm256_or_si256(Shl<8>(o.g), Shl<16>(o.b)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(rgb, kept));
    }
  }
}

VL_LANES inline __m128i Load(const uint16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One channel of eight pixels from a (pixels 0, 1 and 4, 5) and b (2, 3
// and 6, 7), the pickers moved on to the channel's word.
VL_LANES inline V Pick(V a, V b, V first, V last, V shift) {
  return _mm256_or_si256(_mm256_shuffle_epi8(a, _mm256_add_epi8(first, shift)),
                         _mm256_shuffle_epi8(b, _mm256_add_epi8(last, shift)));
}

// Of eight pixels of 4 words, the first dwords (r, g) and the second (b
// and the fourth sample).
VL_LANES inline void Halves(const uint16* p, V* first, V* second) {
  const V split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const V u = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), split);
  const V v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), split);
  *first = _mm256_permute2x128_si256(u, v, 0x20);
  *second = _mm256_permute2x128_si256(u, v, 0x31);
}

// Groups8 for 16-bit pixels; of 3 samples, two pixels from each 16-byte
// load.
template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Groups16(const uint16* s, uint16* d, int32 width, const F& f) {
  int32 x = 0;
  if constexpr (planes == 3) {
    constexpr char Z = -128;  // no byte, and still none after adding 2 or 4
    const V firstTwo = _mm256_setr_epi8(0, 1, Z, Z, 6, 7, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                        0, 1, Z, Z, 6, 7, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const V lastTwo = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, Z, 6, 7, Z, Z,  //
                                       Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, Z, 6, 7, Z, Z);
    const V two = _mm256_set1_epi16(0x0202), four = _mm256_set1_epi16(0x0404);
    // Words r g of four pixels as dwords, and b: 24 bytes, the first 16
    // and the last 8.
    const V headRG = _mm256_setr_epi8(0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11,  //
                                      0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11);
    const V headB = _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1,  //
                                     -1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1);
    const V tailRG = _mm256_setr_epi8(-1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                      -1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const V tailB = _mm256_setr_epi8(8, 9, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                     8, 9, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    for (; x < width; x += 8, s += 24, d += 24) {
      // Words 18..23 with two zeros after them, not a word beyond.
      const V a = _mm256_set_m128i(Load(s + 12), Load(s));
      const V b = _mm256_set_m128i(_mm_srli_si128(Load(s + 16), 4), Load(s + 6));
      const Rgb o = f(Rgb{Pick(a, b, firstTwo, lastTwo, _mm256_setzero_si256()), Pick(a, b, firstTwo, lastTwo, two),
                          Pick(a, b, firstTwo, lastTwo, four)});
      const V rg = _mm256_or_si256(o.r, Shl<16>(o.g));
      const V head = _mm256_or_si256(_mm256_shuffle_epi8(rg, headRG), _mm256_shuffle_epi8(o.b, headB));
      const V tail = _mm256_or_si256(_mm256_shuffle_epi8(rg, tailRG), _mm256_shuffle_epi8(o.b, tailB));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(head));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8), _mm256_castsi256_si128(tail));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(head, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 20), _mm256_extracti128_si256(tail, 1));
    }
  } else {
    static_assert(planes == 4);
    const V join = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7), word = Set(0xFFFF);
    for (; x < width; x += 8, s += 32, d += 32) {
      V rg, ba, keptRG, kept;
      Halves(s, &rg, &ba);
      const Rgb o = f(Rgb{And(rg, word), Shr<16>(rg), And(ba, word)});
      if constexpr (fourthFromSource) {
        kept = ba;
      } else {
        Halves(d, &keptRG, &kept);
      }
      const V first = _mm256_or_si256(o.r, Shl<16>(o.g));
      const V second = _mm256_or_si256(o.b, _mm256_andnot_si256(word, kept));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                          _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(first, second, 0x20), join));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16),
                          _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(first, second, 0x31), join));
    }
  }
}


// A row of pixels of `planes` samples (3 or 4) through f, which takes and
// gives an Rgb, eight pixels at a time; the fourth sample keeps what the
// output held, or with fourthFromSource takes the source's. The loads and
// stores touch the pixels' samples only; the last pixels, fewer than N,
// go through a group of their own in a buffer.
template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Rows8(const uint8* s, uint8* d, int32 width, const F& f) {
  const int32 whole = width - width % kPixels;
  Groups8<planes, fourthFromSource>(s, d, whole, f);
  if (whole == width) return;
  const size_t at = size_t(whole) * planes, bytes = size_t(width - whole) * planes;
  alignas(64) uint8 in[kPixels * planes] = {}, out[kPixels * planes];
  std::memcpy(in, s + at, bytes);
  std::memcpy(out, d + at, bytes);
  Groups8<planes, fourthFromSource>(in, out, kPixels, f);
  std::memcpy(d + at, out, bytes);
}

template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Rows16(const uint16* s, uint16* d, int32 width, const F& f) {
  const int32 whole = width - width % kPixels;
  Groups16<planes, fourthFromSource>(s, d, whole, f);
  if (whole == width) return;
  const size_t at = size_t(whole) * planes, bytes = size_t(width - whole) * planes * 2;
  alignas(64) uint16 in[kPixels * planes] = {}, out[kPixels * planes];
  std::memcpy(in, s + at, bytes);
  std::memcpy(out, d + at, bytes);
  Groups16<planes, fourthFromSource>(in, out, kPixels, f);
  std::memcpy(d + at, out, bytes);
}

#undef VL_LANES

}  // namespace vl::colour::avx2

// GCC 12 takes the undefined first operand of its AVX-512 intrinsics for
// an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace vl::colour::avx512 {

#define VL_LANES VL_COLOUR_AVX512

using V = __m512i;
using M = __mmask16;

VL_LANES inline V Set(int32 v) { return _mm512_set1_epi32(v); }
VL_LANES inline V Add(V a, V b) { return _mm512_add_epi32(a, b); }
VL_LANES inline V Sub(V a, V b) { return _mm512_sub_epi32(a, b); }
VL_LANES inline V Mul(V a, V b) { return _mm512_mullo_epi32(a, b); }
VL_LANES inline V And(V a, V b) { return _mm512_and_si512(a, b); }
VL_LANES inline V Or(V a, V b) { return _mm512_or_si512(a, b); }
VL_LANES inline V Max(V a, V b) { return _mm512_max_epi32(a, b); }
VL_LANES inline V Min(V a, V b) { return _mm512_min_epi32(a, b); }
template <int n>
VL_LANES inline V Shl(V a) { return _mm512_slli_epi32(a, n); }
template <int n>
VL_LANES inline V Shr(V a) { return _mm512_srli_epi32(a, n); }
template <int n>
VL_LANES inline V Sar(V a) { return _mm512_srai_epi32(a, n); }
VL_LANES inline V ShlBy(V a, V n) { return _mm512_sllv_epi32(a, n); }
VL_LANES inline M Greater(V a, V b) { return _mm512_cmpgt_epi32_mask(a, b); }
VL_LANES inline M Equal(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
VL_LANES inline M Negative(V a) { return _mm512_cmplt_epi32_mask(a, _mm512_setzero_si512()); }
VL_LANES inline M Odd(V a) { return _mm512_test_epi32_mask(a, Set(1)); }
VL_LANES inline M NoneOf(V bit, int32 bits) { return _mm512_testn_epi32_mask(bit, Set(bits)); }
VL_LANES inline M AndNot(M a, M b) { return M(~a & b); }
VL_LANES inline M Neither(M a, M b) { return M(~(a | b)); }
VL_LANES inline V Select(M m, V no, V yes) { return _mm512_mask_blend_epi32(m, no, yes); }
VL_LANES inline V NegateWhere(M m, V a) { return _mm512_mask_sub_epi32(a, m, _mm512_setzero_si512(), a); }
VL_LANES inline V Gather(const int32* table, V index) { return _mm512_i32gather_epi32(index, table, 4); }
VL_LANES inline V MulFloat(V a, float f) {
  return _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(a), _mm512_set1_ps(f)));
}
VL_LANES inline V GatherWord(const uint16* table, V index) {
  return Shr<16>(_mm512_i32gather_epi32(index, reinterpret_cast<const char*>(table) - 2, 2));
}

VL_LANES inline V GatherLowWord(const uint16* table, V index) {
  return And(_mm512_i32gather_epi32(index, table, 2), Set(0xFFFF));
}

VL_LANES inline __m256i SquareScaledHalf(__m256i i, __m512d scale) {
  const __m512d d = _mm512_cvtepi32_pd(i);
  return _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(d, d), scale), _mm512_set1_pd(0.5)));
}
VL_LANES inline V SquareScaled(V i, double scale) {
  const __m512d by = _mm512_set1_pd(scale);
  return _mm512_inserti64x4(_mm512_zextsi256_si512(SquareScaledHalf(_mm512_castsi512_si256(i), by)),
                            SquareScaledHalf(_mm512_extracti64x4_epi64(i, 1), by), 1);
}

// A table of 256 entries below 2^16 looked up by lanes 0..255 with word
// permutes of registers that hold it, 32 entries each: four lookups of 64
// entries by the index's low six bits, chosen between by its bits 6 and 7.
struct Table256 {
  V words[8];
  VL_LANES explicit Table256(const int32* t) {
    alignas(64) static constexpr uint16 kLowWords[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20,
                                                         22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42,
                                                         44, 46, 48, 50, 52, 54, 56, 58, 60, 62};
    const V low = _mm512_load_si512(kLowWords);
    for (int32 i = 0; i < 8; ++i)
      words[i] = _mm512_permutex2var_epi16(_mm512_loadu_si512(t + 32 * i), low, _mm512_loadu_si512(t + 32 * i + 16));
  }
  VL_LANES V operator()(V index) const {
    const __mmask32 bit6 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(64));
    const __mmask32 bit7 = _mm512_test_epi16_mask(index, _mm512_set1_epi16(128));
    const V low = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(words[0], index, words[1]),
                                          _mm512_permutex2var_epi16(words[2], index, words[3]));
    const V high = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(words[4], index, words[5]),
                                           _mm512_permutex2var_epi16(words[6], index, words[7]));
    return And(_mm512_mask_blend_epi16(bit7, low, high), Set(0xFFFF));  // the lanes' high words looked up 0
  }
};
VL_LANES inline M Every(bool b) { return M(b ? 0xFFFF : 0); }
VL_LANES inline bool None(M m) { return m == 0; }

template <bool exact>
VL_LANES inline V Quotient(V a, V d) {
  V q = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(a), _mm512_cvtepi32_ps(d)));
  if constexpr (!exact) {
    const V rest = Sub(a, Mul(q, d));
    q = _mm512_mask_sub_epi32(q, Negative(rest), q, Set(1));
    q = _mm512_mask_add_epi32(q, _mm512_cmpge_epi32_mask(rest, d), q, Set(1));
  }
  return q;
}


constexpr int32 kPixels = 16;  // a group, one pixel a lane

// Sixteen pixels' samples, one pixel a lane.
struct Rgb {
  V r, g, b;
};

// Byte permutes of 8-bit pixels of 3 samples: each sample into the low
// byte of its pixel's lane, and the lanes' low three bytes back together.
struct Bytes {
  alignas(64) uint8 spread[3][64];
  alignas(64) uint8 pack[64];
};
constexpr Bytes kBytes = [] {
  Bytes b{};
  for (int32 i = 0; i < 64; ++i) {
    for (int32 c = 0; c < 3; ++c) b.spread[c][i] = uint8(i % 4 == 0 ? 3 * (i / 4) + c : 0);
    b.pack[i] = uint8(i < 48 ? 4 * (i / 3) + i % 3 : 0);
  }
  return b;
}();

// Pixels of a row whose count is a multiple of sixteen, sixteen at a time,
// by masked loads and stores: nothing beyond the pixels is touched.
template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Groups8(const uint8* s, uint8* d, int32 width, const F& f) {
  int32 x = 0;
  if constexpr (planes == 3) {
    const V pickR = _mm512_load_si512(kBytes.spread[0]), pickG = _mm512_load_si512(kBytes.spread[1]),
            pickB = _mm512_load_si512(kBytes.spread[2]), pack = _mm512_load_si512(kBytes.pack);
    const __mmask64 firstBytes = 0x1111111111111111ull, all48 = (1ull << 48) - 1;
    for (; x < width; x += 16, s += 48, d += 48) {
      const V v = _mm512_maskz_loadu_epi8(all48, s);
      const Rgb o = f(Rgb{_mm512_maskz_permutexvar_epi8(firstBytes, pickR, v),
                          _mm512_maskz_permutexvar_epi8(firstBytes, pickG, v),
                          _mm512_maskz_permutexvar_epi8(firstBytes, pickB, v)});
      const V rgb = _mm512_or_si512(o.r, _mm512_or_si512(Shl<8>(o.g), Shl<16>(o.b)));
      _mm512_mask_storeu_epi8(d, all48, _mm512_permutexvar_epi8(pack, rgb));
    }
  } else {
    static_assert(planes == 4);
    const V byte = Set(0xFF);
    for (; x < width; x += 16, s += 64, d += 64) {
      const V v = _mm512_loadu_si512(s);
      const Rgb o = f(Rgb{And(v, byte), And(Shr<8>(v), byte), And(Shr<16>(v), byte)});
      const V rgb = _mm512_or_si512(o.r, _mm512_or_si512(Shl<8>(o.g), Shl<16>(o.b)));
      if constexpr (fourthFromSource) {
        _mm512_storeu_si512(d, _mm512_mask_blend_epi8(0x7777777777777777ull, v, rgb));
      } else {
        _mm512_mask_storeu_epi8(d, 0x7777777777777777ull, rgb);
      }
    }
  }
}

// Word permutes of 16-bit pixels of n samples from two registers: each of
// the first three samples into the low word of its pixel's lane, and back
// from the words r | g << 16 (0..31) and b (32..63), half by half.
struct Words {
  alignas(64) uint16 spread[3][32];
  alignas(64) uint16 join[2][32];
};
constexpr Words WordsOf(int32 n) {
  Words w{};
  for (int32 i = 0; i < 32; ++i) {
    for (int32 c = 0; c < 3; ++c) w.spread[c][i] = uint16(i % 2 == 0 ? n * (i / 2) + c : 0);
    for (int32 h = 0; h < 2; ++h) {
      const int32 at = 32 * h + i, pixel = at / n, c = at % n;
      w.join[h][i] = uint16(c == 2 ? 32 + 2 * pixel : c < 2 ? 2 * pixel + c : 0);
    }
  }
  return w;
}
constexpr Words kWords3 = WordsOf(3), kWords4 = WordsOf(4);

// Groups8 for 16-bit pixels: the words from two registers by word
// permutes.
template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Groups16(const uint16* s, uint16* d, int32 width, const F& f) {
  static_assert(planes == 3 || planes == 4);
  constexpr const Words& w = planes == 3 ? kWords3 : kWords4;
  const V pickR = _mm512_load_si512(w.spread[0]), pickG = _mm512_load_si512(w.spread[1]),
          pickB = _mm512_load_si512(w.spread[2]), join0 = _mm512_load_si512(w.join[0]),
          join1 = _mm512_load_si512(w.join[1]);
  const __mmask32 evenWords = 0x55555555u;
  // Words written: the pixels' first three samples.
  const __mmask32 first = planes == 3 ? 0xFFFFFFFFu : 0x77777777u, second = planes == 3 ? 0xFFFFu : 0x77777777u;
  int32 x = 0;
  for (; x < width; x += 16, s += 16 * planes, d += 16 * planes) {
    const V a = _mm512_loadu_si512(s);
    const V b = planes == 3 ? _mm512_maskz_loadu_epi16(0xFFFFu, s + 32) : _mm512_loadu_si512(s + 32);
    const Rgb o = f(Rgb{_mm512_maskz_permutex2var_epi16(evenWords, a, pickR, b),
                        _mm512_maskz_permutex2var_epi16(evenWords, a, pickG, b),
                        _mm512_maskz_permutex2var_epi16(evenWords, a, pickB, b)});
    const V rg = _mm512_or_si512(o.r, Shl<16>(o.g));
    if constexpr (fourthFromSource && planes == 4) {
      // The fourth samples stand where they stood in the source's words.
      _mm512_storeu_si512(d, _mm512_mask_blend_epi16(first, a, _mm512_permutex2var_epi16(rg, join0, o.b)));
      _mm512_storeu_si512(d + 32, _mm512_mask_blend_epi16(second, b, _mm512_permutex2var_epi16(rg, join1, o.b)));
    } else {
      _mm512_mask_storeu_epi16(d, first, _mm512_permutex2var_epi16(rg, join0, o.b));
      _mm512_mask_storeu_epi16(d + 32, second, _mm512_permutex2var_epi16(rg, join1, o.b));
    }
  }
}


// A row of pixels of `planes` samples (3 or 4) through f, which takes and
// gives an Rgb, sixteen pixels at a time; the fourth sample keeps what the
// output held, or with fourthFromSource takes the source's. The loads and
// stores touch the pixels' samples only; the last pixels, fewer than N,
// go through a group of their own in a buffer.
template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Rows8(const uint8* s, uint8* d, int32 width, const F& f) {
  const int32 whole = width - width % kPixels;
  Groups8<planes, fourthFromSource>(s, d, whole, f);
  if (whole == width) return;
  const size_t at = size_t(whole) * planes, bytes = size_t(width - whole) * planes;
  alignas(64) uint8 in[kPixels * planes] = {}, out[kPixels * planes];
  std::memcpy(in, s + at, bytes);
  std::memcpy(out, d + at, bytes);
  Groups8<planes, fourthFromSource>(in, out, kPixels, f);
  std::memcpy(d + at, out, bytes);
}

template <int32 planes, bool fourthFromSource = false, typename F>
VL_LANES inline void Rows16(const uint16* s, uint16* d, int32 width, const F& f) {
  const int32 whole = width - width % kPixels;
  Groups16<planes, fourthFromSource>(s, d, whole, f);
  if (whole == width) return;
  const size_t at = size_t(whole) * planes, bytes = size_t(width - whole) * planes * 2;
  alignas(64) uint16 in[kPixels * planes] = {}, out[kPixels * planes];
  std::memcpy(in, s + at, bytes);
  std::memcpy(out, d + at, bytes);
  Groups16<planes, fourthFromSource>(in, out, kPixels, f);
  std::memcpy(d + at, out, bytes);
}

#undef VL_LANES

}  // namespace vl::colour::avx512

#pragma GCC diagnostic pop

namespace vl::colour {

// The widest lanes this processor runs, at most `widest` bits: 512, 256 or
// 0 (none).
inline int32 LaneBits(int32 widest = 512) {
  if (widest >= 512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi"))
    return 512;
  return widest >= 256 && __builtin_cpu_supports("avx2") ? 256 : 0;
}

}  // namespace vl::colour

#endif
