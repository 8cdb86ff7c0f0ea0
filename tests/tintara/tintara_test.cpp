// Tintara through our host, as a user runs it: the render in every image
// mode it takes, colours stored for another mode arriving converted (or
// cleared without colour services), and its rows by mode.
#include <map>
#include <memory>
#include <sstream>

#include "host/imageio/imageio.h"

#include "plugins/tintara/tintara.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using tintara::Body;
using View = const VlDialogView&;

class TintaraTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_TINTARA; }
  // The host keeps a block of these colours for an image mode.
  void Use(int32_t mode, int32_t range, std::array<int32_t, 4> source, std::array<int32_t, 4> destination,
           bool dialog = false) {
    std::vector<FieldValue> v{{"colourMode", mode}, {"range", range}};
    for (int32_t c = 0; c < 4; ++c) v.push_back({"source", source[size_t(c)], c});
    for (int32_t c = 0; c < 4; ++c) v.push_back({"destination", destination[size_t(c)], c});
    std::vector<uint8_t> block = BlockWith({}, dialog);
    for (const FieldValue& f : v) SetField(block.data() + kHeaderSize, *FieldNamed(f.name), f.value, f.element);
    KeepBlock(*host, block);
  }
  int32_t Stored(const char* name, int32_t element = 0) {
    return FieldOf(host::Host::HandleBytes(host->Parameters()), name, element);
  }
};

// The image as the plug-in sees it corrected by the plain walk (CMYK's
// colour planes count 255 as no ink there).
host::Image Expected(host::Image in, const Body& p) {
  auto invert = [](host::Image* im) {
    if (im->model != host::ColourModel::CMYK) return;
    for (int32_t y = 0; y < im->height; ++y)
      for (int32_t x = 0; x < im->width; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          const size_t at = size_t(x * im->planes + c);
          if (im->depth == 16) im->Row16(y)[at] = uint16_t(32768 - im->Row16(y)[at]);
          else im->Row(y)[at] = uint8_t(255 - im->Row(y)[at]);
        }
  };
  invert(&in);
  host::Image out = in;
  auto state = std::make_unique<tintara::Kernel::State>();
  ImageInfo image;
  image.width = in.width, image.height = in.height, image.planes = in.planes, image.depth = in.depth;
  image.mode = in.Mode();
  EXPECT_EQ(tintara::Kernel::Prepare(p, image, *state), noErr);
  const Rect all{0, 0, int16_t(in.height), int16_t(in.width)};
  if (in.depth == 16) {
    tintara::Kernel::ProcessPlain(*state, Tile<uint16>{all, all, in.Row(0), in.RowBytes(), out.Row(0), out.RowBytes(),
                                                       in.planes});
  } else {
    tintara::Kernel::ProcessPlain(*state, Tile<uint8>{all, all, in.Row(0), in.RowBytes(), out.Row(0), out.RowBytes(),
                                                      in.planes});
  }
  invert(&out);
  return out;
}

TEST_F(TintaraTest, RendersEveryModeItTakes) {
  const struct {
    host::ColourModel model;
    int32_t planes;
  } images[] = {{host::ColourModel::Gray, 1},         {host::ColourModel::Gray, 2},
                {host::ColourModel::RGB, 3},          {host::ColourModel::RGB, 4},
                {host::ColourModel::CMYK, 4},         {host::ColourModel::CMYK, 5},
                {host::ColourModel::Multichannel, 2}, {host::ColourModel::Multichannel, 5},
                {host::ColourModel::Lab, 3},          {host::ColourModel::Lab, 4}};
  for (const auto& im : images)
    for (int32_t depth : {8, 16}) {
      const host::Image in = Pattern(300, 270, im.planes, depth, im.model);
      SCOPED_TRACE("mode " + std::to_string(in.Mode()) + ", planes " + std::to_string(im.planes));
      NewHost();
      Use(in.Mode(), 900, {500, 400, 600, 300}, {800, 100, 200, 700});
      host::Image out;
      ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
      Body p{};
      TableDefaults(tintara::kParams, &p);
      p.range = 900;
      const int32_t s[4] = {500, 400, 600, 300}, d[4] = {800, 100, 200, 700};
      for (int32_t c = 0; c < 4; ++c) p.channel[c].source = s[c], p.channel[c].destination = d[c];
      const host::Image want = Expected(in, p);
      ASSERT_TRUE(out.data == want.data);
      EXPECT_FALSE(out.data == in.data);
    }
}

