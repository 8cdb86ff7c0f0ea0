// Monotique's tone engine: the worked pixels of each stage, the tables'
// ends, and the render through our host in both depths with an alpha plane.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "plugins/monotique/monotique.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::monotique {
namespace {

Body Defaults() {
  Body p{};
  TableDefaults(kParams, &p);
  return p;
}

struct Tables {
  std::unique_ptr<ToneTables> t = std::make_unique<ToneTables>();
  Tables(const Body& p, int32 depth) { BuildTables(p, depth, t.get()); }
  std::array<int, 3> Convert8(uint8 r, uint8 g, uint8 b) const {
    uint8 px[3] = {r, g, b};
    ConvertPixel(*t, px);
    return {px[0], px[1], px[2]};
  }
};

using Px = std::array<int, 3>;

TEST(MonotiqueEngine, ResponseStage) {
  Body p = Defaults();
  p.responseOn = 0;
  EXPECT_EQ(Tables(p, 8).Convert8(255, 0, 0), (Px{255, 255, 255}));  // the brightest channel
  p = Defaults();  // Linear: (max + min) / 2
  const Tables linear(p, 8);
  EXPECT_EQ(linear.Convert8(255, 0, 0), (Px{127, 127, 127}));
  EXPECT_EQ(linear.Convert8(128, 128, 128), (Px{128, 128, 128}));
  // A grey keeps its level through the response whatever the settings.
  p.response[0] = 3, p.response[3] = 97, p.gamma = 60;
  const Tables odd(p, 16);
  for (uint32 v : {0u, 1000u, 16384u, 32768u}) EXPECT_EQ(Brightness(*odd.t, v, v, v), v);
  // All at 100: the brightest channel; all at 0: the darkest, for
  // saturated colours.
  for (int32& r : p.response) r = 100;
  p.gamma = 0;
  EXPECT_EQ(Brightness(*Tables(p, 16).t, 30000, 2000, 9000), 30000u);
  for (int32& r : p.response) r = 0;
  EXPECT_EQ(Brightness(*Tables(p, 16).t, 32768, 0, 20000), 0u);
}

TEST(MonotiqueEngine, TablesEnds) {
  Body p = Defaults();
  const Tables t(p, 16);
  EXPECT_EQ(t.t->saturationCurve[32768], 32768);
  EXPECT_EQ(t.t->saturationCurve[12345], 12345);  // Gamma 0: the identity
  EXPECT_EQ(t.t->hueResponse[6144], t.t->hueResponse[0]);
  EXPECT_EQ(kRiseWeights[0], 32768);
  EXPECT_EQ(kRiseWeights[1024], 0);
  // Tonal response off: the grey is the brightness itself.
  p.tonalOn = 0;
  const Tables off(p, 16);
  for (int32 i : {0, 1, 16384, 32768}) EXPECT_EQ(off.t->output[0][i], 32768 - i);
  EXPECT_EQ(Tables(p, 8).t->output[0][0], 255);
  // The filter's own hue at response 0 and strength 100 holds back all the
  // light it can: the whole tone curve is white.
  p = Defaults();
  p.filterOn = 1, p.filterHue = 120, p.filterStrength = 100, p.response[2] = 0;
  const Tables white(p, 16);
  for (int32 i = 0; i < kLevels; i += 4096) EXPECT_EQ(white.t->output[0][i], 32768) << i;
}

TEST(MonotiqueEngine, PaperGradeAndToning) {
  // Grade 2.0 is close to the identity, -1.0 soft, 5.0 hard: mid grey lighter
  // and darker in turn.
  Body p = Defaults();
  const int32 mid = Tables(p, 16).t->output[0][16384];
  EXPECT_NEAR(mid, 16384, 40);
  p.multigrade = -10;
  const int32 soft = Tables(p, 16).t->output[0][24576];
  p.multigrade = 50;
  const int32 hard = Tables(p, 16).t->output[0][24576];
  EXPECT_GT(soft, hard);
  // Tone leaves white neutral and tints mid grey; Tint tints white too.
  p = Defaults();
  p.tonalOn = 0, p.toningOn = 1, p.intensity = 100, p.toning[0] = 65535, p.toning[1] = 0, p.toning[2] = 0;
  const Tables tone(p, 16);
  EXPECT_EQ(tone.t->output[1][0], 32768);  // darkness 0: white
  EXPECT_EQ(tone.t->output[2][0], 32768);
  EXPECT_EQ(tone.t->output[1][16384], 0);
  EXPECT_EQ(tone.t->output[0][16384], 16384);
  p.toningMode = 0;
  const Tables tint(p, 16);
  EXPECT_EQ(tint.t->output[0][0], 32768);
  EXPECT_EQ(tint.t->output[1][0], 0);
}

// The render (the vector row where the processor has it, with the pixels
// after it one by one; without it pixel by pixel) gives the plain walk's
// bytes: random
// pixels (every order of the channels and their ties, greys) under settings
// that use every table, 3 and 4 planes, rows of every length.
TEST(MonotiqueEngine, FastRowsGiveThePlainWalksBytes) {
  std::mt19937 rng(11);
  Body p = Defaults();
  p.filterOn = 1, p.filterHue = 200, p.filterStrength = 45, p.gamma = -35, p.negativeExposure = 20;
  p.toningOn = 1, p.toningMode = 0, p.intensity = 60;
  for (int32 k = 0; k < 6; ++k) p.response[k] = int32(rng() % 101);
  for (int32 planes : {3, 4})
    for (bool vector : {true, false}) {
      SCOPED_TRACE(std::to_string(planes) + " planes" + (vector ? ", vector rows" : ", pixel by pixel"));
      auto state = std::make_unique<Kernel::State>();
      ImageInfo image;
      image.width = 61, image.height = 40, image.planes = planes, image.depth = 8, image.mode = plugInModeRGBColor;
      ASSERT_EQ(Kernel::Prepare(p, image, *state), noErr);
      if (!vector) state->row8 = nullptr;
      else if (!state->row8) GTEST_SKIP() << "no vector row on this processor";
      std::vector<uint8> in(size_t(image.width * image.height * planes));
      for (uint8& v : in) v = uint8(rng() % 4 == 0 ? rng() % 8 * 36 : rng());  // ties and greys often
      std::vector<uint8> fast(in.size()), plain(in.size());
      for (int32 w = 1; w <= image.width; w += 6) {
        const Rect r{0, 0, int16(image.height), int16(w)};
        const int32 rowBytes = image.width * planes;
        Kernel::Process(*state, Tile<uint8>{r, r, in.data(), rowBytes, fast.data(), rowBytes, planes});
        Kernel::ProcessPlain(*state, Tile<uint8>{r, r, in.data(), rowBytes, plain.data(), rowBytes, planes});
        ASSERT_EQ(fast, plain) << "width " << w;
      }
    }
}

class MonotiqueHost : public test::TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_MONOTIQUE; }
};

TEST_F(MonotiqueHost, RendersBothDepthsAndLeavesAlphaAlone) {
  Body p = Defaults();
  p.filterOn = 1, p.filterHue = 30, p.filterStrength = 70, p.gamma = 40, p.exposure = 20, p.multigrade = 35;
  p.toningOn = 1, p.intensity = 40;
  for (int32_t depth : {8, 16})
    for (int32_t planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      NewHost();
      test::KeepBlock(*host, test::BlockWith({{"filterOn", 1}, {"filterHue", 30}, {"filterStrength", 70},
                                              {"gamma", 40}, {"exposure", 20}, {"multigrade", 35},
                                              {"toningOn", 1}, {"intensity", 40}}));
      const host::Image in = test::Pattern(300, 260, planes, depth);
      host::Image out;
      ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
      const Tables t(p, depth);
      host::Image want = in;
      for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
          if (depth == 16) ConvertPixel(*t.t, want.Row16(y) + size_t(x * planes));
          else ConvertPixel(*t.t, want.Row(y) + size_t(x * planes));
        }
      ASSERT_TRUE(out.data == want.data);
    }
}

}  // namespace
}  // namespace vl::monotique
