// Duskara's tables and blends, and the band's geometry, against the worked
// examples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/params/param_block.h"
#include "framework/ui/param_dialog.h"
#include "plugins/duskara/duskara.h"

namespace vl::duskara {
namespace {

using gradient::ComputeGeometry;
using gradient::GradientGeometry;
using gradient::RampIndex;

// Builds the parameters field by field from kDefaults rather than through the table, so the table
// test further down compares two separately written sources of the defaults.
GradientParams Defaults() {
  GradientParams p{};
  for (int c = 0; c < 3; ++c) p.colour[c] = uint16(kDefaults.colour[c]);
  p.maximum = kDefaults.maximum, p.minimum = kDefaults.minimum, p.highlight = kDefaults.highlight;
  p.start = kDefaults.start, p.end = kDefaults.end, p.rotation = kDefaults.rotation;
  return p;
}

// BuildTables fills a highlight curve and three absorption rows indexed by ramp position 0 to
// 2048, and these cases pin a few entries of each.
TEST(DuskaraTables, WorkedExampleWithTheDefaults) {
  Tables t;
  BuildTables(Defaults(), &t);
  // The curve starts at 32768 at index 0 and falls to 983 at index 2048; the loop at the end
  // checks that it never rises on the way.
  EXPECT_EQ(t.highlightCurve[0], 32768);
  EXPECT_EQ(t.highlightCurve[8], 32706);
  EXPECT_EQ(t.highlightCurve[1032], 23370);
  EXPECT_EQ(t.highlightCurve[2048], 983);
  const struct {
    int ramp, red, green, blue;
  } rows[] = {{2048, 0, 6553, 19660}, {1024, 0, 3474, 10422}, {0, 0, 0, 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ramp);
    EXPECT_EQ(t.absorption[0][r.ramp], r.red);
    EXPECT_EQ(t.absorption[1][r.ramp], r.green);
    EXPECT_EQ(t.absorption[2][r.ramp], r.blue);
  }
  for (int i = 1; i <= 2048; ++i) ASSERT_LE(t.highlightCurve[i], t.highlightCurve[i - 1]) << i;
}

TEST(DuskaraBlend, EightBitPixels) {
  GradientParams blackFull = Defaults();
  blackFull.colour[0] = blackFull.colour[1] = blackFull.colour[2] = 0;
  blackFull.maximum = 100, blackFull.minimum = 0, blackFull.highlight = 100;
  GradientParams noHighlight = Defaults();
  noHighlight.highlight = 0;
  GradientParams noIntensity = Defaults();
  noIntensity.maximum = noIntensity.minimum = 0;
  GradientParams white = Defaults();
  white.colour[0] = white.colour[1] = white.colour[2] = 65535;
  white.maximum = white.minimum = 100;
  // Checks that the inverted pair is kept as given rather than reordered: ramp 0 takes the minimum
  // and ramp 2048 the maximum.
  GradientParams inverted = Defaults();  // minimum above maximum, as typing allows
  inverted.maximum = 0, inverted.minimum = 60;

  const struct {
    const char* what;
    GradientParams p;
    int ramp;
    int in[3], out[3];
  } cases[] = {
      {"grey, full side", Defaults(), 2048, {128, 128, 128}, {128, 110, 73}},
      {"grey, mid band", Defaults(), 1024, {128, 128, 128}, {128, 118, 99}},
      {"grey, beyond", Defaults(), 0, {128, 128, 128}, {128, 128, 128}},
      {"white keeps nearly white", Defaults(), 2048, {255, 255, 255}, {255, 253, 250}},
      {"black stays black", Defaults(), 2048, {0, 0, 0}, {0, 0, 0}},
      {"colour", Defaults(), 2048, {200, 150, 100}, {200, 131, 62}},
      {"black glass, full side", blackFull, 2048, {255, 255, 255}, {0, 0, 0}},
      {"black glass, mid band", blackFull, 1024, {255, 255, 255}, {120, 120, 120}},
      {"no high-light: white untouched", noHighlight, 2048, {255, 255, 255}, {255, 255, 255}},
      {"no high-light: near white", noHighlight, 2048, {254, 255, 255}, {254, 253, 250}},
      {"no intensity", noIntensity, 2048, {37, 180, 250}, {37, 180, 250}},
      {"white glass", white, 2048, {37, 180, 250}, {37, 180, 250}},
      {"minimum above maximum: beyond gets minimum", inverted, 0, {128, 128, 128}, {128, 110, 73}},
      {"minimum above maximum: full side gets maximum", inverted, 2048, {128, 128, 128}, {128, 128, 128}},
  };
  // Each case builds fresh tables from its own parameters, so no table built for an earlier case
  // carries over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tables t;
    BuildTables(c.p, &t);
    // The fourth input sample is 77 and the fourth output byte starts at 99, so the expectation of
    // 99 afterwards shows that Blend8 writes only the first three samples.
    const uint8 in[4] = {uint8(c.in[0]), uint8(c.in[1]), uint8(c.in[2]), 77};
    uint8 out[4] = {0, 0, 0, 99};
    Blend8(t, in, out, c.ramp);
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2], out[3]}), (std::vector<int>{c.out[0], c.out[1], c.out[2], 99}));
  }
}

