// Nebulin: the worked example and the edge cases of its tables, fog colour
// and margin, the fast render against the plain walk, whole images through
// our host against the padded image's blur and the blend along the band,
// the hidden High-light controls, and the tool.
#include <random>

#include "host/imageio/imageio.h"
#include "plugins/nebulin/nebulin.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/toolkits/blur/reference.h"
#include "tests/toolkits/blur/tiled.h"

namespace vl::test {
namespace {

using nebulin::GradientParams;
using nebulin::Kernel;
using nebulin::Tables;

GradientParams Params(int32 maximum, int32 minimum, int32 rotation = 0, std::array<uint16, 3> colour = {65535, 65535, 65535}) {
  GradientParams p{};
  TableDefaults(nebulin::kParams, &p);
  p.maximum = maximum, p.minimum = minimum, p.rotation = rotation;
  for (int c = 0; c < 3; ++c) p.colour[c] = colour[c];
  return p;
}

TEST(NebulinSetup, WorkedExample) {
  static Tables t;
  nebulin::BuildTables(Params(70, 0), &t);
  const int32 want[][3] = {{2048, 11469, 13708}, {1024, 5734, 9693}, {512, 1680, 5246}, {0, 0, 0}};
  for (const auto& w : want) {
    EXPECT_EQ(t.fog[w[0]], w[1]) << w[0];
    EXPECT_EQ(t.blur[w[0]], w[2]) << w[0];
  }
  int32 fog[3];
  nebulin::FogColour(Params(70, 0), 8, fog);
  EXPECT_EQ(fog[0], 255);
  const uint8 x[3] = {100, 100, 100};
  const int32 ramp[][2] = {{2048, 213}, {1024, 161}, {0, 100}};
  for (const auto& r : ramp) {
    uint8 d[3] = {120, 120, 120};
    nebulin::Blend(t, fog, x, d, r[0]);
    EXPECT_EQ(d[1], r[1]) << r[0];
  }
  EXPECT_EQ(nebulin::Margin(70, 3000, 2000, 0x10000), 154);
  EXPECT_EQ(nebulin::Margin(70, 3000, 2000, 4 << 16), 39);
  EXPECT_EQ(nebulin::Margin(100, 30000, 30000, 0x10000), 250);
  EXPECT_EQ(nebulin::Margin(100, 3000, 2000, 0x4000), 250);  // a rate below 1 cannot pass it
}

TEST(NebulinSetup, EdgeCases) {
  static Tables t;
  nebulin::BuildTables(Params(0, 0), &t);
  for (int32 i = 0; i <= 2048; ++i) ASSERT_TRUE(t.fog[i] == 0 && t.blur[i] == 0);
  EXPECT_EQ(nebulin::Margin(0, 3000, 2000, 0x10000), 0);
  // Maximum 100 on white: the full side becomes the fog colour exactly.
  nebulin::BuildTables(Params(100, 0), &t);
  EXPECT_EQ(t.fog[2048], 16384);
  EXPECT_EQ(t.blur[2048], 16384);
  int32 fog[3];
  nebulin::FogColour(Params(100, 0), 16, fog);
  EXPECT_EQ(fog[2], 32768);
  const uint16 x[3] = {3, 20000, 32768};
  uint16 d[3] = {9000, 1, 0};
  nebulin::Blend(t, fog, x, d, 2048);
  EXPECT_TRUE(d[0] == 32768 && d[1] == 32768 && d[2] == 32768);
  // A black fog is 0 in both depths.
  for (int32 depth : {8, 16}) {
    nebulin::FogColour(Params(100, 0, 0, {0, 0, 0}), depth, fog);
    EXPECT_TRUE(fog[0] == 0 && fog[1] == 0 && fog[2] == 0);
  }
}

template <typename Sample>
void ExpectFastIsPlain(int32 planes, const GradientParams& p, int32 width, int32 height, Rect out, uint32 seed) {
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
  EXPECT_TRUE(run(false) == run(true)) << "margin " << s.margin;
}

TEST(NebulinKernel, FastRenderGivesThePlainWalksBytes) {
  const Rect tiles[] = {{0, 0, 256, 256}, {256, 512, 300, 517}, {0, 0, 1, 1}, {1400, 100, 1656, 356}, {2744, 3744, 3000, 4000}};
  for (const Rect& out : tiles)
    for (int32 maximum : {0, 33, 100})
      for (int32 planes : {3, 4}) {
        // A turned band (an index a pixel), and one across (an index a
        // row; none beyond the band at Minimum 0).
        for (const GradientParams& p :
             {Params(maximum, 10, 30, {20000, 40000, 65535}), Params(maximum, 0, 0, {0, 40000, 65535})}) {
          ExpectFastIsPlain<uint8>(planes, p, 4000, 3000, out, 1);
          ExpectFastIsPlain<uint16>(planes, p, 4000, 3000, out, 2);
        }
      }
}

// The final render's large tiles (whole 256 x 256 cells, or an image's
// whole side) give the bytes of the plain walk over 256 x 256 tiles: the
// blur, and the fog whose distances run from each cell's corner (a turned
// band, so that the steps are inexact and their order shows).
template <typename Sample>
void ExpectLargeTilesArePlain(int32 planes, const GradientParams& p, int32 width, int32 height, Fixed rate) {
  const Rect filter{0, 0, int16(height), int16(width)};
  const ImageInfo image{.width = width, .height = height, .inputRate = rate, .planes = planes,
                        .depth = int32(sizeof(Sample) * 8), .filter = filter, .maxSpace = 64 << 20};
  static Kernel::State s;
  ASSERT_EQ(Kernel::Prepare(p, image, s), noErr);
  std::vector<uint8> scratch(size_t(Kernel::ScratchSize(image)));
  const std::vector<Sample> src = blur::test::NoiseImage<Sample>(width, height, planes, uint32(p.maximum));
  auto render = [&](TileExtent e, bool plain) {
    return blur::test::RenderByTiles<Sample, Kernel>(src, width, height, planes, s, image, e, scratch,
                                                     [&](const Tile<Sample>& t) {
                                                       if (plain) {
                                                         Kernel::ProcessPlain(s, t);
                                                       } else {
                                                         Kernel::Process(s, t);
                                                       }
                                                     });
  };
  const std::vector<Sample> want = render(TileExtent{}, true);
  const TileExtent asked = Kernel::TileSize(s, image);
  EXPECT_TRUE(asked.width == width || asked.width % kTileSize == 0) << asked.width;
  EXPECT_TRUE(asked.height == height || asked.height % kTileSize == 0) << asked.height;
  for (TileExtent e : {asked, TileExtent{512, 768}, TileExtent{width, 256}}) {
    // Tiles wider than the kernel asks at this margin need more memory.
    scratch.resize(std::max(scratch.size(), size_t(blur::TentBytes(e.width, s.margin, image.depth))));
    SCOPED_TRACE(testing::Message() << "margin " << s.margin << " tiles " << e.width << " x " << e.height);
    EXPECT_TRUE(render(e, false) == want);
  }
}

TEST(NebulinKernel, LargeTilesGiveThePlainWalksBytes) {
  // Margins 1, 9 and 56 on 700 x 600, and 250 (the largest) by a rate
  // below 1, which no render has but which reaches it on a small image.
  const struct {
    int32 maximum;
    Fixed rate;
  } cases[] = {{1, 0x10000}, {16, 0x10000}, {100, 0x10000}, {100, 0x3000}};
  for (const auto& c : cases) {
    const GradientParams p = Params(c.maximum, 20, 37, {20000, 40000, 65535});
    ExpectLargeTilesArePlain<uint8>(3, p, 700, 600, c.rate);
    ExpectLargeTilesArePlain<uint16>(4, p, 700, 600, c.rate);
  }
}

// ---- Through the host ---------------------------------------------------------------

class NebulinTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_NEBULIN; }
  host::Image Render(const host::Image& in, const GradientParams& p) {
    NewHost();
    KeepBlock(*host, BlockWith({{"colour", p.colour[0], 0}, {"colour", p.colour[1], 1}, {"colour", p.colour[2], 2},
                                {"maximum", p.maximum}, {"minimum", p.minimum}, {"rotation", p.rotation}}));
    host::Image out;
    EXPECT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
    return out;
  }
};

