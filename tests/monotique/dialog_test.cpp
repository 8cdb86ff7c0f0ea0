// Monotique's dialog as a user drives it through our host: the preset lists
// that follow the sliders, the filter's swatch, the readout under the
// cursor; and the tool, which sets every control by its name and lists them.
#include <map>
#include <sstream>

#include "host/imageio/imageio.h"
#include "plugins/monotique/monotique.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using View = const VlDialogView&;

// Plays a scripted user through the dialog. Each step in user.steps gets the current dialog view
// and returns the event to send. The steps queued here are played back during the host->Apply that
// each test calls last.
class MonotiqueDialog : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_MONOTIQUE; }
  // Keeps a parameter block built from the given fields with showDialog set, so that the next
  // Apply opens the dialog with those values.
  void Open(std::initializer_list<FieldValue> values) { KeepBlock(*host, BlockWith(values, /*showDialog=*/true)); }
  // Reads a field from the parameter bytes the host holds after a run; element picks an array
  // entry, as in response[k] or toning[c].
  int32_t Kept(const char* field, int32_t element = 0) {
    return FieldOf(host::Host::HandleBytes(host->Parameters()), field, element);
  }
  // The step ignores the view and always returns the same event.
  void Do(VlEvent e) {
    user.steps.push_back([e](View) { return e; });
  }
  // The check runs inside the step, so it sees the dialog as it stands at that point in the
  // script. The idle event it returns moves the script on without acting.
  void Look(std::function<void(View)> look) {
    user.steps.push_back([look](View v) {
      look(v);
      return Event(VL_EV_IDLE);
    });
  }
  // Expects the four lists to show these presets (-1: none).
  void Lists(int32_t filter, int32_t response, int32_t tonal, int32_t toning, const char* when) {
    // Captures by value because the step runs later, during Apply, after Lists has returned; when
    // is a string literal, so the pointer outlives the call.
    Look([=](View v) {
      SCOPED_TRACE(when);
      EXPECT_EQ(State(v, 301).selection, filter);
      EXPECT_EQ(State(v, 401).selection, response);
      EXPECT_EQ(State(v, 501).selection, tonal);
      EXPECT_EQ(State(v, 601).selection, toning);
    });
  }
};

TEST_F(MonotiqueDialog, PresetListsFollowTheSliders) {
  Open({});
  Look([](View v) {
    char b[32];
    // A negative result fails the test here, before a buffer that may not have been filled is
    // compared.
    ASSERT_GE(v.itemText(v.dialog, 401, 6, b, sizeof b), 0);
    EXPECT_STREQ(b, "Kodak TRI-X");
    ASSERT_GE(v.itemText(v.dialog, 601, 1, b, sizeof b), 0);
    EXPECT_STREQ(b, "Blue");
  });
  // On defaults all four lists select their first entry.
  Lists(0, 0, 0, 0, "defaults: Red, Linear, Linear, Tobacco");
  Do(Event(VL_EV_SELECT, 401, 6));  // Kodak TRI-X
  Lists(0, 6, 0, 0, "TRI-X chosen");
  // The red response one step up and back (an upright trackbar: position
  // 100 - value).
  Do(Event(VL_EV_TRACKBAR, 103, 100 - 39));
  Lists(0, -1, 0, 0, "red moved off the preset");
  Do(Event(VL_EV_TRACKBAR, 103, 100 - 38));
  Lists(0, 6, 0, 0, "red moved back");
  // Strength 94 with hue 30 matches no filter preset; raising it to 95 gives Orange, list entry 1.
  Do(Event(VL_EV_TYPE, 201, 0, "30"));
  Do(Event(VL_EV_TYPE, 202, 0, "94"));
  Lists(-1, 6, 0, 0, "hue 30, strength 94");
  Do(Event(VL_EV_TYPE, 202, 0, "95"));
  Lists(1, 6, 0, 0, "Orange");
  // Grade 2.1 is kept as 21, which moves the tonal list off Linear.
  Do(Event(VL_EV_TYPE, 212, 0, "2.1"));
  Lists(1, 6, -1, 0, "grade 2.1");
  // The Blue toning preset sets intensity 10; any intensity keeps it shown.
  Do(Event(VL_EV_SELECT, 601, 1));
  Do(Event(VL_EV_TRACKBAR, 113, 60));
  Lists(1, 6, -1, 1, "Blue at 60 %");
  // Runs the queued steps; only after this do the Kept reads see the dialog's final values.
  ASSERT_TRUE(host->Apply(Pattern(40, 30, 3, 8), nullptr).ok());
  const int32_t triX[6] = {38, 82, 63, 72, 68, 90};
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(Kept("response", k), triX[k]) << k;
  EXPECT_EQ(Kept("gamma"), 0);
  EXPECT_EQ(Kept("filterHue"), 30);
  EXPECT_EQ(Kept("filterStrength"), 95);
  EXPECT_EQ(Kept("multigrade"), 21);
  EXPECT_EQ(Kept("toning", 0), 0);
  // Toning is kept at 16 bits a channel: the Blue preset's full blue reads 65535 and its red 0.
  EXPECT_EQ(Kept("toning", 2), 65535);
  EXPECT_EQ(Kept("toningMode"), 1);
  EXPECT_EQ(Kept("intensity"), 60);
}

