/*
 * Keeps one shared preview state and drives it through the host's filter record. CreatePreview
 * must run first: it allocates a 256 x 256 byte-per-plane display buffer with a pixel map over it,
 * starts at the fit reduction, centres the zoomed image in the window and sets up the render. Zoom
 * and Pan move or resize the image rectangle, and each recomputes the visible part.
 * RenderPreviewTile asks the host for one tile through advanceState, runs ProcessTile when the
 * filtered result is shown, copies or enlarges the data for display and hands it to displayPixels.
 * Probe averages a small square before and after processing, and DestroyPreview frees the buffer.
 */
#include "framework/ui/proxy_preview.h"

#include <cstring>

#include "framework/core/host_calls.h"
#include "framework/core/render.h"
#include "framework/params/param_block.h"

namespace vl {

namespace {
// The single preview instance that every function below reads and writes through Preview().
ProxyPreview gPreview;
}  // namespace

ProxyPreview& Preview() { return gPreview; }

namespace {

// The 16-bit modes are shown as their 8-bit counterparts.
int32 DisplayMode(int32 mode) {
  // The display buffer holds one byte per sample, because Convert16 and Replicate narrow 16-bit
  // data and map.planeBytes is 1. The pixel map must therefore name the 8-bit mode.
  switch (mode) {
    case plugInModeGray16:
      return plugInModeGrayScale;
    case plugInModeRGB48:
      return plugInModeRGBColor;
    case plugInModeLab48:
      return plugInModeLabColor;
    case plugInModeCMYK64:
      return plugInModeCMYKColor;
    default:
      return mode;
  }
}

// Width or height of the image at the current zoom.
int32 ZoomedSize(const FilterRecord* r, int32 n) {
  const ProxyPreview& p = Preview();
  // A reduction is passed to ScaledSide in 16.16 fixed point, the same form SetRates gives
  // inputRate (zoomOut 3 becomes 196608). Zoom keeps at most one of zoomOut and zoomIn above 1, so
  // the other branch is a plain multiple.
  if (p.zoomOut > 1) return ScaledSide(n, int64(p.zoomOut) << 16, r->supportsPadding != 0);
  return n * int32(p.zoomIn);
}

void SizeImage(const FilterRecord* r) {
  ProxyPreview& p = Preview();
  // Only right and bottom move here. Callers then centre or pan the rectangle to place it.
  p.image.right = p.image.left + ZoomedSize(r, r->imageSize.h);
  p.image.bottom = p.image.top + ZoomedSize(r, r->imageSize.v);
}

void UpdateVisible() {
  ProxyPreview& p = Preview();
  // With no overlap the rectangle is zeroed, so PreviewRectNonEmpty rejects it and nothing is
  // rendered.
  if (!IntersectPreviewRects(&p.image, &p.window, &p.visible)) p.visible = PreviewRect{0, 0, 0, 0};
}

void SetRates(FilterRecord* r) {
  // The mask is read at the same rate so that it stays aligned with the reduced input.
  r->inputRate = Fixed(Preview().zoomOut << 16);
  if (r->haveMask) r->maskRate = r->inputRate;
}

// One plane of a 16-bit sample row converted for display.
void Convert16(const uint8* source, int32 rowBytes, int32 width, int32 height, int32 planes, uint8* dest) {
  // Source rows are rowBytes apart, while destination rows are 256 * planes bytes apart to match
  // map.rowBytes. Each row converts width * planes interleaved samples.
  for (int32 y = 0; y < height; ++y) {
    const auto* s = reinterpret_cast<const uint16*>(source + int64(y) * rowBytes);
    uint8* d = dest + int64(y) * 256 * planes;
    for (int32 i = 0; i < width * planes; ++i) d[i] = Sample16To8(s[i]);
  }
}

// Enlarges a source tile by k into the display buffer. The first column
// repeats its source pixel firstCols times and the first row firstRows times
// (the part of the zoomed pixel inside the tile).
template <typename Sample, int Planes>
void Replicate(const uint8* source, int32 rowBytes, int32 planesRuntime, int32 k, int32 firstCols,
               int32 firstRows, int32 outWidth, int32 outHeight, uint8* dest) {
  // A Planes argument of 0 selects the runtime plane count.
  const int32 planes = Planes ? Planes : planesRuntime;
  const int32 destRow = 256 * planes;
  int32 sy = 0, repeatY = firstRows;
  for (int32 y = 0; y < outHeight; ++y) {
    const auto* s = reinterpret_cast<const Sample*>(source + int64(sy) * rowBytes);
    uint8* d = dest + int64(y) * destRow;
    int32 sx = 0, repeatX = firstCols;
    for (int32 x = 0; x < outWidth; ++x, d += planes) {
      const Sample* px = s + int64(sx) * planes;
      if constexpr (sizeof(Sample) == 2) {
        for (int32 c = 0; c < planes; ++c) d[c] = Sample16To8(px[c]);
      } else if constexpr (Planes == 3) {
        d[0] = px[0], d[1] = px[1], d[2] = px[2];
      } else if constexpr (Planes == 4) {
        std::memcpy(d, px, 4);
      } else {
        std::memcpy(d, px, size_t(planes));
      }
      // Worked example with k = 3 and firstCols = 2: output columns 0 and 1 take source pixel 0,
      // columns 2 to 4 take pixel 1, and so on.
      if (--repeatX == 0) ++sx, repeatX = k;
    }
    if (--repeatY == 0) ++sy, repeatY = k;
  }
}

}  // namespace

// Returns the smallest whole reduction at which both sides fit, using ceiling division. For a 1000
// x 600 image in a 300 x 200 window, fx = 4 and fy = 3, giving 4. An empty window gives 1.
uint32 FitFactor(const FilterRecord* r) {
  const ProxyPreview& p = Preview();
  const int32 w = p.window.Width(), h = p.window.Height();
  if (w <= 0 || h <= 0) return 1;
  const int32 fx = (r->imageSize.h + w - 1) / w, fy = (r->imageSize.v + h - 1) / h;
  const int32 fit = fx > fy ? fx : fy;
  return fit < 1 ? 1u : uint32(fit);
}

uint32 ZoomPercent() {
  const ProxyPreview& p = Preview();
  // Computes zoomIn * 100 / zoomOut rounded to nearest. zoomOut 3 gives (1 + 100) / 3 = 33, and
  // zoomIn 4 gives 400.
  return (p.zoomOut / 2 + p.zoomIn * 100) / p.zoomOut;
}

int32 CreatePreview(FilterRecord* r, const PreviewRect& windowRect) {
  ProxyPreview& p = Preview();
  // Resets everything so that nothing from a previous dialog run survives.
  p = ProxyPreview{};
  int32 code = noErr;
  if (!r->advanceState) {
    code = 1202;
  } else if (!r->displayPixels) {
    code = 1203;
  } else {
    int16 error = noErr;
    // Allocates planes * 65536 bytes, which is 256 x 256 one-byte samples per plane.
    p.display = static_cast<uint8*>(AllocBlock(r, int32(r->planes) * 65536, &error));
    if (!p.display) code = lockErr;
  }
  // On any failure the partial state is torn down and ready stays false.
  if (code != noErr) {
    DestroyPreview(r);
    return code;
  }
  p.map = PSPixelMap{};
  p.map.version = 1;
  p.map.bounds = VRect{0, 0, 256, 256};
  p.map.imageMode = DisplayMode(r->imageMode);
  p.map.colBytes = r->planes;
  p.map.planeBytes = 1;
  // This is the row stride for the display buffer. RenderPreviewTile overwrites it when it points
  // the map at host data and restores it afterwards.
  p.map.rowBytes = r->planes * 256;
  p.map.baseAddr = p.display;

  p.window = windowRect;
  p.zoomOut = FitFactor(r);
  p.zoomIn = 1;
  SetRates(r);
  p.image = PreviewRect{0, 0, 0, 0};
  SizeImage(r);
  CentrePreviewRect(&p.image, p.window);
  UpdateVisible();

  // All planes are requested for both input and output.
  r->inLoPlane = r->outLoPlane = 0;
  r->inHiPlane = r->outHiPlane = int16(r->planes - 1);
  r->inputPadding = r->outputPadding = plugInWantsEdgeReplication;
  if (r->haveMask) {
    // The mask rectangle is emptied so that no mask data is requested until a tile sets it.
    r->maskRect = Rect{0, 0, 0, 0};
    r->maskPadding = plugInWantsEdgeReplication;
  }
  // This is undone by DestroyPreview's SetWatchSuspension(r, 0).
  SetWatchSuspension(r, 1);
  // ready is set even when setup fails. The prepared flag then blocks filtered tiles and probes
  // until RenderPreview succeeds.
  p.prepared = PrepareRender(*r, RenderParams()) == noErr;
  p.ready = true;
  return noErr;
}

void DestroyPreview(FilterRecord* r) {
  ProxyPreview& p = Preview();
  SetWatchSuspension(r, 0);
  // A partial create may leave display null, which is skipped here. baseAddr is cleared because it
  // may point into the freed buffer.
  if (p.display) FreeBlock(r, p.display);
  p.display = nullptr;
  p.map.baseAddr = nullptr;
  p.ready = false;
}

bool Pan(FilterRecord*, int32 dx, int32 dy) {
  ProxyPreview& p = Preview();
  auto axis = [](int32 start, int32 end, int32 windowStart, int32 windowEnd, int32 d) {
    const int32 size = end - start, windowSize = windowEnd - windowStart;
    // An image larger than the window moves by d but never leaves a gap at either edge. Example:
    // window 0..200, image 0..500, d = -400 gives n = -400, but end + d = 100 < 200, so n becomes
    // 200 - 500 = -300. A smaller image is always centred.
    if (size > windowSize) {
      int32 n = start + d;
      if (n > windowStart) n = windowStart;
      if (end + d < windowEnd) n = windowEnd - size;
      return n;
    }
    return windowStart + HalfFloor(windowSize - size);
  };
  const int32 left = axis(p.image.left, p.image.right, p.window.left, p.window.right, dx);
  const int32 top = axis(p.image.top, p.image.bottom, p.window.top, p.window.bottom, dy);
  // Returning false lets callers skip re-rendering when the clamps leave the image where it was.
  if (left == p.image.left && top == p.image.top) return false;
  const int32 w = p.image.Width(), h = p.image.Height();
  // PreviewRect is ordered top, left, right, bottom.
  p.image = PreviewRect{top, left, left + w, top + h};
  UpdateVisible();
  return true;
}

int32 Zoom(FilterRecord* r, int32 step) {
  ProxyPreview& p = Preview();
  const uint32 fit = FitFactor(r);
  const int32 cx = (p.window.left + p.window.right) >> 1, cy = (p.window.top + p.window.bottom) >> 1;
  // The image point under the centre, in sixteenths of a source pixel.
  const int64 zi = p.zoomIn, zo = p.zoomOut;
  // Computes 16 * zo * (cx - left) / zi rounded to nearest. Example: zo = 2, zi = 1 and an offset
  // of 50 give (1 + 3200) / 2 = 1600, which is source pixel 100.
  const int64 ax = (zi + 32 * zo * (cx - p.image.left)) / (2 * zi);
  const int64 ay = (zi + 32 * zo * (cy - p.image.top)) / (2 * zi);

  // Zooming out first undoes magnification, then reduces up to the fit factor. At that limit it
  // returns 0 and changes nothing.
  if (step < 0) {
    if (p.zoomIn > 1) {
      --p.zoomIn;
    } else if (p.zoomOut < fit) {
      ++p.zoomOut;
    } else {
      return 0;
    }
  } else if (step == 0) {
    if (p.zoomIn == 1 && p.zoomOut == fit) return 0;
    p.zoomIn = 1;
    p.zoomOut = fit;
  } else if (step == 1) {
    if (p.zoomOut > 1) {
      --p.zoomOut;
    } else if (p.zoomIn < 16) {
      ++p.zoomIn;
    } else {
      return 0;
    }
  } else if (step > 100) {
    p.zoomOut = 1;
    // The percentage is rounded to a factor: 250 gives 3, 249 gives 2, and the result is capped at
    // 16.
    const uint32 k = uint32(step + 50) / 100;
    p.zoomIn = k < 16 ? k : 16;
  } else {
    // The reduction is 100 / step rounded: 33 gives (16 + 100) / 33 = 3, and 50 gives 2. It is
    // capped at the fit factor.
    const uint32 k = uint32(step / 2 + 100) / uint32(step);
    p.zoomOut = k < fit ? k : fit;
    p.zoomIn = 1;
  }
  SetRates(r);
  SizeImage(r);
  const uint32 nzi = p.zoomIn, nzo = p.zoomOut;
  // Maps the saved point back to the new scale and moves the image so that the point sits under
  // the window centre again. In the example, zo = 1 gives (3200 + 16) / 32 = 100 pixels from the
  // new left edge. Pan's clamps may stop short of this near the edges.
  const int32 dx = cx - int32((2 * nzi * uint64(ax) + 16 * nzo) / (32 * nzo)) - p.image.left;
  const int32 dy = cy - int32((2 * nzi * uint64(ay) + 16 * nzo) / (32 * nzo)) - p.image.top;
  Pan(r, dx, dy);
  // Pan returns early without this call when nothing moves, yet SizeImage has changed the size.
  UpdateVisible();
  return 1;
}

void RenderPreviewTile(FilterRecord* r, const PreviewRect& tile) {
  ProxyPreview& p = Preview();
  // With the preview on, tiles are skipped while the render setup has failed. The unfiltered
  // source can always be shown.
  if (!p.ready || (p.previewOn && !p.prepared)) return;
  const int32 k = int32(p.zoomIn);
  const int32 T = tile.top, L = tile.left, B = tile.bottom, R = tile.right;
  int32 top = T - p.image.top, left = L - p.image.left, bottom = B - p.image.top, right = R - p.image.left;
  if (k > 1) {
    bottom += k - 1, right += k - 1;
    // Under magnification the window-relative edges are divided by k, with bottom and right
    // rounded up so partly covered pixels are fetched. Example: k = 4, image.left = -10 and a tile
    // from 0 to 30 give source columns 2 to 10.
    top /= k, left /= k, bottom /= k, right /= k;
  }
  SetHostRect(&r->outRect, top, left, bottom, right);
  // inRect must be derived from the real outRect before outRect is moved to the origin for
  // advanceState. outRect is restored afterwards for ProcessTile.
  r->inRect = p.previewOn ? InputRect(*r) : r->outRect;
  SetHostRect(&r->outRect, 0, 0, bottom - top, right - left);
  if (r->advanceState() != noErr) return;
  SetHostRect(&r->outRect, top, left, bottom, right);
  if (p.previewOn) ProcessTile(*r);

  // What to show: the output, or the input (its rectangle equals the
  // output's when the preview is off).
  const uint8* source = static_cast<const uint8*>(p.previewOn ? r->outData : r->inData);
  const int32 rowBytes = p.previewOn ? r->outRowBytes : r->inRowBytes;
  const int32 planes = r->planes;
  const int32 w = right - left, h = bottom - top;
  // 8-bit data shown at 1:1 is drawn straight from the host's buffer with its own row stride, so
  // nothing is copied.
  if (k == 1 && r->depth != 16) {
    p.map.baseAddr = const_cast<uint8*>(source);
    p.map.rowBytes = rowBytes;
  } else {
    if (k == 1) {
      Convert16(source, rowBytes, w, h, planes, p.display);
    } else {
      // This counts the output columns still covered by the first source pixel, whose window span
      // starts at image.left + k * left. In the example, -10 + 4 + 8 - 0 = 2.
      const int32 firstCols = p.image.left + k + k * left - L;
      const int32 firstRows = p.image.top + k + k * top - T;
      const int32 ow = R - L, oh = B - T;
      if (r->depth == 16) {
        Replicate<uint16, 0>(source, rowBytes, planes, k, firstCols, firstRows, ow, oh, p.display);
      } else if (planes == 3) {
        Replicate<uint8, 3>(source, rowBytes, planes, k, firstCols, firstRows, ow, oh, p.display);
      } else if (planes == 4) {
        Replicate<uint8, 4>(source, rowBytes, planes, k, firstCols, firstRows, ow, oh, p.display);
      } else {
        Replicate<uint8, 0>(source, rowBytes, planes, k, firstCols, firstRows, ow, oh, p.display);
      }
    }
    p.map.baseAddr = p.display;
    p.map.rowBytes = 256 * planes;
  }
  // VRect is ordered top, left, bottom, right. The tile is drawn at window position T, L into
  // platformData.
  const VRect src{0, 0, B - T, R - L};
  r->displayPixels(&p.map, &src, T, L, r->platformData);
}

void RenderPreviewTiles(FilterRecord* r, const PreviewRect& region) {
  Rect area, tile{0, 0, 0, 0};
  PreviewToHostRect(region, &area);
  // Starts from an empty tile and renders each host tile of the region in turn.
  while (TileWalk(&tile, area)) {
    PreviewRect t;
    HostToPreviewRect(tile, &t);
    RenderPreviewTile(r, t);
  }
}

void RenderPreview(FilterRecord* r) {
  ProxyPreview& p = Preview();
  if (!p.ready) return;
  // Re-prepares on every full render so that parameter changes apply, even when nothing is
  // visible.
  p.prepared = PrepareRender(*r, RenderParams()) == noErr;
  if (!PreviewRectNonEmpty(p.visible)) return;
  RenderPreviewTiles(r, p.visible);
}

int32 Probe(FilterRecord* r, WinPoint point, int32* before, int32* after) {
  ProxyPreview& p = Preview();
  // The output arrays hold 24 entries, so at most 24 planes are read.
  const int32 planes = r->planes < 24 ? r->planes : 24;
  if (!p.ready || !p.prepared || !PreviewRectContains(p.visible, point.x, point.y)) {
    for (int32 i = 0; i < planes; ++i) before[i] = after[i] = -1;
    return 0;
  }
  int32 radius = p.probeRadius;
  int32 size = 2 * radius + 1;
  const int32 iw = p.image.Width(), ih = p.image.Height();
  // When the zoomed image is smaller than the square, the square shrinks to the smaller side with
  // a matching radius.
  if (iw < size || ih < size) {
    size = iw < ih ? iw : ih;
    radius = size / 2;
  }
  // Magnification is undone, then the clamps keep the whole square inside imageSize. A point near
  // the left edge gives a negative x0, which becomes 0.
  int32 x0 = int32(uint32(point.x - p.image.left) / p.zoomIn) - radius;
  int32 y0 = int32(uint32(point.y - p.image.top) / p.zoomIn) - radius;
  x0 = Clamp(x0, 0, r->imageSize.h - size);
  y0 = Clamp(y0, 0, r->imageSize.v - size);

  SetHostRect(&r->outRect, y0, x0, y0 + size, x0 + size);
  r->inRect = InputRect(*r);
  const Rect square = r->outRect;
  const Rect in = r->inRect;
  SetHostRect(&r->outRect, 0, 0, size, size);
  // Follows the same advanceState sequence as RenderPreviewTile. Square and in keep the real
  // rectangles.
  if (r->advanceState() != noErr) {
    for (int32 i = 0; i < planes; ++i) before[i] = after[i] = -1;
    return 0;
  }
  r->outRect = square;
  ProcessTile(*r);

  // Each row is averaged with rounding by a reciprocal, then the rows.
  const bool deep = r->depth == 16;
  const uint32 shift = deep ? 16 : 23;
  // Since size = 2 * radius + 1, adding radius rounds to nearest. For a row sum of 100 and size 3,
  // the reciprocal is 2796202 and (101 * 2796202) >> 23 gives 33.
  const uint32 reciprocal = (1u << shift) / uint32(size);
  const int32 bytes = deep ? 2 : 1;
  auto average = [&](const uint8* base, int32 rowBytes, int32 plane) {
    uint32 rows = 0;
    for (int32 y = 0; y < size; ++y) {
      const uint8* row = base + int64(y) * rowBytes;
      uint32 sum = 0;
      for (int32 x = 0; x < size; ++x) {
        // Samples are interleaved: planes per pixel, bytes per sample.
        const uint8* s = row + (int64(x) * r->planes + plane) * bytes;
        sum += deep ? uint32(*reinterpret_cast<const uint16*>(s)) : uint32(*s);
      }
      rows += uint32((uint64(sum + uint32(radius)) * reciprocal) >> shift);
    }
    return int32((rows + uint32(radius)) / uint32(size));
  };
  // The input may have been enlarged: the square starts inside it.
  const uint8* inBase = static_cast<const uint8*>(r->inData) + int64(square.top - in.top) * r->inRowBytes +
                        int64(square.left - in.left) * r->planes * bytes;
  const bool ink = IsInkMode(r->imageMode);
  for (int32 c = 0; c < planes; ++c) {
    int32 b = average(inBase, r->inRowBytes, c);
    int32 a = average(static_cast<const uint8*>(r->outData), r->outRowBytes, c);
    // 8-bit averages are moved onto the host's 16-bit scale before they are reported.
    if (!deep) b = int32(Sample8To16(uint32(b))), a = int32(Sample8To16(uint32(a)));
    // Ink modes, and planes from index 3 on, are reported as 32768 minus the value.
    if (ink || c >= 3) b = 32768 - b, a = 32768 - a;
    before[c] = b;
    after[c] = a;
  }
  // Planes the image lacks say so.
  for (int32 c = planes; c < 24; ++c) before[c] = after[c] = -1;
  return 1;
}

}  // namespace vl
