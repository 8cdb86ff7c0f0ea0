// Halvenor: the worked example and the curves' edge cases, the fast render
// against the plain walk, whole images through our host against a blur of
// the padded image and the blend, the alpha options, and the tool.
#include <random>

#include "host/imageio/imageio.h"
#include "plugins/halvenor/halvenor.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/toolkits/blur/reference.h"

namespace vl::test {
namespace {

using halvenor::HalvenorParams;
using halvenor::Kernel;
using halvenor::Tables;

HalvenorParams Params(int32 radiation, int32 intensity, int32 mist, int32 useAlpha = 0, int32 invert = 0) {
  HalvenorParams p{};
  TableDefaults(halvenor::kParams, &p);
  p.radiation = radiation, p.intensity = intensity, p.mist = mist, p.useAlpha = useAlpha, p.invert = invert;
  return p;
}

TEST(HalvenorSetup, WorkedExample) {
  EXPECT_EQ(halvenor::Margin(50, 3000, 2000, 0x10000), 112);
  EXPECT_EQ(halvenor::Margin(50, 3000, 2000, 4 << 16), 28);
  EXPECT_EQ(halvenor::Margin(100, 30000, 30000, 0x10000), 255);  // R held to 255
  EXPECT_EQ(halvenor::Margin(100, 3000, 2000, 0x8000), 255);     // a rate below 1 cannot pass it

  static Tables t;
  halvenor::BuildTables(Params(50, 50, 0), 8, &t);
  const int glowAt[][2] = {{0, 0}, {64, 71}, {128, 139}, {192, 202}, {255, 255}};
  for (const auto& g : glowAt) EXPECT_EQ(t.glow8[g[0]], g[1]) << g[0];
  EXPECT_EQ(t.weight[0], 16384);
  EXPECT_EQ(t.weight[892], 12293);
  EXPECT_EQ(t.weight[1400], 6305);
  EXPECT_EQ(t.weight[1785], 0);
  const uint8 x[3] = {100, 100, 100};
  uint8 d[3] = {200, 200, 200};
  halvenor::Blend(t, x, d);
  EXPECT_EQ(d[0], 121);
  EXPECT_EQ(d[2], 121);

  halvenor::BuildTables(Params(50, 50, 100), 8, &t);
  EXPECT_EQ(t.mist8[0], 64);
  EXPECT_EQ(t.mist8[128], 160);
  EXPECT_EQ(t.mist8[255], 255);
  halvenor::BuildTables(Params(50, 50, 100), 16, &t);
  EXPECT_EQ(t.mist16[0], 8192);
  EXPECT_EQ(t.mist16[32768], 32768);
  EXPECT_EQ(t.weight[0], 16384);
  EXPECT_EQ(t.weight[1792], 0);
}

// Radiation 0 leaves the glow curve the identity; intensity 0 weighs
// nothing; intensity 100 on a black blur gives the glow exactly.
TEST(HalvenorSetup, CurvesAtTheirEnds) {
  static Tables t;
  for (int32 depth : {8, 16}) {
    halvenor::BuildTables(Params(0, 0, 0), depth, &t);
    for (int32 i = 0; i <= (depth == 16 ? 32768 : 255); ++i) {
      ASSERT_EQ(depth == 16 ? t.glow16[i] : t.glow8[i], i) << depth;
      ASSERT_EQ(depth == 16 ? t.mist16[i] : t.mist8[i], i) << depth;
    }
    for (int32 b = 0; b <= (depth == 16 ? 1792 : 1785); ++b) ASSERT_EQ(t.weight[b], 0);
  }
  halvenor::BuildTables(Params(100, 100, 0), 16, &t);
  EXPECT_EQ(t.weight[0], 32768);
  const uint16 x[3] = {30000, 5, 12000};
  uint16 d[3] = {0, 0, 0};
  halvenor::Blend(t, x, d);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 0);
  // A white blur (8-bit brightness 1785) weighs 0: the source passes.
  halvenor::BuildTables(Params(100, 100, 0), 8, &t);
  const uint8 x8[3] = {7, 99, 201};
  uint8 white[3] = {255, 255, 255};
  halvenor::Blend(t, x8, white);
  EXPECT_EQ(white[0], 7);
  EXPECT_EQ(white[1], 99);
  EXPECT_EQ(white[2], 201);
}

// ---- The fast render against the plain walk -------------------------------------

template <typename Sample>
void ExpectFastIsPlain(int32 planes, const HalvenorParams& p, int32 width, int32 height, Rect out, uint32 seed) {
  const ImageInfo image{.width = width, .height = height, .planes = planes, .depth = int32(sizeof(Sample) * 8)};
  static Kernel::State s;
  ASSERT_EQ(Kernel::Prepare(p, image, s), noErr);
  const Rect in = Kernel::InputRect(s, out, image);
  const int32 iw = in.right - in.left, ih = in.bottom - in.top, ow = out.right - out.left, oh = out.bottom - out.top;
  std::mt19937 rng(seed);
  std::vector<Sample> src(size_t(iw) * ih * planes), before(size_t(ow) * oh * planes);
  for (auto& v : src) v = Sample(sizeof(Sample) == 1 ? rng() % 256 : rng() % 32769);
  for (auto& v : before) v = Sample(rng() % 200);
  std::vector<uint8> scratch(size_t(Kernel::ScratchSize(image)));
  auto run = [&](bool plain) {
    std::vector<Sample> result = before;
    const Tile<Sample> t{in, out, reinterpret_cast<const uint8*>(src.data()), int32(iw * planes * sizeof(Sample)),
                         reinterpret_cast<uint8*>(result.data()), int32(ow * planes * sizeof(Sample)), planes,
                         scratch.data()};
    if (plain) {
      Kernel::ProcessPlain(s, t);
    } else {
      Kernel::Process(s, t);
    }
    return result;
  };
  EXPECT_TRUE(run(false) == run(true)) << "margin " << s.margin << " map " << s.useMap;
}

// The vector rows against Blend pixel by pixel: rows of every length up to
// past two blocks of sixteen, 3 and 4 planes, samples over the whole range
// of the depth (16-bit ones beyond the host's scale too), curves with full
// weight (intensity 100) and the largest lift; the alpha plane and the
// bytes after the row untouched.
template <typename Sample, typename Fn>
void ExpectFastRowIsBlend(Fn fast) {
  if (!fast) GTEST_SKIP() << "no vector rows on this processor";
  std::mt19937 rng(11);
  static Tables tables;
  for (int32 intensity : {0, 60, 100})
    for (int32 mist : {0, 100}) {
      halvenor::BuildTables(Params(80, intensity, mist), int32(sizeof(Sample) * 8), &tables);
      for (int32 planes : {3, 4})
        for (int32 n = 1; n <= 40; ++n) {
          const size_t count = size_t(n) * size_t(planes) + 70;
          std::vector<Sample> x(count), d(count);
          for (size_t i = 0; i < count; ++i) {
            // Dark blurred pixels (weight near full), bright ones and any.
            const uint32 v = uint32(rng()), kind = uint32((i / size_t(planes)) % 3);
            const uint32 top = sizeof(Sample) == 1 ? 255 : (rng() % 8 ? 32768 : 65535);
            x[i] = Sample(v % (top + 1));
            d[i] = Sample(kind == 0 ? v % (top / 16 + 1) : (kind == 1 ? top - v % 4 : (v >> 8) % (top + 1)));
          }
          std::vector<Sample> want = d, got = d;
          for (int32 k = 0; k < n; ++k)
            halvenor::Blend(tables, &x[size_t(k * planes)], &want[size_t(k * planes)]);
          fast(tables, x.data(), got.data(), n, planes);
          ASSERT_TRUE(got == want) << "intensity " << intensity << " mist " << mist << " planes " << planes
                                   << " pixels " << n;
        }
    }
}

TEST(HalvenorKernel, VectorRowsAreTheBlend) {
  ExpectFastRowIsBlend<uint8>(halvenor::FastBlendRow8());
  ExpectFastRowIsBlend<uint16>(halvenor::FastBlendRow16());
}

TEST(HalvenorKernel, FastRenderGivesThePlainWalksBytes) {
  const Rect tiles[] = {{0, 0, 256, 256}, {256, 512, 300, 517}, {0, 0, 1, 1}};
  for (const Rect& out : tiles)
    for (int32 radiation : {0, 37, 100})
      for (int32 useAlpha : {0, 1}) {
        const HalvenorParams p = Params(radiation, 70, 30, useAlpha, radiation == 37);
        ExpectFastIsPlain<uint8>(4, p, 3000, 2000, out, 1);
        ExpectFastIsPlain<uint16>(4, p, 3000, 2000, out, 2);
        if (!useAlpha) ExpectFastIsPlain<uint8>(3, p, 3000, 2000, out, 3);
        if (!useAlpha) ExpectFastIsPlain<uint16>(3, p, 3000, 2000, out, 4);
      }
}

// ---- Through the host ---------------------------------------------------------------

class HalvenorTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_HALVENOR; }
  void Use(const HalvenorParams& p) {
    KeepBlock(*host, BlockWith({{"radiation", p.radiation}, {"intensity", p.intensity}, {"mist", p.mist},
                                {"useAlpha", p.useAlpha}, {"invert", p.invert}}));
  }
  host::Image Render(const host::Image& in, const HalvenorParams& p) {
    NewHost();
    Use(p);
    host::Image out;
    EXPECT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
    return out;
  }
};