// 16-bit white reaches brightness index 2048 (no offset), so with no
// high-light share it is left alone; and the 16-bit blend agrees with the
// 8-bit one to within the 8-bit rounding.
TEST(DuskaraBlend, SixteenBitsAgreeWithEightBits) {
  // With no highlight share and a 16-bit white of 32768, the blend at full ramp must return the
  // input unchanged.
  GradientParams p = Defaults();
  p.highlight = 0;
  Tables t;
  BuildTables(p, &t);
  const uint16 white[3] = {32768, 32768, 32768};
  uint16 out16[3];
  Blend16(t, white, out16, 2048);
  EXPECT_EQ((std::vector<int>{out16[0], out16[1], out16[2]}), (std::vector<int>{32768, 32768, 32768}));

  BuildTables(Defaults(), &t);
  for (int ramp : {0, 700, 2048})
    for (int v = 0; v < 256; v += 15) {
      const uint8 in8[3] = {uint8(v), uint8(255 - v), uint8(v / 2)};
      uint16 in16[3];
      // Maps 0..255 onto 0..32768 with rounding; for example 255 gives (8355840 + 127) / 255 =
      // 32768 and 128 gives 16448.
      for (int c = 0; c < 3; ++c) in16[c] = uint16((in8[c] * 32768 + 127) / 255);
      uint8 out8[3];
      // Both depths run on the same tables, so any difference above 1.5 eight-bit steps comes from
      // the blend itself and not from the inputs.
      Blend8(t, in8, out8, ramp);
      Blend16(t, in16, out16, ramp);
      for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(out16[c] * 255.0 / 32768 - out8[c]), 1.5) << "ramp " << ramp << " v " << v << " c " << c;
    }
  // Samples beyond the host's scale stay inside the tables.
  const uint16 over[3] = {65535, 65535, 65535};
  // Nothing is compared here: the call only has to run on samples above 32768 without reading
  // outside the tables.
  Blend16(t, over, out16, 2048);
}

// The ramp index of every pixel of an image, from the tile walk, in tiles.
std::vector<int32> Ramps(int32 w, int32 h, const GradientGeometry& g, int32 tileRows) {
  // One row of three-plane pixels is enough, because the rows are never read and the row stride
  // below is zero.
  std::vector<uint8> pixels(size_t(w) * 3);
  std::vector<int32> ramps(size_t(w) * size_t(h));
  for (int32 top = 0; top < h; top += tileRows) {
    const int32 bottom = top + tileRows < h ? top + tileRows : h;
    const Rect rect{int16(top), 0, int16(bottom), int16(w)};
    // Every row reuses one buffer.
    const Tile<uint8> tile{rect, rect, pixels.data(), 0, pixels.data(), 0, 3};
    // The counter starts at the tile's first pixel, so the results land in the right place only if
    // WalkTile calls back once per pixel, row by row, left to right.
    int32 i = top * w;
    gradient::WalkTile(tile, g, [&](const uint8*, uint8*, int32 ramp) { ramps[size_t(i++)] = ramp; });
  }
  return ramps;
}

TEST(GradientGeometry, TheExampleImageAtRotationZero) {
  // A 3000 by 2000 image at rate 1. The start and end distances are consistent with a diagonal of
  // 3605, that is sqrt(3000² + 2000²) ≈ 3605.6 truncated, with a half diagonal of 1802.5.
  const GradientGeometry g = ComputeGeometry(3000, 2000, 1, Defaults());
  EXPECT_EQ(g.startDistance, 901);
  EXPECT_EQ(g.endDistance, 2415);
  EXPECT_EQ(g.halfDiagonal, 1802.5);
  EXPECT_EQ(g.centreX, 1500.0);
  EXPECT_EQ(g.centreY, 1000.0);

  const std::vector<int32> ramps = Ramps(3000, 2000, g, 300);
  for (int32 y = 0; y < 2000; ++y) {
    // At rotation 0 every row must carry one single index, so only its first pixel needs checking
    // against the band limits.
    const int32 first = ramps[size_t(y) * 3000];
    for (int32 x = 1; x < 3000; ++x) ASSERT_EQ(ramps[size_t(y) * 3000 + size_t(x)], first) << y;
    if (y < 100) {
      EXPECT_EQ(first, 2048) << y;
    }
    if (y >= 1613) {
      EXPECT_EQ(first, 0) << y;
    }
  }
  // The distances here fit int(y - centreY + halfDiagonal): row 100 gives int(902.5) = 902, so the
  // index is 1513 * 2048 / 1514 = 2046.
  EXPECT_EQ(ramps[100 * 3000], (2415 - 902) * 2048 / (2415 - 901));
  // Row 1612 gives int(2414.5) = 2414, so the index is (2415 - 2414) * 2048 / 1514 = 1; row 1613
  // reaches 2415 and gives 0.
  EXPECT_EQ(ramps[1612 * 3000], 1);
}

