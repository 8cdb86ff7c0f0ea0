// The tiled render through the host: tile order, progress, cancel, depths,
// the scratch block, and what reaches the image.
#include <algorithm>

#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

using host::TraceEvent;

namespace {

// One tile's output rectangle, kept in the trace's top, left, bottom, right order; the defaulted
// == lets a whole list of tiles be checked with one EXPECT_EQ.
struct TileRect {
  int top, left, bottom, right;
  bool operator==(const TileRect&) const = default;
};

// Keeps the trace's order, so the result is the order in which the tiles were asked for; Advance
// events whose inputRate is not 0x10000 are left out.
std::vector<TileRect> Requests(const std::vector<TraceEvent>& events) {
  std::vector<TileRect> t;
  for (const auto& e : events)
    if (e.kind == TraceEvent::Advance && e.inputRate == 0x10000)
      t.push_back({e.outRect.top, e.outRect.left, e.outRect.bottom, e.outRect.right});
  return t;
}

// The requests of the final render: those after the last selector 3.
std::vector<TraceEvent> FinalRender(const std::vector<TraceEvent>& events) {
  // Each later start selector overwrites start, so it ends at the last one; with none at all,
  // start stays 0 and the whole trace counts.
  size_t start = 0;
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == TraceEvent::Selector && events[i].a == filterSelectorStart) start = i;
  // The slice begins with the start selector event itself.
  return std::vector<TraceEvent>(events.begin() + ptrdiff_t(start), events.end());
}

}  // namespace

// The expected tiles are 256 square and anchored at the filter rectangle's top-left, then clipped:
// in the third case 10 + 256 = 266 and 20 + 256 = 276, and the last row and column stop at 300 and
// 280.
TEST_F(TestbedTest, TilesCoverTheFilterRectangleRowByRow) {
  const struct {
    int w, h;
    Rect filter;
    std::vector<TileRect> tiles;
  } cases[] = {
      {600, 300, {0, 0, 300, 600},
       {{0, 0, 256, 256}, {0, 256, 256, 512}, {0, 512, 256, 600},
        {256, 0, 300, 256}, {256, 256, 300, 512}, {256, 512, 300, 600}}},
      {256, 256, {0, 0, 256, 256}, {{0, 0, 256, 256}}},
      {300, 300, {10, 20, 300, 280}, {{10, 20, 266, 276}, {10, 276, 266, 280}, {266, 20, 300, 276}, {266, 276, 300, 280}}},
  };
  for (const auto& c : cases) {
    // A fresh host for each case, so its events hold only this case's runs.
    NewHost();
    host->trace = true;
    const host::Image in = Pattern(c.w, c.h, 3, 8);
    host::Image out;
    ASSERT_TRUE(host->Apply(in, &out, false, &c.filter).ok());
    EXPECT_EQ(Requests(FinalRender(host->events)), c.tiles);
    // Inside the rectangle the filter applied, outside nothing changed.
    for (int y = 0; y < c.h; y += 7)
      for (int x = 0; x < c.w; x += 5)
        for (int p = 0; p < 3; ++p) {
          const int v = in.Row(y)[x * 3 + p];
          const bool inside = y >= c.filter.top && y < c.filter.bottom && x >= c.filter.left && x < c.filter.right;
          ASSERT_EQ(out.Row(y)[x * 3 + p], inside ? Expected8(v, 100, 0) : v) << x << "," << y;
        }
  }
}

// Progress counts samples, not pixels: 600 x 300 x 4 planes gives a total of 720000, and after the
// first 256 x 256 tile done is 262144. The edge tiles are 600 - 512 = 88 wide and 300 - 256 = 44
// high.
TEST_F(TestbedTest, ProgressCountsEveryPlane) {
  host->trace = true;
  host::Image out;
  ASSERT_TRUE(host->Apply(Pattern(600, 300, 4, 8), &out).ok());
  std::vector<std::pair<int, int>> progress;
  for (const auto& e : host->events)
    if (e.kind == TraceEvent::Progress) progress.emplace_back(e.a, e.b);
  ASSERT_EQ(progress.size(), 6u);
  const int total = 600 * 300 * 4;
  int done = 0;
  const int areas[] = {256 * 256, 256 * 256, 88 * 256, 256 * 44, 256 * 44, 88 * 44};
  for (size_t i = 0; i < 6; ++i) {
    done += areas[i] * 4;
    EXPECT_EQ(progress[i].first, done);
    EXPECT_EQ(progress[i].second, total);
  }
}