TEST_F(TintaraTest, ColoursOfAnotherModeArriveConverted) {
  // Red and white stored for an RGB image, met in CMYK and Lab images:
  // after OK the handle holds them in the new mode's units.
  struct Case {
    host::ColourModel model;
    int32_t planes;
    std::array<int32_t, 4> source, destination;
    int32_t tolerance;
  } cases[] = {
      {host::ColourModel::CMYK, 4, {0, 1000, 1000, 0}, {0, 0, 0, 0}, 0},
      // sRGB red under D50: L 54.3, a 80.8, b 69.9.
      {host::ColourModel::Lab, 3, {541, 810, 700, 0}, {1000, 0, 0, 0}, 10},
      // The grey of red (its luminance on the sRGB curve), as ink.
      {host::ColourModel::Gray, 1, {490, 0, 0, 0}, {0, 0, 0, 0}, 5},
      // The same units at another depth.
      {host::ColourModel::RGB, 3, {1000, 0, 0, 0}, {1000, 1000, 1000, 0}, 0},
  };
  for (const Case& c : cases) {
    const host::Image in = Pattern(20, 10, c.planes, 16, c.model);
    SCOPED_TRACE("mode " + std::to_string(in.Mode()));
    NewHost();
    Use(plugInModeRGBColor, 500, {1000, 0, 0, 0}, {1000, 1000, 1000, 0}, /*dialog=*/true);
    host::Image out;
    ASSERT_TRUE(host->Apply(in, &out).ok());
    EXPECT_EQ(Stored("colourMode"), in.Mode());
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(Stored("source", k), c.source[size_t(k)], c.tolerance) << k;
      EXPECT_NEAR(Stored("destination", k), c.destination[size_t(k)], c.tolerance) << k;
    }
  }
  // Without the host's colour services the colours cannot come over: they
  // start cleared, and the filter still runs.
  NewHost();
  host->env.offerColorServices = false;
  Use(plugInModeRGBColor, 500, {1000, 0, 0, 0}, {1000, 1000, 1000, 0}, /*dialog=*/true);
  host::Image out;
  ASSERT_TRUE(host->Apply(Pattern(20, 10, 3, 8, host::ColourModel::Lab), &out).ok());
  EXPECT_EQ(Stored("colourMode"), plugInModeLabColor);
  EXPECT_EQ(Stored("source", 0), 0);
  EXPECT_EQ(Stored("destination", 2), 0);
  EXPECT_EQ(Stored("range"), 500);
}

