// Balvesta's tables and pixels: the worked cases, and the fast render
// against the plain walk.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "plugins/balvesta/balvesta.h"

namespace vl::balvesta {
namespace {

using colour::HsvColor;
using Rgb = std::array<int, 3>;

Body Defaults() {
  Body b{};
  TableDefaults(kParams, &b);
  return b;
}

Rgb Render8(const Body& p, Rgb in) {
  Kernel::State s;
  Kernel::Prepare(p, ImageInfo{}, s);
  const uint8 src[3] = {uint8(in[0]), uint8(in[1]), uint8(in[2])};
  uint8 dst[3];
  const Rect r{0, 0, 1, 1};
  Kernel::ProcessPlain(s, Tile<uint8>{r, r, src, 3, dst, 3, 3});
  return {dst[0], dst[1], dst[2]};
}

TEST(BalvestaTables, CurvesAndGainsHoldAtTheirPoints) {
  Body p = Defaults();
  const int32 bands[6] = {100, -50, 7, 0, -100, 33};
  for (int k = 0; k < 6; ++k) p.saturation[k] = bands[k], p.brightness[k] = -bands[k];
  Tables t;
  BuildTables(p, &t);
  EXPECT_EQ(t.cubic[0], 0);
  EXPECT_EQ(t.cubic[512], 128);
  EXPECT_EQ(t.cubic[1024], 1024);
  EXPECT_EQ(t.cubicComplement[512], 896);
  EXPECT_EQ(t.cubicComplement[1024], 1024);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(t.saturationGain[255 * k], int32(bands[k] * 10.24)) << k;
    EXPECT_EQ(t.brightnessGain[255 * k], int32(-bands[k] * 10.24)) << k;
  }
  // Between two bands the gain passes from one to the other.
  for (int h = 1; h < 255; ++h) {
    EXPECT_LE(t.saturationGain[h], t.saturationGain[h - 1]) << h;
    EXPECT_GE(t.saturationGain[h], -512) << h;
  }
  for (int i = 0; i <= 1024; ++i) {
    ASSERT_EQ(t.saturationMaster[i], i);
    ASSERT_EQ(t.brightnessMaster[i], i);
  }
}

// All at 0: every 8-bit colour comes back as it was (the conversions'
// round trip is exact in 8 bits); brightness bands leave greys alone.
TEST(BalvestaPixels, NeutralSettingsAndGreys) {
  Body p = Defaults();
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    const Rgb c{int(rng() % 256), int(rng() % 256), int(rng() % 256)};
    ASSERT_EQ(Render8(p, c), c);
  }
  for (int k = 0; k < 6; ++k) p.brightness[k] = k % 2 ? 100 : -100;
  for (int level : {0, 1, 77, 128, 254, 255}) EXPECT_EQ(Render8(p, {level, level, level}), (Rgb{level, level, level}));
}

TEST(BalvestaPixels, WorkedCases) {
  Body p = Defaults();
  p.saturation[0] = -100;
  p.saturationPreserveMax = 0;
  EXPECT_EQ(Render8(p, {255, 0, 0}), (Rgb{255, 255, 255}));
  p.saturationPreserveMax = 1;
  EXPECT_EQ(Render8(p, {255, 0, 0}), (Rgb{255, 0, 0}));

  Tables t;
  for (int master : {100, -100}) {
    p = Defaults();
    p.saturationMaster = master;
    BuildTables(p, &t);
    for (int s : {0, 100, 512, 900, 1024}) {
      const HsvColor o = Adjust(t, {700, uint16(s), 600});
      EXPECT_EQ(o.saturation, master > 0 ? t.cubicComplement[s] : t.cubic[s]) << s;
      EXPECT_EQ(o.value, 600);
      EXPECT_EQ(o.hue, 700);
    }
  }

  p = Defaults();
  p.brightness[0] = 100;
  BuildTables(p, &t);
  EXPECT_EQ(Adjust(t, {0, 1024, 512}).value, 896);
  // Lowering without Preserve Max scales the value down; with it, towards
  // the cubic.
  p.brightness[0] = -100;
  p.brightnessPreserveMax = 0;
  BuildTables(p, &t);
  EXPECT_EQ(Adjust(t, {0, 1024, 512}).value, 0);
  EXPECT_EQ(Adjust(t, {0, 512, 512}).value, 256);
  p.brightnessPreserveMax = 1;
  BuildTables(p, &t);
  EXPECT_EQ(Adjust(t, {0, 1024, 512}).value, 128);
  // Values past the tables' end (16-bit samples beyond the host's scale)
  // are held there.
  EXPECT_EQ(Adjust(t, {0, 1024, 1030}).value, 1024);
}

}  // namespace
}  // namespace vl::balvesta

