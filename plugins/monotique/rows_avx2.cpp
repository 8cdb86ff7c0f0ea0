// Monotique's rows with the processor's vector instructions: eight pixels
// at a time with AVX2, sixteen with AVX-512. The pixel is lanes.inc's, for
// both widths.
//
// Compiled for x86-64 outside Windows only (see lanes_x86.h); called only
// on a processor that has the instructions.
#include "plugins/monotique/monotique.h"

#include "toolkits/colour/lanes_x86.h"

namespace vl::monotique {

#ifdef VL_COLOUR_LANES

namespace {

namespace avx2 {

using namespace colour::avx2;
#define VL_LANES VL_COLOUR_AVX2
#include "plugins/monotique/lanes.inc"
#undef VL_LANES

}  // namespace avx2

// GCC 12 takes the undefined first operand of its AVX-512 intrinsics for
// an uninitialised variable.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace avx512 {

using namespace colour::avx512;
#define VL_LANES VL_COLOUR_AVX512
#include "plugins/monotique/lanes.inc"
#undef VL_LANES

// 8 bits with AVX-512, 64 pixels a step: the samples spread by byte
// permutes, the input levels looked up in the tables' low and high bytes
// (held in registers) and joined into 16-bit lanes, 32 pixels a register,
// for the brightest, darkest and middle levels and the hue's sector; the
// quotients and products in 32-bit lanes, the register's even and odd
// words apart, joined again for the darkness.

// Each channel's bytes of 64 pixels placed so that the unpacks of the low
// and high bytes give pixels 0..31 and 32..63 in order: pixel q at byte
// 16 (q / 8) + q % 8 of the first 32, 16 (q / 8) + 8 + q % 8 of the rest.
struct Spread {
  alignas(64) uint8 pick[2][3][64];  // by 3 or 4 planes, channel
};
constexpr Spread kSpread = [] {
  Spread s{};
  for (int32 f = 0; f < 2; ++f)
    for (int32 c = 0; c < 3; ++c)
      for (int32 j = 0; j < 64; ++j) {
        const int32 lane = j / 16, w = j % 16;
        const int32 q = w < 8 ? lane * 8 + w : 32 + lane * 8 + w - 8;
        s.pick[f][c][j] = uint8((3 + f) * q + c);
      }
  return s;
}();

// A table of 256 bytes looked up by 64 bytes v; `high` their bit 7.
VL_COLOUR_AVX512 inline V Bytes256(const uint8* t, V v, __mmask64 high) {
  const V a = _mm512_permutex2var_epi8(_mm512_load_si512(t), v, _mm512_load_si512(t + 64));
  const V b = _mm512_permutex2var_epi8(_mm512_load_si512(t + 128), v, _mm512_load_si512(t + 192));
  return _mm512_mask_blend_epi8(high, a, b);
}

// Words of two registers: pixels 0..31 and 32..63.
struct Words2 {
  V first, second;
};
VL_COLOUR_AVX512 inline Words2 Level(const Tables8& s, int32 c, V v) {
  const __mmask64 high = _mm512_movepi8_mask(v);
  const V lo = Bytes256(s.inputLow[c], v, high), hi = Bytes256(s.inputHigh[c], v, high);
  return {_mm512_unpacklo_epi8(lo, hi), _mm512_unpackhi_epi8(lo, hi)};
}

// floor(a / d) for a < 2^31 and d < 2^24 exact in floats: the float
// quotient, rounded to nearest, is never below the integer quotient (which
// a float holds) and less than one above it, so at most one too many.
VL_COLOUR_AVX512 inline V QuotientDown(V a, V d) {
  const V q = _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(a), _mm512_cvtepi32_ps(d)));
  return _mm512_mask_sub_epi32(q, Negative(Sub(a, Mul(q, d))), q, Set(1));
}

VL_COLOUR_AVX512 inline V GatherHalves(const uint16* table, V index) {
  const int* base = reinterpret_cast<const int*>(table);
  const __m256i lo = _mm256_i32gather_epi32(base, _mm512_castsi512_si256(index), 2);
  const __m256i hi = _mm256_i32gather_epi32(base, _mm512_extracti64x4_epi64(index, 1), 2);
  return And(_mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1), Set(0xFFFF));
}

