// Balvesta through our host, as a user runs it: the render in both depths
// with and without a fourth plane, the check boxes, the readout in each
// depth's units, and the tool setting every control.
#include "host/imageio/imageio.h"
#include "plugins/balvesta/balvesta.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using balvesta::Body;
using View = const VlDialogView&;

// Fixture that scripts the user: Step queues a callback for the dialog, Do queues one that sends
// its event whatever the view shows, and Look queues checks on the view that then answer idle.
// Steps run in the order they were queued.
class BalvestaTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_BALVESTA; }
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
  // Reads one named field from the parameter block the host now holds, so a test can see what the
  // dialog stored.
  int32_t Kept(const char* field) { return FieldOf(host::Host::HandleBytes(host->Parameters()), field); }
};

TEST_F(BalvestaTest, RendersEveryDepthAndLeavesFurtherPlanesAlone) {
  Body p{};
  TableDefaults(balvesta::kParams, &p);
  // Band indices follow the names at 118 (red, yellow, green, cyan, blue, magenta), so these lines
  // must match the block set at 43 pair for pair. If they drift, the compare at 60 fails.
  p.saturation[2] = 60, p.saturation[4] = -80, p.saturationMaster = 20;
  p.brightness[0] = -40, p.brightness[3] = 90, p.brightnessMaster = -30, p.brightnessPreserveMax = 0;
  balvesta::Kernel::State s;
  // Prepared once and reused for each depth and plane count.
  balvesta::Kernel::Prepare(p, ImageInfo{}, s);
  for (int32_t depth : {8, 16})
    for (int32_t planes : {3, 4}) {
      SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(planes) + " planes");
      // A fresh host for each case, so no stored block or dialog state carries over.
      NewHost();
      KeepBlock(*host, BlockWith({{"saturationGreen", 60}, {"saturationBlue", -80}, {"saturationMaster", 20},
                                  {"brightnessRed", -40}, {"brightnessCyan", 90}, {"brightnessMaster", -30},
                                  {"brightnessPreserveMax", 0}}));
      const host::Image in = Pattern(300, 280, planes, depth);
      host::Image out;
      ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
      host::Image want = in;
      // Rect order is top, left, bottom, right. One tile covers the whole image as both input and
      // output.
      const Rect r{0, 0, int16(in.height), int16(in.width)};
      if (depth == 8) {
        // want starts as a copy of in, so any plane the kernel does not write keeps its input
        // values; the compare at 60 then also covers a fourth plane.
        balvesta::Kernel::ProcessPlain(s, Tile<uint8>{r, r, in.Row(0), int32(in.RowBytes()), want.Row(0),
                                                      int32(want.RowBytes()), planes});
      } else {
        // The tile takes byte pointers and byte strides for 16-bit rows too.
        balvesta::Kernel::ProcessPlain(s, Tile<uint16>{r, r, reinterpret_cast<const uint8*>(in.Row16(0)),
                                                       int32(in.RowBytes()),
                                                       reinterpret_cast<uint8*>(want.Row16(0)),
                                                       int32(want.RowBytes()), planes});
      }
      EXPECT_TRUE(out.data == want.data);
      // Proves the settings changed the image, so the equality above cannot hold just because
      // nothing happened.
      EXPECT_TRUE(out.data != in.data);
    }
}

