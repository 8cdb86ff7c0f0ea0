// Tintara's correction: the tables' worked values, the pixel rules at the
// sphere's centre and edge, and the render against the plain walk.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "plugins/tintara/tintara.h"

namespace vl::tintara {
namespace {

Body Colours(int32 range, std::initializer_list<int32> source, std::initializer_list<int32> destination) {
  Body p{};
  TableDefaults(kParams, &p);
  p.range = range;
  int32 c = 0;
  for (int32 v : source) p.channel[c++].source = v;
  c = 0;
  for (int32 v : destination) p.channel[c++].destination = v;
  return p;
}

struct Engine {
  std::unique_ptr<Kernel::State> state = std::make_unique<Kernel::State>();
  Engine(const Body& p, int32 mode, int32 planes = 3, int32 depth = 16) {
    ImageInfo image;
    image.mode = mode, image.planes = planes, image.depth = depth, image.width = image.height = 8;
    EXPECT_EQ(Kernel::Prepare(p, image, *state), noErr);
  }
  const Correction& k() const { return state->correction; }
  std::vector<uint16> Correct(std::vector<uint16> p) const {
    CorrectPixel(state->falloff, state->correction, p.data(), int32(p.size()));
    return p;
  }
};

TEST(TintaraTables, FalloffAndLevels) {
  auto f = std::make_unique<Falloff>();
  BuildFalloff(f.get());
  EXPECT_EQ(f->weight[0], 32768);
  EXPECT_EQ(f->weight[65536], 0);
  for (int32 i = 1; i < kFalloffEntries; ++i) ASSERT_LE(f->weight[i], f->weight[i - 1]) << i;
  // Bytes to levels and back give every byte again.
  for (uint32 v = 0; v < 256; ++v) ASSERT_EQ(Byte8(Level8(v)), v);
  EXPECT_EQ(Level8(255), 32768);
}

TEST(TintaraTables, RadiusByRange) {
  const Engine def(Colours(500, {}, {}), plugInModeRGBColor);
  EXPECT_EQ(def.k().radius, 16384);
  EXPECT_EQ(def.k().steps, 2049);
  const Engine none(Colours(0, {}, {}), plugInModeRGBColor);
  EXPECT_EQ(none.k().radius, 0);
  EXPECT_EQ(none.k().steps, 1);
  // At 100.0 the count is capped, and the scale follows the cap: a pixel
  // one full channel span away still lies (just) inside.
  const Engine full(Colours(1000, {}, {}), plugInModeRGBColor);
  EXPECT_EQ(full.k().radius, 65536);
  EXPECT_EQ(full.k().steps, 4097);
  EXPECT_LT(full.k().distance[4096 + 4096], kOutside);
  EXPECT_EQ(full.k().distance[4096 + 4096], int32(4096.0 * 4096.0 * (131072.0 / (4097.0 * 4097.0)) + 0.5));
}

TEST(TintaraTables, LevelsByMode) {
  // RGB names levels, the ink modes count ink, Lab's a and b sit around the middle.
  const Engine rgb(Colours(500, {1000, 500, 0, 0}, {}), plugInModeRGBColor, 4);
  EXPECT_EQ(rgb.k().source[0], 32768);
  EXPECT_EQ(rgb.k().source[1], 16384);
  EXPECT_EQ(rgb.k().source[2], 0);
  EXPECT_EQ(rgb.k().source[3], 32768);  // an alpha counts like ink: 0 is opaque
  const Engine cmyk(Colours(500, {0, 1000, 250, 0}, {}), plugInModeCMYK64, 4);
  EXPECT_EQ(cmyk.k().source[0], 32768);
  EXPECT_EQ(cmyk.k().source[1], 0);
  EXPECT_EQ(cmyk.k().source[2], 24576);
  const Engine lab(Colours(500, {500, 0, -1280}, {}), plugInModeLabColor);
  EXPECT_EQ(lab.k().source[0], 16384);
  EXPECT_EQ(lab.k().source[1], int32(1.28 * 0.3921568627450981 * 32768 + 0.5));
  EXPECT_EQ(lab.k().source[2], 0);
  // Channels 4 and above take the range as both colours, as ink.
  EXPECT_EQ(rgb.k().extra, 16384);
  // Grey values beyond full scale are held to it, so no difference leaves
  // the distance table.
  const Engine grey(Colours(500, {1271}, {-1280}), plugInModeGrayScale, 1);
  EXPECT_EQ(grey.k().source[0], 0);
  EXPECT_EQ(grey.k().destination[0], 32768);
}

TEST(TintaraCorrection, EdgeCases) {
  // At the source colour: the full difference.
  const Engine e(Colours(500, {800, 200, 400}, {300, 900, 400}), plugInModeRGBColor);
  const auto& k = e.k();
  EXPECT_EQ(e.Correct({k.source[0], k.source[1], k.source[2]}),
            (std::vector<uint16>{k.destination[0], k.destination[1], k.destination[2]}));
  // Far away: untouched.
  EXPECT_EQ(e.Correct({0, 32768, 32768}), (std::vector<uint16>{0, 32768, 32768}));
  // Range 0: 0..7 levels above the source in every channel get the whole
  // shift; one level below is outside.
  const Engine zero(Colours(0, {500, 500, 500}, {600, 500, 500}), plugInModeRGBColor);
  const uint16 s = zero.k().source[0], d = zero.k().destination[0];
  EXPECT_EQ(zero.Correct({uint16(s + 7), s, uint16(s + 7)})[0], s + 7 + (d - s));
  EXPECT_EQ(zero.Correct({uint16(s - 1), s, s})[0], s - 1);
  EXPECT_EQ(zero.Correct({s, s, uint16(s + 8)})[0], s);
  // Shifts beyond full scale or below zero are clamped.
  const Engine up(Colours(500, {950, 50, 500}, {1000, 0, 500}), plugInModeRGBColor);
  const auto moved = up.Correct({32000, 800, 16384});
  EXPECT_EQ(moved[0], 32768);
  EXPECT_EQ(moved[1], 0);
  // Source equal to destination: nothing moves anywhere.
  const Engine same(Colours(1000, {300, 300, 300}, {300, 300, 300}), plugInModeRGBColor);
  for (int32 w = 0; w < kWeightSteps; ++w) ASSERT_EQ(same.k().shift[0][w], 0);
}

// The render over one tile of random pixels, plain and fast.
template <typename Sample>
void CompareWithPlain(const Body& p, int32 mode, int32 planes, uint32 seed) {
  const int32 depth = sizeof(Sample) * 8;
  Engine e(p, mode, planes, depth);
  const int32 w = 37, h = 9;
  std::mt19937 rng(seed);
  std::vector<Sample> in(size_t(w * h * planes)), fast(in.size()), plain(in.size());
  const Correction& k = e.k();
  for (size_t i = 0; i < in.size(); ++i) {
    // Half near the source colour, half anywhere.
    const int32 c = int32(i % size_t(planes));
    const int32 full = depth == 8 ? 255 : 32768;
    int32 v = int32(rng() % uint32(full + 1));
    if (rng() & 1) {
      const int32 s = depth == 8 ? (k.SourceLevel(c) * 255 + 16384) >> 15 : k.SourceLevel(c);
      const int32 jitter = depth == 8 ? 2 : 20;
      v = s + int32(rng() % uint32(2 * jitter + 1)) - jitter;
    }
    in[i] = Sample(v < 0 ? 0 : v > full ? full : v);
  }
  Tile<Sample> t{Rect{0, 0, int16(h), int16(w)}, Rect{0, 0, int16(h), int16(w)},
                 reinterpret_cast<const uint8*>(in.data()), int32(w * planes * sizeof(Sample)), nullptr,
                 int32(w * planes * sizeof(Sample)), planes};
  t.outData = reinterpret_cast<uint8*>(fast.data());
  Kernel::Process(*e.state, t);
  t.outData = reinterpret_cast<uint8*>(plain.data());
  Kernel::ProcessPlain(*e.state, t);
  ASSERT_EQ(fast, plain) << "mode " << mode << " planes " << planes << " depth " << depth;
  int32 changed = 0;
  for (size_t i = 0; i < in.size(); ++i) changed += in[i] != plain[i];
  EXPECT_GT(changed, 0) << "mode " << mode << " planes " << planes << " depth " << depth;
}

// A 16-bit sample beyond the host's scale is measured as 32768 (its step
// would leave the distance table): at the source colour otherwise, the
// pixel moves as the one at 32768 does, and its own move is held to 32768.
TEST(TintaraCorrection, SamplesBeyondTheScaleAreMeasuredAtItsTop) {
  const Engine e(Colours(300, {1000, 500, 300}, {800, 100, 900}), plugInModeRGB48);
  const uint16 g = e.k().source[1], b = e.k().source[2];
  const auto beyond = e.Correct({65535, g, b}), top = e.Correct({32768, g, b});
  EXPECT_NE(top[1], g);
  EXPECT_EQ(beyond[1], top[1]);
  EXPECT_EQ(beyond[2], top[2]);
  EXPECT_EQ(beyond[0], 32768);
}

TEST(TintaraCorrection, RenderEqualsThePlainWalk) {
  const Body params[] = {Colours(500, {800, 200, 400, 100}, {300, 900, 400, 600}),
                         Colours(1000, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}),
                         Colours(120, {500, -300, 700, 0}, {650, 600, -900, 0})};
  const struct {
    int32 mode, planes;
  } images[] = {{plugInModeRGBColor, 3}, {plugInModeRGBColor, 4}, {plugInModeCMYKColor, 5},
                {plugInModeLabColor, 3}, {plugInModeGrayScale, 1}, {plugInModeMultichannel, 2}};
  uint32 seed = 1;
  for (const Body& p : params)
    for (const auto& im : images) {
      CompareWithPlain<uint8>(p, im.mode, im.planes, seed++);
      CompareWithPlain<uint16>(p, im.mode, im.planes, seed++);
    }
}

// Every 8-bit colour of three planes, in rows of 256 pixels, through each
// vector width's rows and the plain walk: wide and narrow spheres, moves
// that clip at both ends, no range, Lab's levels.
TEST(TintaraCorrection, VectorRowsGiveThePlainWalksBytesForEveryColour) {
  const struct {
    Body p;
    int32 mode;
  } cases[] = {{Colours(800, {800, 500, 300}, {300, 500, 800}), plugInModeRGBColor},
               {Colours(1000, {0, 0, 0}, {1000, 1000, 1000}), plugInModeRGBColor},
               {Colours(350, {1000, 20, 990}, {0, 1000, 0}), plugInModeRGBColor},
               {Colours(0, {500, 500, 500}, {0, 0, 0}), plugInModeRGBColor},
               {Colours(120, {500, -300, 700}, {650, 600, -900}), plugInModeLabColor}};
  std::vector<uint8> in(256 * 256 * 3), plain(in.size()), fast(in.size());
  const Rect r{0, 0, 256, 256};
  int32 ran = 0;
  for (const auto& c : cases) {
    Engine e(c.p, c.mode, 3, 8);
    for (int32 red = 0; red < 256; ++red) {
      for (int32 i = 0; i < 65536; ++i) in[3 * i] = uint8(red), in[3 * i + 1] = uint8(i >> 8), in[3 * i + 2] = uint8(i);
      Kernel::ProcessPlain(*e.state, Tile<uint8>{r, r, in.data(), 768, plain.data(), 768, 3});
      for (int32 widest : {512, 256}) {
        e.state->row8 = VectorRow8(3, widest);
        if (!e.state->row8) continue;
        ++ran;
        Kernel::Process(*e.state, Tile<uint8>{r, r, in.data(), 768, fast.data(), 768, 3});
        ASSERT_EQ(fast, plain) << "mode " << c.mode << ", range " << c.p.range << ", red " << red << ", " << widest
                               << "-bit lanes";
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no vector rows on this processor";
}

// Random rows of every length (the tails of both group sizes) through each
// vector width, 8 and 16 bits (16-bit samples near the source, anywhere,
// and beyond the host's scale), RGB and Lab.
TEST(TintaraCorrection, VectorRowsGiveThePlainWalksBytes) {
  const struct {
    Body p;
    int32 mode;
  } cases[] = {{Colours(700, {600, 400, 500}, {100, 900, 500}), plugInModeRGBColor},
               {Colours(1000, {0, 1000, 0}, {1000, 0, 1000}), plugInModeRGBColor},
               {Colours(150, {500, -300, 700}, {650, 600, -900}), plugInModeLabColor}};
  std::mt19937 rng(3);
  const int32 w = 53, h = 3;
  int32 ran = 0;
  for (const auto& c : cases)
    for (int32 depth : {8, 16})
      for (int32 widest : {512, 256}) {
        const int32 mode = depth == 8 ? c.mode : c.mode == plugInModeLabColor ? plugInModeLab48 : plugInModeRGB48;
        Engine e(c.p, mode, 3, depth);
        e.state->row8 = depth == 8 ? VectorRow8(3, widest) : nullptr;
        e.state->row16 = depth == 16 ? VectorRow16(3, widest) : nullptr;
        if (!e.state->row8 && !e.state->row16) continue;
        ++ran;
        const auto run = [&](auto sample) {
          using Sample = decltype(sample);
          std::vector<Sample> in(size_t(w * h * 3)), fast(in.size()), plain(in.size());
          for (size_t i = 0; i < in.size(); ++i) {
            const int32 s = e.k().source[i % 3];
            const uint32 pick = uint32(rng() % 16);
            int32 v = pick < 8    ? s + int32(rng() % 4001) - 2000  // near the source
                      : pick < 15 ? int32(rng() % 32769)
                                  : 32769 + int32(rng() % 32767);  // beyond the scale
            if (depth == 8) v = int32(rng() % 2) ? (s * 255 + 16384) >> 15 : int32(rng() % 256);
            in[i] = Sample(v < 0 ? 0 : v);
          }
          const int32 rowBytes = w * 3 * int32(sizeof(Sample));
          for (int32 width = 1; width <= w; ++width) {
            const Rect r{0, 0, int16(h), int16(width)};
            const auto* src = reinterpret_cast<const uint8*>(in.data());
            auto* f = reinterpret_cast<uint8*>(fast.data());
            auto* g = reinterpret_cast<uint8*>(plain.data());
            Kernel::Process(*e.state, Tile<Sample>{r, r, src, rowBytes, f, rowBytes, 3});
            Kernel::ProcessPlain(*e.state, Tile<Sample>{r, r, src, rowBytes, g, rowBytes, 3});
            ASSERT_EQ(fast, plain) << "mode " << mode << ", width " << width << ", " << widest << "-bit lanes";
          }
          int32 changed = 0;
          for (size_t i = 0; i < in.size(); ++i) changed += in[i] != plain[i];
          EXPECT_GT(changed, 0) << "mode " << mode;
        };
        if (depth == 8) run(uint8{});
        else run(uint16{});
      }
  if (ran == 0) GTEST_SKIP() << "no vector rows on this processor";
}

TEST(TintaraCorrection, EightBitFollowsSixteenBit) {
  // The same colours corrected from 8-bit and from 16-bit samples agree up
  // to the 8-bit rounding.
  const Engine e16(Colours(600, {700, 300, 200}, {200, 500, 900}), plugInModeRGB48);
  for (uint32 r = 0; r < 256; r += 5)
    for (uint32 g = 0; g < 256; g += 15) {
      const uint8 px[3] = {uint8(r), uint8(g), 60};
      std::vector<uint16> levels{Level8(px[0]), Level8(px[1]), Level8(px[2])};
      const auto out = e16.Correct(levels);
      const int32 want = (out[0] * 255 + 16384) >> 15;
      // The 8-bit render of that pixel.
      uint8 dst[3];
      Tile<uint8> t{Rect{0, 0, 1, 1}, Rect{0, 0, 1, 1}, px, 3, dst, 3, 3};
      Kernel::Process(*e16.state, t);
      ASSERT_LE(std::abs(dst[0] - want), 1) << r << " " << g;
    }
}

}  // namespace
}  // namespace vl::tintara
