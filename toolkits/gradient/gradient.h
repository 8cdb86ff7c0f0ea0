// The graduated band shared by the plug-ins that blend along it: the
// parameter body and its field table, the geometry that turns a pixel
// position into a ramp index, the tile walk, and the colour its swatch
// shows. Algorithms only: the dialog widgets are the framework's.
#pragma once

#include <cstddef>

#include "interface/host_api.h"
#include "framework/core/render.h"
#include "framework/params/param_table.h"

namespace vl::gradient {

// The body of the parameter block (offsets are body offsets; the block adds
// the 24-byte header).
struct GradientParams {
  CommonParams common;
  uint16 colour[3];  // red, green, blue, 16 bits each
  uint16 padding;    // neither copied nor stored
  int32 maximum;     // percent on the full side of the band
  int32 minimum;     // percent beyond the band
  int32 highlight;   // percent
  int32 start;       // percent of the diagonal: where the ramp begins
  int32 end;         // percent of the diagonal: where it ends
  int32 rotation;    // degrees, -180..180
};
static_assert(sizeof(GradientParams) == 292);
static_assert(offsetof(GradientParams, colour) == 260 && offsetof(GradientParams, maximum) == 268 &&
              offsetof(GradientParams, rotation) == 288);

// The block is 348 bytes: the body ends at 316, the rest stays zero.
constexpr int32 kBlockSize = 348;

// Ramp indexes run 0 (beyond the band: minimum) to 2048 (full side: maximum);
// every per-ramp table has 2049 entries.
constexpr int32 kRampMax = 2048;
constexpr int32 kRampEntries = kRampMax + 1;

struct GradientDefaults {
  int32 colour[3];  // red, green, blue, 16 bits each
  int32 maximum, minimum, highlight, start, end, rotation;
};

// The field table of the body for a plug-in's defaults (which must live in
// static storage: the colour's defaults are read through a pointer). The
// colour is swapped as three 16-bit values, the six integers as 32-bit
// ones; the padding word is not in the table, so it is neither copied nor
// stored. The band's start and end have no control.
struct GradientFields {
  ParamField fields[7];
};
constexpr GradientFields MakeFields(const GradientDefaults& d) {
  return GradientFields{{
      {.name = "colour", .offset = offsetof(GradientParams, colour), .width = 2, .flags = kFieldStd, .lo = 0,
       .hi = 65535, .count = 3, .defaults = d.colour, .control = ParamControl::Swatch, .unit = "R,G,B"},
      {.name = "maximum", .offset = offsetof(GradientParams, maximum), .def = d.maximum, .lo = 0, .hi = 100,
       .control = ParamControl::Slider, .unit = "%"},
      {.name = "minimum", .offset = offsetof(GradientParams, minimum), .def = d.minimum, .lo = 0, .hi = 100,
       .control = ParamControl::Slider, .unit = "%"},
      {.name = "highlight", .offset = offsetof(GradientParams, highlight), .def = d.highlight, .lo = 0, .hi = 100,
       .control = ParamControl::Slider, .unit = "%"},
      {.name = "rotation", .offset = offsetof(GradientParams, rotation), .def = d.rotation, .lo = -180, .hi = 180,
       .control = ParamControl::Slider, .unit = "degrees"},
      {.name = "start", .offset = offsetof(GradientParams, start), .def = d.start, .lo = 0, .hi = 100},
      {.name = "end", .offset = offsetof(GradientParams, end), .def = d.end, .lo = 0, .hi = 100},
  }};
}

// What the setup computes for the image or preview about to be rendered.
struct GradientGeometry {
  double centreX = 0, centreY = 0;
  double halfDiagonal = 0;
  int32 startDistance = 0, endDistance = 0;
  double stepX = 0;  // change of the distance per column: sin(rotation)
  double stepY = 1;  // per row: cos(rotation)
};

// For an image of width x height rendered at a reduction rate (the
// preview's, 1 for the final render).
GradientGeometry ComputeGeometry(int32 width, int32 height, int32 rate, const GradientParams& p);
inline GradientGeometry ComputeGeometry(const ImageInfo& image, const GradientParams& p) {
  return ComputeGeometry(image.width, image.height, image.rate, p);
}

// The ramp index of a truncated distance c.
inline int32 RampIndex(const GradientGeometry& g, int32 c) {
  if (c <= g.startDistance) return kRampMax;
  if (c > g.endDistance) return 0;
  // Only reached when start < c <= end, so the divisor is positive.
  return int32((int64(g.endDistance) - c) * kRampMax / (int64(g.endDistance) - g.startDistance));
}

// The distance of a tile's top-left pixel, where the walk starts.
inline double TileStart(const GradientGeometry& g, int32 left, int32 top) {
  return (left - g.centreX) * g.stepX + g.halfDiagonal + (top - g.centreY) * g.stepY;
}

// Walks the output tile, calling blend(source pixel, destination pixel, ramp
// index) for every pixel; the source pixel is the input at the same image
// position, so the input may be larger than the output. The distance is
// carried by repeated addition of the steps in double precision, as the
// setup defines it, so every build gives the same indexes.
template <typename Sample, typename Blend>
void WalkTile(const Tile<Sample>& t, const GradientGeometry& g, Blend&& blend) {
  const int32 planes = t.planes;
  const int32 width = t.Width(), height = t.Height();
  const auto* src = reinterpret_cast<const uint8*>(t.In(t.out.left, t.out.top));
  auto* dst = t.outData;
  double d0 = TileStart(g, t.out.left, t.out.top);
  for (int32 y = 0; y < height; ++y) {
    const auto* s = reinterpret_cast<const Sample*>(src);
    auto* d = reinterpret_cast<Sample*>(dst);
    double distance = d0;
    for (int32 x = 0; x < width; ++x, s += planes, d += planes) {
      blend(s, d, RampIndex(g, int32(distance)));
      distance += g.stepX;
    }
    src += t.inRowBytes;
    dst += t.outRowBytes;
    d0 += g.stepY;
  }
}

// The ramp index of every truncated distance, looked up instead of divided:
// entry 0 stands for every distance at or before the start (2048), entry
// span + 1 for every one beyond the end (0), and entries 1..span for the
// distances between. A diagonal is at most 46341 pixels (the host's sides
// are below 32768), which bounds the span.
struct RampLookup {
  static constexpr int32 kMaxSpan = 46342;
  int32 start = 0;
  int32 span = 0;  // end - start, at least 0
  // One entry more than the indexes reach, so that an entry can be read as
  // the low half of a 32-bit word.
  uint16 ramp[kMaxSpan + 3] = {};
  int32 operator()(int32 c) const {
    const int32 k = c - start;
    return ramp[k <= 0 ? 0 : (k > span ? span + 1 : k)];
  }
};
void BuildRampLookup(const GradientGeometry& g, RampLookup* out);

// The ramp indexes of a tile a few rows at a time, by the distances of the
// walk (the same additions in the same order): several rows go at once so
// that their additions overlap, and a row may be taken in pieces.
constexpr int32 kRampRows = 4;
class RampWalker {
 public:
  RampWalker(const GradientGeometry& g, const RampLookup& lookup, int32 left, int32 top)
      : lookup_(lookup), stepX_(g.stepX), stepY_(g.stepY), rowStart_(TileStart(g, left, top)) {}
  // Begins the next count rows (at most kRampRows).
  void BeginRows(int32 count);
  // The indexes of the next width columns (at most kTileSize) of those rows:
  // four rows in one vector register where the processor can, else
  // ColumnsScalar, which gives the same indexes.
  void Columns(int32 width, uint16 (*ramps)[kTileSize]);
  void ColumnsScalar(int32 width, uint16 (*ramps)[kTileSize]);

 private:
  const RampLookup& lookup_;
  double stepX_, stepY_;
  double rowStart_;
  double d_[kRampRows] = {};
  int32 count_ = 0;
};

// The colour of swatch row y of an inner rectangle top..bottom, 16 bits per
// component: white seen through the colour at maximum intensity at the top,
// at minimum at the bottom.
void SwatchRowColour(const GradientParams& p, int32 y, int32 top, int32 bottom, uint16 out[3]);

}  // namespace vl::gradient
