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

// Samples of every value, with runs of repeated pixels so that colours are
// met again; 16-bit ones now and then beyond the host's scale.
template <typename Sample>
std::vector<Sample> Pixels(size_t count, int32 planes, uint32 seed) {
  std::mt19937 rng(seed);
  std::vector<Sample> v(count);
  for (size_t i = 0; i < count; ++i) {
    if (i >= size_t(planes) * 4 && rng() % 3 == 0) {
      v[i] = v[i - size_t(planes) * (1 + rng() % 4)];
    } else if constexpr (sizeof(Sample) == 1) {
      v[i] = Sample(rng());
    } else {
      v[i] = Sample(rng() % 16 == 0 ? rng() : rng() % 32769);
    }
  }
  return v;
}

template <typename Sample>
void ExpectSameBytes(const Body& p, int32 planes, const Rect& out, uint32 seed) {
  Kernel::State s;
  Kernel::Prepare(p, ImageInfo{}, s);
  const int32 width = out.right - out.left, height = out.bottom - out.top;
  const int32 row = width * planes + 5;
  const std::vector<Sample> source = Pixels<Sample>(size_t(row) * size_t(height), planes, seed);
  const std::vector<Sample> before = Pixels<Sample>(size_t(row) * size_t(height), planes, seed + 1);
  auto render = [&](bool plain) {
    std::vector<Sample> result = before;
    const Tile<Sample> t{out, out, reinterpret_cast<const uint8*>(source.data()), int32(row * sizeof(Sample)),
                         reinterpret_cast<uint8*>(result.data()), int32(row * sizeof(Sample)), planes};
    if (plain) {
      Kernel::ProcessPlain(s, t);
    } else {
      Kernel::Process(s, t);
    }
    return result;
  };
  EXPECT_TRUE(render(false) == render(true));
}

TEST(BalvestaKernel, FastRenderGivesThePlainWalksBytes) {
  Body a = Defaults(), b = Defaults();
  for (int k = 0; k < 6; ++k) a.saturation[k] = 30 * k - 80, a.brightness[k] = 70 - 25 * k;
  a.saturationMaster = -40, a.brightnessMaster = 55, a.brightnessPreserveMax = 0;
  b.saturationMaster = 100, b.brightness[2] = -100;
  uint32 seed = 1;
  for (const Body& p : {a, b})
    for (int32 planes : {3, 4})
      for (const Rect& r : {Rect{0, 0, 64, 256}, Rect{7, 3, 40, 100}}) {
        ExpectSameBytes<uint8>(p, planes, r, seed++);
        ExpectSameBytes<uint16>(p, planes, r, seed++);
      }
}

}  // namespace
}  // namespace vl::balvesta
