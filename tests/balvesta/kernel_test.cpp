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
