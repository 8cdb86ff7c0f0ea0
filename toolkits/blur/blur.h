// The separable blur shared by the blurring plug-ins: box passes by running
// sums and a reciprocal table, a tent line of two box passes, and the tile
// tent blur (horizontal into a scratch image, then vertical into the
// output) with a fixed radius, a radius per row or a radius per pixel from
// the alpha plane. Algorithms only.
//
// Fixed point: a window of 2r + 1 samples is divided by multiplying its
// sum (plus r, so that the quotient rounds about to nearest) by
// floor(2^23 / (2r + 1)) for 8-bit samples and floor(2^16 / (2r + 1)) for
// 16-bit ones (0..32768), then shifting by 23 or 16. The products stay
// below 2^32: 8-bit at most 255 * 2^23 + 2^22, 16-bit at most
// 2^31 + 2^15, so they are taken unsigned.
#pragma once

#include <array>
#include <cstddef>

#include "framework/core/plugin.h"
#include "framework/core/render.h"
#include "interface/host_api.h"

namespace vl::blur {

constexpr int32 kMaxRadius = 255;
// The first box pass of a tent line covers the tile and half the radius on
// each side: 256 + 2 * 127 samples.
constexpr int32 kLineSamples = kTileSize + 2 * (kMaxRadius / 2);
// Scratch image rows are kTileSize pixels apart; a tile and its margins.
constexpr int32 kScratchRows = kTileSize + 2 * kMaxRadius;  // 766
// The radius map: one byte a pixel of the enlarged input, rows 766 apart.
constexpr int32 kMapStride = kScratchRows;
constexpr int32 kMapBytes = kMapStride * kScratchRows;  // 586756

// The image checks of the blurring plug-ins: RGB only (message 1303, code
// 1301 below three planes), and a host that pads input (message 1201).
constexpr uint32 kBlurChecks = kCheckRGBOnly | kCheckPadding;

constexpr std::array<uint32, 256> MakeReciprocals(uint32 one) {
  std::array<uint32, 256> t{};
  for (uint32 r = 0; r < 256; ++r) t[r] = one / (2 * r + 1);
  return t;
}
inline constexpr std::array<uint32, 256> kBoxReciprocal8 = MakeReciprocals(1u << 23);
inline constexpr std::array<uint32, 256> kBoxReciprocal16 = MakeReciprocals(1u << 16);

// The reciprocal table and shift of a depth.
template <typename Sample>
struct Box;
template <>
struct Box<uint8> {
  static constexpr const uint32* kTable = kBoxReciprocal8.data();
  static constexpr int32 kShift = 23;
};
template <>
struct Box<uint16> {
  static constexpr const uint32* kTable = kBoxReciprocal16.data();
  static constexpr int32 kShift = 16;
};

// ---- Lines ------------------------------------------------------------------
// Steps are in samples. A pass of radius r reads its source from r steps
// before the first position to r steps after the last.

// Box pass of fixed radius r (0..255) over n outputs; r = 0 copies.
template <typename Sample>
void BoxPass(const Sample* src, ptrdiff_t srcStep, Sample* dst, ptrdiff_t dstStep, int32 n, int32 r) {
  const uint32 a = Box<Sample>::kTable[r];
  uint32 sum = uint32(r);
  for (int32 k = -r; k <= r; ++k) sum += src[k * srcStep];
  dst[0] = Sample((a * sum) >> Box<Sample>::kShift);
  for (int32 i = 1; i < n; ++i) {
    sum = sum - src[(i - 1 - r) * srcStep] + src[(i + r) * srcStep];
    dst[i * dstStep] = Sample((a * sum) >> Box<Sample>::kShift);
  }
}

// Box pass whose radius at each output is half the map's value there (the
// map holds a tent's full radius, each of its two passes takes half): when
// the radius changes, the rounding term follows it and the window shrinks
// or widens by its outermost samples.
template <typename Sample>
void BoxPassVar(const Sample* src, ptrdiff_t srcStep, Sample* dst, ptrdiff_t dstStep, const uint8* map,
                ptrdiff_t mapStep, int32 n) {
  int32 r = map[0] >> 1;
  uint32 a = Box<Sample>::kTable[r];
  uint32 sum = uint32(r);
  for (int32 k = -r; k <= r; ++k) sum += src[k * srcStep];
  dst[0] = Sample((a * sum) >> Box<Sample>::kShift);
  for (int32 i = 1; i < n; ++i) {
    sum = sum - src[(i - 1 - r) * srcStep] + src[(i + r) * srcStep];
    const int32 r2 = map[i * mapStep] >> 1;
    if (r2 != r) {
      sum += uint32(r2 - r);
      for (int32 k = r; k > r2; --k) sum -= uint32(src[(i - k) * srcStep]) + src[(i + k) * srcStep];
      for (int32 k = r + 1; k <= r2; ++k) sum += uint32(src[(i - k) * srcStep]) + src[(i + k) * srcStep];
      r = r2;
      a = Box<Sample>::kTable[r];
    }
    dst[i * dstStep] = Sample((a * sum) >> Box<Sample>::kShift);
  }
}

// Tent line of radius d (0..255) over n outputs (at most kTileSize): a box
// of radius d - d/2 into a line buffer over the n outputs and d/2 more on
// each side, then a box of radius d/2 from it. It reaches d samples each
// side; d = 0 copies, d = 1 is one 3-tap box.
template <typename Sample>
void TentLine(const Sample* src, ptrdiff_t srcStep, Sample* dst, ptrdiff_t dstStep, int32 n, int32 d) {
  Sample line[kLineSamples];
  const int32 h = d / 2;
  BoxPass(src - h * srcStep, srcStep, line, 1, n + 2 * h, d - h);
  BoxPass(line + h, 1, dst, dstStep, n, h);
}

// Tent line by a radius map, for a margin M that bounds the map: both
// passes take half the map value (an odd value blurs like the even one
// below it), the first over n + 2 (M / 2) samples.
template <typename Sample>
void TentLineVar(const Sample* src, ptrdiff_t srcStep, Sample* dst, ptrdiff_t dstStep, const uint8* map,
                 ptrdiff_t mapStep, int32 n, int32 margin) {
  Sample line[kLineSamples];
  const int32 h = margin / 2;
  BoxPassVar(src - h * srcStep, srcStep, line, 1, map - h * mapStep, mapStep, n + 2 * h);
  BoxPassVar(line + h, 1, dst, dstStep, map, mapStep, n);
}

// ---- Tiles ------------------------------------------------------------------
// A tile's input is its output grown by the margin on every side (the host
// repeats the edge pixels beyond the image). Red, green and blue of the
// output are written; further planes keep what the host put there.

inline Rect Grow(const Rect& r, int32 margin) {
  return Rect{int16(r.top - margin), int16(r.left - margin), int16(r.bottom + margin), int16(r.right + margin)};
}

// The scratch image's bytes for a tile with margins up to margin.
constexpr int32 ScratchImageBytes(int32 planes, int32 depth, int32 maxMargin = kMaxRadius) {
  return (kTileSize + 2 * maxMargin) * kTileSize * planes * (depth == 16 ? 2 : 1);
}

// The blurs as the definitions walk them, channel by channel and column by
// column, with the scratch rows kTileSize * planes samples apart: the
// reference of the faster ones below.
template <typename Sample>
void TileTentPlain(const Tile<Sample>& t, int32 margin, Sample* scratch);
// Each row of the input by the radius of its image row (rowRadius[y] for
// image row y, valid margin rows beyond either end), horizontally; then
// vertically by the row radii as a map.
template <typename Sample>
void TileRowsPlain(const Tile<Sample>& t, int32 margin, const uint8* rowRadius, Sample* scratch);
// By a radius map over the input rectangle (kMapStride bytes a row).
template <typename Sample>
void TileMapPlain(const Tile<Sample>& t, int32 margin, const uint8* map, Sample* scratch);

// The same bytes, faster: the three channels of a pixel in one walk, and
// vertically many columns of a row at once. The scratch block holds
// ScratchImageBytes of the tile's planes.
//
// TileTent streams: each input row blurred horizontally into a ring of the
// last 2 (M - M/2) + 2 rows, the first vertical pass sliding down every
// column of the tile at once into a second ring of 2 (M/2) + 2 rows, the
// second pass writing the output row. Its memory depends on the tile's
// width and the margin, not on its height (TentBytes); tiles up to 256
// wide fit ScratchImageBytes at any margin.
//
// done, when given, is called with each output row as soon as it is
// written (image row y, top to bottom), while the row is still in the
// cache: a plug-in's own work on the blurred row.
struct RowDone {
  void (*fn)(const void* context, int32 y) = nullptr;
  const void* context = nullptr;
};
template <typename Sample>
void TileTent(const Tile<Sample>& t, int32 margin, Sample* scratch, RowDone done = {});
template <typename Sample>
void TileRows(const Tile<Sample>& t, int32 margin, const uint8* rowRadius, Sample* scratch);
template <typename Sample>
void TileMap(const Tile<Sample>& t, int32 margin, const uint8* map, Sample* scratch);

// The working memory of TileTent for tiles up to width pixels wide: its
// horizontal pass blurs kTentRows rows at once, their pixels side by side.
constexpr int32 kTentRows = 16;
constexpr int64 TentBytes(int32 width, int32 margin, int32 depth) {
  const int64 bps = depth == 16 ? 2 : 1, lanes = 3 * int64(width), half = margin / 2, g = 3 * kTentRows;
  const int64 rings = 2 * (margin - half) + 1 + kTentRows + 2 * half + 2;
  // alignment, two rows of sums, the rows side by side and their first
  // pass, the rings, a zero row and an output row
  return 16 + 8 * lanes + bps * (g * (width + 2 * margin) + g * (width + 2 * half) + (rings + 2) * lanes);
}
// The widest tile TileTent can blur at the margin in bytes of memory.
constexpr int32 TentWidth(int32 margin, int32 depth, int64 bytes) {
  const int64 bps = depth == 16 ? 2 : 1, half = margin / 2, g = 3 * kTentRows;
  const int64 rings = 2 * (margin - half) + 1 + kTentRows + 2 * half + 2;
  const int64 w = (bytes - 16 - bps * g * (2 * margin + 2 * half)) / (24 + bps * (2 * g + 3 * (rings + 2)));
  return int32(w < 0 ? 0 : (w > 32767 ? 32767 : w));
}
static_assert(TentBytes(kTileSize, kMaxRadius, 8) <= ScratchImageBytes(3, 8) &&
              TentBytes(kTileSize, kMaxRadius, 16) <= ScratchImageBytes(3, 16));

// The final render's tiles for TileTent at the margin with bytes of memory:
// as wide as the memory allows (the horizontal pass repeats the margin's
// work at every tile's sides) and as tall as the image (the vertical pass
// repeats it at the top and bottom), the host's input buffer kept within a
// share of the memory it offers. Never below 256 x 256.
TileExtent TentTiles(int32 margin, const ImageInfo& image, int64 bytes);

// The working memory a kernel that runs TileTent asks for: least (what its
// other walks need), or more when the host offers it (within an eighth of
// maxSpace), so that the final render's tiles can be kTentWide pixels wide
// (or the image's width) at any margin: the narrower the tile, the more of
// the horizontal pass goes to the margins on its sides.
constexpr int32 kTentWide = 2048;
int32 TentScratch(const ImageInfo& image, int32 least);
// TileRows streams like TileTent: input rows blurred along the row by
// their own radius (up to kTentRows of one radius side by side) into a
// ring, the first vertical pass (a radius per row, the same for every
// column) sliding down the whole tile at once into a second ring, the
// second pass writing the output row. Its memory: alignment, two rows of
// sums, the rows side by side and their first pass, one row's first pass,
// the rings and an output row.
constexpr int64 RowsBytes(int32 width, int32 margin, int32 depth) {
  const int64 bps = depth == 16 ? 2 : 1, lanes = 3 * int64(width), half = margin / 2, n = 3 * kTentRows;
  const int64 rings = (2 * half + 1 + kTentRows) + (2 * half + 2);
  return 16 + 8 * lanes +
         bps * (n * (width + 2 * margin) + n * (width + 2 * half) + 3 * (width + 2 * half) + (rings + 1) * lanes);
}
static_assert(RowsBytes(kTileSize, kMaxRadius, 8) <= ScratchImageBytes(3, 8) &&
              RowsBytes(kTileSize, kMaxRadius, 16) <= ScratchImageBytes(3, 16));
// The final render's tiles for TileRows with bytes of memory: TentTiles's,
// no wider than that memory allows.
TileExtent RowsTiles(int32 margin, const ImageInfo& image, int64 bytes);

// ---- Radius from the alpha plane ---------------------------------------------

// Entries of the radius table by alpha value: 256 for 8 bits, 32769 for 16.
constexpr int32 kRadiusEntries8 = 256;
constexpr int32 kRadiusEntries16 = 32769;
struct RadiusTable {
  uint8 entries[kRadiusEntries16];
};

// entry(i) = integer part of x^exponent * margin + 0.5, x = i / top (or
// (top - i) / top inverted), top 255 or 32768.
void BuildRadiusTable(double exponent, int32 margin, bool invert, int32 depth, RadiusTable* out);

// The tile's map: the table's entry for the alpha (last plane) of every
// pixel of the input rectangle; 16-bit alpha above 32768 counts as 32768.
template <typename Sample>
void FillRadiusMap(const Tile<Sample>& t, const RadiusTable& table, uint8* map);

// The radius every pixel of rect (inside the tile's input) takes when they
// all take one, else -1: a map of one value v blurs as the tent of the
// fixed radius v rounded down to even (both of its passes take v / 2).
template <typename Sample>
int32 OneRadius(const Tile<Sample>& t, const Rect& rect, const RadiusTable& table);

// The tile's blur by the radius map of its alpha plane, as FillRadiusMap
// and TileMap give it, streaming as TileRows does: each input row's map row
// and blur along the row, then both vertical passes down every column at
// once, each column by its own radius (a column's work grows only where its
// radius changes). Its memory: alignment, two rows of sums, a row's first
// pass, two rings of 2 (M/2) + 2 rows, an output row, 2 (M/2) + 1 map rows
// and two rows of radii.
template <typename Sample>
void TileAlpha(const Tile<Sample>& t, int32 margin, const RadiusTable& table, Sample* scratch);
constexpr int64 AlphaBytes(int32 width, int32 margin, int32 depth) {
  const int64 bps = depth == 16 ? 2 : 1, lanes = 3 * int64(width), half = margin / 2, mw = width + 2 * half;
  return 16 + 8 * lanes + bps * (3 * mw + (2 * (2 * half + 2) + 1) * lanes) + (2 * half + 1) * mw + 2 * width;
}
static_assert(AlphaBytes(kTileSize, kMaxRadius, 8) <= ScratchImageBytes(3, 8) &&
              AlphaBytes(kTileSize, kMaxRadius, 16) <= ScratchImageBytes(3, 16));
// The final render's tiles for TileAlpha with bytes of memory: TentTiles's,
// no wider than that memory allows.
TileExtent AlphaTiles(int32 margin, const ImageInfo& image, int64 bytes);

// The part of a tile that outputs out (inside the tile's output), its input
// out grown by margin: the same pixels, addressed by the same positions.
template <typename Sample>
Tile<Sample> PartOf(const Tile<Sample>& t, const Rect& out, int32 margin) {
  Tile<Sample> p = t;
  p.out = out;
  p.in = Grow(out, margin);
  p.inData = reinterpret_cast<const uint8*>(t.In(p.in.left, p.in.top));
  p.outData = reinterpret_cast<uint8*>(t.Out(out.left, out.top));
  return p;
}

}  // namespace vl::blur
