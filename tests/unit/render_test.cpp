#include <gtest/gtest.h>

#include <vector>

#include "framework/core/render.h"

using namespace vl;

namespace {

struct Walked {
  int top, left, bottom, right;
  bool operator==(const Walked&) const = default;
};

std::vector<Walked> Walk(Rect area, TileExtent extent = {}) {
  std::vector<Walked> tiles;
  Rect t{0, 0, 0, 0};
  while (TileWalk(&t, area, extent) && tiles.size() < 1000) tiles.push_back({t.top, t.left, t.bottom, t.right});
  return tiles;
}

}  // namespace

TEST(TileWalk, VisitsRowsLeftToRight) {
  const struct {
    Rect area;
    std::vector<Walked> tiles;
  } cases[] = {
      // 600 wide, 300 high: the right column 88 wide, the bottom row 44 high.
      {{0, 0, 300, 600},
       {{0, 0, 256, 256}, {0, 256, 256, 512}, {0, 512, 256, 600},
        {256, 0, 300, 256}, {256, 256, 300, 512}, {256, 512, 300, 600}}},
      {{0, 0, 256, 256}, {{0, 0, 256, 256}}},
      {{10, 20, 300, 300}, {{10, 20, 266, 276}, {10, 276, 266, 300}, {266, 20, 300, 276}, {266, 276, 300, 300}}},
      {{5, 5, 5, 100}, {}},
      {{0, 0, 1, 1}, {{0, 0, 1, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Walk(c.area), c.tiles);
}

// A kernel's own tile size: wider and taller tiles, or narrow ones, from the
// area's corner, the last column and row cut by the area.
TEST(TileWalk, KernelsExtent) {
  EXPECT_EQ(Walk({10, 20, 3010, 1520}, {1000, 2048}),
            (std::vector<Walked>{{10, 20, 2058, 1020}, {10, 1020, 2058, 1520}, {2058, 20, 3010, 1020},
                                 {2058, 1020, 3010, 1520}}));
  EXPECT_EQ(Walk({0, 0, 2, 5}, {2, 1}),
            (std::vector<Walked>{{0, 0, 1, 2}, {0, 2, 1, 4}, {0, 4, 1, 5}, {1, 0, 2, 2}, {1, 2, 2, 4}, {1, 4, 2, 5}}));
}
