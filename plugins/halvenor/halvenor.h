// Halvenor: a diffuse glow. A blurred copy of the image, brightened by the
// glow curve, is laid over the source by a weight that falls with the
// blurred pixel's brightness; the mist curve then lifts the blacks. With an
// alpha plane the blur radius can follow the alpha, per pixel.
//
// Fixed point: the weight is Q15 (32768 = 1.0); (glow - X) * weight stays
// within 2^30 on both depths.
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"
#include "toolkits/blur/blur.h"

namespace vl::halvenor {

struct HalvenorParams {
  CommonParams common;
  int32 radiation;   // percent of the largest radius
  int32 intensity;   // percent of full weight in the darks
  int32 mist;        // percent of the black lift
  int32 reserved1;
  int32 useAlpha;    // 0 or 1: radius from the alpha plane
  int32 alphaPlane;  // kept, never read: the alpha is the last plane
  int32 invert;      // 0 or 1: transparent pixels blurred most
  int32 reserved2;
};
static_assert(sizeof(HalvenorParams) == 292 && offsetof(HalvenorParams, radiation) == 260 &&
              offsetof(HalvenorParams, reserved2) == 288);
constexpr int32 kBlockSize = 316;

// Copied and stored, never clamped.
constexpr uint8 kFieldKept = kFieldCopy | kFieldSwap | kFieldFile | kFieldSigned;

inline constexpr ParamField kFields[] = {
    {.name = "radiation", .offset = offsetof(HalvenorParams, radiation), .def = 50, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
    {.name = "intensity", .offset = offsetof(HalvenorParams, intensity), .def = 50, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
    {.name = "mist", .offset = offsetof(HalvenorParams, mist), .def = 0, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
    {.name = "reserved1", .offset = offsetof(HalvenorParams, reserved1), .flags = kFieldKept},
    {.name = "useAlpha", .offset = offsetof(HalvenorParams, useAlpha), .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "alphaPlane", .offset = offsetof(HalvenorParams, alphaPlane), .flags = kFieldKept},
    {.name = "invert", .offset = offsetof(HalvenorParams, invert), .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "reserved2", .offset = offsetof(HalvenorParams, reserved2), .flags = kFieldKept},
};
inline constexpr ParamTable kParams{.fields = kFields};

// Brightness index of a blurred pixel: 2R + 4G + B, 0..1785 on 8 bits,
// shifted by 7 to 0..1792 on 16.
constexpr int32 kWeightTop8 = 1785;
constexpr int32 kWeightTop16 = 1792;

struct Tables {
  uint8 glow8[256];
  uint8 mist8[256];
  int32 glow16[32769];
  int32 mist16[32769];
  int32 weight[kWeightTop16 + 1];  // Q15, by brightness index
};

// The curves of a render at the given depth (8 or 16).
void BuildTables(const HalvenorParams& p, int32 depth, Tables* t);

// The margin: radiation percent of the largest radius of the full image
// (its diagonal * 255 / 4096, at most 255), divided by the reduction.
int32 Margin(int32 radiation, int32 width, int32 height, Fixed inputRate);

// One pixel: x the source, d the blurred pixel, overwritten with the result.
// 16-bit samples beyond the host's scale are held to its top.
inline void Blend(const Tables& t, const uint8* x, uint8* d) {
  const int32 f = t.weight[2 * d[0] + 4 * d[1] + d[2]];
  for (int32 c = 0; c < 3; ++c) {
    const int32 X = x[c];
    d[c] = t.mist8[X + (((t.glow8[d[c]] - X) * f) >> 15)];
  }
}
inline void Blend(const Tables& t, const uint16* x, uint16* d) {
  auto clip = [](uint32 v) { return v > 32768 ? 32768 : int32(v); };
  const uint32 b = (2u * d[0] + 4u * d[1] + d[2]) >> 7;
  const int32 f = t.weight[b > kWeightTop16 ? kWeightTop16 : b];
  for (int32 c = 0; c < 3; ++c) {
    const int32 X = clip(x[c]);
    d[c] = uint16(t.mist16[X + (((t.glow16[clip(d[c])] - X) * f) >> 15)]);
  }
}

// A row of n pixels of planes (3 or 4) samples blended as Blend blends each,
// x the source row, d the blurred row and the result: the same samples,
// with wide vectors where the processor has them (null where it has not).
using BlendRow8Fn = void (*)(const Tables&, const uint8* x, uint8* d, int32 n, int32 planes);
using BlendRow16Fn = void (*)(const Tables&, const uint16* x, uint16* d, int32 n, int32 planes);
BlendRow8Fn FastBlendRow8();
BlendRow16Fn FastBlendRow16();

struct Kernel {
  using Params = HalvenorParams;
  struct State {
    int32 margin = 0;
    bool useMap = false;  // radius from the alpha plane
    // The fast rows of the blend, when the processor has them.
    BlendRow8Fn row8 = nullptr;
    BlendRow16Fn row16 = nullptr;
    blur::RadiusTable radius;
    Tables tables;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);
  static Rect InputRect(const State& s, const Rect& out, const ImageInfo&) { return blur::Grow(out, s.margin); }
  // The radius map, then the scratch image (red, green and blue of the
  // fast walk, every plane of the plain one); the rest of the block is
  // room the tables may take. More when the host offers it, for wider
  // tiles of the fixed blur.
  static int32 ScratchSize(const ImageInfo& image) {
    return blur::TentScratch(image, image.planes * (image.depth == 16 ? 392192 : 196096) + 889364);
  }

  // Without the map, tiles as large as the fixed blur's memory allows.
  static TileExtent TileSize(const State& s, const ImageInfo& image) {
    return s.useMap ? TileExtent{} : blur::TentTiles(s.margin, image, ScratchSize(image));
  }

  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    Run<Sample, false>(s, t);
  }
  // The blur as its plain walks go, then the same blend: the reference.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    Run<Sample, true>(s, t);
  }

 private:
  template <typename Sample, bool kPlain>
  static void Run(const State& s, const Tile<Sample>& t);
};

}  // namespace vl::halvenor
