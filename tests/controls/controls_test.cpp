// Every kind of control the dialog binds from the parameter table, on the
// test plug-in that has one of each: as a user drives the dialog through our
// host, and through the tool, which sets each by its name.
#include <sstream>

#include "host/imageio/imageio.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"
#include "tests/testplugin/controls.h"
#include "framework/ui/hue_bar.h"
#include "toolkits/colour/colour.h"

namespace vl::test {
namespace {

using View = const VlDialogView&;

class ControlsTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_TESTCONTROLS; }
  // The host keeps these values and opens the dialog on them.
  void Open(std::initializer_list<FieldValue> values) { KeepBlock(*host, BlockWith(values, /*showDialog=*/true)); }
  host::RunResult Run(int32_t planes = 3) { return host->Apply(Pattern(40, 30, planes, 8), nullptr, true); }
  int32_t Kept(const char* field, int32_t element = 0) {
    return FieldOf(host::Host::HandleBytes(host->Parameters()), field, element);
  }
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
  static std::vector<std::string> ItemsOf(View v, int32_t id) {
    std::vector<std::string> items;
    char b[64];
    for (int32_t i = 0; v.itemText(v.dialog, id, i, b, sizeof b) >= 0; ++i) items.emplace_back(b);
    return items;
  }
};

// A list is filled with its choices and shows its field; a check box, the
// radio buttons of a group and a list each store what the user picks.
TEST_F(ControlsTest, ListsCheckBoxesAndRadioGroupsShowAndStoreTheirFields) {
  Open({{"mode", 2}, {"plane", 1}});
  Look([](View v) {
    EXPECT_EQ(ItemsOf(v, 310), (std::vector<std::string>{"Copy", "Refuse to render", "Invert"}));
    EXPECT_EQ(State(v, 310).selection, 2);
    EXPECT_STREQ(State(v, 310).field, "mode");
    EXPECT_EQ(State(v, 310).element, -1);
    EXPECT_EQ(State(v, 312).checked, 0);
    EXPECT_EQ(State(v, 313).checked, 1);
    EXPECT_EQ(State(v, 314).checked, 0);
    EXPECT_STREQ(State(v, 314).field, "plane");
    EXPECT_EQ(State(v, 311).enabled, 1);  // four planes
  });
  Do(Event(VL_EV_SELECT, 310, 0));
  Do(Event(VL_EV_CLICK, 314));
  Do(Event(VL_EV_CLICK, 311));
  Look([](View v) {
    EXPECT_EQ(State(v, 313).checked, 0);
    EXPECT_EQ(State(v, 314).checked, 1);
  });
  ASSERT_TRUE(Run(4).ok());
  EXPECT_EQ(Kept("mode"), 0);
  EXPECT_EQ(Kept("plane"), 2);
  EXPECT_EQ(Kept("boost"), 1);

  // A value beyond the choices (from a file, say) selects nothing.
  Open({{"plane", 0}});
  std::vector<uint8_t> b = BlockWith({{"mode", 7}}, true);
  KeepBlock(*host, b);
  Look([](View v) { EXPECT_EQ(State(v, 310).selection, -1); });
  Do(Event(VL_EV_ESCAPE));
  EXPECT_EQ(Run().outcome, host::Outcome::Cancelled);
}

// An upright slider's trackbar has its positions the other way round: the
// value 30 of 0..100 sits at position 70, and dragging to 90 stores 10.
TEST_F(ControlsTest, AnUprightSliderReadsAndSetsItsPositionInverted) {
  Open({{"lift", 30}});
  Look([](View v) {
    const VlControlState t = State(v, 101);
    EXPECT_EQ(t.position, 70);
    EXPECT_TRUE(t.flags & VL_SHOWS_VERTICAL);
    EXPECT_GT(t.bottom - t.top, t.right - t.left);
    EXPECT_EQ(Text(v, 201), "30");
  });
  Do(Event(VL_EV_TRACKBAR, 101, 90));
  Look([](View v) { EXPECT_EQ(Text(v, 201), "10"); });
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(Kept("lift"), 10);
}

// A row shows one element of an array field; clicking the other swatch
// points the rows at the other colour (range, value and name follow), and
// the choice lasts into the next run.
TEST_F(ControlsTest, SelectorsPointTheRowsAtTheOtherColour) {
  Open({{"source", 9, 1}, {"target", 44, 1}});
  Look([](View v) {
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_STREQ(State(v, 102 + k).field, "source");
      EXPECT_EQ(State(v, 202 + k).element, k);
    }
    EXPECT_EQ(Text(v, 203), "9");
    EXPECT_TRUE(State(v, 300).flags & VL_SHOWS_SELECTOR);
  });
  Do(Event(VL_EV_CLICK, 301));
  Look([](View v) {
    EXPECT_STREQ(State(v, 203).field, "target");
    EXPECT_EQ(Text(v, 203), "44");
    EXPECT_EQ(State(v, 103).position, 44);
  });
  Do(Event(VL_EV_TYPE, 203, 0, "77"));
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(Kept("target", 1), 77);
  EXPECT_EQ(Kept("source", 1), 9);

  KeepBlock(*host, BlockWith({{"target", 5, 2}}, true));
  Look([](View v) {
    EXPECT_STREQ(State(v, 104).field, "target");  // still the target swatch's rows
    EXPECT_EQ(Text(v, 204), "5");
  });
  ASSERT_TRUE(Run().ok());
}

