// Perspective: the worked examples of its geometry at 1000 x 750, the
// identity, rays that miss the source plane, the plug-in through our host
// against the plain walk over the whole source, and the focal-length list,
// label and custom dialog as a user drives them.
#include <cmath>

#include "host/imageio/imageio.h"
#include "plugins/perspective/perspective.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/toolkits/resample/saved_params.h"
#include "tests/toolkits/resample/whole_source.h"

namespace vl::test {
namespace {

using perspective::Geometry;
using perspective::PerspectiveParams;
using View = const VlDialogView&;

struct Setting {
  int32 focal = 350, h = 0, v = 0, r = 0, positioning = 0, sampling = 2, edge = 0;
};

PerspectiveParams With(const Setting& s) {
  PerspectiveParams p{};
  TableDefaults(perspective::kParams, &p);
  p.focalLength = s.focal, p.horizontalAngle = s.h, p.verticalAngle = s.v, p.rotationAngle = s.r;
  p.positioning = s.positioning, p.samplingType = s.sampling, p.edgeReplication = s.edge;
  return p;
}

ImageInfo Info(int32 width, int32 height) {
  ImageInfo i;
  i.width = width, i.height = height, i.mode = plugInModeRGBColor, i.planes = 3;
  i.hostSig = kHostSig8BIM;
  return i;
}

// Where output pixel (x, y) samples (pixel centres).
std::pair<double, double> SourceAt(const Geometry& g, int32 x, int32 y) {
  double sx, sy;
  perspective::SourceOf(g, perspective::RayOf(g, x + 0.5, y + 0.5), &sx, &sy);
  return {sx - 0.5, sy - 0.5};
}

TEST(PerspectiveGeometry, WorkedExampleAt1000By750) {
  struct Case {
    Setting s;
    int32 x, y;
    double sx, sy;
  };
  const Case cases[] = {
      {{.h = 100}, 499, 374, 322.66, 373.99},
      {{.h = 100, .positioning = 1}, 499, 374, 499.02, 374.01},
      {{.v = 100}, 499, 374, 498.99, 197.66},
      {{.r = 100}, 999, 374, 991.32, 287.27},
      {{.r = 100, .positioning = 1}, 999, 374, 991.32, 287.27},
  };
  for (const Case& c : cases) {
    const Geometry g = perspective::ComputeGeometry(With(c.s), Info(1000, 750));
    EXPECT_DOUBLE_EQ(g.f, 1000.0);
    const auto [sx, sy] = SourceAt(g, c.x, c.y);
    EXPECT_NEAR(sx, c.sx, 0.005) << c.s.h << " " << c.s.v << " " << c.s.r;
    EXPECT_NEAR(sy, c.sy, 0.005) << c.s.h << " " << c.s.v << " " << c.s.r;
  }
  const Geometry centred = perspective::ComputeGeometry(With({.h = 100, .positioning = 1}), Info(1000, 750));
  EXPECT_NEAR(centred.cx, 323.67, 0.005);
  EXPECT_NEAR(centred.cy, 375.00, 0.005);
  // 45 degrees: the image's middle looks f to the left; centred, at the
  // source's middle.
  Geometry g = perspective::ComputeGeometry(With({.h = 450}), Info(1000, 750));
  double sx, sy;
  perspective::SourceOf(g, perspective::RayOf(g, 500, 375), &sx, &sy);
  EXPECT_NEAR(sx, 500 - 1000, 1e-9);
  g = perspective::ComputeGeometry(With({.h = 450, .positioning = 1}), Info(1000, 750));
  perspective::SourceOf(g, perspective::RayOf(g, 500, 375), &sx, &sy);
  EXPECT_NEAR(sx, 500, 1e-9);
  EXPECT_NEAR(sy, 375, 1e-9);
  // Positionings 2 to 4 act as Off; "Tele" is six times the width.
  EXPECT_EQ(perspective::ComputeGeometry(With({.h = 100, .positioning = 3}), Info(1000, 750)).cx, 500.0);
  EXPECT_EQ(perspective::ComputeGeometry(With({.focal = 2100}), Info(1000, 750)).f, 6000.0);
}

class PerspectiveTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_PERSPECTIVE; }
  std::vector<uint8_t> Block(const PerspectiveParams& p, bool dialog = false) {
    return BlockWith({{"focalLength", p.focalLength},
                      {"horizontalAngle", p.horizontalAngle},
                      {"verticalAngle", p.verticalAngle},
                      {"rotationAngle", p.rotationAngle},
                      {"positioning", p.positioning},
                      {"samplingType", p.samplingType},
                      {"edgeReplication", p.edgeReplication}},
                     dialog);
  }
  host::Image Render(const PerspectiveParams& p, const host::Image& in) {
    NewHost();
    KeepBlock(*host, Block(p));
    host::Image out;
    EXPECT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
    return out;
  }
  void Step(ScriptedUser::Step s) { user.steps.push_back(std::move(s)); }
  void Do(VlEvent e) {
    Step([e](View) { return e; });
  }
  int32_t Kept(const char* field) { return FieldOf(host::Host::HandleBytes(host->Parameters()), field); }
};

