// The colour toolkit's tables and conversions: the worked values, the
// 8-bit round trip over every colour, the 16-bit round trips' bounds, and
// row conversions that leave extra planes alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "toolkits/colour/colour.h"

namespace vl::colour {
namespace {

TEST(ColourTables, QuotientAndProductEntries) {
  struct Case {
    int n, d, q;
  };
  for (Case c : {Case{0, 0, 0}, {0, 200, 0}, {1, 255, 1}, {254, 255, 254}, {128, 255, 128}, {1, 2, 128},
                 {2, 3, 170}, {5, 3, 255}, {255, 255, 255}, {1, 0, 255}}) {
    EXPECT_EQ(QuotientTable[c.n * 256 + c.d], c.q) << c.n << "/" << c.d;
  }
  struct P {
    int a, x, p;
  };
  for (P c : {P{0, 255, 0}, {255, 255, 255}, {255, 7, 7}, {128, 128, 64}, {1, 127, 0}, {1, 128, 1}}) {
    EXPECT_EQ(ProductTable[c.a * 256 + c.x], c.p) << c.a << "*" << c.x;
  }
}

struct Rgb8Case {
  uint8 r, g, b;
  int hue, saturation, value;
};

TEST(ColourConversions, Rgb8ToHsvWorkedValues) {
  for (Rgb8Case c : {Rgb8Case{255, 0, 0, 0, 1024, 1024}, {0, 255, 0, 510, 1024, 1024},
                     {255, 0, 1, 1529, 1024, 1024}, {255, 0, 254, 1276, 1024, 1024}, {128, 128, 128, 0, 0, 514},
                     {0, 0, 255, 1020, 1024, 1024}, {255, 255, 0, 255, 1024, 1024}, {0, 0, 0, 0, 0, 0}}) {
    HsvColor h = Rgb8ToHsv(c.r, c.g, c.b);
    EXPECT_EQ(h.hue, c.hue) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(h.saturation, c.saturation);
    EXPECT_EQ(h.value, c.value);
  }
}

TEST(ColourConversions, HsvToRgbWorkedValues) {
  uint8 b8[3];
  HsvToRgb8({0, 1024, 1024}, b8);
  EXPECT_EQ(b8[0], 255);
  EXPECT_EQ(b8[1], 0);
  EXPECT_EQ(b8[2], 0);
  HsvToRgb8({765, 1024, 1024}, b8);
  EXPECT_EQ(b8[0], 0);
  EXPECT_EQ(b8[1], 255);
  EXPECT_EQ(b8[2], 255);
  HsvToRgb8({300, 700, 0}, b8);
  EXPECT_EQ(b8[0], 0);
  EXPECT_EQ(b8[1], 0);
  EXPECT_EQ(b8[2], 0);

  uint16 l[3];
  for (int value : {0, 1, 514, 1024}) {
    HsvToRgb15({900, 0, uint16(value)}, l);
    for (uint16 c : l) EXPECT_EQ(c, value << 5) << value;
  }
  HsvToRgb15({1020, 1024, 1024}, l);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[1], 0);
  EXPECT_EQ(l[2], 32768);

  Hsv15ToRgb15({16384, 32768, 32768}, l);
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[1], 32768);
  EXPECT_EQ(l[2], 32768);
  Hsv15ToRgb15({0, 32768, 32768}, l);
  EXPECT_EQ(l[0], 32768);
  EXPECT_EQ(l[1], 0);
  EXPECT_EQ(l[2], 0);
  Hsv15ToRgb15({32768, 32768, 32768}, l);  // a full turn is red again
  EXPECT_EQ(l[0], 32768);
  EXPECT_EQ(l[1], 0);
  EXPECT_EQ(l[2], 0);
}

TEST(ColourConversions, SixteenBitHueEdges) {
  // r >= b > g whose term rounds to 0 gives hue 0, not a full turn.
  EXPECT_EQ(Rgb16ToHsv(32768, 0, 1).hue, 0);
  EXPECT_EQ(Rgb16ToHsv(32768, 0, 200).hue, 1528);
  HsvColor grey = Rgb16ToHsv(16400, 16400, 16400);
  EXPECT_EQ(grey.hue, 0);
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_EQ(grey.value, (16400 + 16) >> 5);
  Hsv15Color c = Rgb16ToHsv15(0, 32768, 32768);
  EXPECT_EQ(c.hue, 16384);
  EXPECT_EQ(c.saturation, 32768);
  EXPECT_EQ(c.value, 32768);
  EXPECT_EQ(Rgb16ToHsv15(32768, 0, 1).hue, 32768);  // rounds up to the full turn
  EXPECT_EQ(Rgb16ToHsv15(1000, 1000, 1000).value, 1000);
}

// Every 8-bit colour comes back unchanged through HsvColor, and no hue
// reaches the full turn.
TEST(ColourConversions, EveryEightBitColourRoundTrips) {
  int worst = 0, maxHue = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        HsvColor h = Rgb8ToHsv(uint8(r), uint8(g), uint8(b));
        maxHue = std::max<int>(maxHue, h.hue);
        ASSERT_LE(h.saturation, 1024);
        ASSERT_LE(h.value, 1024);
        uint8 o[3];
        HsvToRgb8(h, o);
        worst = std::max({worst, std::abs(o[0] - r), std::abs(o[1] - g), std::abs(o[2] - b)});
      }
    }
  }
  EXPECT_EQ(worst, 0);
  EXPECT_EQ(maxHue, 1529);
}