// The swatch pair frames the selected swatch in black, the other in the
// dialog's face, and fills each with its colour, which follows a dragged
// row. The hue bar, inside a sunken border, runs once round the circle
// from 30 degrees before red.
TEST_F(ControlsTest, TheSwatchPairAndTheHueBarPaintThemselves) {
  EXPECT_EQ(ui::HueBarColumn(0, 131), 1403);
  EXPECT_EQ(ui::HueBarColumn(130, 131), 1391);
  Open({{"source", 200, 0}, {"source", 10, 1}, {"source", 20, 2}, {"target", 0, 0}, {"target", 255, 2}});
  using Rgb = std::array<int, 3>;
  const Rgb black{0, 0, 0}, face{240, 240, 240};
  auto at = [](View v, int32_t id, int32_t dx, int32_t dy) {
    const VlControlState s = State(v, id);
    return Pixel(v, dx < 0 ? s.right + dx : s.left + dx, dy < 0 ? s.bottom + dy : s.top + dy);
  };
  auto middle = [](View v, int32_t id) {
    const VlControlState s = State(v, id);
    return Pixel(v, (s.left + s.right) / 2, (s.top + s.bottom) / 2);
  };
  Do(Event(VL_EV_CLICK, 300));
  Look([&](View v) {
    EXPECT_EQ(at(v, 300, 0, 0), black);
    EXPECT_EQ(at(v, 300, -2, -2), black);
    EXPECT_EQ(at(v, 301, 0, 0), face);
    EXPECT_EQ(at(v, 301, 1, -2), face);
    EXPECT_EQ(at(v, 301, 2, 2), black);  // the inner frame is always black
    EXPECT_EQ(middle(v, 300), (Rgb{200, 10, 20}));
    EXPECT_EQ(middle(v, 301), (Rgb{0, 0, 255}));
  });
  Do(Event(VL_EV_CLICK, 301));
  Do(Event(VL_EV_TRACKBAR, 102, 128));
  Look([&](View v) {
    EXPECT_EQ(at(v, 300, 0, 0), face);
    EXPECT_EQ(at(v, 301, 1, 1), black);
    EXPECT_EQ(middle(v, 301), (Rgb{128, 0, 255}));
    EXPECT_EQ(middle(v, 300), (Rgb{200, 10, 20}));

    const int32_t bar = testcontrols::kHueBar;
    const VlControlState s = State(v, bar);
    const int32_t w = s.right - s.left - 2;
    EXPECT_EQ(at(v, bar, 0, 0), (Rgb{140, 140, 140}));
    EXPECT_EQ(at(v, bar, 0, -2), (Rgb{140, 140, 140}));
    EXPECT_EQ(at(v, bar, -1, -1), (Rgb{255, 255, 255}));
    EXPECT_EQ(at(v, bar, -1, 1), (Rgb{255, 255, 255}));
    for (int32_t i : {0, w / 3, w - 1}) {
      uint16 l[3];
      colour::PureHueRgb15(ui::HueBarColumn(i, w), l);
      const Rgb want{(l[0] * 255 + 16384) >> 15, (l[1] * 255 + 16384) >> 15, (l[2] * 255 + 16384) >> 15};
      EXPECT_EQ(at(v, bar, 1 + i, 1), want) << i;
      EXPECT_EQ(at(v, bar, 1 + i, -2), want) << i;
    }
    EXPECT_EQ(at(v, bar, 1, 1), (Rgb{255, 0, 127}));  // magenta-red
  });
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(Kept("target", 0), 128);
}