TEST(GradientGeometry, AReducedPreviewUsesTheCeilingsOfTheScaledSize) {
  FilterRecord r{};
  r.imageSize = Point{2001, 3001};
  // A rate of 4 in 16.16 fixed point. The scaled size is ceil(3001 / 4) = 751 by ceil(2001 / 4) =
  // 501, and the diagonal is sqrt(751² + 501²) ≈ 902.8, truncated to 902.
  r.inputRate = 4 << 16;
  const GradientGeometry g = ComputeGeometry(ImageInfoOf(r), Defaults());
  EXPECT_EQ(g.centreX, 375.5);  // 751 / 2
  EXPECT_EQ(g.centreY, 250.5);  // 501 / 2
  EXPECT_EQ(g.halfDiagonal, 451.0);  // diagonal 902
  EXPECT_EQ(g.startDistance, 225);
  EXPECT_EQ(g.endDistance, 604);
}

TEST(GradientGeometry, StartNotBelowEndGivesAHardEdge) {
  for (auto [start, end] : {std::pair{50, 50}, std::pair{70, 30}}) {
    GradientParams p = Defaults();
    p.start = start, p.end = end;
    // The diagonal of 40 by 30 is exactly 50, so the half diagonal is 25 and the centre row is 15,
    // which is where the expression below comes from.
    const GradientGeometry g = ComputeGeometry(40, 30, 1, p);  // diagonal 50
    const std::vector<int32> ramps = Ramps(40, 30, g, 7);
    for (int32 y = 0; y < 30; ++y) {
      const int32 c = int32(y - 15.0 + 25.0);
      // When start is not below end the band has no width: a distance up to startDistance gives
      // the full 2048 and anything beyond it gives 0, with nothing in between.
      EXPECT_EQ(ramps[size_t(y) * 40], c <= g.startDistance ? 2048 : 0) << start << "/" << end << " row " << y;
    }
  }
}

TEST(GradientGeometry, OppositeRotationsMirrorTheBand) {
  const int32 w = 64, h = 48;
  // Same size and defaults for every rotation, so the four walks differ only in the band's
  // direction.
  auto at = [](int32 rotation) {
    GradientParams p = Defaults();
    p.rotation = rotation;
    return p;
  };
  const GradientGeometry g0 = ComputeGeometry(w, h, 1, at(0)), g180 = ComputeGeometry(w, h, 1, at(180));
  const GradientGeometry g90 = ComputeGeometry(w, h, 1, at(90)), gm90 = ComputeGeometry(w, h, 1, at(-90));
  const std::vector<int32> r0 = Ramps(w, h, g0, 16), r180 = Ramps(w, h, g180, 16);
  const std::vector<int32> r90 = Ramps(w, h, g90, 16), rm90 = Ramps(w, h, gm90, 16);
  // One step of the ramp is the most rounding can move an index.
  const int32 step = 2048 / (g0.endDistance - g0.startDistance) + 1;
  EXPECT_EQ(r0[0], 2048);  // rotation 0: full side at the top
  EXPECT_EQ(r180[size_t(h - 1) * w], 2048);
  EXPECT_EQ(r90[0], 2048);  // +90: at the left
  EXPECT_EQ(rm90[size_t(w - 1)], 2048);
  // The loops start at 1 because row y is paired with row h - y and column x with column w - x,
  // mirroring about the centre at 24 and 32; index 0 would fall outside the image.
  for (int32 y = 1; y < h; ++y)
    for (int32 x = 1; x < w; ++x) {
      ASSERT_LE(std::abs(r180[size_t(y) * w + size_t(x)] - r0[size_t(h - y) * w + size_t(x)]), step) << x << "," << y;
      ASSERT_LE(std::abs(rm90[size_t(y) * w + size_t(x)] - r90[size_t(y) * w + size_t(w - x)]), step) << x << "," << y;
    }
}

