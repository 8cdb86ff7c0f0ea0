// The blur toolkit: box passes against windows summed afresh at every
// position, the tent's flat-field results, the fast tile walks against the
// plain ones, whole images blurred tile by tile with the edge repeated
// against a blur of the padded image, and the radius table and map.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "toolkits/blur/blur.h"

namespace vl::blur {
namespace {

template <typename Sample>
std::vector<Sample> Noise(size_t n, uint32 seed) {
  std::mt19937 rng(seed);
  std::vector<Sample> v(n);
  for (auto& s : v) s = Sample(sizeof(Sample) == 1 ? rng() % 256 : rng() % 32769);
  return v;
}

// One output of a box of radius r, its window summed from scratch.
template <typename Sample>
Sample Window(const Sample* centre, int32 r) {
  uint32 sum = uint32(r);
  for (int32 k = -r; k <= r; ++k) sum += centre[k];
  return Sample((Box<Sample>::kTable[r] * sum) >> Box<Sample>::kShift);
}

TEST(BlurReciprocals, HoldTheRoundedDownQuotients) {
  EXPECT_EQ(kBoxReciprocal8[0], 8388608u);
  EXPECT_EQ(kBoxReciprocal8[1], 2796202u);
  EXPECT_EQ(kBoxReciprocal8[255], 16416u);
  EXPECT_EQ(kBoxReciprocal16[0], 65536u);
  EXPECT_EQ(kBoxReciprocal16[1], 21845u);
  EXPECT_EQ(kBoxReciprocal16[255], 128u);
}

// The sliding sum must be the window's sum at every position, whatever the
// radius, with fixed and with per-position radii (odd map values included).
template <typename Sample>
void ExpectSlidingSumsAreWindowSums() {
  constexpr int32 kPad = 300, kN = 200;
  const std::vector<Sample> src = Noise<Sample>(kN + 2 * kPad, 3);
  const Sample* s = src.data() + kPad;
  for (int32 r : {0, 1, 2, 7, 100, 255}) {
    std::vector<Sample> out(kN * 2);
    BoxPass(s, 1, out.data(), 2, kN, r);
    for (int32 i = 0; i < kN; ++i) ASSERT_EQ(out[size_t(i) * 2], Window(s + i, r)) << "r " << r << " at " << i;
  }
  std::mt19937 rng(5);
  std::vector<uint8> map(kN * 3);
  for (int32 i = 0; i < kN; ++i) map[size_t(i) * 3] = uint8(i % 17 == 0 ? 255 : (i % 5 == 0 ? rng() % 256 : i % 9));
  std::vector<Sample> out(kN);
  BoxPassVar(s, 1, out.data(), 1, map.data(), 3, kN);
  for (int32 i = 0; i < kN; ++i) ASSERT_EQ(out[size_t(i)], Window(s + i, map[size_t(i) * 3] >> 1)) << "at " << i;
}

TEST(BlurBoxPass, SlidingSumsAreTheWindowsSums) {
  ExpectSlidingSumsAreWindowSums<uint8>();
  ExpectSlidingSumsAreWindowSums<uint16>();
}

// A flat area comes out of a tent lower on 16 bits, the reciprocals being
// rounded down, and unchanged on 8 bits; radius 0 copies 32768 (a product
// of exactly 2^31).
TEST(BlurTentLine, FlatAreas) {
  const std::vector<uint16> white16(1000, 32768);
  const std::vector<uint8> white8(1000, 255);
  const struct {
    int32 d;
    uint16 want;
  } cases[] = {{0, 32768}, {1, 32767}, {2, 32766}, {128, 32764}, {255, 32766}};
  for (const auto& c : cases) {
    uint16 out[256];
    TentLine(white16.data() + 300, 1, out, 1, 256, c.d);
    EXPECT_EQ(out[0], c.want) << "radius " << c.d;
    EXPECT_EQ(out[255], c.want) << "radius " << c.d;
  }
  for (int32 d = 0; d <= 255; ++d) {
    uint8 out[256];
    TentLine(white8.data() + 300, 1, out, 1, 256, d);
    ASSERT_TRUE(std::all_of(out, out + 256, [](uint8 v) { return v == 255; })) << "radius " << d;
  }
}

TEST(BlurTentLine, RadiusOneIsOneBoxAndZeroCopies) {
  const std::vector<uint8> src = Noise<uint8>(300, 9);
  uint8 tent[256], box[256], copy[256];
  TentLine(src.data() + 20, 1, tent, 1, 256, 1);
  BoxPass(src.data() + 20, 1, box, 1, 256, 1);
  EXPECT_TRUE(std::equal(tent, tent + 256, box));
  TentLine(src.data() + 20, 1, copy, 1, 256, 0);
  EXPECT_TRUE(std::equal(copy, copy + 256, src.data() + 20));
  // Odd map values blur like the even value below.
  std::vector<uint8> odd(600, 9), even(600, 8);
  TentLineVar(src.data() + 20, 1, tent, 1, odd.data() + 300, 1, 256, 9);
  TentLineVar(src.data() + 20, 1, box, 1, even.data() + 300, 1, 256, 9);
  EXPECT_TRUE(std::equal(tent, tent + 256, box));
}

// ---- Tiles ---------------------------------------------------------------------

enum class Kind { Tent, Rows, Map };

// One tile over an input grown by the margin, with room to spare on every
// output row, by the plain or the fast walk.
template <typename Sample>
struct TileCase {
  Rect out;
  int32 planes, margin;
  std::vector<Sample> in, before;
  int32 inRow, outRow;
  std::vector<uint8> rows;  // radius by image row, padded by kMaxRadius each side
  std::vector<uint8> map;

