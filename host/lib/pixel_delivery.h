// The pixels behind a plug-in's advanceState: the input rectangle at a rate
// with padding, the output buffer prefilled from the source, and the
// write-back of a finished output buffer. Plain images and buffers only; the
// host owns the buffers and the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/image.h"
#include "interface/host_api.h"

namespace vl::host {

// One request: a rectangle of delivered pixels and the planes lo..hi of each.
// rate and padding apply to the input only.
struct DeliveryRequest {
  Rect rect{};
  int16_t loPlane = 0;
  int16_t hiPlane = 0;
  // Source pixels per delivered pixel on each axis, 16.16 fixed point
  // (0x10000 is full size); 0 or less counts as 0x10000.
  int32_t rate = 0x10000;
  // plugInWantsErrorOnBoundsException: a rectangle beyond the image (at the
  // rate) is an error; any other negative value repeats the edge; 0..255 a
  // constant fill, on 16 bits scaled to 0..32768 by v * 32768 / 255 (truncated).
  int16_t padding = plugInWantsEdgeReplication;
};

// The buffer a request fills: rows of width pixels, planes samples each.
struct DeliveryLayout {
  int32_t width = 0;
  int32_t height = 0;
  int32_t planes = 0;
  int32_t rowBytes = 0;  // width * planes * bytes per sample
  size_t ByteSize() const { return size_t(rowBytes) * size_t(height); }
};

// The largest buffer one request may ask for: more is memFullErr.
inline constexpr int64_t kMaxDeliveryBytes = int64_t(1) << 30;

// Checks a request against the image and sizes its buffer. An empty
// rectangle is no request: noErr and an empty layout. In this order:
// filterBadParameters for a plane range outside 0..planes-1 or reversed,
// memFullErr above kMaxDeliveryBytes, and (input only, with
// plugInWantsErrorOnBoundsException) filterBadParameters for a rectangle
// that leaves the image as the rate reduces it.
int16_t PlanInput(const Image& source, const DeliveryRequest& request, DeliveryLayout* layout);
int16_t PlanOutput(const Image& source, const DeliveryRequest& request, DeliveryLayout* layout);

// The delivery functions take a request their Plan accepted, and write rows
// rowBytes apart (at least the layout's rowBytes; bytes beyond stay as they
// are).

// The input as the host delivers it: the general loop's bytes, by copies
// where no averaging or fill is needed (one copy per row where the rectangle
// lies inside the image at full size with every plane) and by averaging a
// row of blocks at a time otherwise.
void DeliverInput(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes);

// The input by the general per-pixel loop alone: each delivered pixel is the
// average, rounded half up, of the block of source pixels it stands for
// (the last block of a row or column may be cut by the image); outside the
// reduced image the edge block repeats or the fill stands. The reference
// every other path must match byte for byte.
void DeliverInputGeneral(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes);

// The output buffer before the plug-in writes to it: the source pixels of
// the rectangle at full size, the edge repeated outside the image; one copy
// per row where the rectangle lies inside the image with every plane.
void DeliverOutput(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes);
// The same by the general per-pixel loop alone, the reference.
void DeliverOutputGeneral(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes);

// Writes an output buffer filled for request back into destination, only
// where the rectangle meets the image and filterRect, and only the planes
// of the request.
void WriteBackOutput(Image* destination, const DeliveryRequest& request, const Rect& filterRect,
                     const uint8_t* buffer, int32_t rowBytes);

// The image results go to. It starts as the source, made lazily: a row is
// copied from the source only as far as something is written into it (and
// the rest when the run ends), so no whole copy of the image is made first;
// and a request wholly inside the image and the filter rectangle with every
// plane, where nothing was written yet, is filled from the source in place
// and handed to the plug-in to write directly, with no buffer to write
// back. The result is the same as a copy of the source written over by each
// output in turn.
class Destination {
 public:
  // Takes the source's geometry and storage to reuse (its samples are not
  // read); source must outlive the run.
  void Start(const Image& source, Image&& storage);
  // A place in the destination to hand out for an output request, holding
  // the source's pixels: its first byte and row bytes; false when the
  // request must go through a buffer. same, when not null, holds the same
  // pixels as the source over the request's rectangle (an input buffer just
  // delivered for it, likely still in the cache), sameRowBytes apart.
  bool Direct(const DeliveryRequest& request, const Rect& filterRect, uint8_t** at, int32_t* rowBytes,
              const uint8_t* same = nullptr, int32_t sameRowBytes = 0);
  // Writes an output buffer back, as WriteBackOutput does.
  void WriteBack(const DeliveryRequest& request, const Rect& filterRect, const uint8_t* buffer, int32_t rowBytes);
  // The whole destination: every row made up to its end.
  const Image& Complete();
  Image Take();
  void Clear();

 private:
  // Makes row y from the source up to column end (at least).
  void MakeRow(int32_t y, int32_t end);
  const Image* source_ = nullptr;
  Image image_;
  std::vector<int32_t> made_;  // per row: columns below this hold what was made or written
};

}  // namespace vl::host
