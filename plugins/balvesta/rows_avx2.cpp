// Balvesta's rows eight pixels at a time with AVX2: the conversion to
// HsvColor, the adjustment and the way back, in 32-bit lanes, with the same
// integer steps as the toolkit's conversions and Adjust, so every byte is
// the plain walk's. Tables are looked up by gathers; the two quotients of
// the conversion are float divisions, corrected to the exact integer
// quotient where the float could miss it (16 bits).
//
// Compiled for x86-64 outside Windows only: there the stack keeps the
// 32-byte alignment AVX spills need. Only the functions marked for AVX2 use
// it, and they are called only on a processor that has it.
#include "plugins/balvesta/balvesta.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_BALVESTA_AVX2 1
#endif

namespace vl::balvesta {

#ifdef VL_BALVESTA_AVX2

namespace {

#define VL_AVX2 __attribute__((target("avx2")))

struct Rgb {
  __m256i r, g, b;
};

VL_AVX2 inline __m256i Set(int32 v) { return _mm256_set1_epi32(v); }

// floor(a / d) for 0 <= a < 2^27 and 1 <= d < 2^16. The float quotient is
// within one of it; `exact` says the caller's range makes it exact
// (a < 2^18 and d < 256: the float's error is below the gap to the next
// integer), otherwise the remainder puts it right.
template <bool exact>
VL_AVX2 inline __m256i Quotient(__m256i a, __m256i d) {
  __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(a), _mm256_cvtepi32_ps(d)));
  if constexpr (!exact) {
    const __m256i rest = _mm256_sub_epi32(a, _mm256_mullo_epi32(q, d));
    q = _mm256_add_epi32(q, _mm256_srai_epi32(rest, 31));                      // rest < 0: one less
    q = _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(d, Set(1))));  // rest >= d: one more
  }
  return q;
}

// The adjusted pixel: hue, and the master curves' saturation and value.
struct Hsv {
  __m256i hue, saturation, value;
};

// Rgb8ToHsv or Rgb16ToHsv, then Adjust.
template <bool deep>
VL_AVX2 inline Hsv ToAdjustedHsv(const Tables& t, const LaneTables& lanes, Rgb p) {
  const __m256i mx = _mm256_max_epi32(_mm256_max_epi32(p.r, p.g), p.b);
  const __m256i mn = _mm256_min_epi32(_mm256_min_epi32(p.r, p.g), p.b);
  const __m256i chroma = _mm256_sub_epi32(mx, mn);
  // The hue's term is (middle - min) / chroma of a sector in every sector;
  // greys (chroma 0) divide 0 by 1 and come out as hue 0 saturation 0.
  const __m256i num = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(p.r, p.g), p.b), mx),
                                       _mm256_add_epi32(mn, mn));
  const __m256i den = _mm256_max_epi32(chroma, Set(1));
  const __m256i term = Quotient<!deep>(
      _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(num, 8), num), _mm256_srli_epi32(den, 1)), den);
  // The sector as base * 2 + (1 when the term counts down).
  const __m256i gr = _mm256_cmpgt_epi32(p.g, p.r), bg = _mm256_cmpgt_epi32(p.b, p.g);
  const __m256i br = _mm256_cmpgt_epi32(p.b, p.r), gb = _mm256_cmpgt_epi32(p.g, p.b);
  const __m256i rb = _mm256_cmpgt_epi32(p.r, p.b);
  __m256i code = Set(510 * 2 + 1);                                                    // g > r > b
  code = _mm256_blendv_epi8(code, Set(510 * 2), _mm256_andnot_si256(rb, gb));        // g > b >= r
  code = _mm256_blendv_epi8(code, Set(1020 * 2 + 1), _mm256_andnot_si256(gb, gr));   // g > r, b >= g
  code = _mm256_blendv_epi8(code, Set(1020 * 2), _mm256_andnot_si256(gr, br));       // b > r >= g
  code = _mm256_blendv_epi8(code, Set(1530 * 2 + 1), _mm256_andnot_si256(br, bg));   // r >= b > g
  code = _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_or_si256(gr, bg), _mm256_setzero_si256()), code);  // r >= g >= b
  const __m256i down = _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_and_si256(code, Set(1)));
  __m256i hue = _mm256_add_epi32(_mm256_srli_epi32(code, 1), _mm256_sub_epi32(_mm256_xor_si256(term, down), down));
  if constexpr (deep) hue = _mm256_andnot_si256(_mm256_cmpeq_epi32(hue, Set(1530)), hue);

  const __m256i top = _mm256_max_epi32(mx, Set(1));
  const __m256i s = Quotient<!deep>(_mm256_add_epi32(_mm256_slli_epi32(chroma, 10), _mm256_srli_epi32(top, 1)), top);
  __m256i v;
  if constexpr (deep) {
    v = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(mx, Set(16)), 5), Set(1024));
  } else {
    v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(mx, Set(257)), Set(33)), 6);
  }

  // Adjust: a lowering moves by ((span * gain) >> shift) down, a raising
  // by the same up, span the table's low or high half.
  const __m256i gains = _mm256_i32gather_epi32(lanes.gains, hue, 4);
  const __m256i gs = _mm256_srai_epi32(_mm256_slli_epi32(gains, 16), 16);
  const __m256i gv = _mm256_mullo_epi32(_mm256_srai_epi32(gains, 16), s);
  const __m256i ls = _mm256_srai_epi32(gs, 31), lv = _mm256_srai_epi32(gv, 31);
  const __m256i spanS = _mm256_i32gather_epi32(lanes.saturationSpan, s, 4);
  const __m256i spanV = _mm256_i32gather_epi32(lanes.brightnessSpan, v, 4);
  const __m256i ds = _mm256_blendv_epi8(_mm256_srai_epi32(spanS, 16), _mm256_srai_epi32(_mm256_slli_epi32(spanS, 16), 16), ls);
  const __m256i dv = _mm256_blendv_epi8(_mm256_srai_epi32(spanV, 16), _mm256_srai_epi32(_mm256_slli_epi32(spanV, 16), 16), lv);
  const __m256i ms = _mm256_srai_epi32(_mm256_mullo_epi32(ds, gs), 10);
  const __m256i mv = _mm256_srai_epi32(_mm256_mullo_epi32(dv, gv), 20);
  const __m256i s1 = _mm256_add_epi32(s, _mm256_sub_epi32(_mm256_xor_si256(ms, ls), ls));
  const __m256i v1 = _mm256_add_epi32(v, _mm256_sub_epi32(_mm256_xor_si256(mv, lv), lv));
  return {hue, _mm256_i32gather_epi32(t.saturationMaster, s1, 4), _mm256_i32gather_epi32(t.brightnessMaster, v1, 4)};
}

