// The tiled render: what a plug-in's render sees (the image it renders and
// one tile at a time), the loop of the final render, and the tile iterator
// the preview shares.
#pragma once

#include "interface/host_api.h"

namespace vl {

constexpr int32 kTileSize = 256;

// The image a render is for, as the plug-in's Prepare sees it.
struct ImageInfo {
  int32 width = 0;   // imageSize, full resolution
  int32 height = 0;
  int32 rate = 1;    // integer part of inputRate: 1 for the final render, the preview's reduction
  Fixed inputRate = 0x10000;  // the host's rate in full, 16.16
  int32 planes = 0;
  int32 depth = 8;   // 8 or 16
  int32 mode = 0;    // the host's image mode
  Rect filter{};     // filterRect
  bool padding = false;     // the host supports padding
  uint32 hostSig = 0;       // the host's signature ("8BIM" and others)
  void* scratch = nullptr;  // the start selector's scratch block, or null
  int32 maxSpace = 0;       // bytes of memory the host offers the plug-in
};

// The output tile size of a render: 256 x 256 unless the kernel asks for
// others (a blur whose margin is large against 256 pixels).
struct TileExtent {
  int32 width = kTileSize;
  int32 height = kTileSize;
};

// Image modes whose samples count ink (0 is full ink): grey, CMYK and
// multichannel, in 8 and 16 bits. The preview's probe and the filters that
// show samples in ink terms ask here.
constexpr bool IsInkMode(int32 mode) {
  return mode == plugInModeGrayScale || mode == plugInModeCMYKColor || mode == plugInModeMultichannel ||
         mode == plugInModeGray16 || mode == plugInModeCMYK64 || mode == plugInModeDeepMultichannel;
}

// One tile: the input rectangle the host delivered and the output
// rectangle to fill, both in image coordinates (reduced during the preview).
// A plug-in may have asked for more input than output (a neighbourhood or
// the source area of a mapping), so pixels are addressed by their image
// position, not by their offset in the buffers.
// Checked builds (debug and sanitizers) stop at a pixel addressed outside
// its tile's rectangle, which a plain build would read or write silently.
#if !defined(NDEBUG) || defined(VL_CHECKED_TILES)
#define VL_TILE_CHECKS 1
[[noreturn]] void TilePointOutside(const char* which, int32 x, int32 y, const Rect& r);
#endif

template <typename Sample>
struct Tile {
  Rect in{};
  Rect out{};
  const uint8* inData = nullptr;
  int32 inRowBytes = 0;
  uint8* outData = nullptr;
  int32 outRowBytes = 0;
  int32 planes = 0;
  // Working memory of this tile alone (a blur's intermediate rows): the
  // start selector's scratch block while one tile runs at a time, the
  // kernel's ScratchSize bytes; null when the kernel asked for none.
  uint8* scratch = nullptr;

  int32 Width() const { return out.right - out.left; }
  int32 Height() const { return out.bottom - out.top; }
  // The input pixel at image position (x, y), which lies inside in.
  const Sample* In(int32 x, int32 y) const {
#ifdef VL_TILE_CHECKS
    if (x < in.left || x >= in.right || y < in.top || y >= in.bottom) TilePointOutside("In", x, y, in);
#endif
    return reinterpret_cast<const Sample*>(inData + int64(y - in.top) * inRowBytes +
                                           int64(x - in.left) * planes * int64(sizeof(Sample)));
  }
  // The output pixel at image position (x, y), which lies inside out.
  Sample* Out(int32 x, int32 y) const {
#ifdef VL_TILE_CHECKS
    if (x < out.left || x >= out.right || y < out.top || y >= out.bottom) TilePointOutside("Out", x, y, out);
#endif
    return reinterpret_cast<Sample*>(outData + int64(y - out.top) * outRowBytes +
                                     int64(x - out.left) * planes * int64(sizeof(Sample)));
  }
};

// The tile the record's buffers hold now, with scratch as its working memory.
template <typename Sample>
Tile<Sample> TileOf(const FilterRecord& r, void* scratch = nullptr) {
  return Tile<Sample>{r.inRect,  r.outRect,      static_cast<const uint8*>(r.inData), r.inRowBytes,
                      static_cast<uint8*>(r.outData), r.outRowBytes, r.planes, static_cast<uint8*>(scratch)};
}

// The image the record describes, with the current scratch block.
ImageInfo ImageInfoOf(const FilterRecord& r);

// Advances current to the next tile of at most 256 x 256 pixels (or the
// extent given) over area, row by row, left to right, aligned to area's
// top-left corner. An empty current starts the walk. Returns false when the
// area is exhausted.
bool TileWalk(Rect* current, const Rect& area, TileExtent extent = {});

// The plug-in's render on the record as it stands, with params its live
// parameters: the setup, the input rectangle for outRect, and one tile.
int32 PrepareRender(const FilterRecord& record, const void* params);
Rect InputRect(const FilterRecord& record);
// The final render's tile size, after PrepareRender: the kernel's, each side
// 1..32767, or 256 x 256.
TileExtent RenderTileSize(const FilterRecord& record);
void ProcessTile(const FilterRecord& record);

// The final render of the start selector.
int32 RenderImage(FilterRecord* record, const void* params);

// The scratch block of a start selector, from the handle suite.
int32 AllocScratch(FilterRecord* record);
void FreeScratch(FilterRecord* record);
void* Scratch();

// Every request of a tile is empty again: the host writes back the last
// output and ends the data exchange.
inline void ClearRects(FilterRecord* r) {
  r->inRect = Rect{0, 0, 0, 0};
  r->outRect = Rect{0, 0, 0, 0};
  r->maskRect = Rect{0, 0, 0, 0};
}

// 16-bit host samples (0..32768) to 8 bits for display: 32768 gives 255.
inline uint8 Sample16To8(uint32 v) { return uint8((v * 511u) >> 16); }
// 8-bit samples to the host's 16-bit scale: 255 gives 32768.
inline uint32 Sample8To16(uint32 v) { return (v * 65536u + 255u) / 510u; }

}  // namespace vl
