// Spectrane's tables and pixels: the worked cases, in both depths, and the
// fast render against the plain walk.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "plugins/spectrane/spectrane.h"

namespace vl::spectrane {
namespace {

Body Defaults() {
  Body b{};
  TableDefaults(kParams, &b);
  return b;
}

std::array<int, 3> Do16(const Tables& t, int r, int g, int b) {
  const uint16 s[3] = {uint16(r), uint16(g), uint16(b)};
  uint16 d[3];
  Pixel16(t, s, d);
  return {d[0], d[1], d[2]};
}

std::array<int, 3> Do8(const Tables& t, int r, int g, int b) {
  const uint8 s[3] = {uint8(r), uint8(g), uint8(b)};
  uint8 d[3];
  Pixel8(t, s, d);
  return {d[0], d[1], d[2]};
}

using Rgb = std::array<int, 3>;

TEST(SpectraneTables, RangeZeroChangesNothing) {
  Body p = Defaults();
  p.range = 0;
  Tables t;
  BuildTables(p, &t);
  for (int32 h = 0; h < kHueUnits; ++h) ASSERT_EQ(t.weight[h], 0) << h;
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    const int r = int(rng() % 32769), g = int(rng() % 32769), b = int(rng() % 32769);
    ASSERT_EQ(Do16(t, r, g, b), (Rgb{r, g, b}));
    ASSERT_EQ(Do8(t, r & 255, g & 255, b & 255), (Rgb{r & 255, g & 255, b & 255}));
  }
}

// Distance runs round the circle: the weights mirror about the source hue,
// across red as well, full at it and nothing from the range's edge on.
TEST(SpectraneTables, WeightsMirrorAboutTheSourceHueRoundTheCircle) {
  Body p = Defaults();
  p.sourceHue = 100;  // 10 degrees: unit 43
  p.range = 167;      // 86 units, about 20 degrees
  Tables t;
  BuildTables(p, &t);
  const int32 src = 43, range = (167 * 512 + 500) / 1000;
  EXPECT_EQ(t.weight[src], 65536);
  for (int32 d = 1; d < 200; ++d) {
    const int32 up = t.weight[src + d], down = t.weight[(src - d + kHueUnits) % kHueUnits];
    EXPECT_EQ(up, down) << d;
    if (d < range) {
      EXPECT_GT(up, 0) << d;
      EXPECT_LT(up, t.weight[src + d - 1]) << d;
    } else {
      EXPECT_EQ(up, 0) << d;
    }
  }
}

// A pixel exactly at the source hue and saturation takes the destination's
// hue and saturation and its value times the destination brightness, fully.
TEST(SpectranePixels, TheSourceColourBecomesTheDestinationColour) {
  Body p = Defaults();
  p.destinationHue = 1200;  // green, unit 510
  Tables t;
  BuildTables(p, &t);
  EXPECT_EQ(t.destinationHue, 510);
  EXPECT_EQ(Do16(t, 32768, 0, 0), (Rgb{8192, 16384, 8192}));
  EXPECT_EQ(Do8(t, 255, 0, 0), (Rgb{64, 128, 64}));
  // The default cyan destination, in 8 bits through the product table.
  BuildTables(Defaults(), &t);
  EXPECT_EQ(Do8(t, 255, 0, 0), (Rgb{64, 128, 128}));
}

// Greys have hue 0 and saturation 0: near a red source they weigh fully and
// stay grey, changed only by rounding.
TEST(SpectranePixels, GreysStayGreyChangedOnlyByRounding) {
  Tables t;
  BuildTables(Defaults(), &t);
  EXPECT_EQ(t.weight[0], 65536);
  EXPECT_EQ(t.valueGain[0], 1024);
  EXPECT_EQ(t.newSaturation[0], 0);
  for (int level : {0, 31, 32, 1000, 16400, 32768}) {
    const int down = level / 32 * 32;
    EXPECT_EQ(Do16(t, level, level, level), (Rgb{down, down, down})) << level;
  }
  EXPECT_EQ(Do8(t, 0, 0, 0), (Rgb{1, 1, 1}));  // black becomes 1 at full weight
  for (int level = 1; level < 256; ++level) {
    const Rgb o = Do8(t, level, level, level);
    EXPECT_EQ(o[0], o[1]);
    EXPECT_EQ(o[1], o[2]);
    EXPECT_LE(std::abs(o[0] - level), 1) << level;
  }
}

// Without source saturation every pixel in range turns grey at its own
// value.
TEST(SpectranePixels, ZeroSourceSaturationTurnsTheRangeGrey) {
  Body p = Defaults();
  p.sourceSaturation = 0;
  p.sourceHue = 1200;
  Tables t;
  BuildTables(p, &t);
  EXPECT_EQ(Do16(t, 3200, 32000, 3200), (Rgb{32000, 32000, 32000}));
  EXPECT_EQ(Do8(t, 20, 200, 20), (Rgb{200, 200, 200}));
  const Rgb near = Do8(t, 20, 200, 40);  // near it: mostly grey
  EXPECT_EQ(near[1], 200);
  EXPECT_GT(near[0], 190);
  EXPECT_EQ(Do8(t, 200, 20, 40), (Rgb{200, 20, 40}));  // red lies outside the range
}

// A destination of 360 degrees is unit 1531, the last sector's end: red,
// as 0 degrees gives.
TEST(SpectranePixels, DestinationAtFullTurnIsRed) {
  Body p = Defaults();
  p.sourceHue = 2400;
  p.destinationSaturation = 1000, p.destinationBrightness = 1000;
  Tables a, b;
  p.destinationHue = 3600;
  BuildTables(p, &a);
  p.destinationHue = 0;
  BuildTables(p, &b);
  EXPECT_EQ(a.destinationHue, 1531);
  EXPECT_EQ(b.destinationHue, 0);
  EXPECT_EQ(Do8(a, 0, 0, 255), (Rgb{255, 0, 0}));
  EXPECT_EQ(Do8(b, 0, 0, 255), (Rgb{255, 0, 0}));
  EXPECT_EQ(Do16(a, 0, 0, 32768), (Rgb{32768, 0, 0}));
  EXPECT_EQ(Do16(b, 0, 0, 32768), (Rgb{32768, 0, 0}));
}

}  // namespace
}  // namespace vl::spectrane

