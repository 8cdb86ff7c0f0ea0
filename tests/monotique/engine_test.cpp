// Monotique's tone engine: the worked pixels of each stage, the tables'
// ends, and the render through our host in both depths with an alpha plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <tuple>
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

// Settings that use every table in turn: a busy mix, a response at its
// extremes with the strongest gamma, a full filter without the tonal
// stage, toning by Tone.
std::vector<Body> Settings(std::mt19937& rng) {
  std::vector<Body> all;
  Body p = Defaults();
  p.filterOn = 1, p.filterHue = 200, p.filterStrength = 45, p.gamma = -35, p.negativeExposure = 20;
  p.toningOn = 1, p.toningMode = 0, p.intensity = 60;
  for (int32 k = 0; k < 6; ++k) p.response[k] = int32(rng() % 101);
  all.push_back(p);
  p = Defaults();
  const int32 extremes[6] = {0, 100, 0, 100, 3, 97};
  for (int32 k = 0; k < 6; ++k) p.response[k] = extremes[k];
  p.gamma = 100, p.multigrade = 50, p.exposure = -70;
  all.push_back(p);
  p.gamma = -100;
  all.push_back(p);
  p = Defaults();
  p.filterOn = 1, p.filterHue = 330, p.filterStrength = 100, p.tonalOn = 0;
  all.push_back(p);
  p = Defaults();
  p.toningOn = 1, p.toningMode = 1, p.intensity = 100, p.toning[0] = 9000, p.toning[1] = 40000;
  p.negativeExposure = -60;
  all.push_back(p);
  return all;
}

// One vector row width of an image at 8 or 16 bits; null where the
// processor lacks it.
bool UseRows(Kernel::State& s, int32 depth, int32 planes, int32 widest) {
  s.row8 = depth == 8 ? VectorRow8(planes, widest) : nullptr;
  s.row16 = depth == 16 ? VectorRow16(planes, widest) : nullptr;
  return s.row8 || s.row16;
}

// The vector rows of each width give the plain walk's bytes: random pixels
// (every order of the channels and their ties, greys; 16-bit samples
// beyond the host's scale) under each setting, 3 and 4 planes, rows of
// every length (the tails of both group sizes).
TEST(MonotiqueEngine, VectorRowsGiveThePlainWalksBytes) {
  std::mt19937 rng(11);
  int32 ran = 0;
  for (const Body& p : Settings(rng))
    for (int32 depth : {8, 16})
      for (int32 planes : {3, 4})
        for (int32 widest : {512, 256}) {
          SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes, " +
                       std::to_string(widest) + "-bit lanes");
          auto state = std::make_unique<Kernel::State>();
          ImageInfo image;
          image.width = 61, image.height = 9, image.planes = planes, image.depth = depth;
          image.mode = depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
          ASSERT_EQ(Kernel::Prepare(p, image, *state), noErr);
          if (!UseRows(*state, depth, planes, widest)) continue;
          ++ran;
          const size_t samples = size_t(image.width * image.height * planes);
          const auto pick = [&rng, depth]() -> uint32 {
            if (depth == 8) return uint32(rng() % 4 == 0 ? rng() % 8 * 36 : rng() % 256);  // ties and greys often
            switch (rng() % 8) {
              case 0: return uint32(rng() % 5 * 8192);  // ties, greys, the scale's ends
              case 1: return uint32(32768 + rng() % 32768);  // beyond the scale
              default: return uint32(rng() % 32769);
            }
          };
          const auto run = [&](auto sample) {
            using Sample = decltype(sample);
            std::vector<Sample> in(samples), fast(samples), plain(samples);
            for (Sample& v : in) v = Sample(pick());
            const int32 rowBytes = image.width * planes * int32(sizeof(Sample));
            for (int32 w = 1; w <= image.width; w += 4) {
              const Rect r{0, 0, int16(image.height), int16(w)};
              auto* src = reinterpret_cast<const uint8*>(in.data());
              auto* f = reinterpret_cast<uint8*>(fast.data());
              auto* g = reinterpret_cast<uint8*>(plain.data());
              Kernel::Process(*state, Tile<Sample>{r, r, src, rowBytes, f, rowBytes, planes});
              Kernel::ProcessPlain(*state, Tile<Sample>{r, r, src, rowBytes, g, rowBytes, planes});
              ASSERT_EQ(fast, plain) << "width " << w;
            }
          };
          if (depth == 8) run(uint8{});
          else run(uint16{});
        }
  if (ran == 0) GTEST_SKIP() << "no vector rows on this processor";
}