// A popup list shows the preset that matches its field; a click shows the
// menu of presets; "Custom..." opens the second dialog, where the value is
// typed, refused out of range, and taken with OK.
TEST_F(ControlsTest, APopupListChoosesPresetsOrAValueTypedInItsDialog) {
  Open({{"focal", 500}});
  Look([](View v) {
    EXPECT_EQ(Text(v, 400), "Normal");
    EXPECT_TRUE(State(v, 400).flags & VL_SHOWS_POPUP);
    EXPECT_EQ(State(v, 400).opens, testcontrols::kCustomDialog);
    EXPECT_STREQ(State(v, 400).opensItem, "Custom...");
  });
  user.menuChoices = {4, 0, 0};  // "Long", then "Custom..." twice
  Do(Event(VL_EV_CLICK, 400));
  Look([](View v) { EXPECT_EQ(Text(v, 400), "Long"); });
  Do(Event(VL_EV_CLICK, 400));
  // The second dialog: the field's value, and the value it converts.
  Step([](View v) {
    EXPECT_EQ(v.dialogId, testcontrols::kCustomDialog);
    EXPECT_EQ(Text(v, 3), "210.0");
    EXPECT_EQ(Text(v, 4), "4.7");
    EXPECT_STREQ(State(v, 3).field, "focal");
    EXPECT_STREQ(State(v, 4).field, "span");
    return Event(VL_EV_TYPE, 4, 0, "40");
  });
  Step([](View v) {
    EXPECT_EQ(Text(v, 3), "25.0");
    return Event(VL_EV_TYPE, 3, 0, "0");
  });
  Do(Event(VL_EV_DONE));  // refused: 0 is out of range
  Step([](View v) {
    EXPECT_EQ(v.dialogId, testcontrols::kCustomDialog);
    EXPECT_TRUE(State(v, 3).focused);
    return Event(VL_EV_TYPE, 3, 0, "40.5");
  });
  Do(Event(VL_EV_DONE));
  Look([](View v) {
    EXPECT_EQ(v.dialogId, -1);
    EXPECT_EQ(Text(v, 400), "Custom...");
  });
  // Cancelled: the value stays.
  Do(Event(VL_EV_CLICK, 400));
  Do(Event(VL_EV_ESCAPE));
  ASSERT_TRUE(Run().ok());
  EXPECT_EQ(Kept("focal"), 405);
  ASSERT_EQ(user.menus.size(), 3u);
  EXPECT_EQ(user.menus[0], (std::vector<std::string>{"Custom...", "", "Short", "Normal", "Long"}));
  EXPECT_EQ(user.beeps.size(), 1u);
}

// What a user cannot reach takes no input: a hidden row, and a check box
// that needs an alpha plane on an image of three planes.
TEST_F(ControlsTest, HiddenAndDisabledControlsTakeNoInput) {
  Open({{"secret", 7}});
  Look([](View v) {
    EXPECT_EQ(State(v, 105).visible, 0);
    EXPECT_EQ(State(v, 205).visible, 0);
    EXPECT_EQ(State(v, 311).enabled, 0);
    EXPECT_STREQ(State(v, 311).note, "it needs an alpha plane (an image of four planes)");
  });
  Do(Event(VL_EV_TYPE, 205, 0, "3"));
  Do(Event(VL_EV_CLICK, 311));
  ASSERT_TRUE(Run(3).ok());
  EXPECT_EQ(Kept("secret"), 7);
  EXPECT_EQ(Kept("boost"), 0);
}

// A setup that fails stops the preview and the probe as it stops the
// render: nothing is asked of the host and no tile processed on the state
// of the setup before.
TEST_F(ControlsTest, AFailedSetupStopsThePreviewTheProbeAndTheRender) {
  Open({{"mode", 0}});
  host->trace = true;
  size_t advancesBefore = 0;
  // The middle of the preview, where the small image lies.
  auto middle = [](View v) {
    const VlControlState p = State(v, 5);
    return Mouse(VL_EV_MOUSEMOVE, (p.right - p.left) / 2, (p.bottom - p.top) / 2);
  };
  Step(middle);
  Look([](View v) { EXPECT_NE(Text(v, testcontrols::kProbeLabel), "none"); });
  Step([&](View) {
    advancesBefore = size_t(std::count_if(host->events.begin(), host->events.end(),
                                          [](const host::TraceEvent& e) { return e.kind == host::TraceEvent::Advance; }));
    return Event(VL_EV_SELECT, 310, 1);  // "Refuse to render"
  });
  Step(middle);
  Look([&](View v) {
    EXPECT_EQ(Text(v, testcontrols::kProbeLabel), "none");
    const auto advances = size_t(std::count_if(host->events.begin(), host->events.end(), [](const host::TraceEvent& e) {
      return e.kind == host::TraceEvent::Advance;
    }));
    EXPECT_EQ(advances, advancesBefore);
  });
  const host::RunResult r = Run();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.code, memFullErr);
}

// ---- The tool ------------------------------------------------------------------

class ControlsToolTest : public ControlsTest {
 protected:
  std::string Input(int32_t planes) {
    const std::string p = (dir / ("in" + std::to_string(planes) + ".pam")).string();
    EXPECT_EQ(host::WriteImageFile(p, Pattern(12, 8, planes, 8)), "");
    return p;
  }
  // The parameters a run saved, in machine order.
  std::vector<uint8_t> Saved(const fs::path& prm) { return FileBlock(ReadFile(prm)); }
};

