// Duskara through our host, as a user runs it: the final render in both
// depths with and without transparency, the preview against the render, the
// dialog's swatch, colour picker and Maximum/Minimum coupling, and the tool.
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/imageio/imageio.h"
#include "plugins/duskara/duskara.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using duskara::GradientParams;
using View = const VlDialogView&;

// Offsets in the 348-byte block: 24-byte header, then the body.
constexpr size_t kBlock = 348, kShowDialog = 24, kName = 28, kColour = 284, kMaximum = 292, kMinimum = 296,
                 kHighlight = 300, kStart = 304, kEnd = 308, kRotation = 312;

GradientParams Defaults() {
  GradientParams p{};
  TableDefaults(duskara::kParams, &p);
  return p;
}

// What the render must give, pixel by pixel from the distance formula
// (exact at rotation 0, where the steps are 0 and 1).
host::Image Expected(const host::Image& in, const GradientParams& p) {
  duskara::Tables t;
  duskara::BuildTables(p, &t);
  const gradient::GradientGeometry g = gradient::ComputeGeometry(in.width, in.height, 1, p);
  host::Image out = in;
  for (int32_t y = 0; y < in.height; ++y)
    for (int32_t x = 0; x < in.width; ++x) {
      const double d = (x - g.centreX) * g.stepX + g.halfDiagonal + (y - g.centreY) * g.stepY;
      const int32_t ramp = gradient::RampIndex(g, int32_t(d));
      const size_t at = size_t(x) * size_t(in.planes);
      if (in.depth == 16) {
        duskara::Blend16(t, in.Row16(y) + at, out.Row16(y) + at, ramp);
      } else {
        duskara::Blend8(t, in.Row(y) + at, out.Row(y) + at, ramp);
      }
    }
  return out;
}

// A user who answers the colour picker with one colour, or cancels it.
class PickingUser : public ScriptedUser {
 public:
  bool answer = false;
  int16_t rgb[3] = {0, 0, 0};
  int16_t offered[3] = {-1, -1, -1};
  int picks = 0;
  bool PickColour(const std::string&, int16_t c[3]) override {
    ++picks;
    std::memcpy(offered, c, sizeof offered);
    if (answer) std::memcpy(c, rgb, sizeof rgb);
    return answer;
  }
};

class DuskaraTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_DUSKARA; }
  void SetUp() override {
    TestbedTest::SetUp();
    host->user = &picker;
  }
  // The host keeps p as its parameters, with the dialog off.
  void Use(const GradientParams& p) {
    picker.steps.clear();
    KeepBlock(*host, BlockWith({{"colour", p.colour[0], 0}, {"colour", p.colour[1], 1}, {"colour", p.colour[2], 2},
                                {"maximum", p.maximum}, {"minimum", p.minimum}, {"highlight", p.highlight},
                                {"start", p.start}, {"end", p.end}, {"rotation", p.rotation}}));
  }
  void Step(ScriptedUser::Step s) { picker.steps.push_back(std::move(s)); }
  void Do(VlEvent e) {
    Step([e](View) { return e; });
  }
  int32_t Int(size_t at) const { return HandleInt(at); }
  std::array<int, 3> HandleColour() const {
    const std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
    uint16_t c[3];
    std::memcpy(c, &b[kColour], 6);
    return {c[0], c[1], c[2]};
  }
  PickingUser picker;
};

TEST_F(DuskaraTest, RendersEveryDepthAndLeavesFurtherPlanesAlone) {
  GradientParams p = Defaults();
  p.maximum = 90, p.minimum = 10, p.highlight = 40, p.start = 10, p.end = 80;
  p.colour[0] = 20000, p.colour[1] = 50000, p.colour[2] = 65535;
  for (int32_t depth : {8, 16})
    for (int32_t planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      NewHost();
      host->user = &picker;
      Use(p);
      // Larger than one tile in both directions.
      const host::Image in = Pattern(700, 420, planes, depth);
      host::Image out;
      ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
      const host::Image want = Expected(in, p);
      ASSERT_EQ(out.data.size(), want.data.size());
      EXPECT_TRUE(out.data == want.data);
      if (planes == 4)
        for (int32_t y = 0; y < in.height; y += 37)
          for (int32_t x = 0; x < in.width; x += 11) {
            const size_t at = size_t(x) * 4 + 3;
            ASSERT_EQ(depth == 8 ? out.Row(y)[at] : out.Row16(y)[at], depth == 8 ? in.Row(y)[at] : in.Row16(y)[at]);
          }
    }
}