namespace vl::balvesta {
namespace {

// Settings that take every path: raising and lowering in both banks, with
// and without Preserve Max, the masters both ways and at their ends.
std::vector<Body> Settings() {
  std::vector<Body> all;
  Body p = Defaults();
  const int32 mixed[6] = {40, -30, 0, 100, -100, 7};
  for (int32 k = 0; k < 6; ++k) p.saturation[k] = mixed[k], p.brightness[k] = -mixed[(k + 2) % 6];
  p.saturationMaster = 10, p.brightnessMaster = -10;
  all.push_back(p);
  p.saturationPreserveMax = 0, p.brightnessPreserveMax = 0, p.saturationMaster = -100, p.brightnessMaster = 100;
  all.push_back(p);
  for (int32 k = 0; k < 6; ++k) p.saturation[k] = -100 + 40 * k, p.brightness[k] = 100 - 40 * k;
  p.saturationMaster = 100, p.brightnessMaster = -100, p.brightnessPreserveMax = 1;
  all.push_back(p);
  return all;
}

template <typename Sample>
std::vector<Sample> Render(const Body& p, int32 planes, const Rect& out, int32 row, const std::vector<Sample>& source,
                           const std::vector<Sample>& before, bool plain) {
  Kernel::State s;
  ImageInfo image;
  image.planes = planes;
  Kernel::Prepare(p, image, s);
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

// Every 8-bit colour, as rows of 4096 pixels of 3 and of 4 samples.
TEST(BalvestaKernel, FastRenderGivesThePlainWalksBytesForEveryColour) {
  const Rect out{0, 0, 4096, 4096};
  for (int32 planes : {3, 4}) {
    std::vector<uint8> source(size_t(4096) * 4096 * size_t(planes));
    for (uint32 c = 0; c < (1u << 24); ++c)
      for (int32 k = 0; k < planes; ++k) source[size_t(c) * size_t(planes) + size_t(k)] = uint8(c >> (8 * (k % 3)));
    const std::vector<uint8> before(source.size(), 0x5A);
    for (const Body& p : Settings()) {
      ASSERT_TRUE(Render(p, planes, out, 4096 * planes, source, before, false) ==
                  Render(p, planes, out, 4096 * planes, source, before, true))
          << planes;
    }
  }
}

// 16-bit samples of every kind (beyond the host's scale now and then), and
// rows whose widths leave every count of pixels at their ends, in 8 bits
// as well.
template <typename Sample>
void ExpectSameBytes(int32 planes, const Rect& out, uint32 seed) {
  const int32 width = out.right - out.left, height = out.bottom - out.top;
  const int32 row = width * planes + 5;
  std::mt19937 rng(seed);
  std::vector<Sample> source(size_t(row) * size_t(height)), before(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (i > 8 && rng() % 5 == 0) {
      source[i] = source[i - 3];  // runs of greys and of equal channels
    } else if constexpr (sizeof(Sample) == 1) {
      source[i] = Sample(rng());
    } else {
      source[i] = Sample(rng() % 16 == 0 ? rng() : rng() % 32769);
    }
    before[i] = Sample(rng());
  }
  for (const Body& p : Settings())
    ASSERT_TRUE(Render(p, planes, out, row, source, before, false) == Render(p, planes, out, row, source, before, true))
        << planes << " " << width;
}

TEST(BalvestaKernel, FastRenderGivesThePlainWalksBytes) {
  uint32 seed = 1;
  for (int32 planes : {3, 4})
    for (const Rect& r : {Rect{0, 0, 64, 256}, Rect{5, 3, 40, 100}, Rect{0, 0, 3, 19}, Rect{1, 1, 4, 10}}) {
      ExpectSameBytes<uint16>(planes, r, seed++);
      ExpectSameBytes<uint8>(planes, r, seed++);
    }
  ExpectSameBytes<uint16>(5, Rect{0, 0, 8, 40}, seed++);  // no vector row: the plain walk
}

}  // namespace
}  // namespace vl::balvesta
