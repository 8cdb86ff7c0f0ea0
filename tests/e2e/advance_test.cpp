// The host's answer to advanceState: reduced input, padding, plane subsets
// and the write-back of results.
#include <algorithm>
#include <cstring>

#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

namespace {

// A 4 x 4 single-plane-per-position pattern: sample = 10 * y + x (+ 100 per plane).
host::Image Grid(int32_t depth) {
  host::Image im;
  im.Allocate(5, 4, 3, depth, host::ColourModel::RGB);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      for (int p = 0; p < 3; ++p) {
        const int v = 10 * y + x + 100 * p;
        if (depth == 16) {
          im.Row16(y)[x * 3 + p] = uint16_t(v * 64);
        } else {
          im.Row(y)[x * 3 + p] = uint8_t(v);
        }
      }
  return im;
}

class AdvanceTest : public TestbedTest {
 protected:
  // Runs the filter once so that the host holds the image, then asks.
  FilterRecord& Ready(int32_t depth) {
    EXPECT_TRUE(host->Apply(Grid(depth), nullptr).ok());
    return host->Record();
  }
  int Sample(const FilterRecord& r, int row, int col, int plane) {
    const int n = r.inHiPlane - r.inLoPlane + 1;
    const auto* p = static_cast<const uint8_t*>(r.inData) + row * r.inRowBytes;
    if (r.depth == 16) return reinterpret_cast<const uint16_t*>(p)[col * n + plane];
    return p[col * n + plane];
  }
};

}  // namespace

TEST_F(AdvanceTest, PadsOutsideTheImageByRepeatingItsEdge) {
  FilterRecord& r = Ready(8);
  r.inRect = Rect{-2, -1, 6, 7};  // 8 rows, 8 columns around the 5 x 4 image
  r.outRect = Rect{0, 0, 0, 0};
  r.inputRate = 0x10000;
  ASSERT_EQ(host->AdvanceState(), 0);
  EXPECT_EQ(r.inRowBytes, 8 * 3);
  for (int row = 0; row < 8; ++row)
    for (int col = 0; col < 8; ++col) {
      const int y = std::clamp(row - 2, 0, 3), x = std::clamp(col - 1, 0, 4);
      ASSERT_EQ(Sample(r, row, col, 1), 10 * y + x + 100) << row << "," << col;
    }
}

TEST_F(AdvanceTest, ReducesByAveragingBlocksAndPadsTheReducedImage) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    NewHost();
    FilterRecord& r = Ready(depth);
    r.inputRate = 2 << 16;
    r.inRect = Rect{0, 0, 3, 4};  // the reduced image is 3 wide and 2 high
    r.outRect = Rect{0, 0, 0, 0};
    ASSERT_EQ(host->AdvanceState(), 0);
    const int scale = depth == 16 ? 64 : 1;
    // Block (0,0): samples 0, 1, 10, 11 average 5.5, rounded to 6 (8 bits).
    EXPECT_EQ(Sample(r, 0, 0, 0), depth == 16 ? 352 : 6);
    // Block (0,1) of plane 2: 202, 203, 212, 213.
    EXPECT_EQ(Sample(r, 0, 1, 2), depth == 16 ? 13280 : 208);
    // The last column holds only x = 4: 4 and 14 average 9.
    EXPECT_EQ(Sample(r, 0, 2, 0), 9 * scale);
    // Beyond the reduced image the last reduced column repeats.
    EXPECT_EQ(Sample(r, 0, 3, 0), 9 * scale);
    // The third reduced row lies beyond the image: it repeats the second
    // (rows 2 and 3: 20, 21, 30, 31 average 25.5).
    EXPECT_EQ(Sample(r, 2, 0, 0), Sample(r, 1, 0, 0));
    EXPECT_EQ(Sample(r, 1, 0, 0), depth == 16 ? 1632 : 26);
  }
}

TEST_F(AdvanceTest, DeliversTheRequestedPlanesOnly) {
  FilterRecord& r = Ready(8);
  r.inputRate = 0x10000;
  r.inRect = Rect{1, 1, 2, 3};
  r.inLoPlane = 1;
  r.inHiPlane = 2;
  r.outRect = Rect{0, 0, 0, 0};
  ASSERT_EQ(host->AdvanceState(), 0);
  EXPECT_EQ(r.inRowBytes, 2 * 2);
  EXPECT_EQ(Sample(r, 0, 0, 0), 111);
  EXPECT_EQ(Sample(r, 0, 1, 1), 212);
  r.inHiPlane = 3;  // there are only three
  EXPECT_EQ(host->AdvanceState(), filterBadParameters);
}

TEST_F(AdvanceTest, ResultsAreWrittenBackInsideTheFilterRectangleOnly) {
  const Rect filter{1, 1, 3, 4};
  const host::Image in = Grid(8);
  ASSERT_TRUE(host->Apply(in, nullptr, false, &filter).ok());
  FilterRecord& r = host->Record();
  r.inRect = Rect{0, 0, 0, 0};
  r.outRect = Rect{0, 0, 4, 5};  // the whole image
  r.outLoPlane = 0;
  r.outHiPlane = 2;
  ASSERT_EQ(host->AdvanceState(), 0);
  // The buffer starts as the source.
  EXPECT_EQ(static_cast<uint8_t*>(r.outData)[(2 * 5 + 3) * 3 + 1], 123);
  std::memset(r.outData, 7, size_t(r.outRowBytes) * 4);
  r.outRect = Rect{0, 0, 0, 0};
  ASSERT_EQ(host->AdvanceState(), 0);  // the next request writes the last result back
  const host::Image& d = host->Destination();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = y >= 1 && y < 3 && x >= 1 && x < 4;
      ASSERT_EQ(d.Row(y)[x * 3 + 2], inside ? 7 : in.Row(y)[x * 3 + 2]) << x << "," << y;
    }
}

}  // namespace vl::test