// What a host reads from the library file before running any of it.
TEST_F(DuskaraTest, PropertyListAsTheHostReadsIt) {
  host::PluginInfo info;
  std::string error;
  ASSERT_TRUE(host::ReadPluginInfo(VELANTRA_DUSKARA, &info, &error)) << error;
  EXPECT_EQ(info.displayName, "Duskara");
  EXPECT_EQ(info.pipl.name, "Duskara...");
  EXPECT_EQ(info.pipl.category, "velantra");
  EXPECT_EQ(info.pipl.modes, 0x1000);  // RGB only
  EXPECT_EQ(info.pipl.enable, "in (PSHOP_ImageMode, RGBMode, RGB48Mode) && !(PSHOP_NumTargetChannels < 3)");
  EXPECT_EQ(info.pipl.propertyCount, 9);
  // Seven cases of input 1, output 1, flags, 0: the two flat-image cases
  // need no copy of the source.
  std::vector<uint8_t> fici;
  for (int i = 0; i < 7; ++i) fici.insert(fici.end(), {1, 1, uint8_t(i < 2 ? 1 : 0), 0});
  EXPECT_EQ(info.pipl.fici, fici);
}

TEST_F(DuskaraTest, RefusesImagesThatAreNotRGB) {
  const host::Image grey = Pattern(8, 8, 1, 8, host::ColourModel::Gray);
  const host::RunResult r = host->Apply(grey, nullptr);
  EXPECT_FALSE(r.ok());
  ASSERT_EQ(picker.messageBoxes.size(), 1u);
  EXPECT_NE(picker.messageBoxes[0].find("RGB"), std::string::npos) << picker.messageBoxes[0];
}

// At 100 % the preview shows exactly what the final render writes.
TEST_F(DuskaraTest, PreviewAtFullSizeEqualsTheRender) {
  GradientParams p = Defaults();
  p.rotation = 30, p.maximum = 100, p.start = 0, p.end = 100;
  Use(p);
  const host::Image in = Pattern(328, 242, 3, 8);  // the preview window's client size
  std::vector<std::array<int, 3>> shown;
  Do(Event(VL_EV_TYPE, 204, 0, "30"));
  Step([&](View v) {
    EXPECT_EQ(Text(v, 9), "100%");
    for (int32_t y = 0; y < 242; ++y)
      for (int32_t x = 0; x < 328; ++x) shown.push_back(PreviewPixel(v, x, y));
    return Event(VL_EV_DONE);
  });
  std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
  const int32_t one = 1;
  std::memcpy(&b[kShowDialog], &one, 4);
  host::Host::FreeHandle(host->Parameters());
  host->SetParameters(host::Host::NewHandleWith(b));
  host::Image out;
  ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
  ASSERT_EQ(shown.size(), size_t(328 * 242));
  size_t differing = 0;
  for (int32_t y = 0; y < 242; ++y)
    for (int32_t x = 0; x < 328; ++x) {
      const uint8_t* o = out.Row(y) + x * 3;
      differing += shown[size_t(y) * 328 + size_t(x)] != std::array<int, 3>{o[0], o[1], o[2]};
    }
  EXPECT_EQ(differing, 0u);
  EXPECT_TRUE(out.data != in.data);
}

