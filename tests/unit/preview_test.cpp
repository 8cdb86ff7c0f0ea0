// The preview's zoom, placement and pan arithmetic, and the slider number
// text, without a host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface/fixed_text.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/proxy_preview.h"

using namespace vl;

namespace {

// A handle suite on malloc, enough for the display buffer.
struct Block {
  // A handle from this suite is a pointer to one of these: the size asked for and a buffer of that
  // many bytes.
  int32 size;
  void* data;
};
// The buffer comes from calloc, so a new display buffer starts all zero.
Handle NewH(int32 size) { return reinterpret_cast<Handle>(new Block{size, std::calloc(size_t(size), 1)}); }
void DisposeH(Handle h) {
  auto* b = reinterpret_cast<Block*>(h);
  std::free(b->data);
  delete b;
}
int32 SizeH(Handle h) { return reinterpret_cast<Block*>(h)->size; }
// Every resize fails with -1 and leaves the block as it was.
int16 SetSizeH(Handle, int32) { return -1; }
// Locking returns the buffer itself and unlocking does nothing, so the pointer stays good until
// DisposeH.
void* LockH(Handle h, Boolean) { return reinterpret_cast<Block*>(h)->data; }
void UnlockH(Handle) {}
// Progress and drawing succeed without doing anything; MissingHostServices shows that they only
// have to be present.
int16 Advance() { return 0; }
int16 Display(const PSPixelMap*, const VRect*, int32, int32, void*) { return 0; }

class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    procs = HandleProcs{1, 6, NewH, DisposeH, SizeH, SetSizeH, LockH, UnlockH, nullptr, nullptr};
    // A fresh record for each test, so nothing set earlier, such as supportsPadding, carries over.
    record = FilterRecord{};
    record.handleProcs = &procs;
    record.advanceState = Advance;
    record.displayPixels = Display;
    // Three 8-bit RGB planes, numbered 0 to 2.
    record.planes = 3;
    record.imageMode = plugInModeRGBColor;
    record.depth = 8;
  }
  // Tests that destroy and recreate the preview leave the last one for this call.
  void TearDown() override { DestroyPreview(&record); }
  // imageSize is a Point with the vertical first, so the height goes in before the width; a failed
  // ASSERT ends only this helper, not the test.
  void Create(int32 width, int32 height, PreviewRect window = {0, 0, 330, 244}) {
    record.imageSize = Point{int16(height), int16(width)};
    ASSERT_EQ(CreatePreview(&record, window), 0);
  }
  HandleProcs procs;
  FilterRecord record;
};

}  // namespace

// Factor 10 is the smallest whole reduction that fits, since 9 would leave 333 columns for 330.
// Centring gives (330 - 300) / 2 = 15 and (244 - 200) / 2 = 22, so the visible part ends at 22 +
// 200 = 222. inputRate holds the factor in 16.16 fixed point.
TEST_F(PreviewTest, FitsTheImageAndCentresIt) {
  // 3000 x 2000 in a 330 x 244 window.
  Create(3000, 2000);
  const ProxyPreview& p = Preview();
  EXPECT_EQ(FitFactor(&record), 10u);
  EXPECT_EQ(p.zoomOut, 10u);
  EXPECT_EQ(ZoomPercent(), 10u);
  EXPECT_EQ(record.inputRate, 10 << 16);
  EXPECT_EQ(p.image.Width(), 300);
  EXPECT_EQ(p.image.Height(), 200);
  EXPECT_EQ(p.image.left, 15);
  EXPECT_EQ(p.image.top, 22);
  EXPECT_EQ(p.visible.left, 15);
  EXPECT_EQ(p.visible.bottom, 222);
  EXPECT_EQ(record.inHiPlane, 2);
  EXPECT_EQ(record.inputPadding, plugInWantsEdgeReplication);

  // A host that pads reduces to one pixel more: (n + k - 2) / k + 1.
  DestroyPreview(&record);
  record.supportsPadding = 1;
  Create(3000, 2000);
  // (3000 + 10 - 2) / 10 + 1 = 300 + 1 = 301.
  EXPECT_EQ(p.image.Width(), 301);
}