TEST_F(MonotiqueDialog, FilterSwatchShowsItsColourAndOnlyBeeps) {
  Open({{"filterHue", 120}, {"filterStrength", 90}});
  // Samples the pixel at the centre of swatch 302's rectangle.
  auto middle = [](View v) {
    const VlControlState s = State(v, 302);
    return Pixel(v, (s.left + s.right) / 2, (s.top + s.bottom) / 2);
  };
  // Green at 90 % leaves 10 % of 255 in red and blue: 25.5, truncated to 25.
  Look([&](View v) { EXPECT_EQ(middle(v), (std::array<int, 3>{25, 255, 25})); });  // Green, 90 %
  Do(Event(VL_EV_SELECT, 301, 5));  // Blue, 80 %: 20 % of full in red and green
  Look([&](View v) { EXPECT_EQ(middle(v), (std::array<int, 3>{51, 51, 255})); });
  // The click's only effect checked here is a single beep {880, 100}; filterHue still holds the
  // Blue preset's 240.
  Do(Event(VL_EV_CLICK, 302));
  ASSERT_TRUE(host->Apply(Pattern(40, 30, 3, 8), nullptr).ok());
  EXPECT_EQ(user.beeps, (std::vector<std::pair<int32_t, int32_t>>{{880, 100}}));
  EXPECT_EQ(Kept("filterHue"), 240);
}

// The source colour as reflectance and the rendered grey as ink and
// density: paper white reads 0.0 % and 0.00, black 100.0 % and 2.15; off
// the image every field is empty.
TEST_F(MonotiqueDialog, ReadoutShowsReflectanceInkAndDensity) {
  // Runs white, then black, each on a new host with its own block and steps.
  for (const int sample : {255, 0}) {
    SCOPED_TRACE(sample);
    NewHost();
    Open({});
    host::Image flat = Pattern(40, 30, 3, 8);
    std::fill(flat.data.begin(), flat.data.end(), uint8_t(sample));
    // Moves to half the preview's width and height, measured from the control's own corner, as the
    // move to (2, 2) below is.
    user.steps.push_back([](View v) {
      const VlControlState p = State(v, 5);
      return Mouse(VL_EV_MOUSEMOVE, (p.right - p.left) / 2, (p.bottom - p.top) / 2);
    });
    Look([&](View v) {
      // White reads 1.000 in each of the fields 11 to 13, black 0.000.
      const char* rgb = sample ? "1.000" : "0.000";
      EXPECT_EQ(Text(v, 11), rgb);
      EXPECT_EQ(Text(v, 12), rgb);
      EXPECT_EQ(Text(v, 13), rgb);
      EXPECT_EQ(Text(v, 21), sample ? "0.0%" : "100.0%");
      EXPECT_EQ(Text(v, 22), sample ? "0.00" : "2.15");
    });
    Do(Mouse(VL_EV_MOUSEMOVE, 2, 2));  // the preview's corner, beside the small image
    Look([](View v) {
      for (int32_t id : {11, 12, 13, 21, 22}) EXPECT_EQ(Text(v, id), "") << id;
    });
    // The readout depends on the pixels, so the flat image is filled before this Apply plays the
    // steps.
    ASSERT_TRUE(host->Apply(flat, nullptr).ok());
  }
}

// ---- The tool ------------------------------------------------------------------

class MonotiqueTool : public MonotiqueDialog {
 protected:
  // Writes a 12 x 8, 3-plane, 8-bit pattern to in.pam on each call; an empty string from
  // WriteImageFile counts as success.
  std::string Input() {
    const std::string p = (dir / "in.pam").string();
    EXPECT_EQ(host::WriteImageFile(p, Pattern(12, 8, 3, 8)), "");
    return p;
  }
  // Applies the plugin with the given --set arguments and saves the resulting parameters to
  // set.prm. A nonzero status records a failure, but the file is still read back and returned.
  std::vector<uint8_t> Run(const std::string& sets) {
    const fs::path prm = dir / "set.prm";
    const ToolRun r = Tool("apply " + std::string(VELANTRA_MONOTIQUE) + " " + Input() + " " + (dir / "out.pam").string() +
                               " " + sets + " --save-params " + prm.string(),
                           true);
    EXPECT_EQ(r.status, 0) << r.err;
    return FileBlock(ReadFile(prm));
  }
};

