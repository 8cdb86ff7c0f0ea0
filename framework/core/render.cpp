#include "framework/core/render.h"

#include "framework/core/globals.h"
#include "framework/core/host_calls.h"
#include "framework/core/plugin.h"
#include "framework/core/utils.h"

namespace vl {

bool TileWalk(Rect* current, const Rect& area) {
  auto min = [](int32 a, int32 b) { return a < b ? a : b; };
  Rect next;
  if (HostRectEmpty(*current)) {
    if (HostRectEmpty(area)) return false;
    SetHostRect(&next, area.top, area.left, min(area.top + kTileSize, area.bottom),
                min(area.left + kTileSize, area.right));
  } else if (current->right < area.right) {
    SetHostRect(&next, current->top, current->right, current->bottom,
                min(current->right + kTileSize, area.right));
  } else if (current->bottom < area.bottom) {
    SetHostRect(&next, current->bottom, area.left, min(current->bottom + kTileSize, area.bottom),
                min(area.left + kTileSize, area.right));
  } else {
    return false;
  }
  *current = next;
  return true;
}

namespace {

void ClearRects(FilterRecord* r) {
  r->inRect = Rect{0, 0, 0, 0};
  r->outRect = Rect{0, 0, 0, 0};
  r->maskRect = Rect{0, 0, 0, 0};
}

}  // namespace

int32 RenderImage(FilterRecord* record) {
  const Rect area = record->filterRect;
  const int64 height = area.bottom > area.top ? area.bottom - area.top : 0;
  const int64 width = area.right > area.left ? area.right - area.left : 0;
  int64 total = height * width * record->planes;
  // Progress counts in 32-bit units; a very large image is counted in
  // coarser units so that the total still fits.
  int shift = 0;
  while ((total >> shift) > 0x7FFFFFFF) ++shift;

  ClearRects(record);
  record->inLoPlane = record->outLoPlane = 0;
  record->inHiPlane = record->outHiPlane = int16(record->planes - 1);
  record->inputPadding = record->outputPadding = plugInWantsEdgeReplication;
  if (record->haveMask) record->maskPadding = plugInWantsEdgeReplication;
  record->inputRate = record->maskRate = 0x10000;

  // A repeated filter skips the parameters selector and its host check.
  if (!record->advanceState) {
    ClearRects(record);
    return errPlugInHostInsufficient;
  }
  int32 r = PrepareRender(record);
  int64 done = 0;
  while (r == noErr && TileWalk(&record->outRect, area)) {
    record->inRect = record->outRect;
    AdjustInputRect(record);
    r = record->advanceState();
    if (r != noErr) break;
    if (record->abortProc && record->abortProc()) {
      r = 1;
      break;
    }
    if (record->depth == 16) {
      ProcessTile16(record);
    } else {
      ProcessTile8(record);
    }
    const Rect& t = record->outRect;
    done += int64(t.bottom - t.top) * (t.right - t.left) * (record->outHiPlane - record->outLoPlane + 1);
    if (record->progressProc) record->progressProc(int32(done >> shift), int32(total >> shift));
  }
  ClearRects(record);
  return r;
}

int32 AllocScratch(FilterRecord* record) {
  int32 size = ScratchSize(record);
  if (size <= 0) size = 1;
  int16 error = noErr;
  void* p = AllocBlock(record, size, &error);
  if (!p) return memFullErr;
  Globals().scratch = p;
  return InitScratch(record, p);
}

void FreeScratch(FilterRecord* record) {
  ReleaseScratch();
  PluginGlobals& g = Globals();
  if (g.scratch) {
    FreeBlock(record, g.scratch);
    g.scratch = nullptr;
  }
}

}  // namespace vl
