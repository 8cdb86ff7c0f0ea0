/*
 * Runs the final tiled render and connects the host's record to the plug-in's render hooks.
 * ImageInfoOf turns the record into the ImageInfo each hook receives, including the scratch block
 * that AllocScratch stores in gScratch and FreeScratch releases. RenderImage sets up planes,
 * padding and rates, calls PrepareRender and RenderTileSize once, then walks output tiles with
 * TileWalk, fetches each through advanceState and hands it to ProcessTile. Every hook is optional;
 * a missing one yields a default result or does nothing.
 */
#include "framework/core/render.h"

#include "framework/core/host_calls.h"
#include "framework/core/plugin.h"
#include "framework/core/utils.h"

namespace vl {

namespace {

// Set by AllocScratch and cleared by FreeScratch; tiles and ImageInfo built outside that span
// carry null scratch.
void* gScratch = nullptr;  // the scratch block during a start selector

}  // namespace

ImageInfo ImageInfoOf(const FilterRecord& r) {
  ImageInfo i;
  i.width = r.imageSize.h;
  i.height = r.imageSize.v;
  // inputRate is 16.16 fixed point; its integer part is the reduction.
  i.inputRate = r.inputRate > 0 ? r.inputRate : 0x10000;
  // For example 0x20000 gives rate 2, while a rate below 1.0 such as 0x8000 gives 0 and is raised
  // to 1.
  i.rate = i.inputRate >> 16;
  if (i.rate < 1) i.rate = 1;
  i.planes = r.planes;
  // Any depth other than 16 is treated as 8.
  i.depth = r.depth == 16 ? 16 : 8;
  i.mode = r.imageMode;
  i.filter = r.filterRect;
  i.padding = r.supportsPadding == 1;
  i.hostSig = r.hostSig;
  i.scratch = gScratch;
  i.maxSpace = r.maxSpace;
  return i;
}

// An empty current starts at area's top-left; a tile short of area's right edge moves right within
// its band; otherwise a new band starts at current->bottom. For example, a 600-wide area with
// width 256 gives lefts 0, 256 and 512, the last clipped to right 600.
bool TileWalk(Rect* current, const Rect& area, TileExtent extent) {
  auto min = [](int32 a, int32 b) { return a < b ? a : b; };
  const int32 w = extent.width, h = extent.height;
  Rect next;
  if (HostRectEmpty(*current)) {
    // An empty area yields no tiles at all.
    if (HostRectEmpty(area)) return false;
    SetHostRect(&next, area.top, area.left, min(area.top + h, area.bottom),
                min(area.left + w, area.right));
  } else if (current->right < area.right) {
    SetHostRect(&next, current->top, current->right, current->bottom,
                min(current->right + w, area.right));
  } else if (current->bottom < area.bottom) {
    SetHostRect(&next, current->bottom, area.left, min(current->bottom + h, area.bottom),
                min(area.left + w, area.right));
  } else {
    // current already reaches both the right and bottom edges.
    return false;
  }
  *current = next;
  return true;
}

int32 PrepareRender(const FilterRecord& record, const void* params) {
  const RenderHooks& h = ThisPlugin().render;
  // Without a prepare hook the setup succeeds.
  return h.prepare ? h.prepare(params, ImageInfoOf(record)) : int32(noErr);
}

Rect InputRect(const FilterRecord& record) {
  const RenderHooks& h = ThisPlugin().render;
  // Without the hook the input rectangle equals the output rectangle.
  return h.inputRect ? h.inputRect(record.outRect, ImageInfoOf(record)) : record.outRect;
}

TileExtent RenderTileSize(const FilterRecord& record) {
  const RenderHooks& h = ThisPlugin().render;
  TileExtent e = h.tileSize ? h.tileSize(ImageInfoOf(record)) : TileExtent{};
  // A kernel's zero or negative side becomes 1, so TileWalk always moves forward.
  auto side = [](int32 v) { return v < 1 ? 1 : (v > 32767 ? 32767 : v); };
  return TileExtent{side(e.width), side(e.height)};
}

void ProcessTile(const FilterRecord& record) {
  const RenderHooks& h = ThisPlugin().render;
  // Depth 16 goes to process16 and every other depth to process8; a missing hook leaves the output
  // buffer as the host delivered it.
  if (record.depth == 16) {
    if (h.process16) h.process16(TileOf<uint16>(record, gScratch));
  } else if (h.process8) {
    h.process8(TileOf<uint8>(record, gScratch));
  }
}

int32 RenderImage(FilterRecord* record, const void* params) {
  const Rect area = record->filterRect;
  // An inverted or empty rectangle counts as zero area, so total becomes 0; for example 1000 x
  // 1000 with 4 planes gives 4,000,000 and shift 0.
  const int64 height = area.bottom > area.top ? area.bottom - area.top : 0;
  const int64 width = area.right > area.left ? area.right - area.left : 0;
  int64 total = height * width * record->planes;
  // Progress counts in 32-bit units; a very large image is counted in
  // coarser units so that the total still fits.
  int shift = 0;
  while ((total >> shift) > 0x7FFFFFFF) ++shift;

  // Before the walk, every plane is requested, with edge replication padding and full-resolution
  // input and mask rates.
  ClearRects(record);
  record->inLoPlane = record->outLoPlane = 0;
  record->inHiPlane = record->outHiPlane = int16(record->planes - 1);
  record->inputPadding = record->outputPadding = plugInWantsEdgeReplication;
  if (record->haveMask) record->maskPadding = plugInWantsEdgeReplication;
  record->inputRate = record->maskRate = 0x10000;

  // A repeated filter skips the parameters selector and its host check.
  if (!record->advanceState) {
    // Without advanceState no tile can be fetched, so the render is refused.
    ClearRects(record);
    return errPlugInHostInsufficient;
  }
  int32 r = PrepareRender(*record, params);
  // The tile size is asked for only when the setup succeeded.
  const TileExtent extent = r == noErr ? RenderTileSize(*record) : TileExtent{};
  int64 done = 0;
  // outRect was cleared above, so TileWalk begins at area's top-left.
  while (r == noErr && TileWalk(&record->outRect, area, extent)) {
    // inRect is set before advanceState so the host delivers this tile's input.
    record->inRect = InputRect(*record);
    r = record->advanceState();
    if (r != noErr) break;
    if (record->abortProc && record->abortProc()) {
      // A user abort is reported as 1.
      r = 1;
      break;
    }
    ProcessTile(*record);
    const Rect& t = record->outRect;
    // done is shifted like total, so both progress arguments stay within int32.
    done += int64(t.bottom - t.top) * (t.right - t.left) * (record->outHiPlane - record->outLoPlane + 1);
    if (record->progressProc) record->progressProc(int32(done >> shift), int32(total >> shift));
  }
  // Reached on every exit: error, abort or a finished walk.
  ClearRects(record);
  return r;
}

int32 AllocScratch(FilterRecord* record) {
  const RenderHooks& h = ThisPlugin().render;
  ImageInfo image = ImageInfoOf(*record);
  int32 size = h.scratchSize ? h.scratchSize(image) : 0;
  // A zero or negative size still allocates one byte.
  if (size <= 0) size = 1;
  int16 error = noErr;
  void* p = AllocBlock(record, size, &error);
  // AllocBlock's own error code is not passed on; any failure reads as memFullErr.
  if (!p) return memFullErr;
  // Stored before initScratch runs, so a failing initScratch still leaves the block for
  // FreeScratch.
  gScratch = p;
  image.scratch = p;
  return h.initScratch ? h.initScratch(p, image) : int32(noErr);
}

void FreeScratch(FilterRecord* record) {
  // The release hook runs while the block still exists.
  if (ThisPlugin().render.releaseScratch) ThisPlugin().render.releaseScratch();
  if (gScratch) {
    FreeBlock(record, gScratch);
    // Nulling makes a second call do nothing and keeps later tiles from seeing the freed block.
    gScratch = nullptr;
  }
}

void* Scratch() { return gScratch; }

}  // namespace vl