  TileCase(Rect o, int32 p, int32 m, uint32 seed) : out(o), planes(p), margin(m) {
    const Rect i = Grow(out, margin);
    inRow = (i.right - i.left) * planes + 3;
    outRow = (out.right - out.left) * planes + 5;
    in = Noise<Sample>(size_t(inRow) * size_t(i.bottom - i.top), seed);
    before = Noise<Sample>(size_t(outRow) * size_t(out.bottom - out.top), seed + 1);
    std::mt19937 rng(seed);
    rows.resize(size_t(out.bottom) + 2 * kMaxRadius + 2);
    for (auto& r : rows) r = uint8(margin ? rng() % (margin + 1) : 0);
    map.resize(kMapBytes);
    for (auto& v : map) v = uint8(margin ? (rng() % 4 == 0 ? margin : rng() % (margin + 1)) : 0);
  }
  std::vector<Sample> Run(Kind kind, bool plain) const {
    std::vector<Sample> result = before;
    std::vector<Sample> scratch(size_t(ScratchImageBytes(planes, sizeof(Sample) * 8)) / sizeof(Sample));
    const Tile<Sample> t{Grow(out, margin), out, reinterpret_cast<const uint8*>(in.data()),
                         int32(inRow * sizeof(Sample)), reinterpret_cast<uint8*>(result.data()),
                         int32(outRow * sizeof(Sample)), planes};
    const uint8* rowRadius = rows.data() + kMaxRadius + 1;
    switch (kind) {
      case Kind::Tent:
        if (plain) {
          TileTentPlain(t, margin, scratch.data());
        } else {
          TileTent(t, margin, scratch.data());
        }
        break;
      case Kind::Rows:
        if (plain) {
          TileRowsPlain(t, margin, rowRadius, scratch.data());
        } else {
          TileRows(t, margin, rowRadius, scratch.data());
        }
        break;
      case Kind::Map:
        if (plain) {
          TileMapPlain(t, margin, map.data(), scratch.data());
        } else {
          TileMap(t, margin, map.data(), scratch.data());
        }
        break;
    }
    return result;
  }
};

Rect R(int top, int left, int bottom, int right) {
  return Rect{int16(top), int16(left), int16(bottom), int16(right)};
}

template <typename Sample>
void ExpectFastIsPlain() {
  const struct {
    Rect out;
    int32 margin;
  } cases[] = {{R(0, 0, 1, 1), 0},      {R(0, 0, 1, 1), 3},        {R(5, 0, 6, 37), 9},    {R(0, 3, 40, 4), 12},
               {R(256, 256, 300, 317), 64}, {R(0, 0, 256, 256), 255}, {R(10, 20, 266, 276), 128},
               {R(3, 5, 21, 52), 1},    {R(3, 5, 21, 52), 2}};
  for (const auto& c : cases) {
    for (int32 planes : {3, 4}) {
      for (Kind kind : {Kind::Tent, Kind::Rows, Kind::Map}) {
        if (kind == Kind::Map && planes == 3) continue;  // a map comes from an alpha plane
        SCOPED_TRACE(testing::Message() << "bits " << sizeof(Sample) * 8 << " out " << c.out.top << ","
                                        << c.out.left << "," << c.out.bottom << "," << c.out.right << " margin "
                                        << c.margin << " planes " << planes << " kind " << int(kind));
        const TileCase<Sample> tc(c.out, planes, c.margin, uint32(c.margin * 7 + planes));
        const std::vector<Sample> plain = tc.Run(kind, true);
        EXPECT_TRUE(tc.Run(kind, false) == plain);
        // Planes beyond the third and the bytes past each row are left alone.
        for (size_t i = 0; i < plain.size(); ++i) {
          const size_t x = i % size_t(tc.outRow);
          if (x >= size_t((c.out.right - c.out.left) * planes) || int32(x % size_t(planes)) >= 3) {
            ASSERT_EQ(plain[i], tc.before[i]) << "sample " << i;
          }
        }
      }
    }
  }
}

TEST(BlurTile, FastWalksGiveThePlainBytes) {
  ExpectFastIsPlain<uint8>();
  ExpectFastIsPlain<uint16>();
}

TEST(BlurTile, MarginZeroCopiesTheChannels) {
  const TileCase<uint16> tc(R(7, 9, 40, 70), 4, 0, 4);
  for (Kind kind : {Kind::Tent, Kind::Rows, Kind::Map}) {
    const std::vector<uint16> out = tc.Run(kind, false);
    for (int32 y = 0; y < 33; ++y)
      for (int32 x = 0; x < 61; ++x)
        for (int32 c = 0; c < 3; ++c)
          ASSERT_EQ(out[size_t(y * tc.outRow + x * 4 + c)], tc.in[size_t(y * tc.inRow + x * 4 + c)]);
  }
}

// A whole image blurred tile by tile, each tile's input grown by the margin
// and filled beyond the image by repeating its edge (as the host pads), is
// the image padded once and blurred whole: every corner and edge tile
// averages the repeated edge pixels and nothing else.
TEST(BlurTile, TilesAtEveryCornerAndEdgeAreTheWholeImagesBlur) {
  constexpr int32 kW = 300, kH = 270, kP = 4;
  const std::vector<uint8> image = Noise<uint8>(size_t(kW) * kH * kP, 21);
  auto at = [&](int32 x, int32 y, int32 c) {
    x = std::clamp(x, 0, kW - 1), y = std::clamp(y, 0, kH - 1);
    return image[size_t((y * kW + x) * kP + c)];
  };
  for (int32 margin : {1, 6, 40}) {
    // The reference: tent lines over the padded image, rows then columns.
    const int32 pw = kW + 2 * margin, ph = kH + 2 * margin;
    std::vector<uint8> rows(size_t(pw) * ph * 3), want(size_t(kW) * kH * 3);
    std::vector<uint8> line(size_t(pw) + 2 * margin), col(size_t(ph) + 2 * margin), res(static_cast<size_t>(kH));
    for (int32 y = 0; y < ph; ++y)
      for (int32 c = 0; c < 3; ++c) {
        for (int32 x = 0; x < pw + 2 * margin; ++x) line[size_t(x)] = at(x - 2 * margin, y - margin, c);
        // In pieces of at most a tile: a tent line covers at most 256 outputs.
        for (int32 x0 = 0; x0 < kW; x0 += 256)
          TentLine(line.data() + 2 * margin + x0, 1, &rows[size_t((y * pw + margin + x0) * 3 + c)], 3,
                   std::min(256, kW - x0), margin);
      }
    for (int32 x = 0; x < kW; ++x)
      for (int32 c = 0; c < 3; ++c) {
        for (int32 y = 0; y < ph; ++y) col[size_t(y)] = rows[size_t((y * pw + margin + x) * 3 + c)];
        for (int32 y0 = 0; y0 < kH; y0 += 256)
          TentLine(col.data() + margin + y0, 1, res.data() + y0, 1, std::min(256, kH - y0), margin);
        for (int32 y = 0; y < kH; ++y) want[size_t((y * kW + x) * 3 + c)] = res[size_t(y)];
      }
    std::vector<uint8> got(size_t(kW) * kH * 3);
    std::vector<uint8> scratch(size_t(ScratchImageBytes(kP, 8)));
    for (int32 top = 0; top < kH; top += kTileSize)
    for (int32 left = 0; left < kW; left += kTileSize) {
      const Rect out = R(top, left, std::min(top + kTileSize, kH), std::min(left + kTileSize, kW));
      const Rect in = Grow(out, margin);
      const int32 iw = in.right - in.left, ih = in.bottom - in.top, ow = out.right - out.left;
      std::vector<uint8> ib(size_t(iw) * ih * kP), ob(size_t(ow) * (out.bottom - out.top) * kP);
      for (int32 y = 0; y < ih; ++y)
        for (int32 x = 0; x < iw; ++x)
          for (int32 c = 0; c < kP; ++c) ib[size_t((y * iw + x) * kP + c)] = at(in.left + x, in.top + y, c);
      const Tile<uint8> t{in, out, ib.data(), iw * kP, ob.data(), ow * kP, kP};
      TileTent(t, margin, scratch.data());
      for (int32 y = out.top; y < out.bottom; ++y)
        for (int32 x = out.left; x < out.right; ++x)
          for (int32 c = 0; c < 3; ++c) got[size_t((y * kW + x) * 3 + c)] = t.Out(x, y)[c];
    }
    EXPECT_TRUE(got == want) << "margin " << margin;
  }
}

// The streaming tent on tiles of any size, as a kernel asks for them when
// its margin is large: the bytes of the plain walk over 256 x 256 tiles,
// tiles cut by the image's right and bottom edges included.
template <typename Sample>
std::vector<Sample> TentOverImage(const std::vector<Sample>& image, int32 w, int32 h, int32 planes, int32 margin,
                                  TileExtent extent, bool plain) {
  std::vector<Sample> got(size_t(w) * h * planes, Sample(7));
  std::vector<uint8> scratch(size_t(plain ? ScratchImageBytes(planes, sizeof(Sample) * 8)
                                          : TentBytes(extent.width, margin, sizeof(Sample) * 8)));
  std::vector<Sample> ib;
  Rect out{0, 0, 0, 0};
  while (TileWalk(&out, R(0, 0, h, w), extent)) {
    const Rect in = Grow(out, margin);
    const int32 iw = in.right - in.left, ih = in.bottom - in.top;
    ib.resize(size_t(iw) * ih * planes);
    for (int32 y = 0; y < ih; ++y)
      for (int32 x = 0; x < iw; ++x) {
        const int32 sx = std::clamp(in.left + x, 0, w - 1), sy = std::clamp(in.top + y, 0, h - 1);
        std::copy_n(&image[size_t((sy * w + sx) * planes)], planes, &ib[size_t((y * iw + x) * planes)]);
      }
    const Tile<Sample> t{in, out, reinterpret_cast<const uint8*>(ib.data()), int32(iw * planes * sizeof(Sample)),
                         reinterpret_cast<uint8*>(&got[size_t((out.top * w + out.left) * planes)]),
                         int32(w * planes * sizeof(Sample)), planes};
    if (plain) {
      TileTentPlain(t, margin, reinterpret_cast<Sample*>(scratch.data()));
    } else {
      TileTent(t, margin, reinterpret_cast<Sample*>(scratch.data()));
    }
  }
  return got;
}

template <typename Sample>
void ExpectLargeTilesArePlain() {
  constexpr int32 kW = 700, kH = 620;
  for (int32 planes : {3, 4}) {
    const std::vector<Sample> image = Noise<Sample>(size_t(kW) * kH * planes, uint32(planes));
    for (int32 margin : {0, 1, 2, 64, 255}) {
      SCOPED_TRACE(testing::Message() << "bits " << sizeof(Sample) * 8 << " planes " << planes << " margin " << margin);
      const std::vector<Sample> want = TentOverImage(image, kW, kH, planes, margin, TileExtent{}, true);
      for (TileExtent e : {TileExtent{kW, kH}, TileExtent{300, 500}, TileExtent{1, 1000}, TileExtent{650, 3}}) {
        if (margin >= 64 && (e.width < 8 || e.height < 8)) continue;  // slow and nothing new
        EXPECT_TRUE(TentOverImage(image, kW, kH, planes, margin, e, false) == want) << e.width << " x " << e.height;
      }
    }
  }
}

TEST(BlurTile, LargeTilesGiveThePlainWalksBytes) {
  ExpectLargeTilesArePlain<uint8>();
  ExpectLargeTilesArePlain<uint16>();
}

// The memory the streaming tent needs and the widest tile a block takes.
TEST(BlurTile, TentMemoryAndWidth) {
  for (int32 depth : {8, 16})
    for (int32 margin : {0, 1, 64, 250, 255})
      for (int64 bytes : {int64(400000), int64(1477652), int64(4) << 20}) {
        const int32 w = TentWidth(margin, depth, bytes);
        EXPECT_LE(TentBytes(w, margin, depth), bytes);
        if (w < 32767) {
          EXPECT_GT(TentBytes(w + 1, margin, depth), bytes);
        }
      }
  EXPECT_EQ(TentWidth(255, 8, 100), 0);
}

// A host that offers the memory gets wide tiles at the largest margin; one
// that offers little (or an image narrower than a tile) gets the least.
TEST(BlurTile, TentScratchWidensTilesWhereTheHostOffersMemory) {
  constexpr int32 kLeast = 1477652;
  for (int32 depth : {8, 16}) {
    SCOPED_TRACE(depth);
    ImageInfo image{.width = 6000, .height = 4000, .planes = 3, .depth = depth,
                    .filter = R(0, 0, 4000, 6000), .maxSpace = 256 << 20};
    const int32 bytes = TentScratch(image, kLeast);
    EXPECT_GE(TentWidth(kMaxRadius, depth, bytes), kTentWide);
    // 8 bits: 2048 wide and the whole height; 16 bits: the whole height
    // does not fit the input budget at that width, and narrower tiles of
    // the whole height take fewer pixels than a second row of tiles.
    const TileExtent e = TentTiles(kMaxRadius, image, bytes);
    EXPECT_EQ(e.height, 4000);
    if (depth == 8) {
      EXPECT_EQ(e.width, kTentWide);
    } else {
      EXPECT_LT(e.width, kTentWide);
    }
    EXPECT_GE(e.width, 1900);
    EXPECT_LE(bytes, image.maxSpace / 8);
    image.filter = R(0, 0, 4000, 700);  // no wider than the image
    EXPECT_GE(TentWidth(kMaxRadius, depth, TentScratch(image, kLeast)), 700);
    EXPECT_LT(TentScratch(image, kLeast), bytes);
    image.filter = R(0, 0, 100, 100);
    EXPECT_EQ(TentScratch(image, kLeast), kLeast);
    image.maxSpace = 8 << 20;
    image.filter = R(0, 0, 4000, 6000);
    EXPECT_EQ(TentScratch(image, kLeast), kLeast);
  }
}

// ---- Radius from alpha ----------------------------------------------------------------

TEST(BlurRadius, TableFollowsThePowerCurve) {
  RadiusTable t;
  BuildRadiusTable(2.125, 64, false, 8, &t);
  EXPECT_EQ(t.entries[0], 0);
  EXPECT_EQ(t.entries[128], 15);
  EXPECT_EQ(t.entries[255], 64);
  BuildRadiusTable(2.125, 64, true, 8, &t);
  EXPECT_EQ(t.entries[0], 64);
  EXPECT_EQ(t.entries[127], 15);
  EXPECT_EQ(t.entries[255], 0);
  BuildRadiusTable(4.0, 255, false, 16, &t);
  EXPECT_EQ(t.entries[0], 0);
  EXPECT_EQ(t.entries[16384], 16);  // 255 / 16 + 0.5
  EXPECT_EQ(t.entries[32768], 255);
  for (int32 i = 1; i <= 32768; ++i) ASSERT_LE(t.entries[i - 1], t.entries[i]);
}

TEST(BlurRadius, MapTakesTheLastPlaneOfEveryInputPixel) {
  RadiusTable table;
  BuildRadiusTable(1.0, 200, false, 16, &table);
  const Rect out = R(0, 0, 2, 3), in = Grow(out, 2);
  std::vector<uint16> px(size_t(7) * 6 * 4);
  for (size_t i = 0; i < px.size() / 4; ++i) px[i * 4 + 3] = uint16(i == 5 ? 40000 : i * 700);  // one beyond scale
  const Tile<uint16> t{in, out, reinterpret_cast<const uint8*>(px.data()), 7 * 4 * 2, nullptr, 0, 4};
  std::vector<uint8> map(kMapBytes, 77);
  FillRadiusMap(t, table, map.data());
  for (int32 y = 0; y < 6; ++y)
    for (int32 x = 0; x < 7; ++x) {
      const uint32 i = uint32(y * 7 + x);
      EXPECT_EQ(map[size_t(y * kMapStride + x)], table.entries[i == 5 ? 32768 : i * 700]);
    }
  EXPECT_EQ(map[7], 77);  // nothing past the row
}

// The streaming blur by the alpha plane gives the map's plain walk: alpha
// in runs with steps (radii that hold, grow and shrink), 16-bit alpha
// beyond the scale, odd radii, tiles narrow and flat, three and four planes
// (the last plane is the alpha either way).
template <typename Sample>
void ExpectAlphaIsThePlainMap() {
  const struct {
    Rect out;
    int32 margin;
  } cases[] = {{R(0, 0, 1, 1), 0},    {R(0, 0, 1, 1), 5},      {R(5, 0, 6, 37), 9},       {R(0, 3, 40, 4), 12},
               {R(3, 5, 21, 52), 1},  {R(3, 5, 21, 52), 2},    {R(256, 256, 300, 317), 64}, {R(0, 0, 256, 256), 255},
               {R(10, 20, 266, 276), 127}};
  const uint32 top = sizeof(Sample) == 1 ? 255 : 32768;
  for (const auto& c : cases)
    for (int32 planes : {3, 4}) {
      SCOPED_TRACE(testing::Message() << "bits " << sizeof(Sample) * 8 << " margin " << c.margin << " planes "
                                      << planes << " out " << c.out.top << "," << c.out.left);
      TileCase<Sample> tc(c.out, planes, c.margin, uint32(c.margin + planes));
      std::mt19937 rng(uint32(c.margin));
      uint32 alpha = 0;
      for (size_t i = size_t(planes) - 1; i < tc.in.size(); i += size_t(planes)) {
        // Mostly held, now and then a new value: at the top, beyond it (16 bits) or anywhere.
        if (rng() % 9 == 0)
          alpha = uint32(rng() % 5 == 0 ? top + rng() % 3 * (sizeof(Sample) - 1) * 1000 : rng() % (top + 1));
        tc.in[i] = Sample(alpha);
      }
      RadiusTable table;
      BuildRadiusTable(1.5, c.margin, false, sizeof(Sample) * 8, &table);
      std::vector<Sample> want = tc.before, got = tc.before;
      std::vector<Sample> scratch(size_t(ScratchImageBytes(planes, sizeof(Sample) * 8)) / sizeof(Sample));
      std::vector<uint8> map(kMapBytes);
      const Rect in = Grow(c.out, c.margin);
      auto tile = [&](std::vector<Sample>& out) {
        return Tile<Sample>{in, c.out, reinterpret_cast<const uint8*>(tc.in.data()), int32(tc.inRow * sizeof(Sample)),
                            reinterpret_cast<uint8*>(out.data()), int32(tc.outRow * sizeof(Sample)), planes};
      };
      FillRadiusMap(tile(want), table, map.data());
      TileMapPlain(tile(want), c.margin, map.data(), scratch.data());
      TileAlpha(tile(got), c.margin, table, scratch.data());
      EXPECT_TRUE(got == want);
    }
}

TEST(BlurRadius, StreamingBlurByAlphaGivesTheMapsPlainBytes) {
  ExpectAlphaIsThePlainMap<uint8>();
  ExpectAlphaIsThePlainMap<uint16>();
}

}  // namespace
}  // namespace vl::blur