int32 Sample(const host::Image& im, int32 x, int32 y, int32 c) {
  const size_t i = size_t(x) * size_t(im.planes) + size_t(c);
  return im.depth == 16 ? im.Row16(y)[i] : im.Row(y)[i];
}

// The blend of each pixel over the whole image's blur, by the given margin.
host::Image Expected(const host::Image& in, const HalvenorParams& p, int32 margin) {
  static Tables t;
  halvenor::BuildTables(p, in.depth, &t);
  host::Image out = in;
  auto read = [&](int32 x, int32 y, int32 c) { return Sample(in, x, y, c); };
  if (in.depth == 16) {
    const auto blurred = blur::test::WholeImageTent<uint16>(in.width, in.height, margin, read);
    for (int32 y = 0; y < in.height; ++y)
      for (int32 x = 0; x < in.width; ++x) {
        uint16* d = out.Row16(y) + size_t(x) * in.planes;
        for (int32 c = 0; c < 3; ++c) d[c] = blurred[size_t((y * in.width + x) * 3 + c)];
        halvenor::Blend(t, in.Row16(y) + size_t(x) * in.planes, d);
      }
  } else {
    const auto blurred = blur::test::WholeImageTent<uint8>(in.width, in.height, margin, read);
    for (int32 y = 0; y < in.height; ++y)
      for (int32 x = 0; x < in.width; ++x) {
        uint8* d = out.Row(y) + size_t(x) * in.planes;
        for (int32 c = 0; c < 3; ++c) d[c] = blurred[size_t((y * in.width + x) * 3 + c)];
        halvenor::Blend(t, in.Row(y) + size_t(x) * in.planes, d);
      }
  }
  return out;
}