struct ModeCase {
  host::ColourModel model;
  int32 planes;
};
constexpr ModeCase kModes[] = {{host::ColourModel::RGB, 3},  {host::ColourModel::Gray, 1},
                               {host::ColourModel::CMYK, 4}, {host::ColourModel::Lab, 3},
                               {host::ColourModel::RGB, 4},  {host::ColourModel::Multichannel, 2},
                               {host::ColourModel::Gray, 2}};

// With no turn the rays step through the pixel centres exactly: every mode,
// depth and sampling gives the image back, whatever the tiles' widths (306
// leaves a last tile 50 wide, whose step is not exactly 1 before rounding).
TEST_F(PerspectiveTest, NoTurnGivesTheImageBack) {
  for (const ModeCase& m : kModes)
    for (int32 depth : {8, 16}) {
      const host::Image in = Pattern(306, 270, m.planes, depth, m.model);
      for (int32 sampling = 0; sampling <= 2; ++sampling)
        for (int32 positioning : {0, 1}) {
          SCOPED_TRACE(std::string(host::ModelName(m.model)) + " " + std::to_string(m.planes) + ", " +
                       std::to_string(depth) + " bits, sampling " + std::to_string(sampling));
          EXPECT_TRUE(SameImage(Render(With({.positioning = positioning, .sampling = sampling}), in), in));
        }
    }
}

TEST_F(PerspectiveTest, TilesGiveTheWalkOverTheWholeSource) {
  const Setting cases[] = {
      {.h = 100},
      {.focal = 500, .h = 300, .v = -200, .r = 70, .positioning = 1, .sampling = 1, .edge = 1},
      {.focal = 80, .h = -899, .v = 0, .r = 0, .positioning = 0, .sampling = 2, .edge = 1},
      {.focal = 2100, .h = 40, .v = 30, .r = -450, .positioning = 1, .sampling = 0, .edge = 0},
      {.focal = 160, .h = 450, .v = 450, .r = 450, .positioning = 0, .sampling = 2, .edge = 0},
      {.focal = 1, .h = 899, .v = -899, .r = 10, .positioning = 1, .sampling = 1, .edge = 1},
      {.focal = 500000, .h = 1, .v = 2, .r = 3, .positioning = 0, .sampling = 2, .edge = 1},
  };
  int n = 0;
  for (const Setting& s : cases)
    for (int32 depth : {8, 16}) {
      const ModeCase m = kModes[n++ % std::size(kModes)];
      SCOPED_TRACE(std::to_string(s.focal) + " " + std::to_string(s.h) + " " + std::to_string(s.v) + " " +
                   std::to_string(s.r) + ", " + std::to_string(depth) + " bits, " + host::ModelName(m.model));
      const host::Image in = Pattern(530, 300, m.planes, depth, m.model);
      EXPECT_TRUE(SameImage(Render(With(s), in), RenderWholeSource<perspective::Kernel>(With(s), in)));
    }
}