// HsvToRgb8 or HsvToRgb15.
// All ones in the lanes whose sector k is not among the bits of `sectors`
// (bit = 1 << k).
VL_AVX2 inline __m256i Outside(__m256i bit, int32 sectors) {
  return _mm256_cmpeq_epi32(_mm256_and_si256(bit, Set(sectors)), _mm256_setzero_si256());
}

// A channel: the middle in the sectors of midSectors, the top in those of
// topSectors, else the bottom.
VL_AVX2 inline __m256i Channel(__m256i bit, __m256i top, __m256i mid, __m256i bottom, int32 midSectors,
                               int32 topSectors) {
  return _mm256_blendv_epi8(mid, _mm256_blendv_epi8(top, bottom, Outside(bit, topSectors)), Outside(bit, midSectors));
}

template <bool deep>
VL_AVX2 inline Rgb ToRgb(Hsv c) {
  __m256i top, bottom;
  if constexpr (deep) {
    top = _mm256_slli_epi32(c.value, 5);
    bottom = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(Set(1024), c.saturation), top), Set(512)), 10);
  } else {
    const __m256i v255 = _mm256_sub_epi32(_mm256_slli_epi32(c.value, 8), c.value);
    top = _mm256_srli_epi32(_mm256_add_epi32(v255, Set(512)), 10);
    bottom = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(Set(1024), c.saturation), v255), Set(524288)), 20);
  }
  // Six times the hue, 32768 a sector; the sector k; the ramp of the
  // channel between top and bottom from the sector's edge.
  const __m256i h6 = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(c.hue, Set(65793)), Set(256)), 9);
  const __m256i k = _mm256_srli_epi32(h6, 15);
  const __m256i at = _mm256_slli_epi32(_mm256_min_epi32(_mm256_add_epi32(k, Set(1)), Set(5)), 15);
  const __m256i ramp = _mm256_srai_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(top, bottom), _mm256_sub_epi32(h6, at)), Set(16384)), 15);
  // Sectors 1 and 3 ramp from the bottom, the others from the top; 1, 3
  // and 5 subtract the ramp.
  const __m256i bit = _mm256_sllv_epi32(Set(1), k);
  const __m256i from = _mm256_blendv_epi8(bottom, top, Outside(bit, 0x0A));
  const __m256i mid = _mm256_blendv_epi8(_mm256_sub_epi32(from, ramp), _mm256_add_epi32(from, ramp), Outside(bit, 0x2A));
  return {Channel(bit, top, mid, bottom, 0x12, 0x21), Channel(bit, top, mid, bottom, 0x09, 0x06),
          Channel(bit, top, mid, bottom, 0x24, 0x18)};
}