// The swatch shows white through the glass: Maximum at the top, Minimum at
// the bottom, inside a sunken border and a black frame. A click opens the
// host's picker on the colour in 8-bit terms; its answer is widened by 257.
TEST_F(DuskaraTest, SwatchPaintsTheGlassAndClickingItPicksTheColour) {
  std::array<int, 3> top{}, bottom{}, border{}, lightBorder{}, frame{}, topAfter{};
  auto swatch = [](View v, int dx, int dy) {
    const VlControlState s = State(v, 300);
    return Pixel(v, dx >= 0 ? s.left + dx : s.right + dx, dy >= 0 ? s.top + dy : s.bottom + dy);
  };
  Step([&](View v) {
    EXPECT_EQ(State(v, 300).kind, VL_CTL_SWATCH);
    EXPECT_STREQ(State(v, 300).field, "colour");
    border = swatch(v, 0, 0);
    lightBorder = swatch(v, -1, -1);
    frame = swatch(v, 1, 1);
    top = swatch(v, 2, 2);
    bottom = swatch(v, 2, -3);
    return Event(VL_EV_CLICK, 300);
  });
  Step([&](View v) {
    topAfter = swatch(v, 2, 2);
    return Event(VL_EV_DONE);
  });
  picker.answer = true;
  picker.rgb[0] = 0, picker.rgb[1] = 0, picker.rgb[2] = 255;
  ASSERT_TRUE(host->Apply(Pattern(20, 20, 3, 8), nullptr).ok());
  EXPECT_EQ(border, (std::array<int, 3>{127, 127, 127}));
  EXPECT_EQ(lightBorder, (std::array<int, 3>{230, 230, 230}));
  EXPECT_EQ(frame, (std::array<int, 3>{0, 0, 0}));
  // Maximum 60 is 154/256: green 65535 - (154 * 21845 >> 8), blue 65535 - (154 * 65535 >> 8).
  EXPECT_EQ(top, (std::array<int, 3>{255, 204, 102}));
  EXPECT_EQ(bottom[0], 255);
  EXPECT_GT(bottom[2], 240);  // Minimum 0: nearly white
  EXPECT_EQ(picker.picks, 1);
  EXPECT_EQ((std::array<int, 3>{picker.offered[0], picker.offered[1], picker.offered[2]}),
            (std::array<int, 3>{255, 170, 0}));
  EXPECT_EQ(topAfter, (std::array<int, 3>{102, 102, 255}));
  EXPECT_EQ(HandleColour(), (std::array<int, 3>{0, 0, 65535}));
}

TEST_F(DuskaraTest, ACancelledOrMissingPickerLeavesTheColour) {
  Do(Event(VL_EV_CLICK, 300));
  Do(Event(VL_EV_DONE));
  ASSERT_TRUE(host->Apply(Pattern(20, 20, 3, 8), nullptr).ok());
  EXPECT_EQ(picker.picks, 1);
  EXPECT_EQ(HandleColour(), (std::array<int, 3>{65535, 43690, 0}));

  NewHost();
  host->user = &picker;
  host->env.offerColorServices = false;
  picker.answer = true;
  Do(Event(VL_EV_CLICK, 300));
  Do(Event(VL_EV_DONE));
  ASSERT_TRUE(host->Apply(Pattern(20, 20, 3, 8), nullptr).ok());
  EXPECT_EQ(picker.picks, 1);  // the host had nothing to offer
  EXPECT_EQ(HandleColour(), (std::array<int, 3>{65535, 43690, 0}));
}

TEST_F(DuskaraTest, DraggingMaximumAndMinimumKeepsThemInOrder) {
  std::string minimumText, maximumText;
  Do(Event(VL_EV_TYPE, 202, 0, "40"));
  Do(Event(VL_EV_TRACKBAR, 101, 25));  // below minimum: minimum follows
  Step([&](View v) {
    minimumText = Text(v, 202);
    EXPECT_EQ(State(v, 102).position, 25);
    return Event(VL_EV_TRACKBAR, 102, 70);  // above maximum: maximum follows
  });
  Step([&](View v) {
    maximumText = Text(v, 201);
    return Event(VL_EV_TYPE, 202, 0, "90");  // typing is not coupled
  });
  Do(Event(VL_EV_TRACKBAR, 104, 3));  // Rotate snaps near zero
  Do(Event(VL_EV_DONE));
  ASSERT_TRUE(host->Apply(Pattern(20, 20, 3, 8), nullptr).ok());
  EXPECT_EQ(minimumText, "25");
  EXPECT_EQ(maximumText, "70");
  EXPECT_EQ(Int(kMaximum), 70);
  EXPECT_EQ(Int(kMinimum), 90);
  EXPECT_EQ(Int(kRotation), 0);
  EXPECT_EQ(Int(kStart), 25);  // no control: the defaults stand
  EXPECT_EQ(Int(kEnd), 67);
}