// The readout shows levels 0..255 for 8 bits and percent with one decimal
// for 16; the check boxes show and store the two flags.
TEST_F(BalvestaTest, ReadoutInEachDepthsUnitsAndCheckBoxes) {
  for (int32_t depth : {8, 16}) {
    SCOPED_TRACE(depth);
    NewHost();
    host::Image in = Pattern(200, 150, 3, depth);
    // Solid orange. In 16 bits full scale is 32768, so 32768 and 16384 read as 100.0 and 50.0
    // percent.
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 200; ++x) {
        if (depth == 8) {
          uint8_t* q = in.Row(y) + x * 3;
          q[0] = 255, q[1] = 128, q[2] = 0;
        } else {
          uint16_t* q = in.Row16(y) + x * 3;
          q[0] = 32768, q[1] = 16384, q[2] = 0;
        }
      }
    // saturationPreserveMax is off and brightnessPreserveMax keeps its default (on), so the two
    // check boxes start in different states.
    KeepBlock(*host, BlockWith({{"saturationYellow", -100}, {"saturationPreserveMax", 0}}, true));
    Look([](View v) {
      EXPECT_EQ(State(v, 121).checked, 0);
      EXPECT_EQ(State(v, 221).checked, 1);
    });
    Do(Mouse(VL_EV_MOUSEMOVE, 160, 120));
    Look([depth](View v) {
      if (depth == 8) {
        EXPECT_EQ(Text(v, 11), "255");
        EXPECT_EQ(Text(v, 12), "128");
        EXPECT_EQ(Text(v, 13), "0");
      } else {
        EXPECT_EQ(Text(v, 11), "100.0");
        EXPECT_EQ(Text(v, 12), "50.0");
        EXPECT_EQ(Text(v, 13), "0.0");
      }
      // Orange lies between red and yellow: half its saturation goes.
      EXPECT_EQ(Text(v, 21), Text(v, 11));
      EXPECT_NE(Text(v, 23), "0");
      EXPECT_NE(Text(v, 23), "0.0");
    });
    Do(Mouse(VL_EV_MOUSEMOVE, 4, 4));
    // Off this point the readout is blank.
    Look([](View v) { EXPECT_EQ(Text(v, 21), ""); });
    // Each click toggles its box, so after this saturation is on and brightness is off.
    Do(Event(VL_EV_CLICK, 121));
    Do(Event(VL_EV_CLICK, 221));
    // With no output image this run stores the parameters, which Kept then reads.
    ASSERT_TRUE(host->Apply(in, nullptr, true).ok());
    EXPECT_EQ(Kept("saturationPreserveMax"), 1);
    EXPECT_EQ(Kept("brightnessPreserveMax"), 0);
  }
}

// Every slider and check box by its name, through the dialog: the saved
// file holds them all, big-endian, with zeros in the reserved words.
TEST_F(BalvestaTest, TheToolSetsEveryControl) {
  const std::string input = (dir / "in.pam").string(), prm = (dir / "set.prm").string();
  ASSERT_EQ(host::WriteImageFile(input, Pattern(40, 30, 3, 8)), "");
  const char* names[] = {"saturationRed", "saturationYellow", "saturationGreen", "saturationCyan",
                         "saturationBlue", "saturationMagenta", "saturationMaster", "brightnessRed",
                         "brightnessYellow", "brightnessGreen", "brightnessCyan", "brightnessBlue",
                         "brightnessMagenta", "brightnessMaster"};
  std::string sets;
  std::vector<uint8_t> want = BlockWith({{"saturationPreserveMax", 0}, {"brightnessPreserveMax", 0}});
  // Values step by 15 from -100 to 95 over the 14 names, so each slider gets a distinct value
  // inside -100..100.
  int32_t value = -100;
  for (const char* n : names) {
    sets += " --set " + std::string(n) + "=" + std::to_string(value);
    // want is written the same way, past the header, so it matches what the tool saves.
    SetField(want.data() + kHeaderSize, *FieldNamed(n), value);
    value += 15;
  }
  const ToolRun r = Tool("apply balvesta " + input + " " + (dir / "out.pam").string() + sets +
                             " --set saturationPreserveMax=0 --set brightnessPreserveMax=0 --save-params " + prm,
                         true);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = ReadFile(prm);
  ASSERT_EQ(file.size(), size_t(balvesta::kBlockSize));
  // Compares from byte 284 on, where the fields start; bytes before that are not checked.
  EXPECT_TRUE(std::equal(file.begin() + 284, file.end(), FileBlock(want).begin() + 284));
  EXPECT_TRUE(std::all_of(file.end() - 8, file.end(), [](uint8_t b) { return b == 0; }));

  const ToolRun list = Tool("params balvesta");
  ASSERT_EQ(list.status, 0) << list.err;
  // One line each: the name, then its range and default.
  auto line = [&](const std::string& name) {
    // Prefixing a newline and adding a trailing space keeps a name from matching the start of a
    // longer one. A name on the first line is never found.
    const size_t at = list.out.find("\n" + name + " ");
    return at == std::string::npos ? std::string() : list.out.substr(at + 1, list.out.find('\n', at + 1) - at - 1);
  };
  // Each band slider lists its range and then its default, 0.
  for (const char* n : names) EXPECT_NE(line(n).find(" -100..100  0"), std::string::npos) << n << "\n" << list.out;
  EXPECT_NE(line("saturationPreserveMax").find("on | off   on"), std::string::npos) << list.out;
  EXPECT_NE(line("brightnessPreserveMax").find("on | off   on"), std::string::npos) << list.out;
}

}  // namespace
}  // namespace vl::test
