// Bokara: the worked example's row radii and their edge cases, the fast
// render against the plain walk, whole images through our host against the
// blur of the padded image by row and by alpha, and the tool.
#include <random>

#include "host/imageio/imageio.h"
#include "plugins/bokara/bokara.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/toolkits/blur/reference.h"
#include "tests/toolkits/blur/tiled.h"

namespace vl::test {
namespace {

using bokara::BokaraParams;
using bokara::Kernel;
using bokara::Rows;

BokaraParams Params(int32 distance, int32 blurDepth, int32 useAlpha = 0, int32 invert = 0) {
  BokaraParams p{};
  TableDefaults(bokara::kParams, &p);
  p.distance = distance, p.blurDepth = blurDepth, p.useAlpha = useAlpha, p.invert = invert;
  return p;
}

Rows RowsOf(int32 distance, int32 blurDepth, int32 height, int32 rate) {
  static Rows r;
  bokara::BuildRows(distance, blurDepth, height, rate, rate << 16, &r);
  return r;
}

TEST(BokaraSetup, WorkedExample) {
  Rows r = RowsOf(50, 50, 2000, 1);
  EXPECT_EQ(r.margin, 128);
  EXPECT_EQ(r.focus, 1000);
  const uint8* row = r.Row0();
  EXPECT_EQ(row[0], 128);
  EXPECT_EQ(row[1999], 128);
  EXPECT_EQ(row[500], 64);
  EXPECT_EQ(row[1000], 0);
  // Rows beyond either end take the first or last row's radius.
  EXPECT_EQ(row[-255], 128);
  EXPECT_EQ(row[1999 + 255], 128);

  r = RowsOf(25, 100, 2000, 4);
  EXPECT_EQ(r.height, 500);
  EXPECT_EQ(r.margin, 64);
  EXPECT_EQ(r.focus, 125);
  EXPECT_EQ(r.Row0()[0], 21);
  EXPECT_EQ(r.Row0()[499], 64);

  blur::RadiusTable t;
  blur::BuildRadiusTable(50 * 0.0375 + 0.25, 64, false, 8, &t);
  EXPECT_EQ(t.entries[0], 0);
  EXPECT_EQ(t.entries[128], 15);
  EXPECT_EQ(t.entries[255], 64);
}

TEST(BokaraSetup, EdgeCases) {
  Rows r = RowsOf(50, 0, 300, 1);  // no depth: nothing blurred
  EXPECT_EQ(r.margin, 0);
  for (int32 i = -255; i < 300 + 255; ++i) ASSERT_EQ(r.Row0()[i], 0);
  r = RowsOf(0, 100, 300, 1);  // focus at the top, the margin at the bottom
  EXPECT_EQ(r.Row0()[0], 0);
  EXPECT_EQ(r.Row0()[299], 254);
  r = RowsOf(100, 100, 300, 1);  // mirrored
  EXPECT_EQ(r.Row0()[0], 255);
  EXPECT_EQ(r.Row0()[299], 1);
  // One row: focus row 0 or 1, f = 1: radius 0 or the margin.
  EXPECT_EQ(RowsOf(49, 100, 1, 1).Row0()[0], 0);
  EXPECT_EQ(RowsOf(50, 100, 1, 1).Row0()[0], 255);
  // A rate below 1 cannot take the margin past 255.
  static Rows half;
  bokara::BuildRows(50, 100, 300, 1, 0x8000, &half);
  EXPECT_EQ(half.margin, 255);
}

// ---- The fast render against the plain walk -------------------------------------

template <typename Sample>
void ExpectFastIsPlain(int32 planes, const BokaraParams& p, int32 width, int32 height, Rect out, uint32 seed) {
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
  EXPECT_TRUE(run(false) == run(true)) << "margin " << s.rows.margin << " map " << s.useMap;
}

TEST(BokaraKernel, FastRenderGivesThePlainWalksBytes) {
  const Rect tiles[] = {{0, 0, 256, 256}, {256, 512, 300, 517}, {1744, 0, 2000, 256}, {0, 0, 1, 1}};
  for (const Rect& out : tiles)
    for (int32 distance : {0, 30, 100})
      for (int32 useAlpha : {0, 1}) {
        const BokaraParams p = Params(distance, distance == 30 ? 100 : 45, useAlpha, distance == 100);
        ExpectFastIsPlain<uint8>(4, p, 3000, 2000, out, 1);
        ExpectFastIsPlain<uint16>(4, p, 3000, 2000, out, 2);
        if (!useAlpha) ExpectFastIsPlain<uint8>(3, p, 3000, 2000, out, 3);
        if (!useAlpha) ExpectFastIsPlain<uint16>(3, p, 3000, 2000, out, 4);
      }
}

// The final render's large tiles, and other sizes, give the bytes of the
// plain walk over 256 x 256 tiles.
template <typename Sample>
void ExpectLargeTilesArePlain(int32 planes, const BokaraParams& p, int32 width, int32 height, Fixed rate) {
  const Rect filter{0, 0, int16(height), int16(width)};
  const ImageInfo image{.width = width, .height = height, .inputRate = rate, .planes = planes,
                        .depth = int32(sizeof(Sample) * 8), .filter = filter, .maxSpace = 64 << 20};
  static Kernel::State s;
  ASSERT_EQ(Kernel::Prepare(p, image, s), noErr);
  std::vector<uint8> scratch(size_t(Kernel::ScratchSize(image)));
  std::vector<Sample> src = blur::test::NoiseImage<Sample>(width, height, planes, uint32(p.distance));
  // Alpha opaque over the top rows (parts of one radius, a fixed tent),
  // below in bands of a few values (a map with runs and steps).
  const Sample opaque = sizeof(Sample) == 1 ? 255 : 32768;
  if (planes == 4)
    for (size_t i = 3; i < src.size(); i += 4)
      src[i] = i / 4 < size_t(width) * 300 ? opaque : Sample(src[i] / 64 * 64 + (i / 4 % 97 < 60 ? 0 : 40));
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
  for (TileExtent e : {Kernel::TileSize(s, image), TileExtent{300, 500}, TileExtent{width, 7}}) {
    SCOPED_TRACE(testing::Message() << "margin " << s.rows.margin << " map " << s.useMap << " tiles " << e.width
                                    << " x " << e.height);
    // Tiles wider than the kernel asks at this margin need more memory.
    const size_t bytes = size_t(std::max({blur::RowsBytes(e.width, s.rows.margin, image.depth),
                                          blur::TentBytes(e.width, s.rows.margin, image.depth),
                                          blur::AlphaBytes(e.width, s.rows.margin, image.depth)}));
    scratch.resize(std::max(scratch.size(), bytes));
    EXPECT_TRUE(render(e, false) == want);
  }
}

TEST(BokaraKernel, LargeTilesGiveThePlainWalksBytes) {
  // Margins 13, 128 and (by a rate below 1, which reaches it on a small
  // image) 255, by row and by the alpha map.
  const struct {
    int32 distance, depth;
    Fixed rate;
  } cases[] = {{30, 10, 0x10000}, {50, 50, 0x10000}, {100, 100, 0x8000}};
  for (const auto& c : cases)
    for (int32 useAlpha : {0, 1}) {
      const BokaraParams p = Params(c.distance, c.depth, useAlpha, c.distance == 100);
      ExpectLargeTilesArePlain<uint8>(4, p, 520, 600, c.rate);
      ExpectLargeTilesArePlain<uint16>(4, p, 520, 600, c.rate);
      if (!useAlpha) ExpectLargeTilesArePlain<uint8>(3, p, 520, 600, c.rate);
    }
}

// ---- Through the host ---------------------------------------------------------------

class BokaraTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_BOKARA; }
  host::Image Render(const host::Image& in, const BokaraParams& p) {
    NewHost();
    KeepBlock(*host, BlockWith({{"distance", p.distance}, {"blurDepth", p.blurDepth}, {"useAlpha", p.useAlpha},
                                {"invert", p.invert}}));
    host::Image out;
    EXPECT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
    return out;
  }
};

