// The tiled render loop: the final render of the start selector, and the
// tile iterator the preview shares.
#pragma once

#include "interface/host_api.h"

namespace vl {

constexpr int32 kTileSize = 256;

// Advances current to the next tile of at most 256 x 256 pixels over area,
// row by row, left to right, aligned to area's top-left corner. An empty
// current starts the walk. Returns false when the area is exhausted.
bool TileWalk(Rect* current, const Rect& area);

int32 RenderImage(FilterRecord* record);

// The scratch block of a start selector, from the handle suite.
int32 AllocScratch(FilterRecord* record);
void FreeScratch(FilterRecord* record);

// 16-bit host samples (0..32768) to 8 bits for display: 32768 gives 255.
inline uint8 Sample16To8(uint32 v) { return uint8((v * 511u) >> 16); }
// 8-bit samples to the host's 16-bit scale: 255 gives 32768.
inline uint32 Sample8To16(uint32 v) { return (v * 65536u + 255u) / 510u; }

}  // namespace vl