// Each step zooms out by one factor less, down to 1, labelled 100 / factor to the nearest percent
// (8 gives 12.5, shown as 13), and then zooms in by one more, up to 16: 25 labels in all.
TEST_F(PreviewTest, ZoomLabelsFromFitToSixteenFold) {
  Create(3000, 2000);
  std::vector<uint32> labels{ZoomPercent()};
  while (Zoom(&record, 1)) labels.push_back(ZoomPercent());
  EXPECT_EQ(labels, (std::vector<uint32>{10, 11, 13, 14, 17, 20, 25, 33, 50, 100, 200, 300, 400, 500, 600, 700,
                                         800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600}));
  EXPECT_EQ(Zoom(&record, 1), 0);  // no further
  // Zooming out goes back down the same steps to the fit, and no further.
  std::vector<uint32> down{ZoomPercent()};
  while (Zoom(&record, -1)) down.push_back(ZoomPercent());
  EXPECT_EQ(down.back(), 10u);
  EXPECT_EQ(down.size(), labels.size());
  // A step of 0 asks for the fit and returns 0 when the preview is already fitted.
  EXPECT_EQ(Zoom(&record, 0), 0);  // already fitted
}

// Here the step is a percentage taken to the nearest zoom: 149 falls to 100, 151 rises to 200, 2
// is below the fit and gives the fit factor 10, and 5000 stops at 16-fold. inputRate follows
// zoomOut alone, so zooming in keeps it at 1 << 16.
TEST_F(PreviewTest, ZoomToPercentagesAndBack) {
  Create(3000, 2000);
  const struct {
    int32 step;
    uint32 out, in, label;
  } cases[] = {{100, 1, 1, 100}, {50, 2, 1, 50}, {33, 3, 1, 33}, {2, 10, 1, 10}, {400, 1, 4, 400},
               {149, 1, 1, 100}, {151, 1, 2, 200}, {5000, 1, 16, 1600}, {0, 10, 1, 10}};
  for (const auto& c : cases) {
    Zoom(&record, c.step);
    EXPECT_EQ(Preview().zoomOut, c.out) << c.step;
    EXPECT_EQ(Preview().zoomIn, c.in) << c.step;
    EXPECT_EQ(ZoomPercent(), c.label) << c.step;
    EXPECT_EQ(record.inputRate, int32(c.out << 16)) << c.step;
  }
}

TEST_F(PreviewTest, ZoomKeepsThePointUnderTheCentre) {
  Create(3000, 2000);
  Zoom(&record, 100);
  const ProxyPreview& p = Preview();
  // At 100 % the centre (165, 122) shows the image centre (1500, 1000).
  EXPECT_EQ(165 - p.image.left, 1500);
  EXPECT_EQ(122 - p.image.top, 1000);
  Pan(&record, 400, -300);
  const int32 x = 165 - p.image.left, y = 122 - p.image.top;
  // One step in from 100 % is 200 %, so the column under the centre doubles, and halving it must
  // give the same x.
  Zoom(&record, 1);  // 200 %
  EXPECT_EQ((165 - p.image.left) / 2, x);
  EXPECT_EQ((122 - p.image.top) / 2, y);
}

TEST_F(PreviewTest, PanStopsAtTheImageEdgesAndKeepsSmallImagesCentred) {
  Create(3000, 2000);
  Zoom(&record, 100);
  ProxyPreview& p = Preview();
  // A pan far past the edge is clamped, yet returns true because the image moved.
  EXPECT_TRUE(Pan(&record, 100000, 100000));
  EXPECT_EQ(p.image.left, 0);  // the image always covers the window
  EXPECT_EQ(p.image.top, 0);
  // At the edge already, nothing moves and Pan returns false.
  EXPECT_FALSE(Pan(&record, 5, 5));
  EXPECT_TRUE(Pan(&record, -100000, -100000));
  EXPECT_EQ(p.image.right, 330);
  EXPECT_EQ(p.image.bottom, 244);
  EXPECT_EQ(p.visible.left, 0);

  DestroyPreview(&record);
  Create(100, 50);  // smaller than the window at 100 %
  EXPECT_EQ(p.zoomOut, 1u);
  // (330 - 100) / 2 = 115 and (244 - 50) / 2 = 97.
  EXPECT_EQ(p.image.left, 115);
  EXPECT_EQ(p.image.top, 97);
  EXPECT_FALSE(Pan(&record, 30, -20));
  EXPECT_EQ(p.image.left, 115);
}