int32 SampleAt(const host::Image& im, int32 x, int32 y, int32 c) {
  const size_t i = size_t(x) * size_t(im.planes) + size_t(c);
  return im.depth == 16 ? im.Row16(y)[i] : im.Row(y)[i];
}

// The image with red, green and blue replaced by blurred (three a pixel).
template <typename Sample>
host::Image Put(host::Image im, const std::vector<Sample>& blurred) {
  for (int32 y = 0; y < im.height; ++y)
    for (int32 x = 0; x < im.width; ++x)
      for (int32 c = 0; c < 3; ++c) {
        const size_t i = size_t(x) * size_t(im.planes) + size_t(c);
        const Sample v = blurred[size_t((y * im.width + x) * 3 + c)];
        if (im.depth == 16) {
          im.Row16(y)[i] = v;
        } else {
          im.Row(y)[i] = uint8(v);
        }
      }
  return im;
}

host::Image ExpectedRows(const host::Image& in, const BokaraParams& p) {
  const Rows r = RowsOf(p.distance, p.blurDepth, in.height, 1);
  auto read = [&](int32 x, int32 y, int32 c) { return SampleAt(in, x, y, c); };
  if (in.depth == 16) return Put(in, blur::test::WholeImageRows<uint16>(in.width, in.height, r.margin, r.Row0(), read));
  return Put(in, blur::test::WholeImageRows<uint8>(in.width, in.height, r.margin, r.Row0(), read));
}