// The walker's indexes, a few rows at a time and in pieces of a row, with
// the vector registers or without, are the walk's own.
TEST(GradientGeometry, TheWalkerGivesTheWalksIndexes) {
  for (int32 rotation : {0, 45, -90, 180, 13, -167})
    for (auto [start, end] : {std::pair{25, 67}, std::pair{50, 50}, std::pair{80, 10}}) {
      GradientParams p = Defaults();
      p.rotation = rotation, p.start = start, p.end = end;
      const GradientGeometry g = ComputeGeometry(700, 500, 1, p);
      gradient::RampLookup lookup;
      gradient::BuildRampLookup(g, &lookup);
      // Starts at column 300 and row 37, so the walker starts away from the origin; 11 rows is not
      // a multiple of most row-block sizes, which leaves a short final block.
      const Rect tile{37, 300, 37 + 11, 300 + 400};  // wider than one piece
      // The plain walk over this tile: every row buffer the same, ramps recorded.
      std::vector<uint8> pixel(size_t(400) * 3);
      std::vector<int32> want;
      gradient::WalkTile(Tile<uint8>{tile, tile, pixel.data(), 0, pixel.data(), 0, 3}, g,
                         [&](const uint8*, uint8*, int32 ramp) { want.push_back(ramp); });
      for (bool vector : {true, false}) {
        // A fresh walker for each mode, since it advances through the rows as BeginRows and
        // Columns are called.
        gradient::RampWalker walker(g, lookup, tile.left, tile.top);
        uint16 ramps[gradient::kRampRows][kTileSize];
        for (int32 y = tile.top; y < tile.bottom; y += gradient::kRampRows) {
          const int32 rows = std::min(gradient::kRampRows, tile.bottom - y);
          walker.BeginRows(rows);
          for (int32 x = tile.left; x < tile.right; x += kTileSize) {
            const int32 width = std::min(kTileSize, tile.right - x);
            // Each call fills the next width columns of all the rows begun, and the two variants
            // must produce the same uint16 indexes that the plain walk produced.
            vector ? walker.Columns(width, ramps) : walker.ColumnsScalar(width, ramps);
            for (int32 k = 0; k < rows; ++k)
              for (int32 i = 0; i < width; ++i)
                ASSERT_EQ(ramps[k][i], want[size_t(y - tile.top + k) * 400 + size_t(x - tile.left + i)])
                    << rotation << " " << start << "/" << end << " vector " << vector;
          }
        }
      }
    }
}

// The table is the parameters' one description: where each field lies,
// its default and range, and which of the dialog's controls show it.
TEST(GradientParams, TheTableDescribesTheBodyAndBindsTheDialog) {
  const GradientParams d = Defaults();
  GradientParams fromTable{};
  TableDefaults(kParams, &fromTable);
  // Compares every byte from colour to the end of the struct, leaving out whatever lies before
  // colour; showDialog is checked on its own.
  EXPECT_EQ(std::memcmp(&fromTable.colour, &d.colour, sizeof d - offsetof(GradientParams, colour)), 0);
  EXPECT_EQ(fromTable.common.showDialog, 1);

  const struct {
    const char* name;
    int32 GradientParams::*member;
    int32 lo, hi;
    int32 trackbar, edit;  // 0: no control
  } fields[] = {
      {"maximum", &GradientParams::maximum, 0, 100, 101, 201},
      {"minimum", &GradientParams::minimum, 0, 100, 102, 202},
      {"highlight", &GradientParams::highlight, 0, 100, 103, 203},
      {"rotation", &GradientParams::rotation, -180, 180, 104, 204},
      {"start", &GradientParams::start, 0, 100, 0, 0},
      {"end", &GradientParams::end, 0, 100, 0, 0},
  };
  const DialogDesc* dialog = FindDialog(PluginResources(), kParamDialogId);
  ASSERT_NE(dialog, nullptr);
  SliderBinding sliders[8];
  // Only the four fields that have trackbars get bindings; start and end have none and are
  // skipped.
  const int32 n = BindSliders(kParams, *dialog, sliders, 8);
  ASSERT_EQ(n, 4);  // in the order OK validates them
  int32 bound = 0;
  // The fields are listed in binding order, so the counter bound can step through sliders in step
  // with the fields that have a trackbar.
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    const ParamField* field = FindField(kParams, f.name);
    ASSERT_NE(field, nullptr);
    GradientParams p{};
    // Writing 77 through the table and reading it back through the member pointer shows that the
    // table's offset for this name is the right field.
    SetField(&p, *field, 77);
    EXPECT_EQ(p.*f.member, 77);
    EXPECT_EQ(field->lo, f.lo);
    EXPECT_EQ(field->hi, f.hi);
    if (f.trackbar) {
      const SliderBinding& s = sliders[bound++];
      EXPECT_EQ(s.field, field);
      EXPECT_EQ(s.trackbar, f.trackbar);
      EXPECT_EQ(s.edit, f.edit);
    }
  }
}

}  // namespace
}  // namespace vl::duskara
