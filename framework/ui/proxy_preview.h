// The live preview: the visible part of the image, requested from the host
// already reduced, run through the plug-in's render hooks and drawn with the
// host's displayPixels into the device context in platformData.
#pragma once

#include "interface/host_api.h"
#include "framework/core/utils.h"

namespace vl {

struct ProxyPreview {
  uint32 zoomOut = 1;  // reduction factor; inputRate = zoomOut in 16.16
  uint32 zoomIn = 1;   // magnification by pixel replication, 1..16
  bool previewOn = true;  // true: the filtered result; false: the source
  int32 probeRadius = 1;
  uint8* display = nullptr;  // 256 x 256 x planes bytes, from the handle suite
  PSPixelMap map{};
  PreviewRect window{};   // the preview window's outer rectangle, own client coordinates
  PreviewRect image{};    // the whole image at the current zoom, window coordinates
  PreviewRect visible{};  // image intersected with window
  bool ready = false;     // created successfully
  // The render was set up for what the preview shows now; after a failed
  // setup no tile is processed (and none drawn) until one succeeds.
  bool prepared = false;
};

// The preview of the running dialog.
ProxyPreview& Preview();

// Draws into dc while it lives: the device context goes where the preview
// draws, platformData, and the host's own comes back afterwards.
class DrawingTo {
 public:
  DrawingTo(FilterRecord* record, void* dc) : record_(record), saved_(record->platformData) {
    record->platformData = dc;
  }
  ~DrawingTo() { record_->platformData = saved_; }
  DrawingTo(const DrawingTo&) = delete;
  DrawingTo& operator=(const DrawingTo&) = delete;

 private:
  FilterRecord* record_;
  void* saved_;
};

int32 CreatePreview(FilterRecord* record, const PreviewRect& windowRect);
void DestroyPreview(FilterRecord* record);
// step -1 out, 1 in, 0 fit, 2..100 a percentage of reduction, above 100 of
// magnification. Returns 1 when the zoom changed.
int32 Zoom(FilterRecord* record, int32 step);
uint32 ZoomPercent();
// The fit factor of the record's image in the preview's window.
uint32 FitFactor(const FilterRecord* record);
// Sets up the render and draws the visible rectangle.
void RenderPreview(FilterRecord* record);
// Renders and draws every tile of a region of the window (window
// coordinates), with the render as it was last set up.
void RenderPreviewTiles(FilterRecord* record, const PreviewRect& region);
// Renders and draws one tile (window coordinates).
void RenderPreviewTile(FilterRecord* record, const PreviewRect& tile);
bool Pan(FilterRecord* record, int32 dx, int32 dy);
// Averages around a window point before and after filtering, one value per
// plane on the host's 16-bit scale, -1 for the planes the image lacks (24
// in all); 0 (and -1 everywhere) off the image.
int32 Probe(FilterRecord* record, WinPoint point, int32* before, int32* after);

}  // namespace vl
