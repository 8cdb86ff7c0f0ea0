// Rectora: the worked examples of its geometry at 1000 x 750, and the
// plug-in through our host in every mode and depth against the plain walk
// reading the whole source.
#include <cmath>

#include "host/imageio/imageio.h"
#include "plugins/rectora/rectora.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/toolkits/resample/saved_params.h"
#include "tests/toolkits/resample/whole_source.h"

namespace vl::test {
namespace {

using rectora::Geometry;
using rectora::RectoraParams;

RectoraParams With(int32 angle, int32 fit, int32 red = 0, int32 blue = 0, int32 sampling = 2, int32 edge = 1) {
  RectoraParams p{};
  TableDefaults(rectora::kParams, &p);
  p.correctionAngle = angle, p.scaleToFit = fit, p.redScale = red, p.blueScale = blue;
  p.samplingType = sampling, p.edgeReplication = edge;
  return p;
}

ImageInfo Info(int32 width, int32 height, int32 mode = plugInModeRGBColor, int32 planes = 3, Fixed rate = 0x10000) {
  ImageInfo i;
  i.width = width, i.height = height, i.mode = mode, i.planes = planes, i.inputRate = rate;
  i.rate = rate >> 16;
  i.hostSig = kHostSig8BIM;
  return i;
}

// The source position the tile walk samples for output pixel (x, y): the
// point mapping at the pixel's centre, back in pixel-centre coordinates.
std::pair<double, double> SourceOf(const Geometry& g, int32 x, int32 y) {
  double sx, sy;
  rectora::MapPoint(g, x + 0.5, y + 0.5, &sx, &sy);
  return {sx - 0.5, sy - 0.5};
}

TEST(RectoraGeometry, WorkedExampleAt1000By750) {
  struct Case {
    int32 fit;
    int32 x, y;
    double sx, sy;
    double k;
  };
  const Case cases[] = {
      {0, 999, 374, 980.03, 374.02, 1.0},         {0, 999, 749, 970.27, 727.46, 1.0},
      {2, 999, 374, 999.00, 374.00, 1.0428575}, {4, 999, 749, 999.00, 749.00, 1.0695074},
      {0, 500, 375, 500.00, 375.00, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit);
    const Geometry g = rectora::ComputeGeometry(With(330, c.fit), Info(1000, 750));
    EXPECT_NEAR(g.R, 1760.47, 0.005);
    EXPECT_NEAR(g.k, c.k, 5e-8);
    const auto [sx, sy] = SourceOf(g, c.x, c.y);
    EXPECT_NEAR(sx, c.sx, 0.005);
    EXPECT_NEAR(sy, c.sy, 0.005);
    EXPECT_EQ(g.path, 2);
  }
  // Red 1.000 pixel at the edge: its radius is 0.998002 of the others.
  Geometry g = rectora::ComputeGeometry(With(330, 0, 1000), Info(1000, 750));
  EXPECT_EQ(g.path, rectora::kPerPlane);
  EXPECT_NEAR(g.Rp[0] / g.R, 0.998002, 5e-7);
  EXPECT_EQ(g.Rp[1], g.R);
  EXPECT_EQ(g.Rp[2], g.R);
  // At a preview rate of 2 the shift halves: 500 thousandths on an image
  // of half the size.
  g = rectora::ComputeGeometry(With(330, 0, 1000), Info(1000, 750, plugInModeRGBColor, 3, 2 << 16));
  EXPECT_EQ(g.image.right, 501);
  EXPECT_NEAR(g.Rp[0] / g.R, 250000.0 / (250000.0 + 500), 1e-12);
  // Only RGB takes the per-plane path; without edge replication the common
  // path says so.
  EXPECT_EQ(rectora::ComputeGeometry(With(330, 0, 1000), Info(1000, 750, plugInModeCMYKColor, 4)).path, 2);
  EXPECT_EQ(rectora::ComputeGeometry(With(330, 0, 0, 0, 1, 0), Info(1000, 750)).path, rectora::kNoEdge);
}

// The extremes keep every value finite: 180 degrees (no focal distance),
// fits whose edge the lens cannot reach (B falls back), tiny images.
TEST(RectoraGeometry, ExtremesStayFinite) {
  for (int32 angle : {1, 330, 1799, 1800})
    for (int32 fit = 0; fit <= 4; ++fit)
      for (auto [w, h] : {std::pair{1000, 750}, {40, 3000}, {1, 1}, {1, 7}, {3, 1}}) {
        const Geometry g = rectora::ComputeGeometry(With(angle, fit, -10000, 10000), Info(w, h));
        SCOPED_TRACE(std::to_string(angle) + " " + std::to_string(fit) + " " + std::to_string(w) + "x" +
                     std::to_string(h));
        ASSERT_TRUE(std::isfinite(g.k) && g.k > 0);
        ASSERT_TRUE(std::isfinite(g.R) && g.R > 0);
        for (double r : g.Rp) ASSERT_TRUE(std::isfinite(r) && r >= 0);
        for (int32 y : {0, h - 1})
          for (int32 x : {0, w - 1}) {
            const auto [sx, sy] = SourceOf(g, x, y);
            ASSERT_TRUE(std::isfinite(sx) && std::isfinite(sy));
          }
      }
  const Geometry g = rectora::ComputeGeometry(With(1800, 0), Info(1000, 750));
  EXPECT_EQ(g.R, 500.0);
}

class RectoraTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_RECTORA; }
  host::Image Render(const RectoraParams& p, const host::Image& in) {
    NewHost();
    KeepBlock(*host, BlockWith({{"correctionAngle", p.correctionAngle},
                                {"redScale", p.redScale},
                                {"blueScale", p.blueScale},
                                {"scaleToFit", p.scaleToFit},
                                {"samplingType", p.samplingType},
                                {"edgeReplication", p.edgeReplication}}));
    host::Image out;
    EXPECT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
    return out;
  }
};