template <bool deep>
VL_AVX2 inline Rgb Lanes(const Tables& t, const LaneTables& lanes, Rgb p) {
  return ToRgb<deep>(ToAdjustedHsv<deep>(t, lanes, p));
}

// The plain walk's pixel, for the ends of rows.
inline void Pixel(const Tables& t, const uint8* s, uint8* d) {
  colour::HsvToRgb8(Adjust(t, colour::Rgb8ToHsv(s[0], s[1], s[2])), d);
}
inline void Pixel(const Tables& t, const uint16* s, uint16* d) {
  colour::HsvToRgb15(Adjust(t, colour::Rgb16ToHsv(s[0], s[1], s[2])), d);
}

template <typename Sample>
inline void Rest(const Tables& t, const Sample* s, Sample* d, int32 count, int32 planes) {
  for (int32 i = 0; i < count; ++i, s += planes, d += planes) Pixel(t, s, d);
}

// 8 bits, 3 samples a pixel. Reads 4 bytes beyond the eighth pixel, so 2
// pixels of the row must follow; writes the 24 bytes only.
VL_AVX2 void Row8x3(const Tables& t, const LaneTables& lanes, const uint8* s, uint8* d, int32 width) {
  const __m256i pickR = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                         0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i pickG = _mm256_add_epi8(pickR, Set(1)), pickB = _mm256_add_epi8(pickR, Set(2));
  const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32 x = 0;
  for (; width - x >= 10; x += 8, s += 24, d += 24) {
    const __m256i v = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const Rgb o = Lanes<false>(t, lanes, {_mm256_shuffle_epi8(v, pickR), _mm256_shuffle_epi8(v, pickG),
                                          _mm256_shuffle_epi8(v, pickB)});
    const __m256i rgb = _mm256_or_si256(o.r, _mm256_or_si256(_mm256_slli_epi32(o.g, 8), _mm256_slli_epi32(o.b, 16)));
    const __m256i packed = _mm256_shuffle_epi8(rgb, pack);
    const __m128i low = _mm256_castsi256_si128(packed), high = _mm256_extracti128_si256(packed, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(low, _mm_slli_si128(high, 12)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), _mm_srli_si128(high, 4));
  }
  Rest(t, s, d, width - x, 3);
}

// 8 bits, 4 samples a pixel: the fourth keeps what the output held.
VL_AVX2 void Row8x4(const Tables& t, const LaneTables& lanes, const uint8* s, uint8* d, int32 width) {
  const __m256i byte = Set(0xFF);
  int32 x = 0;
  for (; width - x >= 8; x += 8, s += 32, d += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const Rgb o = Lanes<false>(t, lanes, {_mm256_and_si256(v, byte), _mm256_and_si256(_mm256_srli_epi32(v, 8), byte),
                                          _mm256_and_si256(_mm256_srli_epi32(v, 16), byte)});
    const __m256i kept = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)), Set(-0x1000000));
    const __m256i rgb = _mm256_or_si256(o.r, _mm256_or_si256(_mm256_slli_epi32(o.g, 8), _mm256_slli_epi32(o.b, 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_or_si256(rgb, kept));
  }
  Rest(t, s, d, width - x, 4);
}

