// The checked tiles' stop, in a file of its own: a toolkit's tests use
// tiles without linking the render walk (which needs a plug-in).
#include "framework/core/render.h"

#ifdef VL_TILE_CHECKS
#include <cstdio>
#include <cstdlib>

namespace vl {

void TilePointOutside(const char* which, int32 x, int32 y, const Rect& r) {
  std::fprintf(stderr, "Tile::%s(%d, %d) outside its rectangle (top %d, left %d, bottom %d, right %d)\n", which,
               int(x), int(y), int(r.top), int(r.left), int(r.bottom), int(r.right));
  std::abort();
}

}  // namespace vl
#endif