TEST_F(TintaraTest, RowsFollowTheImageMode) {
  struct Case {
    host::ColourModel model;
    int32_t planes;
    const char* labels[4];
    int32_t shown;
    int32_t lo[4], hi[4];
  } cases[] = {
      {host::ColourModel::RGB, 4, {"R", "G", "B", ""}, 3, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
      {host::ColourModel::CMYK, 4, {"C", "M", "Y", "K"}, 4, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
      {host::ColourModel::Lab, 3, {"L", "a", "b", ""}, 3, {0, -1280, -1280, 0}, {1000, 1270, 1270, 1000}},
      // Grey and multichannel: their own planes, unlabelled, held to 0..1000.
      {host::ColourModel::Gray, 1, {"", "", "", ""}, 1, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
      {host::ColourModel::Multichannel, 2, {"", "", "", ""}, 2, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    const host::Image in = Pattern(20, 10, c.planes, 8, c.model);
    SCOPED_TRACE("mode " + std::to_string(in.Mode()));
    NewHost();
    Use(in.Mode(), 500, {0, 0, 0, 0}, {0, 0, 0, 0}, /*dialog=*/true);
    bool seen = false;
    user.steps.push_back([&](View v) {
      seen = true;
      for (int32_t k = 0; k < 4; ++k) {
        const VlControlState t = State(v, 101 + k);
        EXPECT_EQ(t.visible != 0, k < c.shown) << k;
        EXPECT_EQ(State(v, 201 + k).visible != 0, k < c.shown) << k;
        if (k < c.shown) {
          EXPECT_EQ(Text(v, 91 + k), c.labels[k]) << k;
          EXPECT_EQ(t.rangeMin, c.lo[k]) << k;
          EXPECT_EQ(t.rangeMax, c.hi[k]) << k;
        }
      }
      EXPECT_EQ(State(v, 105).rangeMax, 1000);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(host->Apply(in, nullptr).ok());
    EXPECT_TRUE(seen);
  }
}

// ---- The probe and the tool ------------------------------------------------------

class TintaraDialog : public TintaraTest {
 protected:
  void Do(VlEvent e) {
    user.steps.push_back([e](View) { return e; });
  }
  void Look(std::function<void(View)> look) {
    user.steps.push_back([look](View v) {
      look(v);
      return Event(VL_EV_IDLE);
    });
  }
  // The middle of the preview, where the small image lies.
  static VlEvent Middle(View v, int32_t kind) {
    const VlControlState p = State(v, 5);
    return Mouse(kind, (p.right - p.left) / 2, (p.bottom - p.top) / 2);
  }
};

// The readout shows the pixel under the cursor before and after in the
// mode's units (ink percent in CMYK: white paper is 0.0), nothing off the
// image; a click takes it into the selected swatch, an Alt-click into both,
// selecting the destination.
TEST_F(TintaraDialog, ReadoutAndPicksFromThePreview) {
  struct Case {
    host::ColourModel model;
    int32_t planes;
    std::array<uint8_t, 4> sample;  // as the file holds it (CMYK: 0 no ink)
    std::vector<std::string> shown;
    std::array<int32_t, 4> picked;
  } cases[] = {
      {host::ColourModel::RGB, 3, {255, 128, 0, 0}, {"100.0", "50.2", "0.0"}, {1000, 502, 0, 0}},
      {host::ColourModel::CMYK, 4, {0, 0, 0, 0}, {"0.0", "0.0", "0.0", "0.0"}, {0, 0, 0, 0}},
      {host::ColourModel::CMYK, 4, {255, 51, 0, 128}, {"100.0", "20.0", "0.0", "50.2"}, {1000, 200, 0, 502}},
      {host::ColourModel::Lab, 3, {255, 128, 0, 0}, {"100.0", "0.0", "-128.0"}, {1000, 0, -1280, 0}},
      {host::ColourModel::Gray, 1, {64, 0, 0, 0}, {"74.9"}, {749, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    host::Image flat = Pattern(40, 30, c.planes, 8, c.model);
    SCOPED_TRACE("mode " + std::to_string(flat.Mode()) + " " + c.shown[0]);
    for (size_t i = 0; i < flat.data.size(); ++i) flat.data[i] = c.sample[i % size_t(c.planes)];
    NewHost();
    // Range 0 and no shift: the after-values equal the before-values.
    Use(flat.Mode(), 0, {0, 0, 0, 0}, {0, 0, 0, 0}, /*dialog=*/true);
    user.steps.push_back([](View v) { return Middle(v, VL_EV_MOUSEMOVE); });
    Look([&](View v) {
      for (int32_t k = 0; k < 4; ++k) {
        const std::string want = size_t(k) < c.shown.size() ? c.shown[size_t(k)] : "";
        EXPECT_EQ(Text(v, 401 + k), want) << k;
        EXPECT_EQ(Text(v, 411 + k), want) << k;
      }
    });
    Do(Mouse(VL_EV_MOUSEMOVE, 2, 2));  // beside the image
    Look([](View v) {
      for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Text(v, 401 + k), "") << k;
    });
    user.steps.push_back([](View v) { return Middle(v, VL_EV_MOUSEDOWN); });
    user.steps.push_back([](View v) { return Middle(v, VL_EV_MOUSEUP); });
    Look([](View v) { EXPECT_STREQ(State(v, 101).field, "source"); });
    const host::RunResult run = host->Apply(flat, nullptr);
    ASSERT_TRUE(run.ok()) << host::OutcomeName(run.outcome);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(Stored("source", k), c.picked[size_t(k)]) << k;
      EXPECT_EQ(Stored("destination", k), 0) << k;
    }
  }
  // With Alt both swatches take it, and the rows show the destination.
  NewHost();
  host::Image flat = Pattern(40, 30, 3, 8);
  std::fill(flat.data.begin(), flat.data.end(), uint8_t(51));
  Use(flat.Mode(), 0, {0, 0, 0, 0}, {0, 0, 0, 0}, /*dialog=*/true);
  Do(Event(VL_EV_KEYS, 0, 1));
  user.steps.push_back([](View v) { return Middle(v, VL_EV_MOUSEDOWN); });
  user.steps.push_back([](View v) { return Middle(v, VL_EV_MOUSEUP); });
  Do(Event(VL_EV_KEYS, 0, 0));
  Look([](View v) {
    EXPECT_STREQ(State(v, 101).field, "destination");
    EXPECT_EQ(Text(v, 201), "20.0");
  });
  ASSERT_TRUE(host->Apply(flat, nullptr).ok());
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(Stored("source", k), 200) << k;
    EXPECT_EQ(Stored("destination", k), 200) << k;
  }
}

class TintaraTool : public TintaraDialog {
 protected:
  // Runs the tool on an image of that model; the parameters it saved.
  ToolRun Run(host::ColourModel model, int32_t planes, const std::string& sets, std::vector<uint8_t>* saved) {
    const std::string in = (dir / "in.tif").string(), out = (dir / "out.tif").string();
    const fs::path prm = dir / "set.prm";
    fs::remove(prm);
    EXPECT_EQ(host::WriteImageFile(in, Pattern(12, 8, planes, 8, model)), "");
    const ToolRun r = Tool("apply " + std::string(VELANTRA_TINTARA) + " " + in + " " + out + " " + sets +
                               " --save-params " + prm.string(),
                           true);
    if (r.status == 0) *saved = FileBlock(ReadFile(prm));
    return r;
  }
};

// Both colours in the image mode's own units, each channel by its name
// (the destination's reached by clicking its swatch); rows the mode hides
// are refused.
TEST_F(TintaraTool, SetsColoursInTheModesUnits) {
  struct Case {
    host::ColourModel model;
    int32_t planes;
    const char* sets;
    std::array<int32_t, 4> source, destination;
  } cases[] = {
      {host::ColourModel::RGB, 3,
       "--set 'source[0]=50.5' --set 'source[1]=20' --set 'source[2]=100' --set 'destination[0]=0.1'"
       " --set 'destination[2]=99.9'",
       {505, 200, 1000, 0}, {1, 0, 999, 0}},
      {host::ColourModel::CMYK, 4,
       "--set 'destination[3]=75' --set 'source[0]=10' --set 'source[3]=40.4' --set 'destination[1]=5'",
       {100, 0, 0, 404}, {0, 50, 0, 750}},
      {host::ColourModel::Lab, 3,
       "--set 'source[0]=60' --set 'source[1]=-128' --set 'source[2]=127' --set 'destination[1]=-12.3'",
       {600, -1280, 1270, 0}, {0, -123, 0, 0}},
      {host::ColourModel::Gray, 1, "--set 'source[0]=30' --set 'destination[0]=70'", {300, 0, 0, 0}, {700, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sets);
    fs::remove_all(appData / "velantra");  // no colours of the case before
    std::vector<uint8_t> b;
    const ToolRun r = Run(c.model, c.planes, std::string(c.sets) + " --set range=12.3", &b);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FieldOf(b, "range"), 123);
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(FieldOf(b, "source", k), c.source[size_t(k)]) << k;
      EXPECT_EQ(FieldOf(b, "destination", k), c.destination[size_t(k)]) << k;
    }
  }
  std::vector<uint8_t> b;
  const ToolRun r = Run(host::ColourModel::Lab, 3, "--set 'source[3]=5'", &b);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("source[3]: its slider is hidden in the dialog"), std::string::npos) << r.err;
}

TEST_F(TintaraTool, ListsItsParameters) {
  const ToolRun r = Tool("params " + std::string(VELANTRA_TINTARA), true);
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
  using Row = std::vector<std::string>;
  // An RGB image: three channels of each colour, in percent tenths.
  EXPECT_EQ(rows["range"], (Row{"range", "%", "0.0..100.0", "50.0"}));
  EXPECT_EQ(rows["source[0]"], (Row{"source[0]", "0.0..100.0", "0.0"}));
  EXPECT_EQ(rows["source[2]"], (Row{"source[2]", "0.0..100.0", "0.0"}));
  EXPECT_EQ(rows["destination[1]"], (Row{"destination[1]", "0.0..100.0", "0.0"}));
  EXPECT_EQ(rows.count("source[3]"), 0u);
  EXPECT_EQ(rows.count("destination[3]"), 0u);
}

// The swatches show both colours, in RGB directly and in the other modes
// through the host's colour services; the selected one is framed in black
// and a click on the other selects it.
TEST_F(TintaraDialog, SwatchesShowBothColoursAndTheSelection) {
  struct Case {
    host::ColourModel model;
    int32_t planes;
    std::array<int32_t, 4> source, destination;
    std::array<int, 3> sourceRgb, destinationRgb;
    int tolerance;
  } cases[] = {
      {host::ColourModel::RGB, 3, {1000, 0, 0, 0}, {0, 500, 1000, 0}, {255, 0, 0}, {0, 128, 255}, 0},
      {host::ColourModel::CMYK, 4, {0, 0, 0, 0}, {0, 0, 0, 1000}, {255, 255, 255}, {0, 0, 0}, 0},
      {host::ColourModel::Lab, 3, {1000, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255}, {0, 0, 0}, 2},
      {host::ColourModel::Gray, 1, {0, 0, 0, 0}, {1000, 0, 0, 0}, {255, 255, 255}, {0, 0, 0}, 0},
  };
  auto inside = [](View v, int32_t id) {
    const VlControlState s = State(v, id);
    return Pixel(v, (s.left + s.right) / 2, (s.top + s.bottom) / 2);
  };
  auto corner = [](View v, int32_t id) {
    const VlControlState s = State(v, id);
    return Pixel(v, s.left, s.top);
  };
  for (const Case& c : cases) {
    const host::Image in = Pattern(20, 10, c.planes, 8, c.model);
    SCOPED_TRACE("mode " + std::to_string(in.Mode()));
    NewHost();
    Use(in.Mode(), 500, c.source, c.destination, /*dialog=*/true);
    Look([&](View v) {
      const std::array<int, 3> s = inside(v, 300), d = inside(v, 301);
      for (size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(s[k], c.sourceRgb[k], c.tolerance) << k;
        EXPECT_NEAR(d[k], c.destinationRgb[k], c.tolerance) << k;
      }
      EXPECT_EQ(corner(v, 300), (std::array<int, 3>{0, 0, 0}));
      EXPECT_NE(corner(v, 301), (std::array<int, 3>{0, 0, 0}));
    });
    Do(Event(VL_EV_CLICK, 301));
    Look([&](View v) {
      EXPECT_NE(corner(v, 300), (std::array<int, 3>{0, 0, 0}));
      EXPECT_EQ(corner(v, 301), (std::array<int, 3>{0, 0, 0}));
      EXPECT_STREQ(State(v, 101).field, "destination");
    });
    Do(Event(VL_EV_CLICK, 300));
    ASSERT_TRUE(host->Apply(in, nullptr).ok());
  }
}

}  // namespace
}  // namespace vl::test