VL_COLOUR_AVX512 inline V EvenWords(V w) { return And(w, Set(0xFFFF)); }
VL_COLOUR_AVX512 inline V OddWords(V w) { return Shr<16>(w); }
VL_COLOUR_AVX512 inline V JoinWords(V even, V odd) { return Or(even, Shl<16>(odd)); }  // even < 2^16

VL_COLOUR_AVX512 inline V Words16(int32 v) { return _mm512_set1_epi16(short(v)); }

// The darkness of 32 pixels' levels in 16-bit lanes (0..32768), the same
// steps as Measure and Darkness.
VL_COLOUR_AVX512 inline V DarknessWords(const ToneTables& t, V r, V g, V b) {
  const V mxrg = _mm512_max_epu16(r, g), mnrg = _mm512_min_epu16(r, g);
  const V mx = _mm512_max_epu16(mxrg, b), mn = _mm512_min_epu16(mnrg, b);
  const V mid = _mm512_max_epu16(mnrg, _mm512_min_epu16(mxrg, b));
  const V chroma = _mm512_sub_epi16(mx, mn), rise = _mm512_sub_epi16(mid, mn);
  const __mmask32 gr = _mm512_cmpgt_epu16_mask(g, r), bg = _mm512_cmpgt_epu16_mask(b, g),
                  br = _mm512_cmpgt_epu16_mask(b, r), gb = _mm512_cmpgt_epu16_mask(g, b),
                  rb = _mm512_cmpgt_epu16_mask(r, b);
  V code = Words16(2048 * 2 + 1);                                                // g > r > b
  code = _mm512_mask_blend_epi16(__mmask32(~rb & gb), code, Words16(2048 * 2));  // g > b >= r
  code = _mm512_mask_blend_epi16(__mmask32(~gb & gr), code, Words16(4096 * 2 + 1));
  code = _mm512_mask_blend_epi16(__mmask32(~gr & br), code, Words16(4096 * 2));
  code = _mm512_mask_blend_epi16(__mmask32(~br & bg), code, Words16(6144 * 2 + 1));
  code = _mm512_mask_blend_epi16(__mmask32(~(gr | bg)), code, Words16(0));
  const __mmask32 down = _mm512_test_epi16_mask(code, Words16(1));
  // The term (mid - min) << 10 over the chroma (at least 1), exact in
  // floats (tested on every pair).
  const V over = _mm512_max_epu16(chroma, Words16(1));
  const V term = JoinWords(Quotient<true>(Shl<10>(EvenWords(rise)), EvenWords(over)),
                           Quotient<true>(Shl<10>(OddWords(rise)), OddWords(over)));
  const V hue = _mm512_add_epi16(_mm512_srli_epi16(code, 1),
                                 _mm512_mask_sub_epi16(term, down, _mm512_setzero_si512(), term));
  V k[2];
  for (int32 h = 0; h < 2; ++h) {
    const V top = h == 0 ? EvenWords(mx) : OddWords(mx);
    const V c = h == 0 ? EvenWords(chroma) : OddWords(chroma);
    const V x = h == 0 ? EvenWords(hue) : OddWords(hue);
    const V s = QuotientDown(Shl<15>(c), Max(top, Set(1)));
    k[h] = Darkness(GatherHalves(t.hueResponse, x), SaturationCurve(s, t.saturationBend), top);
  }
  return JoinWords(k[0], k[1]);
}

// 64 pixels of `planes` bytes at p: their darkness into k[0..63].
template <int32 planes>
VL_COLOUR_AVX512 inline void Group64(const ToneTables& t, const Tables8& s, const uint8* p, uint16* k) {
  V ch[3];
  const V l0 = _mm512_loadu_si512(p), l1 = _mm512_loadu_si512(p + 64), l2 = _mm512_loadu_si512(p + 128);
  for (int32 c = 0; c < 3; ++c) {
    const V pick = _mm512_load_si512(kSpread.pick[planes - 3][c]);
    const __mmask64 beyond = _mm512_movepi8_mask(pick);  // bytes 128 on
    const V near = _mm512_permutex2var_epi8(l0, pick, l1);
    if constexpr (planes == 3) {
      ch[c] = _mm512_mask_permutexvar_epi8(near, beyond, pick, l2);
    } else {
      const V l3 = _mm512_loadu_si512(p + 192);
      ch[c] = _mm512_mask_blend_epi8(beyond, near, _mm512_permutex2var_epi8(l2, pick, l3));
    }
  }
  const Words2 r = Level(s, 0, ch[0]), g = Level(s, 1, ch[1]), b = Level(s, 2, ch[2]);
  _mm512_storeu_si512(k, DarknessWords(t, r.first, g.first, b.first));
  _mm512_storeu_si512(k + 32, DarknessWords(t, r.second, g.second, b.second));
}