VL_AVX2 inline __m128i Load16(const uint16* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// One channel of eight pixels from a (pixels 0, 1 and 4, 5) and b (2, 3
// and 6, 7), the pickers moved on to the channel's word.
VL_AVX2 inline __m256i Pick(__m256i a, __m256i b, __m256i first, __m256i last, __m256i shift) {
  return _mm256_or_si256(_mm256_shuffle_epi8(a, _mm256_add_epi8(first, shift)),
                         _mm256_shuffle_epi8(b, _mm256_add_epi8(last, shift)));
}

// 16 bits, 3 samples a pixel: two pixels from each 16-byte load. Reads 4
// bytes beyond the eighth pixel, so 1 pixel of the row must follow; writes
// the 48 bytes only.
VL_AVX2 void Row16x3(const Tables& t, const LaneTables& lanes, const uint16* s, uint16* d, int32 width) {
  constexpr char Z = -128;  // no byte, and still none after adding 2 or 4
  const __m256i firstTwo = _mm256_setr_epi8(0, 1, Z, Z, 6, 7, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z,  //
                                            0, 1, Z, Z, 6, 7, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
  const __m256i lastTwo = _mm256_setr_epi8(Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, Z, 6, 7, Z, Z,  //
                                           Z, Z, Z, Z, Z, Z, Z, Z, 0, 1, Z, Z, 6, 7, Z, Z);
  const __m256i two = _mm256_set1_epi16(0x0202), four = _mm256_set1_epi16(0x0404);
  // Words r g of four pixels as dwords, and b: 24 bytes, the first 16 and
  // the last 8.
  const __m256i headRG = _mm256_setr_epi8(0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11,  //
                                          0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11);
  const __m256i headB = _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1,  //
                                         -1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1);
  const __m256i tailRG = _mm256_setr_epi8(-1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                          -1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i tailB = _mm256_setr_epi8(8, 9, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                         8, 9, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  int32 x = 0;
  for (; width - x >= 9; x += 8, s += 24, d += 24) {
    const __m256i a = _mm256_set_m128i(Load16(s + 12), Load16(s)), b = _mm256_set_m128i(Load16(s + 18), Load16(s + 6));
    const Rgb o = Lanes<true>(t, lanes, {Pick(a, b, firstTwo, lastTwo, _mm256_setzero_si256()),
                                         Pick(a, b, firstTwo, lastTwo, two), Pick(a, b, firstTwo, lastTwo, four)});
    const __m256i rg = _mm256_or_si256(o.r, _mm256_slli_epi32(o.g, 16));
    const __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(rg, headRG), _mm256_shuffle_epi8(o.b, headB));
    const __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(rg, tailRG), _mm256_shuffle_epi8(o.b, tailB));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(head));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8), _mm256_castsi256_si128(tail));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(head, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 20), _mm256_extracti128_si256(tail, 1));
  }
  Rest(t, s, d, width - x, 3);
}

// Of eight pixels of 4 words, the first dwords (r, g) and the second (b
// and the fourth sample).
VL_AVX2 inline void Halves(const uint16* p, __m256i* first, __m256i* second) {
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256i u = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), split);
  const __m256i v = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), split);
  *first = _mm256_permute2x128_si256(u, v, 0x20);
  *second = _mm256_permute2x128_si256(u, v, 0x31);
}

// 16 bits, 4 samples a pixel: the fourth keeps what the output held.
VL_AVX2 void Row16x4(const Tables& t, const LaneTables& lanes, const uint16* s, uint16* d, int32 width) {
  const __m256i join = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7), word = Set(0xFFFF);
  int32 x = 0;
  for (; width - x >= 8; x += 8, s += 32, d += 32) {
    __m256i rg, ba, keptRG, kept;
    Halves(s, &rg, &ba);
    const Rgb o = Lanes<true>(t, lanes, {_mm256_and_si256(rg, word), _mm256_srli_epi32(rg, 16), _mm256_and_si256(ba, word)});
    Halves(d, &keptRG, &kept);
    const __m256i first = _mm256_or_si256(o.r, _mm256_slli_epi32(o.g, 16));
    const __m256i second = _mm256_or_si256(o.b, _mm256_andnot_si256(word, kept));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d),
                        _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(first, second, 0x20), join));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 16),
                        _mm256_permutevar8x32_epi32(_mm256_permute2x128_si256(first, second, 0x31), join));
  }
  Rest(t, s, d, width - x, 4);
}

#undef VL_AVX2

}  // namespace

FastRow8 VectorRow8(int32 planes) {
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  return planes == 3 ? Row8x3 : planes == 4 ? Row8x4 : nullptr;
}

FastRow16 VectorRow16(int32 planes) {
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  return planes == 3 ? Row16x3 : planes == 4 ? Row16x4 : nullptr;
}

#else

FastRow8 VectorRow8(int32) { return nullptr; }
FastRow16 VectorRow16(int32) { return nullptr; }

#endif

}  // namespace vl::balvesta