TEST_F(TestbedTest, CancelAfterTheSecondTileStopsAtOnce) {
  host->trace = true;
  int asked = 0;
  // The third poll returns true, so the third tile is asked for and then cancelled.
  host->abort = [&] { return ++asked == 3; };  // asked once per tile, after its request
  const host::Image in = Pattern(600, 300, 3, 8);
  host::Image out;
  // A width no render writes, so any write to out would show.
  out.width = -1;  // untouched on failure
  const host::RunResult r = host->Apply(in, &out);
  EXPECT_EQ(r.outcome, host::Outcome::Cancelled);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(out.width, -1);
  const auto final = FinalRender(host->events);
  EXPECT_EQ(Requests(final).size(), 3u);  // the third tile was requested, then cancelled
  int progress = 0;
  for (const auto& e : final) progress += e.kind == TraceEvent::Progress;
  // The cancelled tile reports no progress, so three requests give only two progress events.
  EXPECT_EQ(progress, 2);
  const FilterRecord& rec = host->Record();
  // After the cancel all three rectangles of the record are back at zero.
  for (const Rect* x : {&rec.inRect, &rec.outRect, &rec.maskRect})
    EXPECT_TRUE(x->top == 0 && x->left == 0 && x->bottom == 0 && x->right == 0);
}

TEST_F(TestbedTest, EachDepthUsesItsOwnTiles) {
  // Gain 50 % and offset 10: the 8-bit table adds 10, the 16-bit one
  // 10 x 128 on the host scale, so each path shows in the result.
  ASSERT_TRUE(host->Apply(Pattern(4, 4, 3, 8), nullptr).ok());
  // The first run gives the host the parameters handle that SetLive rewrites.
  SetLive(50, 10);
  for (int depth : {8, 16}) {
    const host::Image in = Pattern(300, 40, 4, depth);
    host::Image out;
    // A repeat runs without the dialog, so the gain and offset set above are the ones rendered.
    ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
    ASSERT_EQ(out.depth, depth);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 300; ++x) {
        for (int p = 0; p < 4; ++p) {
          if (depth == 16) {
            const int v = in.Row16(y)[x * 4 + p];
            // The 16-bit expectation: v = 32768 gives 16384 + 1280 = 17664; the 32768 cap applies
            // to larger sums, and plane 3 is compared unchanged.
            ASSERT_EQ(out.Row16(y)[x * 4 + p], p == 3 ? v : std::min(v * 50 / 100 + 1280, 32768));
          } else {
            const int v = in.Row(y)[x * 4 + p];
            ASSERT_EQ(out.Row(y)[x * 4 + p], p == 3 ? v : Expected8(v, 50, 10));  // alpha as it was
          }
        }
      }
  }
}

TEST_F(TestbedTest, ScratchBlockLivesFromStartToTheEndOfTheRender) {
  host->trace = true;
  const int live = host::Host::LiveHandleCount();
  ASSERT_TRUE(host->Apply(Pattern(300, 300, 3, 8), nullptr).ok());
  const auto& ev = host->events;
  // Handle events carry their size in a, and the scratch block is found by this size.
  const int32_t scratch = 65536 * 2 + int32_t(sizeof(void*));
  int newAt = -1, disposeAt = -1, firstAdvance = -1, lastAdvance = -1, startAt = -1;
  for (int i = 0; i < int(ev.size()); ++i) {
    // Selector 3 is matched literally; the last one wins, as in FinalRender.
    if (ev[i].kind == TraceEvent::Selector && ev[i].a == 3) startAt = i;
    if (ev[i].kind == TraceEvent::NewHandle && ev[i].a == scratch) newAt = i;
    if (ev[i].kind == TraceEvent::DisposeHandle && ev[i].a == scratch) disposeAt = i;
    if (ev[i].kind == TraceEvent::Advance) {
      if (firstAdvance < 0) firstAdvance = i;
      lastAdvance = i;
    }
  }
  // The scratch block must be allocated after the start selector and before the first tile, and
  // disposed of only after the last tile. An event that never came leaves its index at -1, which
  // fails these checks.
  EXPECT_LT(startAt, newAt);
  EXPECT_LT(newAt, firstAdvance);
  EXPECT_LT(lastAdvance, disposeAt);
  // Only the parameters handle outlives the run.
  EXPECT_EQ(host::Host::LiveHandleCount(), live + 1);
}

}  // namespace vl::test