struct ModeCase {
  host::ColourModel model;
  int32 planes;
};
constexpr ModeCase kModes[] = {{host::ColourModel::Gray, 1},         {host::ColourModel::RGB, 3},
                               {host::ColourModel::RGB, 4},          {host::ColourModel::CMYK, 4},
                               {host::ColourModel::Lab, 3},          {host::ColourModel::Multichannel, 2},
                               {host::ColourModel::Gray, 2}};

// Tiles across the centre, at the corners and along the edges, each reading
// only the input rectangle it asked for, give the walk over the whole source.
TEST_F(RectoraTest, TilesGiveTheWalkOverTheWholeSource) {
  const RectoraParams cases[] = {
      With(330, 0),           With(900, 2, 0, 0, 1, 0), With(1800, 4, 0, 0, 0, 1),
      With(1200, 3, 0, 0, 2, 0), With(600, 1, 4000, -7000, 2, 1), With(450, 4, -10000, 10000, 1, 0),
  };
  int n = 0;
  for (const RectoraParams& p : cases)
    for (int32 depth : {8, 16}) {
      const ModeCase m = kModes[n++ % std::size(kModes)];
      SCOPED_TRACE(std::to_string(p.correctionAngle) + " fit " + std::to_string(p.scaleToFit) + ", " +
                   std::to_string(depth) + " bits, " + host::ModelName(m.model) + " " + std::to_string(m.planes));
      const host::Image in = Pattern(530, 300, m.planes, depth, m.model);
      const host::Image out = Render(p, in);
      const host::Image want = RenderWholeSource<rectora::Kernel>(p, in);
      EXPECT_TRUE(SameImage(out, want));
    }
  // The per-plane path on RGB with transparency moves the colour planes
  // apart and keeps the fourth plane as delivered.
  const host::Image in = Pattern(300, 260, 4, 8);
  const RectoraParams p = With(330, 0, 10000, -10000);
  const host::Image out = Render(p, in);
  EXPECT_TRUE(SameImage(out, RenderWholeSource<rectora::Kernel>(p, in)));
  const host::Image common = Render(With(330, 0), in);
  EXPECT_TRUE(out.data != common.data);
  for (int32 y = 0; y < in.height; ++y)
    for (int32 x = 0; x < in.width; ++x) ASSERT_EQ(out.Row(y)[x * 4 + 3], in.Row(y)[x * 4 + 3]);
}

