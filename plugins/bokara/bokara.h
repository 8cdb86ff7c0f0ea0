// Bokara: a shallow depth of field. One row stays sharp (Distance percent
// of the height from the top) and the blur grows linearly with the
// distance from it, to the largest radius (Depth) at the farther edge; with
// an alpha plane the radius can follow the alpha instead, along a power
// curve Distance shapes. The output is the blur itself.
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"
#include "toolkits/blur/blur.h"

namespace vl::bokara {

struct BokaraParams {
  CommonParams common;
  int32 distance;    // percent of the height: the focus row
  int32 blurDepth;   // percent of the largest radius
  int32 useAlpha;    // 0 or 1: radius from the alpha plane
  int32 alphaPlane;  // kept, never read: the alpha is the last plane
  int32 invert;      // 0 or 1: transparent pixels blurred most
  int32 reserved[3];
};
static_assert(sizeof(BokaraParams) == 292 && offsetof(BokaraParams, distance) == 260 &&
              offsetof(BokaraParams, reserved) == 280);
constexpr int32 kBlockSize = 316;

inline constexpr ParamField kFields[] = {
    {.name = "distance", .offset = offsetof(BokaraParams, distance), .def = 50, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
    {.name = "blurDepth", .offset = offsetof(BokaraParams, blurDepth), .def = 50, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
    {.name = "useAlpha", .offset = offsetof(BokaraParams, useAlpha), .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "alphaPlane", .offset = offsetof(BokaraParams, alphaPlane),
     .flags = kFieldCopy | kFieldSwap | kFieldFile | kFieldSigned},
    {.name = "invert", .offset = offsetof(BokaraParams, invert), .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "reserved1", .offset = offsetof(BokaraParams, reserved), .lo = 0, .hi = 100},
    {.name = "reserved2", .offset = offsetof(BokaraParams, reserved) + 4, .lo = 0, .hi = 100},
    {.name = "reserved3", .offset = offsetof(BokaraParams, reserved) + 8, .lo = 0, .hi = 100},
};
inline constexpr ParamTable kParams{.fields = kFields};

// The row radii of the sampled image: entry kPad + i is row i's, and kPad
// entries before and after repeat the first and last row's.
constexpr int32 kPad = 255;
constexpr int32 kMaxRows = 32767;
struct Rows {
  int32 height = 0;  // of the sampled image
  int32 margin = 0;
  int32 focus = 0;   // the sharp row
  uint8 radius[kMaxRows + 2 * kPad];
  const uint8* Row0() const { return radius + kPad; }
};

// Margin and row radii for an image of the given full height at a rate
// (the 16.16 one, and its integer part).
void BuildRows(int32 distance, int32 blurDepth, int32 height, int32 rate, Fixed inputRate, Rows* out);

struct Kernel {
  using Params = BokaraParams;
  struct State {
    Rows rows;
    bool useMap = false;
    blur::RadiusTable radius;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);
  static Rect InputRect(const State& s, const Rect& out, const ImageInfo&) {
    return blur::Grow(out, s.rows.margin);
  }
  // At least the row radii (height + 510 bytes), the radius map and the
  // scratch image; more when the host offers it, so the final render's
  // tiles can be wide at a large margin.
  static int32 ScratchSize(const ImageInfo& image) {
    return blur::TentScratch(image, image.height + image.planes * (image.depth == 16 ? 392192 : 196096) + 587266);
  }

  // The final render's tiles as large as the streaming blurs' memory (the
  // whole block) allows, by row or by the alpha plane (a tile of one
  // radius the fixed tent). The blur of a pixel depends on its position
  // alone, so tiling changes no byte.
  static TileExtent TileSize(const State& s, const ImageInfo& image) {
    return s.useMap ? blur::AlphaTiles(s.rows.margin, image, ScratchSize(image))
                    : blur::RowsTiles(s.rows.margin, image, ScratchSize(image));
  }

  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    Run<Sample, false>(s, t);
  }
  // The blur as its plain walks go: the reference.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    Run<Sample, true>(s, t);
  }

 private:
  template <typename Sample, bool kPlain>
  static void Run(const State& s, const Tile<Sample>& t);
};

}  // namespace vl::bokara