// The output bytes of n pixels of darkness k, by plain loads of their
// packed words (a table of 128 KiB, which gathers fetch slower); of 3
// planes, four bytes a pixel over the next pixel's first unless `last`.
template <int32 planes>
VL_COLOUR_AVX512 inline void Emit(const Tables8& s, const uint16* k, const uint8* in, uint8* out, int32 n, bool last) {
  if constexpr (planes == 4) {
#pragma GCC unroll 16
    for (int32 j = 0; j < n; ++j) {
      const uint32 o = s.output[k[j]] | uint32(in[4 * j + 3]) << 24;
      std::memcpy(out + 4 * j, &o, 4);
    }
  } else {
    const int32 whole = last ? n - 1 : n;
#pragma GCC unroll 16
    for (int32 j = 0; j < whole; ++j) std::memcpy(out + 3 * j, &s.output[k[j]], 4);
    if (last) {
      const uint32 o = s.output[k[n - 1]];
      out[3 * n - 3] = uint8(o), out[3 * n - 2] = uint8(o >> 8), out[3 * n - 1] = uint8(o >> 16);
    }
  }
}

// The row 64 pixels a step, each step's output bytes written during the
// next step's vector work (so that the processor overlaps the two); the
// last pixels, fewer than 64, through a step of their own from a buffer.
template <int32 planes>
VL_COLOUR_AVX512 void Row8Words(const ToneTables& t, const Tables8& s, const uint8* src, uint8* dst, int32 width) {
  alignas(64) uint16 k[2][64];
  const int32 whole = width - width % 64;
  for (int32 i = 0; i < whole; i += 64) {
    Group64<planes>(t, s, src + size_t(i) * planes, k[(i >> 6) & 1]);
    if (i > 0) {
      const size_t at = size_t(i - 64) * planes;
      Emit<planes>(s, k[((i >> 6) - 1) & 1], src + at, dst + at, 64, false);
    }
  }
  if (whole < width) {
    alignas(64) uint8 rest[64 * planes] = {};
    std::memcpy(rest, src + size_t(whole) * planes, size_t(width - whole) * planes);
    Group64<planes>(t, s, rest, k[(whole >> 6) & 1]);
  }
  if (whole > 0) {
    const size_t at = size_t(whole - 64) * planes;
    Emit<planes>(s, k[((whole >> 6) - 1) & 1], src + at, dst + at, 64, whole == width);
  }
  if (whole < width) {
    const size_t at = size_t(whole) * planes;
    Emit<planes>(s, k[(whole >> 6) & 1], src + at, dst + at, width - whole, true);
  }
}

}  // namespace avx512

#pragma GCC diagnostic pop

}  // namespace

FastRow8 VectorRow8(int32 planes, int32 widest) {
  if (planes != 3 && planes != 4) return nullptr;
  switch (colour::LaneBits(widest)) {
    case 512: return planes == 3 ? avx512::Row8Words<3> : avx512::Row8Words<4>;
    case 256: return planes == 3 ? avx2::Row8<3> : avx2::Row8<4>;
    default: return nullptr;
  }
}

FastRow16 VectorRow16(int32 planes, int32 widest) {
  if (planes != 3 && planes != 4) return nullptr;
  switch (colour::LaneBits(widest)) {
    case 512: return planes == 3 ? avx512::Row16<3> : avx512::Row16<4>;
    case 256: return planes == 3 ? avx2::Row16<3> : avx2::Row16<4>;
    default: return nullptr;
  }
}

#else

FastRow8 VectorRow8(int32, int32) { return nullptr; }
FastRow16 VectorRow16(int32, int32) { return nullptr; }

#endif

}  // namespace vl::monotique