// Tiles at every corner and edge of images taller and wider than a tile,
// their enlarged input padded by the host: the render is the padded
// image's blur by rows; further planes are left alone.
TEST_F(BokaraTest, RendersTheBlurOfThePaddedImageByRow) {
  for (int32 depth : {8, 16})
    for (int32 planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      const host::Image in = Pattern(300, 280, planes, depth);
      const BokaraParams p = Params(30, 40);
      EXPECT_TRUE(Render(in, p).data == ExpectedRows(in, p).data);
    }
  for (const auto& size : {std::array<int32, 2>{1, 1}, {37, 1}, {1, 29}}) {
    const host::Image in = Pattern(size[0], size[1], 3, 8);
    EXPECT_TRUE(Render(in, Params(70, 100)).data == ExpectedRows(in, Params(70, 100)).data);
  }
  const host::Image in = Pattern(90, 70, 4, 16);
  EXPECT_TRUE(Render(in, Params(50, 0)).data == in.data);  // no depth: unchanged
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

// With useAlpha and an opaque plane every pixel gets the full margin,
// whatever its row: the padded image's tent of that radius (an even one,
// so both passes take half); a transparent plane gives no blur unless
// inverted; three planes leave useAlpha without effect.
TEST_F(BokaraTest, AlphaPlaneSetsTheRadius) {
  for (int32 depth : {8, 16}) {
    SCOPED_TRACE(std::to_string(depth) + " bits");
    const host::Image opaque = WithAlpha(Pattern(300, 270, 4, depth), 255);
    const int32 margin = RowsOf(50, 40, 270, 1).margin;
    ASSERT_EQ(margin, 102);
    auto read = [&](int32 x, int32 y, int32 c) { return SampleAt(opaque, x, y, c); };
    const host::Image tent = depth == 16
        ? Put(opaque, blur::test::WholeImageTent<uint16>(300, 270, margin, read))
        : Put(opaque, blur::test::WholeImageTent<uint8>(300, 270, margin, read));
    EXPECT_TRUE(Render(opaque, Params(50, 40, 1)).data == tent.data);
    const host::Image clear = WithAlpha(Pattern(300, 270, 4, depth), 0);
    EXPECT_TRUE(Render(clear, Params(50, 40, 1)).data == clear.data);
    EXPECT_TRUE(Render(clear, Params(50, 40, 1, 1)).data != clear.data);
    const host::Image three = Pattern(120, 90, 3, depth);
    EXPECT_TRUE(Render(three, Params(50, 40, 1)).data == Render(three, Params(50, 40)).data);
  }
}

TEST_F(BokaraTest, RefusesAHostThatCannotPadInput) {
  host->env.supportsPadding = false;
  EXPECT_FALSE(host->Apply(Pattern(8, 8, 3, 8), nullptr).ok());
  ASSERT_EQ(user.messageBoxes.size(), 1u);
  EXPECT_NE(user.messageBoxes[0].find("unbound data requests"), std::string::npos) << user.messageBoxes[0];
}

TEST_F(BokaraTest, ToolSetsEveryControlAndRefusesADisabledCheckBox) {
  const std::string in3 = (dir / "in3.pam").string(), in4 = (dir / "in4.pam").string();
  ASSERT_EQ(host::WriteImageFile(in3, Pattern(40, 30, 3, 8)), "");
  ASSERT_EQ(host::WriteImageFile(in4, WithAlpha(Pattern(40, 30, 4, 8), 200)), "");
  const std::string prm = (dir / "focus.prm").string();
  ToolRun r = Tool("apply bokara " + in4 + " " + (dir / "out4.pam").string() +
                       " --set distance=20 --set blurDepth=90 --set useAlpha=1 --set invert=1 --save-params " + prm,
                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = ReadFile(prm);
  ASSERT_EQ(file.size(), size_t(bokara::kBlockSize));
  auto big = [&](size_t at) { return int32(file[at] << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]); };
  EXPECT_EQ(big(284), 20);
  EXPECT_EQ(big(288), 90);
  EXPECT_EQ(big(292), 1);
  EXPECT_EQ(big(300), 1);

  r = Tool("apply bokara " + in3 + " " + (dir / "out3.pam").string() + " --set invert=1", true);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("alpha plane"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vl::test
