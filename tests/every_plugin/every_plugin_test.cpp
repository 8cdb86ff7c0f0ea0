// The checks every plug-in passes, as one table over all of them (each
// shipped plug-in the build found, and the test plug-ins): its property
// list as a host reads it, the image modes it refuses with a message, a
// preview at 100 % equal to the render, a repeat equal to the first render,
// and its parameters through a parameter file and the settings file.
#include <sstream>

#include "interface/fixed_text.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using View = const VlDialogView&;

std::vector<std::string> Modules() {
  std::vector<std::string> out;
  std::stringstream s(VELANTRA_EVERY_PLUGIN);
  for (std::string m; std::getline(s, m, '|');)
    if (!m.empty()) out.push_back(m);
  return out;
}

class EveryPlugin : public TestbedTest, public ::testing::WithParamInterface<std::string> {
 protected:
  const char* LibraryPath() const override { return GetParam().c_str(); }
  void SetUp() override {
    TestbedTest::SetUp();
    std::string error;
    ASSERT_TRUE(host::ReadPluginInfo(GetParam(), &info, &error)) << error;
  }
  void Step(ScriptedUser::Step s) { user.steps.push_back(std::move(s)); }
  // The image the plug-in takes in its first mode: RGB where it can.
  host::Image Image(int32_t width, int32_t height, int32_t depth = 8) const {
    if (info.pipl.modes & 0x1000) return Pattern(width, height, 3, depth);
    if (info.pipl.modes & 0x4000) return Pattern(width, height, 1, depth, host::ColourModel::Gray);
    if (info.pipl.modes & 0x0800) return Pattern(width, height, 4, depth, host::ColourModel::CMYK);
    return Pattern(width, height, 3, depth, host::ColourModel::Lab);
  }
  // A user who moves the first slider it finds two thirds into its range:
  // parameters away from the defaults, set as a person would.
  void MoveFirstSlider() {
    Step([this](View v) {
      std::vector<int32_t> ids(size_t(v.controlIds(v.dialog, nullptr, 0)));
      v.controlIds(v.dialog, ids.data(), int32_t(ids.size()));
      for (int32_t id : ids) {
        const VlControlState s = State(v, id);
        if (s.kind != VL_CTL_TRACKBAR || !s.field || !s.visible || !s.enabled) continue;
        for (int32_t e : ids) {
          const VlControlState b = State(v, e);
          if (b.kind != VL_CTL_EDIT || !b.field || std::string(b.field) != s.field || b.element != s.element) continue;
          const int32_t value = s.rangeMin + (s.rangeMax - s.rangeMin) * 2 / 3;
          char text[32];
          FormatFixed(value, b.decimals, text, sizeof text);
          typed = text;
          return Event(VL_EV_TYPE, e, 0, typed.c_str());
        }
      }
      return Event(VL_EV_IDLE);
    });
  }
  std::vector<uint8_t> Kept() const { return host::Host::HandleBytes(host->Parameters()); }
  // A block's values: without the dialog flag, which the runs set and
  // clear, and the name, which a loaded file gives its own.
  static std::vector<uint8_t> Values(std::vector<uint8_t> b) {
    if (b.size() >= 284) std::fill(b.begin() + 24, b.begin() + 284, 0);
    return b;
  }

  host::PluginInfo info;
  std::string typed;
};

TEST_P(EveryPlugin, ItsPropertyListReadsAsAHostReadsIt) {
  EXPECT_EQ(info.pipl.category, "velantra");
  EXPECT_EQ(info.pipl.kind, FourCC("8BFM"));
  ASSERT_GT(info.pipl.name.size(), 3u);
  EXPECT_EQ(info.pipl.name.substr(info.pipl.name.size() - 3), "...");
  EXPECT_FALSE(info.displayName.empty());
  EXPECT_NE(info.pipl.modes, 0);
  EXPECT_FALSE(info.pipl.enable.empty());
  // Every mode the enable rule names has its bit among the supported modes.
  const struct {
    const char* name;
    uint16_t bit;
  } modes[] = {{"GrayScaleMode", 0x4000}, {"RGBMode", 0x1000},         {"CMYKMode", 0x0800},
               {"MultichannelMode", 0x0100}, {"LabMode", 0x0040}};
  for (const auto& m : modes) {
    if (info.pipl.enable.find(m.name) != std::string::npos) {
      EXPECT_TRUE(info.pipl.modes & m.bit) << m.name;
    }
  }
  EXPECT_EQ(info.pipl.fici.size(), 28u);  // seven cases of four bytes
}