// ---- The tool ------------------------------------------------------------------

class DuskaraToolTest : public DuskaraTest {
 protected:
  ToolRun Tool(const std::string& args, bool settings = true) { return TestbedTest::Tool(args, settings); }
};

// The tool's --set goes through the dialog: the same result as the
// parameters set directly, for every file format and layout.
TEST_F(DuskaraToolTest, AppliesWithSetValuesToEveryFormat) {
  GradientParams p = Defaults();
  p.maximum = 80, p.rotation = 45;
  Use(p);
  const struct {
    const char* ext;
    int32_t planes, depth;
  } cases[] = {{"png", 3, 8}, {"png", 4, 16}, {"png", 3, 16}, {"tif", 4, 8}, {"tif", 3, 16},
               {"pam", 3, 8}, {"pam", 4, 16}};
  for (const auto& c : cases) {
    const std::string what = std::string(c.ext) + " " + std::to_string(c.planes) + "x" + std::to_string(c.depth);
    SCOPED_TRACE(what);
    const host::Image in = Pattern(90, 60, c.planes, c.depth);
    const std::string input = (dir / ("in." + std::string(c.ext))).string();
    const std::string output = (dir / ("out." + std::string(c.ext))).string();
    ASSERT_EQ(host::WriteImageFile(input, in), "");
    host::Image loaded;
    ASSERT_EQ(host::ReadImageFile(input, &loaded), "");
    const ToolRun r = Tool("apply duskara " + input + " " + output + " --set maximum=80 --set rotation=45");
    ASSERT_EQ(r.status, 0) << r.err;
    host::Image written, direct;
    ASSERT_EQ(host::ReadImageFile(output, &written), "");
    ASSERT_TRUE(host->Apply(loaded, &direct, /*repeat=*/true).ok());
    host::Image reread = direct;
    ASSERT_EQ(host::WriteImageFile((dir / ("direct." + std::string(c.ext))).string(), direct), "");
    ASSERT_EQ(host::ReadImageFile((dir / ("direct." + std::string(c.ext))).string(), &reread), "");
    EXPECT_EQ(written.planes, c.planes);
    EXPECT_EQ(written.depth, c.depth);
    EXPECT_TRUE(written.data == reread.data);
    EXPECT_TRUE(written.data != loaded.data);
  }
}

// --set colour=R,G,B clicks the swatch and answers the picker; --save-params
// writes the block: header and own fields big-endian, showDialog in machine
// order, the name's tail and the padding zero.
TEST_F(DuskaraToolTest, SavedParametersHaveTheFileLayout) {
  const std::string input = (dir / "in.pam").string(), prm = (dir / "glass.prm").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(30, 20, 3, 8)), "");
  const ToolRun r = Tool("apply duskara " + input + " " + (dir / "out.pam").string() +
                         " --set colour=10,200,255 --set maximum=80 --set minimum=5 --set highlight=12" +
                         " --set rotation=-45 --save-params " + prm);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> want(kBlock, 0);
  auto be32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) want[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  auto be16 = [&](size_t at, uint32_t v) {
    want[at] = uint8_t(v >> 8);
    want[at + 1] = uint8_t(v);
  };
  std::memcpy(&want[0], "DskaPrms", 8);
  be32(8, 6);
  std::memcpy(&want[12], "std ", 4);
  be32(16, 201);
  be32(20, 1685);
  want[kShowDialog] = 1;  // little-endian 1, not converted
  const char name[] = "glass.prm";
  want[kName] = uint8_t(sizeof name - 1);
  std::memcpy(&want[kName + 1], name, sizeof name - 1);
  be16(kColour, 10 * 257);
  be16(kColour + 2, 200 * 257);
  be16(kColour + 4, 255 * 257);
  be32(kMaximum, 80);
  be32(kMinimum, 5);
  be32(kHighlight, 12);
  be32(kStart, 25);
  be32(kEnd, 67);
  be32(kRotation, uint32_t(-45));
  EXPECT_EQ(ReadFile(prm), want);

  // And the file loads back with --params.
  const ToolRun again = Tool("apply duskara " + input + " " + (dir / "again.pam").string() + " --params " + prm);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadFile(dir / "again.pam"), ReadFile(dir / "out.pam"));
}