// A turn past the edge of the field of view: the rays of the far side miss
// the source plane and give 0 in every plane even with edge replication;
// the rest is the edge-replicated image.
TEST_F(PerspectiveTest, RaysAwayFromTheSourceAreZero) {
  host::Image in = Pattern(300, 200, 4, 8, host::ColourModel::CMYK);
  const PerspectiveParams p = With({.focal = 500, .h = 899, .edge = 1});
  const Geometry g = perspective::ComputeGeometry(p, InfoOf(in));
  const host::Image out = Render(p, in);
  int away = 0;
  for (int32 y = 0; y < in.height; ++y)
    for (int32 x = 0; x < in.width; ++x) {
      const perspective::Ray r = perspective::RayOf(g, x + 0.5, y + 0.5);
      if (r.z > 1e-6) continue;
      if (r.z > -1e-6) continue;  // on the horizon the stepped ray may fall either side
      ++away;
      // The host counts CMYK ink from 0: the plug-in's 0 comes back as 255.
      for (int32 c = 0; c < 4; ++c) ASSERT_EQ(out.Row(y)[x * 4 + c], 255) << x << "," << y;
    }
  EXPECT_GT(away, 1000);
  EXPECT_TRUE(SameImage(out, RenderWholeSource<perspective::Kernel>(p, in)));
}

TEST_F(PerspectiveTest, TinyImages) {
  for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {9, 1}, {2, 3}})
    for (int32 sampling = 0; sampling <= 2; ++sampling) {
      const host::Image in = Pattern(w, h, 3, 8);
      for (const Setting& s : {Setting{.h = 300, .sampling = sampling, .edge = 1},
                               Setting{.v = -899, .r = 450, .positioning = 1, .sampling = sampling}})
        EXPECT_TRUE(SameImage(Render(With(s), in), RenderWholeSource<perspective::Kernel>(With(s), in)))
            << w << "x" << h << " sampling " << sampling;
    }
}

// The list shows the preset matching the value, or "Custom...", and the
// label the value in mm; the custom dialog converts between focal length
// and field of view as the user types, refuses what it cannot take, and
// stores tenths of a millimetre truncated.
TEST_F(PerspectiveTest, FocalLengthListLabelAndCustomDialog) {
  KeepBlock(*host, Block(With({.focal = 351}), /*dialog=*/true));
  Step([](View v) {
    EXPECT_EQ(Text(v, 100), "Custom...");
    EXPECT_EQ(Text(v, 101), "( 35.1 mm )");
    return Event(VL_EV_IDLE);
  });
  user.menuChoices = {6, 0, 0, 8};  // "Portrait", "Custom..." twice, "Tele"
  Do(Event(VL_EV_CLICK, 100));
  Step([](View v) {
    EXPECT_EQ(Text(v, 100), "Portrait");
    EXPECT_EQ(Text(v, 101), "( 75.0 mm )");
    return Event(VL_EV_IDLE);
  });
  Do(Event(VL_EV_CLICK, 100));
  Step([](View v) {
    EXPECT_EQ(v.dialogId, perspective::kCustomDialog);
    EXPECT_EQ(Text(v, 3), "75.0");
    EXPECT_EQ(Text(v, 4), "27.0");
    return Event(VL_EV_TYPE, 3, 0, "35");
  });
  Step([](View v) {
    EXPECT_EQ(Text(v, 4), "54.43");
    return Event(VL_EV_TYPE, 4, 0, "90");
  });
  Step([](View v) {
    EXPECT_EQ(Text(v, 3), "18.0");
    return Event(VL_EV_TYPE, 3, 0, "0.1");
  });
  Do(Event(VL_EV_DONE));  // refused: below 0.15 mm
  Step([](View v) {
    EXPECT_EQ(v.dialogId, perspective::kCustomDialog);
    EXPECT_TRUE(State(v, 3).focused);
    return Event(VL_EV_TYPE, 3, 0, "35.05");
  });
  Do(Event(VL_EV_DONE));
  Step([](View v) {
    EXPECT_EQ(v.dialogId, -1);
    EXPECT_EQ(Text(v, 100), "Wide angle");  // 350 is a preset
    EXPECT_EQ(Text(v, 101), "( 35.0 mm )");
    return Event(VL_EV_IDLE);
  });
  // Opened on 500 it shows 50.0 and 39.6; cancelled, the value stays.
  Do(Event(VL_EV_CLICK, 100));
  Step([](View v) {
    EXPECT_EQ(Text(v, 3), "35.0");
    EXPECT_EQ(Text(v, 4), "54.4");
    return Event(VL_EV_ESCAPE);
  });
  Do(Event(VL_EV_CLICK, 100));
  ASSERT_TRUE(host->Apply(Pattern(40, 30, 3, 8), nullptr, true).ok());
  EXPECT_EQ(Kept("focalLength"), 2100);
  EXPECT_EQ(user.beeps.size(), 1u);
  ASSERT_FALSE(user.menus.empty());
  EXPECT_EQ(user.menus[0], (std::vector<std::string>{"Custom...", "", "Fish-eye", "Ultra wide", "Wide angle",
                                                      "Normal", "Portrait", "Zoom", "Tele"}));
  EXPECT_DOUBLE_EQ(std::round(perspective::FieldOfView(50.0) * 10) / 10, 39.6);
}