// A mode the property list leaves out is refused with the plug-in's own
// message, before anything is rendered; every mode it names, in 8 and 16
// bits, renders.
TEST_P(EveryPlugin, RefusesTheModesItLeavesOutWithAMessage) {
  const struct {
    host::ColourModel model;
    int32_t planes;
    uint16_t bit;
  } modes[] = {{host::ColourModel::Gray, 1, 0x4000},
               {host::ColourModel::RGB, 3, 0x1000},
               {host::ColourModel::CMYK, 4, 0x0800},
               {host::ColourModel::Multichannel, 2, 0x0100},
               {host::ColourModel::Lab, 3, 0x0040}};
  for (const auto& m : modes)
    for (int32_t depth : {8, 16}) {
      SCOPED_TRACE(std::to_string(int(m.model)) + " " + std::to_string(depth));
      user.messageBoxes.clear();
      host::Image out;
      const host::RunResult r = host->Apply(Pattern(20, 12, m.planes, depth, m.model), &out);
      if (info.pipl.modes & m.bit) {
        EXPECT_TRUE(r.ok()) << host::OutcomeName(r.outcome) << " " << r.code;
        EXPECT_EQ(out.width, 20);
      } else {
        EXPECT_FALSE(r.ok());
        ASSERT_EQ(user.messageBoxes.size(), 1u);
        EXPECT_FALSE(user.messageBoxes[0].empty());
        EXPECT_EQ(user.lastTitle, info.displayName);
      }
    }
}

// At 100 % the preview shows exactly what the render writes.
TEST_P(EveryPlugin, APreviewAtFullSizeEqualsTheRender) {
  // The standard preview window's client area: the image fits at 100 %,
  // centred in a larger one.
  const host::Image in = Image(328, 242);
  std::vector<std::array<int, 3>> shown;
  int32_t width = 0;
  Step([&](View v) {
    EXPECT_EQ(Text(v, 9), "100%");
    const VlControlState p = State(v, 5);
    width = p.right - p.left;
    const int32_t dx = (width - 328) / 2, dy = (p.bottom - p.top - 242) / 2;
    for (int32_t y = 0; y < 242; ++y)
      for (int32_t x = 0; x < 328; ++x) shown.push_back(PreviewPixel(v, x + dx, y + dy));
    return Event(VL_EV_DONE);
  });
  host::Image out;
  ASSERT_TRUE(host->Apply(in, &out).ok());
  ASSERT_GE(width, 328);
  if (in.planes != 3) GTEST_SKIP() << "shown in its own display mode";
  size_t differing = 0;
  for (int32_t y = 0; y < 242; ++y)
    for (int32_t x = 0; x < 328; ++x) {
      const uint8_t* o = out.Row(y) + x * 3;
      differing += shown[size_t(y) * 328 + size_t(x)] != std::array<int, 3>{o[0], o[1], o[2]};
    }
  EXPECT_EQ(differing, 0u);
}

// Repeating the filter renders the same bytes as the run before it, in
// both depths.
TEST_P(EveryPlugin, ARepeatRendersWhatTheFirstRunRendered) {
  for (int32_t depth : {8, 16}) {
    const host::Image in = Image(300, 270, depth);  // beyond one tile both ways
    host::Image first, again;
    MoveFirstSlider();
    ASSERT_TRUE(host->Apply(in, &first).ok());
    ASSERT_TRUE(host->Apply(in, &again, /*repeat=*/true).ok());
    EXPECT_TRUE(first.data == again.data) << depth << " bits";
  }
}

// The parameters of a confirmed dialog come back the same from the
// settings file (a new run without the host's handle) and from a
// parameter file saved with Save... and loaded with Load....
TEST_P(EveryPlugin, ItsParametersComeBackFromTheSettingsAndAParameterFile) {
  const host::Image in = Image(16, 12);
  const fs::path file = dir / "kept.prm";
  MoveFirstSlider();
  user.files.push_back(file.string());
  Step([](View) { return Event(VL_EV_CLICK, 4); });
  ASSERT_TRUE(host->Apply(in, nullptr).ok());
  ASSERT_FALSE(typed.empty()) << "no slider to move";
  ASSERT_TRUE(fs::exists(file));
  const std::vector<uint8_t> confirmed = Values(Kept());

  NewHost();  // no handle: the settings file gives the parameters
  ASSERT_TRUE(host->Apply(in, nullptr).ok());
  EXPECT_EQ(Values(Kept()), confirmed);

  fs::remove_all(appData / "velantra");
  NewHost();  // the defaults, then the file loaded
  user.files.push_back(file.string());
  Step([](View) { return Event(VL_EV_CLICK, 3); });
  ASSERT_TRUE(host->Apply(in, nullptr).ok());
  EXPECT_EQ(Values(Kept()), confirmed);
  EXPECT_TRUE(user.messageBoxes.empty());
}

std::string NameOf(const ::testing::TestParamInfo<std::string>& p) {
  std::string n = fs::path(p.param).stem().string();
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Plugins, EveryPlugin, ::testing::ValuesIn(Modules()), NameOf);

}  // namespace
}  // namespace vl::test