// Tiles at every corner and edge of a 300 x 270 image, whose enlarged
// input the host pads by repeating the edge: the render is the blend over
// the blur of the padded image; the alpha plane is left alone.
TEST_F(HalvenorTest, RendersTheBlendOverTheBlurOfThePaddedImage) {
  const HalvenorParams p = Params(100, 80, 20);
  const int32 margin = halvenor::Margin(100, 300, 270, 0x10000);
  ASSERT_EQ(margin, 25);
  for (int32 depth : {8, 16})
    for (int32 planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      const host::Image in = Pattern(300, 270, planes, depth);
      const host::Image out = Render(in, p);
      EXPECT_TRUE(out.data == Expected(in, p, margin).data);
    }
  // One row and one pixel.
  for (int32 h : {1, 5}) {
    const host::Image in = Pattern(h == 1 ? 40 : 1, h, 3, 8);
    EXPECT_TRUE(Render(in, p).data == Expected(in, p, halvenor::Margin(100, in.width, in.height, 0x10000)).data);
  }
}

host::Image WithAlpha(host::Image im, int32 alpha) {
  for (int32 y = 0; y < im.height; ++y)
    for (int32 x = 0; x < im.width; ++x) {
      const size_t i = size_t(x) * 4 + 3;
      if (im.depth == 16) {
        im.Row16(y)[i] = uint16(alpha == 255 ? 32768 : alpha);
      } else {
        im.Row(y)[i] = uint8(alpha);
      }
    }
  return im;
}