// Every check box, slider, radio button, colour and preset list by its name.
TEST_F(MonotiqueTool, SetsEveryControlByName) {
  // Named values are converted: responseOn=off gives 0, multigrade 4.5 gives 45 (tenths),
  // toningMode=Tint gives 0, and toning 10 gives 10 * 257 = 2570.
  std::vector<uint8_t> b =
      Run("--set filterOn=1 --set filterHue=200 --set filterStrength=33 --set responseOn=off"
          " --set 'response[0]=11' --set 'response[1]=12' --set 'response[2]=13' --set 'response[3]=14'"
          " --set 'response[4]=15' --set 'response[5]=16' --set gamma=-70 --set tonalOn=0"
          " --set negativeExposure=-40 --set exposure=55 --set multigrade=4.5 --set toningOn=1"
          " --set toning=10,20,255 --set toningMode=Tint --set intensity=77");
  const std::map<std::string, int32_t> want = {
      {"filterOn", 1},  {"filterHue", 200},        {"filterStrength", 33}, {"responseOn", 0}, {"gamma", -70},
      {"tonalOn", 0},   {"negativeExposure", -40}, {"exposure", 55},       {"multigrade", 45}, {"toningOn", 1},
      {"toningMode", 0}, {"intensity", 77}};
  for (const auto& [name, value] : want) EXPECT_EQ(FieldOf(b, name.c_str()), value) << name;
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(FieldOf(b, "response", k), 11 + k) << k;
  EXPECT_EQ(FieldOf(b, "toning", 0), 10 * 257);
  EXPECT_EQ(FieldOf(b, "toning", 1), 20 * 257);
  EXPECT_EQ(FieldOf(b, "toning", 2), 65535);

  // The presets by name: each writes its values.
  b = Run("--set 'responsePreset=kodak tri-x' --set filterPreset=Yellow --set toningPreset=Blue"
          " --set tonalPreset=Linear --set exposure=0");
  // 'kodak tri-x' matches the listed "Kodak TRI-X" although its case differs, and the preset
  // writes all six response values.
  const int32_t triX[6] = {38, 82, 63, 72, 68, 90};
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(FieldOf(b, "response", k), triX[k]) << k;
  EXPECT_EQ(FieldOf(b, "filterHue"), 60);
  EXPECT_EQ(FieldOf(b, "filterStrength"), 100);
  EXPECT_EQ(FieldOf(b, "toning", 2), 65535);
  // Blue toning also writes intensity 10, as the dialog's preset does.
  EXPECT_EQ(FieldOf(b, "intensity"), 10);
}

TEST_F(MonotiqueTool, ListsEveryControl) {
  const ToolRun r = Tool("params " + std::string(VELANTRA_MONOTIQUE), true);
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(r.out);
  // Splits each row on runs of two or more spaces, so cells with single spaces such as "on | off"
  // stay whole. "gamma  -100..100  0" gives {gamma, -100..100, 0}. Trailing spaces make
  // find_first_not_of return npos, which ends the loop.
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    for (size_t at = 0; at < line.size();) {
      const size_t gap = line.find("  ", at);
      cells.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
      if (gap == std::string::npos) break;
      at = line.find_first_not_of(' ', gap);
    }
    // Rows are keyed by their first cell, so a later row with the same name replaces an earlier
    // one; blank lines add nothing.
    if (!cells.empty()) rows[cells[0]] = cells;
  }
  using Row = std::vector<std::string>;
  // operator[] inserts an empty row for a name that is not listed, so a missing control fails the
  // comparison rather than throwing.
  EXPECT_EQ(rows["filterOn"], (Row{"filterOn", "on | off", "off"}));
  EXPECT_EQ(rows["filterHue"], (Row{"filterHue", "deg.", "0..359", "0"}));
  EXPECT_EQ(rows["filterStrength"], (Row{"filterStrength", "%", "0..100", "90"}));
  // Each response element has its own row and no unit cell, so it has three cells.
  EXPECT_EQ(rows["response[5]"], (Row{"response[5]", "0..100", "50"}));
  EXPECT_EQ(rows["gamma"], (Row{"gamma", "-100..100", "0"}));
  EXPECT_EQ(rows["multigrade"], (Row{"multigrade", "-1.0..5.0", "2.0"}));
  EXPECT_EQ(rows["toningMode"], (Row{"toningMode", "Tint | Tone", "Tone"}));
  EXPECT_EQ(rows["toning"], (Row{"toning", "R,G,B 0..255", "255,192,0"}));
  EXPECT_EQ(rows["responsePreset"],
            (Row{"responsePreset",
                 "Linear | Photoshop | Agfa PAN APX | Ilford DELTA | Ilford FP4 | Kodak T-MAX | Kodak TRI-X", "Linear"}));
  EXPECT_EQ(rows["filterPreset"],
            (Row{"filterPreset", "Red | Orange | Yellow | Green | Cyan | Blue | Magenta", "Red"}));
  EXPECT_EQ(rows["tonalPreset"], (Row{"tonalPreset", "Linear", "Linear"}));
  EXPECT_EQ(rows["toningPreset"], (Row{"toningPreset", "Tobacco | Blue", "Tobacco"}));
  // count is used here because operator[] would insert the very name being checked for.
  EXPECT_EQ(rows.count("reserved"), 0u);
}

}  // namespace
}  // namespace vl::test