// The slightest correction with nearest-neighbour sampling moves no pixel
// by half a pixel: every mode and depth comes back byte for byte.
TEST_F(RectoraTest, SlightestCorrectionWithNearestIsTheIdentity) {
  for (const ModeCase& m : kModes)
    for (int32 depth : {8, 16}) {
      SCOPED_TRACE(std::string(host::ModelName(m.model)) + " " + std::to_string(m.planes) + ", " +
                   std::to_string(depth));
      const host::Image in = Pattern(300, 270, m.planes, depth, m.model);
      EXPECT_TRUE(Render(With(1, 0, 0, 0, 0, 0), in).data == in.data);
    }
}

// The colour scales need RGB: on CMYK and grey they change nothing.
TEST_F(RectoraTest, ColourScalesOnlyMoveRGB) {
  for (const ModeCase m : {ModeCase{host::ColourModel::CMYK, 4}, ModeCase{host::ColourModel::Gray, 1},
                           ModeCase{host::ColourModel::Lab, 3}}) {
    const host::Image in = Pattern(200, 150, m.planes, 8, m.model);
    EXPECT_TRUE(Render(With(330, 0, 5000, -3000), in).data == Render(With(330, 0), in).data)
        << host::ModelName(m.model);
  }
}

// Without edge replication a pixel whose source lies off the image is 0 in
// every plane; with it, the edge repeats.
TEST_F(RectoraTest, SourcesOffTheImageAreZeroWithoutEdgeReplication) {
  // Fitting the corners pulls the middle of the sides from beyond them.
  host::Image in = Pattern(300, 120, 3, 8);
  for (uint8_t& v : in.data) v = uint8_t(v | 1);  // no zero of its own
  const RectoraParams p = With(1200, 4, 0, 0, 1, 0);
  const Geometry g = rectora::ComputeGeometry(p, InfoOf(in));
  const host::Image out = Render(p, in);
  int outside = 0;
  for (int32 y = 0; y < in.height; ++y)
    for (int32 x = 0; x < in.width; ++x) {
      const auto [sx, sy] = SourceOf(g, x, y);
      const bool off = sx < -0.01 || sy < -0.01 || sx > in.width - 0.99 || sy > in.height - 0.99;
      const uint8_t* o = out.Row(y) + x * 3;
      if (off) {
        ++outside;
        ASSERT_EQ(o[0] + o[1] + o[2], 0) << x << "," << y;
      } else if (sx > 0.01 && sy > 0.01 && sx < in.width - 1.01 && sy < in.height - 1.01) {
        ASSERT_NE(o[0], 0) << x << "," << y;
      }
    }
  EXPECT_GT(outside, 100);
  const host::Image edged = Render(With(1200, 4, 0, 0, 1, 1), in);
  for (uint8_t v : edged.data) ASSERT_NE(v, 0);
}

// The tool sets every control as a user would: the sliders in their
// decimals, a list item by a beginning of its text, the check box.
TEST_F(RectoraTest, TheToolSetsEveryControl) {
  const std::string input = (dir / "in.png").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(40, 30, 3, 8)), "");
  const ToolRun r = Tool("apply rectora " + input + " " + (dir / "out.png").string() +
                             " --set correctionAngle=45.5 --set redScale=2.125 --set blueScale=-10 "
                             "--set scaleToFit=height --set samplingType=lin --set edgeReplication=0 "
                             "--save-params " + (dir / "r.prm").string(),
                         true);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path prm = dir / "r.prm";
  EXPECT_EQ(SavedValue(prm, "correctionAngle"), 455);
  EXPECT_EQ(SavedValue(prm, "redScale"), 2125);
  EXPECT_EQ(SavedValue(prm, "blueScale"), -10000);
  EXPECT_EQ(SavedValue(prm, "scaleToFit"), 3);
  EXPECT_EQ(SavedValue(prm, "samplingType"), 1);
  EXPECT_EQ(SavedValue(prm, "edgeReplication"), 0);
  const ToolRun listed = Tool("params rectora");
  EXPECT_NE(listed.out.find("redScale         pixels   -10.000..10.000"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Nearest Neighbor | Linear | Spline"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace vl::test