// An opaque alpha plane gives every pixel the full margin (the same as no
// map when the margin is even, both passes then taking half); a transparent
// one no blur, unless inverted; three planes leave useAlpha without effect.
TEST_F(HalvenorTest, AlphaPlaneSetsTheRadius) {
  const int32 margin = halvenor::Margin(80, 300, 270, 0x10000);
  ASSERT_EQ(margin % 2, 0);
  for (int32 depth : {8, 16}) {
    SCOPED_TRACE(std::to_string(depth) + " bits");
    const host::Image opaque = WithAlpha(Pattern(300, 270, 4, depth), 255);
    const host::Image clear = WithAlpha(Pattern(300, 270, 4, depth), 0);
    const host::Image plain = Render(opaque, Params(80, 60, 10));
    EXPECT_TRUE(Render(opaque, Params(80, 60, 10, 1)).data == plain.data);
    EXPECT_TRUE(Render(clear, Params(80, 60, 10, 1)).data == Expected(clear, Params(80, 60, 10), 0).data);
    host::Image inverted = Render(clear, Params(80, 60, 10, 1, 1));
    EXPECT_TRUE(inverted.data == Render(clear, Params(80, 60, 10)).data);
    const host::Image three = Pattern(300, 270, 3, depth);
    EXPECT_TRUE(Render(three, Params(80, 60, 10, 1)).data == Render(three, Params(80, 60, 10)).data);
  }
}

// Values beyond the ranges, as a handle or a file may hold them, render as
// the range's ends.
TEST_F(HalvenorTest, OutOfRangeValuesRenderAsTheRangesEnds) {
  const host::Image in = WithAlpha(Pattern(70, 50, 4, 8), 140);
  NewHost();
  KeepBlock(*host, BlockWith({{"radiation", 1000}, {"intensity", -20}, {"mist", 300}, {"useAlpha", 7}, {"invert", -3}}));
  host::Image out;
  ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
  EXPECT_TRUE(out.data == Render(in, Params(100, 0, 100, 1, 0)).data);
}

TEST_F(HalvenorTest, RefusesAHostThatCannotPadInput) {
  host->env.supportsPadding = false;
  EXPECT_FALSE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  ASSERT_EQ(user.messageBoxes.size(), 1u);
  EXPECT_NE(user.messageBoxes[0].find("unbound data requests"), std::string::npos) << user.messageBoxes[0];
}

// The alpha check boxes: enabled with four planes only; the tool refuses to
// set a disabled one and says why.
TEST_F(HalvenorTest, ToolSetsEveryControlAndRefusesADisabledCheckBox) {
  const std::string in3 = (dir / "in3.pam").string(), in4 = (dir / "in4.pam").string();
  ASSERT_EQ(host::WriteImageFile(in3, Pattern(40, 30, 3, 8)), "");
  ASSERT_EQ(host::WriteImageFile(in4, WithAlpha(Pattern(40, 30, 4, 8), 200)), "");
  const std::string prm = (dir / "glow.prm").string();
  ToolRun r = Tool("apply halvenor " + in4 + " " + (dir / "out4.pam").string() +
                       " --set radiation=70 --set intensity=30 --set mist=12 --set useAlpha=1 --set invert=1"
                       " --save-params " + prm,
                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = ReadFile(prm);
  ASSERT_EQ(file.size(), size_t(halvenor::kBlockSize));
  auto big = [&](size_t at) { return int32(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]); };
  EXPECT_EQ(big(284), 70);
  EXPECT_EQ(big(288), 30);
  EXPECT_EQ(big(292), 12);
  EXPECT_EQ(big(300), 1);
  EXPECT_EQ(big(308), 1);

  r = Tool("apply halvenor " + in3 + " " + (dir / "out3.pam").string() + " --set useAlpha=1", true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("alpha plane"), std::string::npos) << r.err;
  r = Tool("params halvenor");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"radiation", "intensity", "mist", "useAlpha", "invert"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
}

}  // namespace
}  // namespace vl::test