TEST_F(PreviewTest, MissingHostServices) {
  record.imageSize = Point{100, 100};
  record.displayPixels = nullptr;
  EXPECT_EQ(CreatePreview(&record, PreviewRect{0, 0, 330, 244}), 1203);
  record.advanceState = nullptr;
  // advanceState is checked before displayPixels: with both null the code is 1202.
  EXPECT_EQ(CreatePreview(&record, PreviewRect{0, 0, 330, 244}), 1202);
  record.advanceState = Advance;
  record.displayPixels = Display;
  record.handleProcs = nullptr;
  EXPECT_EQ(CreatePreview(&record, PreviewRect{0, 0, 330, 244}), lockErr);
  // A failed creation leaves the preview not ready.
  EXPECT_FALSE(Preview().ready);
}

// The value is divided by 10 to the power of scale and written with exactly that many decimals,
// with no point at scale 0; -5 at scale 1 keeps its sign as -0.5.
TEST(SliderText, FormatsWithTheScaleDecimals) {
  const struct {
    int32 value, scale;
    const char* text;
  } cases[] = {{125, 1, "12.5"}, {-5, 1, "-0.5"}, {0, 1, "0.0"}, {1800, 1, "180.0"}, {-1800, 1, "-180.0"},
               {7, 2, "0.07"},   {12345, 3, "12.345"}, {42, 0, "42"}, {-180, 0, "-180"}};
  for (const auto& c : cases) {
    char text[32];
    FormatFixed(c.value, c.scale, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.value << " " << c.scale;
  }
}

// Of these cases only the empty one is invalid: a comma serves as the point, stray letters are
// skipped ('1a2b' is 12.0), '1.2.3' gives 12.3, and digits past the scale are cut and flagged
// inexact ('100.05' is 100.0). 'abc' is a valid 0.
TEST(SliderText, ParsesLeniently) {
  const struct {
    const char* text;
    int32 scale;
    bool valid;
    int64 scaled;
    bool inexact;
  } cases[] = {
      {"12,54", 1, true, 125, true},  {"-0.5", 1, true, -5, false},   {"1.2.3", 1, true, 123, false},
      {"12.5", 1, true, 125, false},  {"  +7", 1, true, 70, false},   {"\xCA" "3", 1, true, 30, false},
      {"- 4", 1, true, -40, false},   {"1a2b", 1, true, 120, false},  {"", 1, false, 0, false},
      {"abc", 1, true, 0, false},     {"100.05", 1, true, 1000, true}, {"3", 2, true, 300, false},
      {"0.001", 2, true, 0, true},    {"99999999999999999999999", 1, true, 0, false},
  };
  for (const auto& c : cases) {
    const FixedValue v = ParseFixed(c.text, c.scale);
    EXPECT_EQ(v.valid, c.valid) << c.text;
    if (!c.valid) continue;
    // The over-long case is checked only for its size, not for an exact value.
    if (std::string(c.text).size() > 20) {
      EXPECT_GT(v.scaled, 1000000) << c.text;  // far beyond every range
      continue;
    }
    EXPECT_EQ(v.scaled, c.scaled) << c.text;
    EXPECT_EQ(v.inexact, c.inexact) << c.text;
  }
  // At most 29 characters are read.
  EXPECT_EQ(ParseFixed("                            12", 1).scaled, 10);
}