// Each kind of control set by its name as a user would: a list item by a
// beginning of its text, a radio button by its label, a check box, an
// upright slider, an element that the other swatch shows, a preset of a
// popup list, a number typed into the dialog its custom item opens, and a
// value that only that dialog shows.
TEST_F(ControlsToolTest, SetsEveryKindOfControlByName) {
  const std::string in = Input(4), out = (dir / "out.pam").string();
  const fs::path prm = dir / "set.prm";
  ToolRun r = Tool("apply " + std::string(VELANTRA_TESTCONTROLS) + " " + in + " " + out +
                       " --set mode=INV --set plane=green --set boost=1 --set lift=12 --set 'target[1]=200'"
                       " --set 'source[0]=9' --set focal=long --save-params " + prm.string(),
                   true);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<uint8_t> b = Saved(prm);
  EXPECT_EQ(FieldOf(b, "mode"), 2);
  EXPECT_EQ(FieldOf(b, "plane"), 1);
  EXPECT_EQ(FieldOf(b, "boost"), 1);
  EXPECT_EQ(FieldOf(b, "lift"), 12);
  EXPECT_EQ(FieldOf(b, "target", 1), 200);
  EXPECT_EQ(FieldOf(b, "source", 0), 9);
  EXPECT_EQ(FieldOf(b, "focal"), 2100);

  r = Tool("apply " + std::string(VELANTRA_TESTCONTROLS) + " " + in + " " + out + " --set focal=85.5 --save-params " +
               prm.string(),
           true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FieldOf(Saved(prm), "focal"), 855);
  // A value of the second dialog after a preset of the list that opens it:
  // the later one stands.
  r = Tool("apply " + std::string(VELANTRA_TESTCONTROLS) + " " + in + " " + out +
               " --set focal=short --set span=40 --save-params " + prm.string(),
           true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FieldOf(Saved(prm), "focal"), 250);
}

// What a user could not do is refused with the reason, and nothing written.
TEST_F(ControlsToolTest, RefusesWhatAUserCouldNotDoAndSaysWhy) {
  const std::string in = Input(3), out = (dir / "out.pam").string();
  const struct {
    const char* set;
    const char* says;
  } cases[] = {
      {"boost=1", "boost: the check box 'Boost' is disabled: it needs an alpha plane (an image of four planes)"},
      {"secret=3", "secret: its slider is hidden in the dialog"},
      {"mode=x", "mode: 'x' is not one of Copy, Refuse to render, Invert"},
      {"plane=purple", "plane: 'purple' is not one of Red, Green, Blue"},
      {"focal=Zoom", "focal: 'Zoom' is not one of Custom..., Short, Normal, Long, nor a number for 'Custom...'"},
      {"focal=0.05", "focal (range 0.1..50000.0 mm): '0.05' is not valid: give a number with at most 1 decimal"},
      {"source=3", "'source' has several values: name one, as source[0]"},
      {"'target[3]=1'", "unknown parameter 'target[3]'"},
      {"span=1.25", "span (range 0.2..1000.0 per mille): '1.25' is not valid: give a number with at most 1 decimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    const ToolRun r = Tool("apply " + std::string(VELANTRA_TESTCONTROLS) + " " + in + " " + out + " --set " + c.set, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// params names every value a user can set, wherever the dialog shows it.
TEST_F(ControlsToolTest, ListsEveryKindOfControl) {
  const ToolRun r = Tool("params " + std::string(VELANTRA_TESTCONTROLS), true);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    for (size_t at = 0; at < line.size();) {
      const size_t gap = line.find("  ", at);
      cells.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
    }
    if (!cells.empty()) rows[cells[0]] = cells;
  }
  EXPECT_EQ(rows["mode"], (std::vector<std::string>{"mode", "Copy | Refuse to render | Invert", "Copy"}));
  EXPECT_EQ(rows["plane"], (std::vector<std::string>{"plane", "Red | Green | Blue", "Red"}));
  EXPECT_EQ(rows["lift"], (std::vector<std::string>{"lift", "levels", "0..100", "0"}));
  EXPECT_EQ(rows["target[2]"], (std::vector<std::string>{"target[2]", "0..255", "255"}));
  EXPECT_EQ(rows["focal"], (std::vector<std::string>{"focal", "mm", "Custom... | Short | Normal | Long", "Normal"}));
  EXPECT_EQ(rows["span"], (std::vector<std::string>{"span", "per mille", "0.2..1000.0", "20.0"}));
  ASSERT_EQ(rows["boost"].size(), 3u);
  EXPECT_NE(rows["boost"][1].find("disabled: it needs an alpha plane"), std::string::npos);
  EXPECT_EQ(rows.count("secret"), 0u);
}

}  // namespace
}  // namespace vl::test
