// Squeeze: the worked examples of its geometry at 1000 x 750, the widest
// and narrowest fields of view, and the plug-in through our host in every
// mode and depth against the plain walk reading the whole source.
#include <cmath>

#include "host/imageio/imageio.h"
#include "plugins/squeeze/squeeze.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/toolkits/resample/saved_params.h"
#include "tests/toolkits/resample/whole_source.h"

namespace vl::test {
namespace {

using squeeze::Geometry;
using squeeze::SqueezeParams;

SqueezeParams With(int32 fov, int32 fit, int32 sampling = 2, int32 edge = 0) {
  SqueezeParams p{};
  TableDefaults(squeeze::kParams, &p);
  p.fieldOfView = fov, p.scaleToFit = fit, p.samplingType = sampling, p.edgeReplication = edge;
  return p;
}

ImageInfo Info(int32 width, int32 height) {
  ImageInfo i;
  i.width = width, i.height = height, i.mode = plugInModeRGBColor, i.planes = 3;
  i.hostSig = kHostSig8BIM;
  return i;
}

// Where the walk samples output column x and row y (pixel centres).
double ColumnOf(const Geometry& g, int32 x) { return squeeze::SourceColumn(g, (x + 0.5 - g.cx) * g.s); }
double RowOf(const Geometry& g, int32 y) { return (g.cy - 0.5) + (y + 0.5 - g.cy) * g.s; }

TEST(SqueezeGeometry, WorkedExampleAt1000By750) {
  Geometry g = squeeze::ComputeGeometry(With(550, 0), Info(1000, 750));
  EXPECT_NEAR(g.theta, 0.4799655, 5e-8);
  EXPECT_NEAR(g.d, 1041.7414, 5e-5);
  EXPECT_NEAR(ColumnOf(g, 999), 1020.44, 0.005);
  EXPECT_NEAR(ColumnOf(g, 0), -21.44, 0.005);
  EXPECT_DOUBLE_EQ(RowOf(g, 0), 0.0);
  EXPECT_DOUBLE_EQ(RowOf(g, 749), 749.0);
  g = squeeze::ComputeGeometry(With(550, 1), Info(1000, 750));
  EXPECT_NEAR(g.s, 0.9620453, 5e-8);
  EXPECT_NEAR(ColumnOf(g, 999), 998.96, 0.005);
  EXPECT_NEAR(RowOf(g, 0), 14.21, 0.005);
  // The input rectangle's mapping agrees with the walk at pixel centres.
  double sx, sy;
  squeeze::MapPoint(g, 999.5, 0.5, &sx, &sy);
  EXPECT_NEAR(sx - 0.5, ColumnOf(g, 999), 1e-9);
  EXPECT_NEAR(sy - 0.5, RowOf(g, 0), 1e-9);
}

TEST(SqueezeGeometry, NarrowestAndWidestFields) {
  // One degree: nearly the identity, and Width scales by nearly 1.
  Geometry g = squeeze::ComputeGeometry(With(10, 1), Info(1000, 750));
  EXPECT_NEAR(g.theta, 0.0087266, 5e-8);
  EXPECT_NEAR(g.s, 1.0, 2e-5);
  EXPECT_NEAR(ColumnOf(g, 999), 999.0, 0.01);
  // 180 degrees with Off: the columns whose u reaches d take the image's
  // edge, a hair beyond the last column's centre; everything stays finite.
  g = squeeze::ComputeGeometry(With(1800, 0), Info(1000, 750));
  EXPECT_NEAR(g.d, 1000 / M_PI, 1e-9);
  EXPECT_NEAR(ColumnOf(g, 999), 999.5, 1e-9);
  EXPECT_GT(ColumnOf(g, 999), 999.0);
  EXPECT_NEAR(ColumnOf(g, 0), -0.5, 1e-9);
  for (int32 x = 0; x < 1000; ++x) ASSERT_TRUE(std::isfinite(ColumnOf(g, x))) << x;
  // u just short of d, where u / d may round past 1.
  EXPECT_TRUE(std::isfinite(squeeze::SourceColumn(g, std::nextafter(g.d, 0.0))));
  EXPECT_TRUE(std::isfinite(squeeze::SourceColumn(g, -std::nextafter(g.d, 0.0))));
}

class SqueezeTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_SQUEEZE; }
  host::Image Render(const SqueezeParams& p, const host::Image& in) {
    NewHost();
    KeepBlock(*host, BlockWith({{"fieldOfView", p.fieldOfView},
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
constexpr ModeCase kModes[] = {{host::ColourModel::RGB, 3},  {host::ColourModel::Gray, 1},
                               {host::ColourModel::CMYK, 5}, {host::ColourModel::Lab, 3},
                               {host::ColourModel::RGB, 4},  {host::ColourModel::Multichannel, 3}};

TEST_F(SqueezeTest, TilesGiveTheWalkOverTheWholeSource) {
  const SqueezeParams cases[] = {With(550, 0), With(1800, 1, 1, 1), With(10, 0, 0, 0),
                                 With(1200, 1, 2, 0), With(1800, 0, 2, 1), With(900, 1, 1, 0)};
  int n = 0;
  for (const SqueezeParams& p : cases)
    for (int32 depth : {8, 16}) {
      const ModeCase m = kModes[n++ % std::size(kModes)];
      SCOPED_TRACE(std::to_string(p.fieldOfView) + " fit " + std::to_string(p.scaleToFit) + ", " +
                   std::to_string(depth) + " bits, " + host::ModelName(m.model) + " " + std::to_string(m.planes));
      const host::Image in = Pattern(530, 290, m.planes, depth, m.model);
      EXPECT_TRUE(SameImage(Render(p, in), RenderWholeSource<squeeze::Kernel>(p, in)));
    }
}

// Every pixel of an output column comes from one source column: the columns
// beyond the squeezed image are 0 without edge replication (the last one
// too at 180 degrees), the edge column's pixels with it.
TEST_F(SqueezeTest, ColumnsBeyondTheSourceAreZeroOrTheEdge) {
  host::Image in = Pattern(200, 40, 3, 8);
  for (uint8_t& v : in.data) v = uint8_t(v | 1);
  for (int32 fov : {550, 1800}) {
    const Geometry g = squeeze::ComputeGeometry(With(fov, 0), InfoOf(in));
    const host::Image off = Render(With(fov, 0, 0, 0), in);
    const host::Image edged = Render(With(fov, 0, 0, 1), in);
    int beyond = 0;
    for (int32 x = 0; x < in.width; ++x) {
      const double sx = ColumnOf(g, x);
      const bool outside = sx < 0 || sx > in.width - 1;
      beyond += outside;
      const int32 edgeColumn = sx < 0 ? 0 : in.width - 1;
      for (int32 y = 0; y < in.height; ++y)
        for (int32 c = 0; c < 3; ++c) {
          const uint8_t o = off.Row(y)[x * 3 + c], e = edged.Row(y)[x * 3 + c];
          if (outside) {
            ASSERT_EQ(o, 0) << fov << ": " << x << "," << y;
            ASSERT_EQ(e, in.Row(y)[edgeColumn * 3 + c]) << fov << ": " << x << "," << y;
          } else {
            ASSERT_EQ(o, e) << fov << ": " << x << "," << y;
            ASSERT_EQ(o, in.Row(y)[int32(sx + 0.5) * 3 + c]) << fov << ": " << x << "," << y;
          }
        }
    }
    EXPECT_GT(beyond, fov == 1800 ? 1 : 4);
    if (fov == 1800) EXPECT_EQ(off.Row(7)[(in.width - 1) * 3], 0);
  }
}

// One-pixel images and strips
// render in every sampling mode (the tiles' rectangles stay non-empty).
TEST_F(SqueezeTest, TinyImages) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 2}})
    for (int32 mode = 0; mode <= 2; ++mode)
      for (int32 edge : {0, 1}) {
        const host::Image in = Pattern(w, h, 2, 16, host::ColourModel::Gray);
        EXPECT_TRUE(SameImage(Render(With(1800, 1, mode, edge), in),
                              RenderWholeSource<squeeze::Kernel>(With(1800, 1, mode, edge), in)))
            << w << "x" << h << " mode " << mode << " edge " << edge;
      }
}

TEST_F(SqueezeTest, TheToolSetsEveryControl) {
  const std::string input = (dir / "in.png").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(40, 30, 3, 8)), "");
  const ToolRun r = Tool("apply squeeze " + input + " " + (dir / "out.png").string() +
                             " --set fieldOfView=120.5 --set scaleToFit=width --set samplingType=point "
                             "--set edgeReplication=on --save-params " + (dir / "s.prm").string(),
                         true);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path prm = dir / "s.prm";
  EXPECT_EQ(SavedValue(prm, "fieldOfView"), 1205);
  EXPECT_EQ(SavedValue(prm, "scaleToFit"), 1);
  EXPECT_EQ(SavedValue(prm, "samplingType"), 0);
  EXPECT_EQ(SavedValue(prm, "edgeReplication"), 1);
  const ToolRun listed = Tool("params squeeze");
  EXPECT_NE(listed.out.find("Point (1x1) | Linear (2x2) | Spline (4x4)"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace vl::test