int32 SampleAt(const host::Image& im, int32 x, int32 y, int32 c) {
  const size_t i = size_t(x) * size_t(im.planes) + size_t(c);
  return im.depth == 16 ? im.Row16(y)[i] : im.Row(y)[i];
}

// At rotation 0 (steps 0 and 1, exact) the ramp index of a row follows
// from its distance; the blend over the padded image's blur.
template <typename Sample>
host::Image Expected(const host::Image& in, const GradientParams& p) {
  static Tables t;
  nebulin::BuildTables(p, &t);
  int32 fog[3];
  nebulin::FogColour(p, in.depth, fog);
  const int32 margin = nebulin::Margin(p.maximum, in.width, in.height, 0x10000);
  const gradient::GradientGeometry g = gradient::ComputeGeometry(in.width, in.height, 1, p);
  auto read = [&](int32 x, int32 y, int32 c) { return SampleAt(in, x, y, c); };
  const std::vector<Sample> blurred = blur::test::WholeImageTent<Sample>(in.width, in.height, margin, read);
  host::Image out = in;
  for (int32 y = 0; y < in.height; ++y) {
    const int32 ramp = gradient::RampIndex(g, int32(g.halfDiagonal + (y - g.centreY)));
    for (int32 x = 0; x < in.width; ++x) {
      Sample* d = reinterpret_cast<Sample*>(out.Row(y)) + size_t(x) * in.planes;
      const Sample* s = reinterpret_cast<const Sample*>(in.Row(y)) + size_t(x) * in.planes;
      for (int32 c = 0; c < 3; ++c) d[c] = blurred[size_t((y * in.width + x) * 3 + c)];
      nebulin::Blend(t, fog, s, d, ramp);
    }
  }
  return out;
}

