// The graduated band shared by the plug-ins that blend along it: the
// parameter body, the geometry that turns a pixel position into a ramp
// index, the tile walks, and the dialog pieces (colour swatch, Rotate range,
// Maximum/Minimum coupling).
#pragma once

#include <cstddef>

#include "interface/host_api.h"
#include "framework/params/param_table.h"
#include "framework/platform/os.h"

namespace vl::gradient {

// The body of the parameter block (offsets are body offsets; the block adds
// the 24-byte header).
struct GradientParams {
  int32 showDialog;
  uint8 paramName[256];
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
  uint16 red, green, blue;
  int32 maximum, minimum, highlight, start, end, rotation;
};

// The field table of the body for a plug-in's defaults. The colour is
// swapped as three 16-bit values, the six integers as 32-bit ones; the
// padding word is not in the table, so it is neither copied nor stored.
struct GradientFields {
  ParamField fields[9];
};
constexpr GradientFields MakeFields(const GradientDefaults& d) {
  constexpr uint8 kInt = kFieldStd | kFieldSigned;
  return GradientFields{{
      {"colourRed", offsetof(GradientParams, colour) + 0, 2, kFieldStd, d.red, 0, 65535},
      {"colourGreen", offsetof(GradientParams, colour) + 2, 2, kFieldStd, d.green, 0, 65535},
      {"colourBlue", offsetof(GradientParams, colour) + 4, 2, kFieldStd, d.blue, 0, 65535},
      {"maximum", offsetof(GradientParams, maximum), 4, kInt, d.maximum, 0, 100},
      {"minimum", offsetof(GradientParams, minimum), 4, kInt, d.minimum, 0, 100},
      {"highlight", offsetof(GradientParams, highlight), 4, kInt, d.highlight, 0, 100},
      {"start", offsetof(GradientParams, start), 4, kInt, d.start, 0, 100},
      {"end", offsetof(GradientParams, end), 4, kInt, d.end, 0, 100},
      {"rotation", offsetof(GradientParams, rotation), 4, kInt, d.rotation, -180, 180},
  }};
}

// Slider rows: 0 maximum, 1 minimum, 2 highlight, 3 rotation (trackbars
// 101..104), 4 start, 5 end (no control). Other rows read 0 and ignore writes.
int32 GetSliderValue(const GradientParams& p, int32 row);
void SetSliderValue(GradientParams& p, int32 row, int32 value);

// What the setup computes for the image or preview about to be rendered.
struct GradientGeometry {
  double centreX = 0, centreY = 0;
  double halfDiagonal = 0;
  int32 startDistance = 0, endDistance = 0;
  double stepX = 0;  // change of the distance per column: sin(rotation)
  double stepY = 1;  // per row: cos(rotation)
};

// From the record's imageSize and inputRate (the preview's reduction factor,
// 1 for the final render).
GradientGeometry ComputeGeometry(const FilterRecord* record, const GradientParams& p);
GradientGeometry ComputeGeometry(int32 width, int32 height, int32 rate, const GradientParams& p);

// The ramp index of a truncated distance c.
inline int32 RampIndex(const GradientGeometry& g, int32 c) {
  if (c <= g.startDistance) return kRampMax;
  if (c > g.endDistance) return 0;
  // Only reached when start < c <= end, so the divisor is positive.
  return int32((int64(g.endDistance) - c) * kRampMax / (int64(g.endDistance) - g.startDistance));
}

// Walks the output tile, calling blend(source pixel, destination pixel, ramp
// index) for every pixel. The source starts at the input pixel of outRect's
// top left, which lets a plug-in enlarge inRect. The distance is carried by
// repeated addition of the steps in double precision, as the setup defines
// it, so every build gives the same indexes.
template <typename Sample, typename Blend>
void WalkTile(FilterRecord* r, const GradientGeometry& g, Blend&& blend) {
  const int32 planes = r->planes;
  const int32 width = r->outRect.right - r->outRect.left;
  const int32 height = r->outRect.bottom - r->outRect.top;
  const auto* src = static_cast<const uint8*>(r->inData) +
                    int64(r->outRect.top - r->inRect.top) * r->inRowBytes +
                    int64(r->outRect.left - r->inRect.left) * planes * int64(sizeof(Sample));
  auto* dst = static_cast<uint8*>(r->outData);
  double d0 = (r->outRect.left - g.centreX) * g.stepX + g.halfDiagonal + (r->outRect.top - g.centreY) * g.stepY;
  for (int32 y = 0; y < height; ++y) {
    const auto* s = reinterpret_cast<const Sample*>(src);
    auto* d = reinterpret_cast<Sample*>(dst);
    double distance = d0;
    for (int32 x = 0; x < width; ++x, s += planes, d += planes) {
      blend(s, d, RampIndex(g, int32(distance)));
      distance += g.stepX;
    }
    src += r->inRowBytes;
    dst += r->outRowBytes;
    d0 += g.stepY;
  }
}

// ---- Dialog pieces -----------------------------------------------------------

constexpr int32 kSwatchId = 300;
constexpr int32 kMaximumTrackbar = 101, kMinimumTrackbar = 102, kRotateTrackbar = 104;

// Trackbar 104 gets -180..180; the others keep 0..100.
void SetupSlider(os::Window trackbar);
// Subclasses the swatch so that it paints the colour seen through the band.
void InitDialog(os::Window dialog);
// Repaints the swatch in the next paint cycle.
void RefreshDialog(os::Window dialog);
// A click on the swatch opens the host's colour picker: nonzero when the
// command was the swatch's (the framework then reloads sliders and preview).
int32 HandleCommand(FilterRecord* record, os::Window dialog, uintptr_t wParam);
// Keeps maximum at or above minimum while either is dragged.
void SliderDragged(os::Window dialog, int32 trackbarId);

// The colour of swatch row y of an inner rectangle top..bottom, 16 bits per
// component: white seen through the colour at maximum intensity at the top,
// at minimum at the bottom.
void SwatchRowColour(const GradientParams& p, int32 y, int32 top, int32 bottom, uint16 out[3]);

// Asks the host's colour picker for a colour, starting at colour (16 bits
// per component, offered in 8-bit terms). On success stores the choice
// widened by 257 and returns true; otherwise leaves colour unchanged.
bool PickColour(const FilterRecord* record, uint16 colour[3]);

}  // namespace vl::gradient
