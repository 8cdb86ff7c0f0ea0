// The preview window as a user sees and drives it: placement, zoom buttons
// and label, replication, 16-bit display, before/after, panning, probing,
// cursors and beeps.
#include <cstdio>
#include <cstring>

#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

using View = const VlDialogView&;

host::Image Uniform(int32_t w, int32_t h, std::vector<int> sample, int32_t depth = 8,
                    host::ColourModel model = host::ColourModel::RGB) {
  host::Image im;
  const int32_t planes = int32_t(sample.size());
  im.Allocate(w, h, planes, depth, model);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t p = 0; p < planes; ++p) {
        if (depth == 16) {
          im.Row16(y)[x * planes + p] = uint16_t(sample[size_t(p)]);
        } else {
          im.Row(y)[x * planes + p] = uint8_t(sample[size_t(p)]);
        }
      }
  return im;
}

// Red counts the column, green the row (both modulo 256).
host::Image Ramp(int32_t w, int32_t h) {
  host::Image im;
  im.Allocate(w, h, 3, 8, host::ColourModel::RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      im.Row(y)[x * 3] = uint8_t(x);
      im.Row(y)[x * 3 + 1] = uint8_t(y);
    }
  return im;
}

class PreviewWindowTest : public TestbedTest {
 protected:
  void Step(ScriptedUser::Step s) { user.steps.push_back(std::move(s)); }
  void Do(VlEvent e) {
    Step([e](View) { return e; });
  }
};

class ProbeWindowTest : public PreviewWindowTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_TESTPROBE; }
};

}  // namespace