TEST_F(NebulinTest, RendersTheFogOverTheBlurOfThePaddedImage) {
  const GradientParams p = Params(60, 15, 0, {30000, 50000, 65535});
  for (int32 depth : {8, 16})
    for (int32 planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      const host::Image in = Pattern(300, 280, planes, depth);
      const host::Image want = depth == 16 ? Expected<uint16>(in, p) : Expected<uint8>(in, p);
      EXPECT_TRUE(Render(in, p).data == want.data);
    }
  for (const auto& size : {std::array<int32, 2>{1, 1}, {37, 1}, {1, 29}}) {
    const host::Image in = Pattern(size[0], size[1], 3, 8);
    EXPECT_TRUE(Render(in, p).data == Expected<uint8>(in, p).data);
  }
  const host::Image in = Pattern(90, 70, 4, 16);
  EXPECT_TRUE(Render(in, Params(0, 0)).data == in.data);  // no fog: unchanged
}

TEST_F(NebulinTest, RefusesAHostThatCannotPadInput) {
  host->env.supportsPadding = false;
  EXPECT_FALSE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  ASSERT_EQ(user.messageBoxes.size(), 1u);
  EXPECT_NE(user.messageBoxes[0].find("unbound data requests"), std::string::npos) << user.messageBoxes[0];
}

// The tool sets the fog colour through the picker, Maximum, Minimum and
// Rotate; High-light is hidden, so setting it is refused.
TEST_F(NebulinTest, ToolSetsEveryControlAndRefusesTheHiddenOne) {
  const std::string in = (dir / "in.pam").string(), prm = (dir / "fog.prm").string();
  ASSERT_EQ(host::WriteImageFile(in, Pattern(40, 30, 3, 8)), "");
  ToolRun r = Tool("apply nebulin " + in + " " + (dir / "out.pam").string() +
                       " --set colour=10,200,255 --set maximum=80 --set minimum=5 --set rotation=-45 --save-params " +
                       prm,
                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = ReadFile(prm);
  ASSERT_EQ(file.size(), size_t(gradient::kBlockSize));
  auto big = [&](size_t at) { return int32(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]); };
  EXPECT_EQ(file[284] << 8 | file[285], 10 * 257);
  EXPECT_EQ(file[288] << 8 | file[289], 255 * 257);
  EXPECT_EQ(big(292), 80);
  EXPECT_EQ(big(296), 5);
  EXPECT_EQ(big(300), 3);  // High-light kept
  EXPECT_EQ(big(312), -45);

  r = Tool("apply nebulin " + in + " " + (dir / "out2.pam").string() + " --set highlight=40", true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("highlight"), std::string::npos) << r.err;
  r = Tool("params nebulin");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"colour", "maximum", "minimum", "rotation"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
}

}  // namespace
}  // namespace vl::test