// 16-bit levels come back within the forms' resolution: Hsv15Color within
// 3 levels; HsvColor's brightest channel within half a value step (16
// levels) and the others within a hue step of a full span beside it.
TEST(ColourConversions, SixteenBitRoundTripsStayClose) {
  int worst15 = 0, worstTop = 0, worst = 0;
  for (int r = 0; r <= 32768; r += 257) {
    for (int g = 0; g <= 32768; g += 263) {
      for (int b = 0; b <= 32768; b += 1021) {
        uint16 o[3];
        Hsv15Color c = Rgb16ToHsv15(uint16(r), uint16(g), uint16(b));
        ASSERT_LE(c.hue, 32768);
        Hsv15ToRgb15(c, o);
        worst15 = std::max({worst15, std::abs(o[0] - r), std::abs(o[1] - g), std::abs(o[2] - b)});
        HsvToRgb15(Rgb16ToHsv(uint16(r), uint16(g), uint16(b)), o);
        const int mx = std::max({r, g, b});
        worstTop = std::max(worstTop, std::abs(std::max({int(o[0]), int(o[1]), int(o[2])}) - mx));
        worst = std::max({worst, std::abs(o[0] - r), std::abs(o[1] - g), std::abs(o[2] - b)});
      }
    }
  }
  EXPECT_LE(worst15, 3);
  EXPECT_LE(worstTop, 16);
  EXPECT_LE(worst, 16 + 32768 / 255);
}

// Rows with four samples per pixel: only the first three of each pixel are
// read or written, on both sides.
TEST(ColourConversions, RowsStepOverExtraPlanes) {
  uint8 row8[] = {255, 0, 0, 9, 0, 255, 0, 9, 10, 20, 30, 9};
  HsvColor hsv[3];
  Rgb8ToHsv(row8, 4, hsv, 3);
  EXPECT_EQ(hsv[0].hue, 0);
  EXPECT_EQ(hsv[1].hue, 510);
  EXPECT_EQ(hsv[2].value, Rgb8ToHsv(10, 20, 30).value);
  uint8 out8[12];
  std::fill(std::begin(out8), std::end(out8), uint8(77));
  HsvToRgb8(hsv, out8, 4, 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out8[i], i % 4 == 3 ? 77 : row8[i]) << i;

  uint16 row16[] = {32768, 0, 0, 5, 0, 0, 32768, 5};
  Hsv15Color h15[2];
  Rgb16ToHsv15(row16, 4, h15, 2);
  EXPECT_EQ(h15[1].hue, 21845);
  uint16 out16[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  Hsv15ToRgb15(h15, out16, 4, 2);
  EXPECT_EQ(out16[3], 1);
  EXPECT_EQ(out16[7], 1);
  EXPECT_EQ(out16[0], 32768);
  EXPECT_EQ(out16[6], 32768);
  Rgb16ToHsv(row16, 4, hsv, 2);
  HsvToRgb15(hsv, out16, 4, 2);
  EXPECT_EQ(out16[3], 1);
  EXPECT_EQ(out16[4], 0);
  EXPECT_EQ(out16[6], 32768);
}

}  // namespace
}  // namespace vl::colour

#include "toolkits/colour/lanes_x86.h"

#ifdef VL_COLOUR_LANES
namespace {

// Lanes of quotients of n by d that are not floor(n / d): the remainder
// outside 0..d-1.
VL_COLOUR_AVX2 inline int32_t Misses(__m256i q, __m256i n, __m256i d) {
  using namespace vl::colour::avx2;
  const V rest = Sub(n, Mul(q, d));
  const V wrong = _mm256_or_si256(Negative(rest), Greater(rest, Sub(d, Set(1))));
  return __builtin_popcount(unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(wrong))));
}

// For every a <= d <= 32768: the pairs where the uncorrected float
// quotient misses floor(1024 a / d), and where the corrected one misses
// floor(32768 a / d).
VL_COLOUR_AVX2 void CountMisses(int64_t* hue, int64_t* saturation) {
  using namespace vl::colour::avx2;
  const V step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int64_t misses[2] = {};
  for (int32_t d = 1; d <= 32768; ++d) {
    const V dd = Set(d);
    for (int32_t a0 = 0; a0 <= d; a0 += 8) {
      const V a = Min(Add(Set(a0), step), dd);
      const V h = Shl<10>(a), s = Shl<15>(a);
      misses[0] += Misses(Quotient<true>(h, dd), h, dd);
      misses[1] += Misses(Quotient<false>(s, dd), s, dd);
    }
  }
  *hue = misses[0], *saturation = misses[1];
}

// The hue's term (middle - min) / chroma in 1024ths needs no correction
// of the float quotient anywhere in its domain; the saturation chroma /
// max in 32768ths, whose numerators pass 2^24, comes out right with it.
TEST(ColourLanes, FloatQuotientsOfHueAndSaturation) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  int64_t hue = -1, saturation = -1;
  CountMisses(&hue, &saturation);
  EXPECT_EQ(hue, 0);
  EXPECT_EQ(saturation, 0);
}

// Of x = 127 + i * g for every byte i and every gain g 0..32768, the
// lanes whose truncated float product by 1 / 255 is not x / 255.
VL_COLOUR_AVX2 int64_t ByteScaleMisses() {
  using namespace vl::colour::avx2;
  const V step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  int64_t misses = 0;
  for (int32_t g = 0; g <= 32768; ++g)
    for (int32_t i = 0; i < 256; i += 8) {
      const V x = Add(Mul(Add(Set(i), step), Set(g)), Set(127));
      misses += Misses(MulFloat(x, 1.0f / 255.0f), x, Set(255));
    }
  return misses;
}

TEST(ColourLanes, FloatProductScalesBytesExactly) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
  EXPECT_EQ(ByteScaleMisses(), 0);
}

}  // namespace
#endif