// A long lens survives the next run: "Tele" and a custom 1000 mm come back
// from the settings file as stored, not held to 179.9 mm.
TEST_F(PerspectiveTest, LongLensesSurviveTheSettingsFile) {
  for (const auto& [focal, shown] : {std::pair{2100, "Tele"}, {10000, "Custom..."}, {500000, "Custom..."}}) {
    NewHost();
    KeepBlock(*host, Block(With({.focal = focal}), /*dialog=*/true));
    Do(Event(VL_EV_DONE));
    ASSERT_TRUE(host->Apply(Pattern(40, 30, 3, 8), nullptr, /*repeat=*/true).ok());
    // A new run of the filter: the defaults overlaid with the settings file.
    NewHost();
    std::string label;
    Step([&label, shown](View v) {
      EXPECT_EQ(Text(v, 100), shown);
      label = Text(v, 101);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(host->Apply(Pattern(40, 30, 3, 8), nullptr).ok());
    EXPECT_EQ(Kept("focalLength"), focal);
    char want[40];
    std::snprintf(want, sizeof want, "( %d.%d mm )", focal / 10, focal % 10);
    EXPECT_EQ(label, want);
  }
}

// The tool sets the lens by preset name, as millimetres or as a field of
// view typed into the custom dialog, and every other control.
TEST_F(PerspectiveTest, TheToolSetsEveryControl) {
  const std::string input = (dir / "in.png").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(40, 30, 3, 8)), "");
  struct Case {
    std::string sets;
    int32 focal;
  };
  const Case cases[] = {
      {"--set focalLength=tele", 2100},
      {"--set focalLength=85.5", 855},
      {"--set focalLength=1000", 10000},
      {"--set fieldOfView=90", 180},
      {"--set fieldOfView=54.43", 350},
  };
  for (const Case& c : cases) {
    const fs::path prm = dir / "p.prm";
    const ToolRun r = Tool("apply perspective " + input + " " + (dir / "out.png").string() + " " + c.sets +
                               " --set horizontalAngle=-12.5 --set verticalAngle=45 --set rotationAngle=0.1 "
                               "--set positioning=off --set samplingType=nearest --set edgeReplication=1 "
                               "--save-params " + prm.string(),
                           true);
    ASSERT_EQ(r.status, 0) << c.sets << ": " << r.err;
    EXPECT_EQ(SavedValue(prm, "focalLength"), c.focal) << c.sets;
    EXPECT_EQ(SavedValue(prm, "horizontalAngle"), -125);
    EXPECT_EQ(SavedValue(prm, "verticalAngle"), 450);
    EXPECT_EQ(SavedValue(prm, "rotationAngle"), 1);
    EXPECT_EQ(SavedValue(prm, "positioning"), 0);
    EXPECT_EQ(SavedValue(prm, "samplingType"), 0);
    EXPECT_EQ(SavedValue(prm, "edgeReplication"), 1);
  }
  const ToolRun listed = Tool("params perspective");
  EXPECT_NE(listed.out.find("Fish-eye | Ultra wide | Wide angle | Normal | Portrait | Zoom | Tele"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("fieldOfView      degrees  1.00..179.00"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace vl::test