TEST_F(DuskaraToolTest, RejectedValuesNameTheParameterAndItsRange) {
  const std::string input = (dir / "in.pam").string(), output = (dir / "out.pam").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(30, 20, 3, 8)), "");
  const struct {
    const char* set;
    const char* says;
  } cases[] = {{"rotation=200", "-180..180"},
               {"maximum=abc", "0..100"},
               {"maximum=33.5", "maximum (range 0..100 %): '33.5' is not valid"},
               {"colour=1,2", "R,G,B"},
               {"colour=1,2,3,4", "colour: '1,2,3,4' is not R,G,B"},
               {"colour=1,2,3,", "colour: '1,2,3,' is not R,G,B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const ToolRun r = Tool("apply duskara " + input + " " + output + " --set " + c.set);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output));
  }
}


// A whole-number box takes a value with a zero fraction, as the help shows
// them: the same render as the whole number.
TEST_F(DuskaraToolTest, AWholeNumberMayHaveAZeroFraction) {
  const std::string input = (dir / "in.pam").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(30, 20, 3, 8)), "");
  ToolRun r = Tool("apply duskara " + input + " " + (dir / "a.pam").string() + " --set maximum=33 --set rotation=-45");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool("apply duskara " + input + " " + (dir / "b.pam").string() + " --set maximum=33.0 --set rotation=-45.00");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir / "b.pam"), ReadFile(dir / "a.pam"));
  const ToolRun help = Tool("--help", false);
  EXPECT_NE(help.out.find("maximum=33, or 33.0, for 33 %"), std::string::npos) << help.out;
}

// The about box on Linux: what it shows, and its canvas and the dialog's
// as PNG.
TEST_F(DuskaraToolTest, AboutSaysWhatTheBoxShows) {
  const fs::path shots = dir / "shots";
  const ToolRun r = Tool("about duskara --screenshots " + shots.string(), false);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string top = Slurp(fs::path(VELANTRA_SOURCE_DIR) / "CMakeLists.txt");
  const size_t at = top.find("project(velantra VERSION ");
  ASSERT_NE(at, std::string::npos);
  const std::string version = top.substr(at + 25, top.find(' ', at + 25) - at - 25);
  EXPECT_EQ(r.out, "Duskara (menu: velantra > Duskara...)\nvelantra " + version + ": photographic filters\n");
  EXPECT_EQ(r.err, "velantra: screenshot " + (shots / "Duskara-about.png").string() + " (425 x 250)\n");
  host::Image about;
  ASSERT_EQ(host::ReadImageFile((shots / "Duskara-about.png").string(), &about), "");
  EXPECT_EQ(about.width, 425);
  EXPECT_EQ(about.height, 250);

  const std::string input = (dir / "in.pam").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(30, 20, 3, 8)), "");
  const ToolRun a = Tool("apply duskara " + input + " " + (dir / "o.pam").string() + " --screenshots " + shots.string());
  ASSERT_EQ(a.status, 0) << a.err;
  host::Image dialog;
  ASSERT_EQ(host::ReadImageFile((shots / "Duskara-dialog.png").string(), &dialog), "");
  EXPECT_EQ(a.err, "velantra: screenshot " + (shots / "Duskara-dialog.png").string() + " (" +
                       std::to_string(dialog.width) + " x " + std::to_string(dialog.height) + ")\n");
}

}  // namespace
}  // namespace vl::test
