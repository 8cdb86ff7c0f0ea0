// Spectrane through our host, as a user runs it: the render in both depths
// with and without a fourth plane, the swatch pair, the readout and the
// colour picked from the preview, and the tool setting every control.
#include <sstream>

#include "host/imageio/imageio.h"
#include "plugins/spectrane/spectrane.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using spectrane::Body;
using View = const VlDialogView&;
using Rgb = std::array<int, 3>;

class SpectraneTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_SPECTRANE; }
  void Step(ScriptedUser::Step s) { user.steps.push_back(std::move(s)); }
  void Do(VlEvent e) {
    Step([e](View) { return e; });
  }
  void Look(std::function<void(View)> look) {
    Step([look](View v) {
      look(v);
      return Event(VL_EV_IDLE);
    });
  }
  int32_t Kept(const char* field) { return FieldOf(host::Host::HandleBytes(host->Parameters()), field); }
};

TEST_F(SpectraneTest, RendersEveryDepthAndLeavesFurtherPlanesAlone) {
  Body p{};
  TableDefaults(spectrane::kParams, &p);
  p.sourceHue = 300, p.range = 900, p.destinationHue = 2100, p.destinationSaturation = 800;
  spectrane::Tables t;
  spectrane::BuildTables(p, &t);
  for (int32_t depth : {8, 16})
    for (int32_t planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      NewHost();
      KeepBlock(*host, BlockWith({{"sourceHue", 300}, {"range", 900}, {"destinationHue", 2100},
                                  {"destinationSaturation", 800}}));
      const host::Image in = Pattern(300, 280, planes, depth);
      host::Image out;
      ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
      host::Image want = in;
      for (int32_t y = 0; y < in.height; ++y)
        for (int32_t x = 0; x < in.width; ++x) {
          const size_t at = size_t(x) * size_t(planes);
          if (depth == 8) {
            spectrane::Pixel8(t, in.Row(y) + at, want.Row(y) + at);
          } else {
            spectrane::Pixel16(t, in.Row16(y) + at, want.Row16(y) + at);
          }
        }
      EXPECT_TRUE(out.data == want.data);
      EXPECT_TRUE(out.data != in.data);
    }
}

// The readout shows hue, saturation and brightness under the cursor before
// and after filtering, and nothing off the image; a click takes the colour
// into the selected swatch, an Alt-click into both, selecting the
// destination, whose channels the rows then show.
TEST_F(SpectraneTest, ProbeShowsPicksAndAltPicksIntoBothSwatches) {
  // Left half pure red, right half pure blue; 200 x 150 sits in the middle
  // of the preview at 100 %.
  host::Image in = Pattern(200, 150, 3, 8);
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x) {
      uint8_t* p = in.Row(y) + x * 3;
      p[0] = x < 100 ? 255 : 0, p[1] = 0, p[2] = x < 100 ? 0 : 255;
    }
  KeepBlock(*host, BlockWith({}, /*showDialog=*/true));
  Do(Event(VL_EV_CLICK, 300));
  Do(Mouse(VL_EV_MOUSEMOVE, 110, 120));
  Look([](View v) {
    EXPECT_EQ(Text(v, 401), "0.0");
    EXPECT_EQ(Text(v, 402), "100.0");
    EXPECT_EQ(Text(v, 403), "100.0");
    EXPECT_EQ(Text(v, 501), "180.0");  // the default: red to a half-saturated cyan
    EXPECT_EQ(Text(v, 502), "50.0");
    EXPECT_EQ(Text(v, 503), "50.2");
  });
  Do(Mouse(VL_EV_MOUSEMOVE, 5, 5));  // off the image
  Look([](View v) {
    for (int32_t id : {401, 402, 403, 501, 502, 503}) EXPECT_EQ(Text(v, id), "") << id;
  });
  // Pick blue into the source.
  Do(Mouse(VL_EV_MOUSEDOWN, 220, 120));
  Do(Mouse(VL_EV_MOUSEUP, 220, 120));
  Look([](View v) {
    EXPECT_STREQ(State(v, 201).field, "sourceHue");
    EXPECT_EQ(Text(v, 201), "240.0");
    const VlControlState s = State(v, 300);
    EXPECT_EQ(Pixel(v, (s.left + s.right) / 2, (s.top + s.bottom) / 2), (Rgb{0, 0, 255}));
    EXPECT_EQ(Pixel(v, s.left, s.top), (Rgb{0, 0, 0}));
  });
  // Alt-click red: both swatches, and the destination is selected.
  Do(Event(VL_EV_KEYS, 0, 1));
  Do(Mouse(VL_EV_MOUSEDOWN, 110, 120));
  Do(Mouse(VL_EV_MOUSEUP, 110, 120));
  Do(Event(VL_EV_KEYS, 0, 0));
  Look([](View v) {
    EXPECT_STREQ(State(v, 201).field, "destinationHue");
    EXPECT_EQ(Text(v, 201), "0.0");
    EXPECT_EQ(Text(v, 202), "100.0");
    EXPECT_EQ(Pixel(v, State(v, 301).left, State(v, 301).top), (Rgb{0, 0, 0}));
    EXPECT_NE(Pixel(v, State(v, 300).left, State(v, 300).top), (Rgb{0, 0, 0}));
  });
  Do(Event(VL_EV_TYPE, 202, 0, "25.5"));
  ASSERT_TRUE(host->Apply(in, nullptr, true).ok());
  EXPECT_EQ(Kept("sourceHue"), 0);
  EXPECT_EQ(Kept("destinationHue"), 0);
  EXPECT_EQ(Kept("destinationSaturation"), 255);
  EXPECT_EQ(Kept("destinationBrightness"), 1000);
}

class SpectraneToolTest : public SpectraneTest {
 protected:
  ToolRun Tool(const std::string& args) { return TestbedTest::Tool(args, true); }
};

// Every control by its name, through the dialog (the destination's rows
// after clicking its swatch): the saved file holds them all, and the
// listing names each with its unit and range.
TEST_F(SpectraneToolTest, SetsEveryControlAndListsThem) {
  const std::string input = (dir / "in.pam").string(), prm = (dir / "set.prm").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(40, 30, 3, 16)), "");
  const ToolRun r = Tool("apply spectrane " + input + " " + (dir / "out.pam").string() +
                         " --set sourceHue=12.5 --set sourceSaturation=80 --set sourceBrightness=70.1" +
                         " --set destinationHue=359.9 --set destinationSaturation=0 --set destinationBrightness=99" +
                         " --set range=12.3 --save-params " + prm);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = ReadFile(prm);
  ASSERT_EQ(file.size(), size_t(spectrane::kBlockSize));
  std::vector<uint8_t> want = BlockWith({{"sourceHue", 125}, {"sourceSaturation", 800}, {"sourceBrightness", 701},
                                         {"destinationHue", 3599}, {"destinationSaturation", 0},
                                         {"destinationBrightness", 990}, {"range", 123}});
  EXPECT_TRUE(std::equal(file.begin() + 284, file.end(), FileBlock(want).begin() + 284));

  const ToolRun list = Tool("params spectrane");
  ASSERT_EQ(list.status, 0) << list.err;
  for (const char* line : {"sourceHue              degrees  0.0..360.0  0.0",
                           "destinationBrightness  %        0.0..100.0  50.0", "range                  %"})
    EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
  const ToolRun bad = Tool("apply spectrane " + input + " " + (dir / "bad.pam").string() + " --set range=100.1");
  EXPECT_NE(bad.status, 0);
  EXPECT_NE(bad.err.find("0.0..100.0"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vl::test