TEST_F(PreviewWindowTest, FitsALargeImageAndZoomsThroughTheLabels) {
  std::vector<std::string> labels;
  bool placed = false;
  Step([&](View v) {
    // The 330 x 244 window shows the 300 x 200 reduction 15 and 22 pixels
    // in from its outer edge: client pixels 14 and 21 (a one-pixel border).
    // (A host that pads reduces to 301 x 201.)
    const VlControlState s = State(v, 5);
    EXPECT_EQ(s.right - s.left, 328);
    EXPECT_EQ(s.bottom - s.top, 242);
    EXPECT_EQ(PreviewPixel(v, 13, 100), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(PreviewPixel(v, 14, 100), (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(PreviewPixel(v, 313, 100), (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(PreviewPixel(v, 314, 100), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(PreviewPixel(v, 100, 20), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(PreviewPixel(v, 100, 21), (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(PreviewPixel(v, 100, 220), (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(PreviewPixel(v, 100, 221), (std::array<int, 3>{128, 128, 128}));
    placed = true;
    labels.push_back(Text(v, 9));
    return Event(VL_EV_CLICK, 10);
  });
  for (int i = 0; i < 25; ++i)
    Step([&](View v) {
      labels.push_back(Text(v, 9));
      return Event(VL_EV_CLICK, 10);
    });
  std::string afterLabelClick, afterSecondLabelClick;
  Step([&](View v) {
    labels.push_back(Text(v, 9));
    return Event(VL_EV_CLICK, 9);  // the label: 100 %
  });
  Step([&](View v) {
    afterLabelClick = Text(v, 9);
    return Event(VL_EV_CLICK, 9);  // at 100 %: fit
  });
  Step([&](View v) {
    afterSecondLabelClick = Text(v, 9);
    return Event(VL_EV_DONE);
  });
  host->env.supportsPadding = false;
  ASSERT_TRUE(host->Apply(Uniform(3000, 2000, {200, 100, 50}), nullptr).ok());
  EXPECT_TRUE(placed);
  const std::vector<std::string> expected = {
      "10%",   "11%",   "13%",   "14%",   "17%",   "20%",   "25%",   "33%",   "50%",
      "100%",  "200%",  "300%",  "400%",  "500%",  "600%",  "700%",  "800%",  "900%",
      "1000%", "1100%", "1200%", "1300%", "1400%", "1500%", "1600%", "1600%", "1600%"};
  EXPECT_EQ(labels, expected);
  EXPECT_EQ(afterLabelClick, "100%");
  EXPECT_EQ(afterSecondLabelClick, "10%");
}

TEST_F(ProbeWindowTest, ZoomingInReplicatesPixelsFromMidPixel) {
  // 800 x 600 fits at a third; five clicks reach 400 %; a drag by (2, 2)
  // puts the tiles' edges inside zoomed pixels.
  for (int i = 0; i < 5; ++i) Do(Event(VL_EV_CLICK, 10));
  Do(Mouse(VL_EV_MOUSEDOWN, 100, 100));
  Do(Mouse(VL_EV_MOUSEMOVE, 102, 102));
  Do(Mouse(VL_EV_MOUSEUP, 102, 102));
  std::vector<int> reds, greens;
  std::string label;
  Step([&](View v) {
    label = Text(v, 9);
    const VlControlState s = State(v, 5);
    for (int x = 0; x < s.right - s.left; ++x) reds.push_back(PreviewPixel(v, x, 100)[0]);
    for (int y = 0; y < s.bottom - s.top; ++y) greens.push_back(PreviewPixel(v, 100, y)[1]);
    return Mouse(VL_EV_MOUSEMOVE, 0, 100);
  });
  // The probe names the source column under a point from the zoom
  // arithmetic alone: the picture must agree with it, in both tiles.
  const std::vector<int> columns = {0, 1, 2, 3, 254, 255, 256, 257};
  std::vector<std::string> probes;
  for (size_t i = 1; i <= columns.size(); ++i)
    Step([&probes, &columns, i](View v) {
      probes.push_back(Text(v, 300));
      return i < columns.size() ? Mouse(VL_EV_MOUSEMOVE, columns[i], 100) : Event(VL_EV_DONE);
    });
  ASSERT_TRUE(host->Apply(Ramp(800, 600), nullptr).ok());
  ASSERT_EQ(label, "400%");
  ASSERT_GT(reds.size(), 300u);  // more than one 256-pixel tile
  // Runs of four equal values counting up by one, the first one cut short.
  for (const std::vector<int>* run : {&reds, &greens}) {
    const std::vector<int>& values = *run;
    size_t first = 1;
    while (first < values.size() && values[first] == values[0]) ++first;
    EXPECT_GE(first, 1u);
    EXPECT_LT(first, 4u);
    for (size_t x = first; x < values.size(); ++x)
      ASSERT_EQ(values[x], (values[0] + 1 + int(x - first) / 4) % 256) << "at " << x;
  }
  ASSERT_EQ(probes.size(), columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "8001 %d/", int((reds[size_t(columns[i])] * 65536 + 255) / 510));
    EXPECT_EQ(probes[i].rfind(expected, 0), 0u) << "column " << columns[i] << ": " << probes[i];
  }
}

TEST_F(PreviewWindowTest, SixteenBitSamplesAreShownInEightBits) {
  std::array<int, 3> shown{};
  Step([&](View v) {
    shown = PreviewPixel(v, 100, 100);
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Uniform(300, 200, {32768, 16384, 0}, 16), nullptr).ok());
  EXPECT_EQ(shown, (std::array<int, 3>{255, 127, 0}));
}

TEST_F(PreviewWindowTest, ThePreviewBoxSwitchesBetweenResultAndSource) {
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  SetLive(50, 0);
  std::vector<uint8_t> b = host::Host::HandleBytes(host->Parameters());
  b[kShowDialogAt] = 1;
  host::Host::FreeHandle(host->Parameters());
  host->SetParameters(host::Host::NewHandleWith(b));
  std::array<int, 3> after{}, before{};
  Step([&](View v) {
    after = PreviewPixel(v, 100, 100);
    return Event(VL_EV_CLICK, 6);
  });
  Step([&](View v) {
    before = PreviewPixel(v, 100, 100);
    EXPECT_EQ(State(v, 6).checked, 0);
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Uniform(300, 200, {200, 100, 50}), nullptr, true).ok());
  EXPECT_EQ(after, (std::array<int, 3>{100, 50, 25}));
  EXPECT_EQ(before, (std::array<int, 3>{200, 100, 50}));
}

TEST_F(PreviewWindowTest, DraggingPansWithinTheImage) {
  int redBefore = -1, redAfter = -1, redAtEdge = -1;
  Do(Event(VL_EV_CLICK, 9));  // 100 %
  Step([&](View v) {
    redBefore = PreviewPixel(v, 100, 100)[0];
    return Mouse(VL_EV_MOUSEDOWN, 100, 100);
  });
  Do(Mouse(VL_EV_MOUSEMOVE, 80, 100));
  Do(Mouse(VL_EV_MOUSEMOVE, 60, 100));
  Do(Mouse(VL_EV_MOUSEUP, 60, 100));
  Step([&](View v) {
    redAfter = PreviewPixel(v, 100, 100)[0];
    return Mouse(VL_EV_MOUSEDOWN, 10, 10);
  });
  Do(Mouse(VL_EV_MOUSEMOVE, 320, 10));  // far beyond the left edge of the image
  Do(Mouse(VL_EV_MOUSEMOVE, 320, 10));
  Do(Mouse(VL_EV_MOUSEUP, 320, 10));
  Step([&](View v) {
    redAtEdge = PreviewPixel(v, 0, 100)[0];
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Ramp(600, 400), nullptr).ok());
  EXPECT_EQ(redAfter, (redBefore + 40) % 256);
  // The image's left edge stops at the window's: client pixel 0 is the
  // window's pixel 1, which shows column 1.
  EXPECT_EQ(redAtEdge, 1);
}

TEST_F(PreviewWindowTest, AClickInAPanOnlyPreviewPansByZeroAndProbesNothing) {
  std::string readout = "?";
  int cursor = 0;
  Do(Mouse(VL_EV_MOUSEDOWN, 150, 120));
  Do(Mouse(VL_EV_MOUSEUP, 150, 120));
  Step([&](View v) {
    readout = Text(v, 300);
    return Mouse(VL_EV_MOUSEMOVE, 150, 120);
  });
  Step([&](View v) {
    cursor = v.cursor(v.dialog);  // the probing cursor shows as the hand here
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Uniform(300, 200, {200, 100, 50}), nullptr).ok());
  EXPECT_EQ(readout, "");
  EXPECT_EQ(cursor, 31);
}

TEST_F(ProbeWindowTest, MovesAndClicksReportTheAveragesAroundThePoint) {
  const struct {
    const char* what;
    host::Image image;
    const char* moved;
  } cases[] = {
      {"RGB", Uniform(300, 200, {200, 100, 50}), "8001 25700/25700 12850/12850 6425/6425"},
      // The fourth plane counts transparency the other way round: 255 gives
      // 32768, inverted to 0; 1 gives 129, inverted to 32639.
      {"RGBA", Uniform(300, 200, {255, 1, 0, 255}), "8001 32768/32768 129/129 0/0 0/0"},
      {"RGBA faint", Uniform(300, 200, {0, 0, 0, 1}), "8001 0/0 0/0 0/0 32639/32639"},
      // Grey and CMYK count ink: every plane is inverted.
      {"grey", Uniform(300, 200, {200}, 8, host::ColourModel::Gray), "8001 7068/7068"},
      // Rows are averaged through a reciprocal that loses a unit: 29999.
      {"grey 16", Uniform(300, 200, {30000}, 16, host::ColourModel::Gray), "8001 2769/2769"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewHost();
    std::string moved, clicked;
    int cursor = 0;
    Do(Mouse(VL_EV_MOUSEMOVE, 150, 120));
    Step([&](View v) {
      moved = Text(v, 300);
      cursor = v.cursor(v.dialog);
      return Mouse(VL_EV_MOUSEDOWN, 160, 125);
    });
    Do(Mouse(VL_EV_MOUSEUP, 160, 125));
    Step([&](View v) {
      clicked = Text(v, 300);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(host->Apply(c.image, nullptr).ok());
    EXPECT_EQ(moved, c.moved);
    EXPECT_EQ(clicked, std::string("8002") + (c.moved + 4));
    EXPECT_EQ(cursor, 32);
  }
}

TEST_F(ProbeWindowTest, CMYKProbesCountInkAndTheFilterShowsInAfter) {
  // The file's CMYK counts ink from 0; the interface counts 255 as no ink,
  // and the probe turns that back into ink.
  std::string moved;
  Do(Mouse(VL_EV_MOUSEMOVE, 150, 120));
  Step([&](View v) {
    moved = Text(v, 300);
    return Event(VL_EV_DONE);
  });
  ASSERT_TRUE(host->Apply(Uniform(300, 200, {255, 0, 100, 50}, 8, host::ColourModel::CMYK), nullptr).ok());
  EXPECT_EQ(moved, "8001 32768/32768 0/0 12850/12850 6425/6425");
}

TEST_F(ProbeWindowTest, OffTheImageAClickBeepsAndAnInactiveDialogIgnoresTheMouse) {
  std::string off, inactive;
  int inactiveCursor = 0;
  // A 100 x 50 image sits in the middle of the window.
  Do(Mouse(VL_EV_MOUSEDOWN, 5, 5));
  Do(Mouse(VL_EV_MOUSEUP, 5, 5));
  Step([&](View v) {
    off = Text(v, 300);
    return Event(VL_EV_FOREGROUND, 0, 0);
  });
  Do(Event(VL_EV_IDLE));
  Step([&](View v) {
    v.controlText(v.dialog, 300, nullptr, 0);
    return Mouse(VL_EV_MOUSEMOVE, 160, 120);
  });
  Step([&](View v) {
    inactive = Text(v, 300);
    inactiveCursor = v.cursor(v.dialog);
    return Event(VL_EV_FOREGROUND, 0, 1);
  });
  ASSERT_TRUE(host->Apply(Uniform(100, 50, {10, 20, 30}), nullptr).ok());
  EXPECT_EQ(off, "8001 none");
  EXPECT_EQ(user.beeps, (std::vector<std::pair<int32_t, int32_t>>{{880, 100}}));
  EXPECT_EQ(inactive, "8001 none");  // unchanged: no probe was made
  EXPECT_EQ(inactiveCursor, 30);
}

}  // namespace vl::test