namespace vl::spectrane {
namespace {

// Samples of every value, with runs of equal pixels and greys; 16-bit ones
// now and then beyond the host's scale.
template <typename Sample>
std::vector<Sample> Pixels(size_t count, uint32 seed) {
  std::mt19937 rng(seed);
  std::vector<Sample> v(count);
  for (size_t i = 0; i < count; ++i) {
    if (i > 8 && rng() % 5 == 0) {
      v[i] = v[i - 3];
    } else if constexpr (sizeof(Sample) == 1) {
      v[i] = Sample(rng());
    } else {
      v[i] = Sample(rng() % 16 == 0 ? rng() : rng() % 32769);
    }
  }
  return v;
}

// The render through the vector rows no wider than `widest` bits (0: the
// pixel-by-pixel fast render), or the plain walk.
template <typename Sample>
std::vector<Sample> Render(const Body& p, int32 planes, const Rect& out, int32 row, const std::vector<Sample>& source,
                           const std::vector<Sample>& before, int32 widest, bool plain = false) {
  Kernel::State s;
  ImageInfo image;
  image.planes = planes;
  Kernel::Prepare(p, image, s);
  s.row8 = VectorRow8(planes, widest);
  s.row16 = VectorRow16(planes, widest);
  std::vector<Sample> result = before;
  const Tile<Sample> t{out, out, reinterpret_cast<const uint8*>(source.data()), int32(row * sizeof(Sample)),
                       reinterpret_cast<uint8*>(result.data()), int32(row * sizeof(Sample)), planes};
  if (plain) {
    Kernel::ProcessPlain(s, t);
  } else {
    Kernel::Process(s, t);
  }
  return result;
}

// Settings that take every path: a wide range, a narrow one, a grey
// source, each destination sector, both ends of the circle.
std::vector<Body> Settings() {
  std::vector<Body> all;
  Body p{};
  TableDefaults(kParams, &p);
  p.range = 1000, p.destinationHue = 2500;
  all.push_back(p);
  p.sourceHue = 1900, p.range = 90, p.destinationSaturation = 1000, p.destinationHue = 700;
  all.push_back(p);
  p.sourceSaturation = 0, p.sourceHue = 3600, p.range = 700, p.destinationHue = 1500;
  all.push_back(p);
  p.sourceSaturation = 300, p.sourceHue = 2400, p.destinationBrightness = 0, p.destinationHue = 3600;
  all.push_back(p);
  p.sourceHue = 1000, p.destinationBrightness = 900, p.destinationSaturation = 100, p.destinationHue = 3100;
  all.push_back(p);
  p.sourceHue = 300, p.range = 800, p.destinationHue = 2100, p.destinationSaturation = 800;
  all.push_back(p);
  return all;
}

// Every 8-bit colour, as rows of 4096 pixels (4 samples a pixel are
// below).
TEST(SpectraneKernel, FastRenderGivesThePlainWalksBytesForEveryColour) {
  const Rect out{0, 0, 4096, 4096};
  for (int32 planes : {3}) {
    std::vector<uint8> source(size_t(4096) * 4096 * size_t(planes));
    for (uint32 c = 0; c < (1u << 24); ++c)
      for (int32 k = 0; k < planes; ++k) source[size_t(c) * size_t(planes) + size_t(k)] = uint8(c >> (8 * (k % 3)));
    const std::vector<uint8> before(source.size(), 0x5A);
    for (const Body& p : Settings()) {
      const std::vector<uint8> plain = Render(p, planes, out, 4096 * planes, source, before, 0, true);
      for (int32 widest : {0, 256, 512})
        ASSERT_TRUE(Render(p, planes, out, 4096 * planes, source, before, widest) == plain) << planes << " " << widest;
    }
  }
}

template <typename Sample>
void ExpectSameBytes(int32 planes, const Rect& out, uint32 seed) {
  const int32 width = out.right - out.left, height = out.bottom - out.top;
  const int32 row = width * planes + 5;
  const std::vector<Sample> source = Pixels<Sample>(size_t(row) * size_t(height), seed);
  const std::vector<Sample> before = Pixels<Sample>(size_t(row) * size_t(height), seed + 1);
  for (const Body& p : Settings()) {
    const std::vector<Sample> plain = Render(p, planes, out, row, source, before, 0, true);
    for (int32 widest : {0, 256, 512})
      ASSERT_TRUE(Render(p, planes, out, row, source, before, widest) == plain) << planes << " " << width << " " << widest;
  }
}

// Samples of every kind (16-bit ones beyond the host's scale now and
// then), rows whose widths leave every count of pixels at their ends.
TEST(SpectraneKernel, FastRenderGivesThePlainWalksBytes) {
  uint32 seed = 1;
  for (int32 planes : {3, 4})
    for (const Rect& r : {Rect{0, 0, 64, 256}, Rect{7, 3, 40, 100}, Rect{0, 0, 3, 19}, Rect{1, 1, 4, 10},
                          Rect{0, 0, 2, 47}}) {
      ExpectSameBytes<uint8>(planes, r, seed++);
      ExpectSameBytes<uint16>(planes, r, seed++);
    }
  ExpectSameBytes<uint16>(5, Rect{0, 0, 8, 40}, seed++);  // no vector row
}

}  // namespace
}  // namespace vl::spectrane