// Every 8-bit colour, in rows of 256 pixels, through each width's rows and
// the plain walk, under each setting.
TEST(MonotiqueEngine, VectorRowsGiveThePlainWalksBytesForEveryColour) {
  std::mt19937 rng(5);
  std::vector<uint8> in(256 * 256 * 3), plain(in.size()), fast(in.size());
  const Rect r{0, 0, 256, 256};
  int32 ran = 0;
  for (const Body& p : Settings(rng)) {
    auto state = std::make_unique<Kernel::State>();
    ImageInfo image;
    image.width = 256, image.height = 256, image.planes = 3, image.depth = 8, image.mode = plugInModeRGBColor;
    ASSERT_EQ(Kernel::Prepare(p, image, *state), noErr);
    for (int32 red = 0; red < 256; ++red) {
      for (int32 i = 0; i < 65536; ++i) in[3 * i] = uint8(red), in[3 * i + 1] = uint8(i >> 8), in[3 * i + 2] = uint8(i);
      Kernel::ProcessPlain(*state, Tile<uint8>{r, r, in.data(), 768, plain.data(), 768, 3});
      for (int32 widest : {512, 256}) {
        if (!UseRows(*state, 8, 3, widest)) continue;
        ++ran;
        Kernel::Process(*state, Tile<uint8>{r, r, in.data(), 768, fast.data(), 768, 3});
        ASSERT_EQ(fast, plain) << "red " << red << ", " << widest << "-bit lanes";
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector rows on this processor";
}

// 8-bit rows longer than a vector step and than a chunk of the row (512
// pixels), 3 and 4 planes: whole steps, chunks and the tails after them.
TEST(MonotiqueEngine, LongVectorRowsGiveThePlainWalksBytes) {
  std::mt19937 rng(17);
  int32 ran = 0;
  for (const Body& p : Settings(rng))
    for (int32 planes : {3, 4})
      for (int32 width : {64, 65, 191, 512, 513, 1089}) {
        auto state = std::make_unique<Kernel::State>();
        ImageInfo image;
        image.width = width, image.height = 2, image.planes = planes, image.depth = 8, image.mode = plugInModeRGBColor;
        ASSERT_EQ(Kernel::Prepare(p, image, *state), noErr);
        std::vector<uint8> in(size_t(width * 2 * planes)), fast(in.size()), plain(in.size());
        for (uint8& v : in) v = uint8(rng() % 4 == 0 ? rng() % 8 * 36 : rng() % 256);
        const Rect r{0, 0, 2, int16(width)};
        const int32 rowBytes = width * planes;
        Kernel::ProcessPlain(*state, Tile<uint8>{r, r, in.data(), rowBytes, plain.data(), rowBytes, planes});
        for (int32 widest : {512, 256}) {
          if (!UseRows(*state, 8, planes, widest)) continue;
          ++ran;
          std::fill(fast.begin(), fast.end(), uint8(7));
          Kernel::Process(*state, Tile<uint8>{r, r, in.data(), rowBytes, fast.data(), rowBytes, planes});
          ASSERT_EQ(fast, plain) << planes << " planes, width " << width << ", " << widest << "-bit lanes";
        }
      }
  if (ran == 0) GTEST_SKIP() << "no vector rows on this processor";
}

// Every saturation index 0..32768 (16-bit pixels 32768, 32768 - j,
// 32768 - j with the filter off) through each width's rows, under gammas
// of both signs: the rows work the saturation curve out rather than look
// it up.
TEST(MonotiqueEngine, VectorRowsGiveThePlainWalksBytesForEverySaturation) {
  constexpr int32 kWidth = 128, kHeight = 257;  // 32896 pixels
  std::vector<uint16> in(size_t(kWidth * kHeight * 3)), fast(in.size()), plain(in.size());
  for (int32 i = 0; i < kWidth * kHeight; ++i) {
    const uint16 j = uint16(32768 - (i > 32768 ? 32768 : i));
    in[3 * size_t(i)] = 32768, in[3 * size_t(i) + 1] = j, in[3 * size_t(i) + 2] = j;
  }
  const Rect r{0, 0, kHeight, kWidth};
  const int32 rowBytes = kWidth * 3 * 2;
  const auto* src = reinterpret_cast<const uint8*>(in.data());
  int32 ran = 0;
  for (int32 gamma : {-100, -37, 41, 100}) {
    Body p = Defaults();
    p.gamma = gamma, p.response[0] = 10, p.response[1] = 90;
    auto state = std::make_unique<Kernel::State>();
    ImageInfo image;
    image.width = kWidth, image.height = kHeight, image.planes = 3, image.depth = 16, image.mode = plugInModeRGB48;
    ASSERT_EQ(Kernel::Prepare(p, image, *state), noErr);
    auto* want = reinterpret_cast<uint8*>(plain.data());
    Kernel::ProcessPlain(*state, Tile<uint16>{r, r, src, rowBytes, want, rowBytes, 3});
    for (int32 widest : {512, 256}) {
      if (!UseRows(*state, 16, 3, widest)) continue;
      ++ran;
      Kernel::Process(*state, Tile<uint16>{r, r, src, rowBytes, reinterpret_cast<uint8*>(fast.data()), rowBytes, 3});
      ASSERT_EQ(fast, plain) << "gamma " << gamma << ", " << widest << "-bit lanes";
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector rows on this processor";
}

// A state prepared again keeps its tables only for the same settings and
// depth: after each change of one setting, of the depth or of the planes,
// it renders what a fresh state renders.
TEST(MonotiqueEngine, PreparedAgainFollowsEveryChange) {
  std::mt19937 rng(9);
  Body p = Defaults();
  p.filterOn = 1, p.toningOn = 1;
  std::vector<std::tuple<Body, int32, int32>> steps;  // settings, depth, planes
  const auto add = [&](int32 depth, int32 planes) { steps.emplace_back(p, depth, planes); };
  add(8, 3), add(8, 3);
  p.gamma = 45, add(8, 3);
  p.toning[1] = 1234, add(8, 3);
  p.response[5] = 7, add(8, 4);
  add(16, 3);
  p.filterHue = 77, add(16, 3);
  add(8, 3);
  p.multigrade = -3, add(8, 5);
  add(8, 3);
  p.common.showDialog = 1, add(8, 3);  // the common block alone: the same tables
  auto reused = std::make_unique<Kernel::State>();
  for (size_t i = 0; i < steps.size(); ++i) {
    const auto& [settings, depth, planes] = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    auto fresh = std::make_unique<Kernel::State>();
    ImageInfo image;
    image.width = 37, image.height = 5, image.planes = planes, image.depth = depth;
    image.mode = depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
    ASSERT_EQ(Kernel::Prepare(settings, image, *reused), noErr);
    ASSERT_EQ(Kernel::Prepare(settings, image, *fresh), noErr);
    const size_t bytes = size_t(image.width * image.height * planes * depth / 8);
    std::vector<uint8> in(bytes), a(bytes), b(bytes);
    for (size_t j = 0; j < bytes; j += depth / 8) {
      if (depth == 16) {
        const uint16 v = uint16(rng() % 32769);
        std::memcpy(&in[j], &v, 2);
      } else {
        in[j] = uint8(rng());
      }
    }
    const Rect r{0, 0, int16(image.height), int16(image.width)};
    const int32 rowBytes = image.width * planes * depth / 8;
    if (depth == 16) {
      Kernel::Process(*reused, Tile<uint16>{r, r, in.data(), rowBytes, a.data(), rowBytes, planes});
      Kernel::Process(*fresh, Tile<uint16>{r, r, in.data(), rowBytes, b.data(), rowBytes, planes});
    } else {
      Kernel::Process(*reused, Tile<uint8>{r, r, in.data(), rowBytes, a.data(), rowBytes, planes});
      Kernel::Process(*fresh, Tile<uint8>{r, r, in.data(), rowBytes, b.data(), rowBytes, planes});
    }
    ASSERT_EQ(a, b);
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
