// Spectrane: replaces the hues around a source hue by a destination hue.
// A pixel within the range of the source hue takes the destination hue, its
// saturation scaled by destination / source saturation and its value
// lowered in proportion to its saturation; the result is blended with the
// pixel by a raised cosine of the hue distance.
//
// Hue here runs 1531 units a turn (red 0 and 1531, yellow 255, green 510,
// cyan 765, blue 1021, magenta 1276); saturation and value 0..1024; blend
// weights 0..65536 (Q16).
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"
#include "framework/core/render.h"
#include "toolkits/colour/colour.h"

namespace vl::spectrane {

struct Body {
  CommonParams common;
  int32 sourceHue;              // tenths of a degree, 0..3600
  int32 sourceSaturation;       // tenths of a percent, 0..1000
  int32 sourceBrightness;       // shown in the swatch only
  int32 destinationHue;
  int32 destinationSaturation;
  int32 destinationBrightness;
  int32 range;                  // tenths of a percent of 120 degrees
};
static_assert(sizeof(Body) == 288);
static_assert(offsetof(Body, sourceHue) == 260 && offsetof(Body, range) == 284);
constexpr int32 kBlockSize = kHeaderSize + int32(sizeof(Body));

inline constexpr ParamField kFields[] = {
    {.name = "sourceHue", .offset = offsetof(Body, sourceHue), .def = 0, .lo = 0, .hi = 3600,
     .control = ParamControl::Slider, .unit = "degrees", .decimals = 1},
    {.name = "sourceSaturation", .offset = offsetof(Body, sourceSaturation), .def = 1000, .lo = 0, .hi = 1000,
     .control = ParamControl::Slider, .unit = "%", .decimals = 1},
    {.name = "sourceBrightness", .offset = offsetof(Body, sourceBrightness), .def = 1000, .lo = 0, .hi = 1000,
     .control = ParamControl::Slider, .unit = "%", .decimals = 1},
    {.name = "destinationHue", .offset = offsetof(Body, destinationHue), .def = 1800, .lo = 0, .hi = 3600,
     .control = ParamControl::Slider, .unit = "degrees", .decimals = 1},
    {.name = "destinationSaturation", .offset = offsetof(Body, destinationSaturation), .def = 500, .lo = 0,
     .hi = 1000, .control = ParamControl::Slider, .unit = "%", .decimals = 1},
    {.name = "destinationBrightness", .offset = offsetof(Body, destinationBrightness), .def = 500, .lo = 0,
     .hi = 1000, .control = ParamControl::Slider, .unit = "%", .decimals = 1},
    {.name = "range", .offset = offsetof(Body, range), .def = 500, .lo = 0, .hi = 1000,
     .control = ParamControl::Slider, .unit = "%", .decimals = 1},
};
inline constexpr ParamTable kParams{.fields = kFields};

constexpr int32 kHueUnits = 1531;

struct Tables {
  int32 weight[kHueUnits];     // by hue 0..1530: blend weight, Q16
  int32 valueGain[1025];       // by saturation: new value = value * gain / 1024
  int32 newSaturation[1025];   // by saturation: of the recoloured pixel, 0..1024
  int32 destinationHue;        // 0..1531
};

// Floating point here only (the cosines), once per render.
void BuildTables(const Body& p, Tables* t);

// The hue of a non-grey pixel on the 1531 scale, 16-bit levels.
inline int32 Hue16(int32 r, int32 g, int32 b) {
  if (r >= g && g >= b) return (g - b) * 255 / (r - b);
  if (r >= b && b > g) return 1530 - (b - g) * 255 / (r - g);
  if (b > r && r >= g) return 1021 + (r - g) * 255 / (b - g);
  if (g > r && b >= g) return 1021 - (g - r) * 255 / (b - r);
  if (g > b && b >= r) return 510 + (b - r) * 255 / (g - r);
  return 510 - (r - b) * 255 / (g - b);
}

// The same with the quotient table, bytes.
inline int32 Hue8(int32 r, int32 g, int32 b) {
  const uint8* q = colour::QuotientTable.data();
  if (r >= g && g >= b) return q[(g - b) * 256 + (r - b)];
  if (r >= b && b > g) return 1531 - q[(b - g) * 256 + (r - g)];
  if (b > r && r >= g) return 1021 + q[(r - g) * 256 + (b - g)];
  if (g > r && b >= g) return 1021 - q[(g - r) * 256 + (b - r)];
  if (g > b && b >= r) return 510 + q[(b - r) * 256 + (g - r)];
  return 510 - q[(r - b) * 256 + (g - b)];
}

// The recoloured pixel at destination hue h between bottom and top; ramp
// gives the rising or falling channel's share of the span for a distance
// 0..255 into the sector.
template <typename Ramp>
inline void Recolour(int32 h, int32 top, int32 bottom, Ramp ramp, int32 out[3]) {
  if (h < 256) {
    out[0] = top, out[1] = bottom + ramp(h), out[2] = bottom;
  } else if (h <= 510) {
    out[0] = bottom + ramp(510 - h), out[1] = top, out[2] = bottom;
  } else if (h <= 765) {
    out[0] = bottom, out[1] = top, out[2] = bottom + ramp(h - 510);
  } else if (h <= 1020) {
    out[0] = bottom, out[1] = bottom + ramp(1021 - h), out[2] = top;
  } else if (h <= 1275) {
    out[0] = bottom + ramp(h - 1021), out[1] = bottom, out[2] = top;
  } else {
    out[0] = top, out[1] = bottom, out[2] = bottom + ramp(1531 - h);
  }
}

inline void Pixel16(const Tables& t, const uint16* s, uint16* d) {
  const int32 r = s[0], g = s[1], b = s[2];
  int32 hue = 0, sat = 0, mx = r;
  if (r != g || g != b) {
    mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32 mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    hue = Hue16(r, g, b);
    sat = ((mx - mn) * 1024 + mx / 2) / mx;
  }
  const int64 w = t.weight[hue];
  const int32 v = (mx / 32) * t.valueGain[sat] / 1024;
  const int32 top = v << 5;
  int32 o[3] = {top, top, top};
  const int32 m = t.newSaturation[sat];
  if (v > 0 && m > 0) {
    const int32 bottom = ((1024 - m) * v + 16) >> 5, span = top - bottom;
    Recolour(t.destinationHue, top, bottom, [span](int32 k) { return (k * span) >> 8; }, o);
  }
  d[0] = uint16(r + ((w * (o[0] - r)) >> 16));
  d[1] = uint16(g + ((w * (o[1] - g)) >> 16));
  d[2] = uint16(b + ((w * (o[2] - b)) >> 16));
}

inline void Pixel8(const Tables& t, const uint8* s, uint8* d) {
  const int32 r = s[0], g = s[1], b = s[2];
  int32 hue = 0, sat = 0, mx = r;
  if (r != g || g != b) {
    mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32 mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    hue = Hue8(r, g, b);
    sat = ((mx - mn) * 1024 + mx / 2) / mx;
  }
  const int32 w = t.weight[hue];
  const int32 u = (mx + 1) * t.valueGain[sat], v = u >> 8;
  const int32 m = t.newSaturation[sat];
  const int32 top = (255 * v + 512) >> 10;
  int32 o[3] = {top, top, top};
  if (u >= 256 && m > 0) {
    const int32 bottom = ((v * (1024 - m)) * 255 + 524288) >> 20, span = top - bottom;
    const uint8* p = colour::ProductTable.data();
    Recolour(t.destinationHue, top, bottom, [p, span](int32 k) { return int32(p[k * 256 + span]); }, o);
  }
  d[0] = uint8(r + ((w * (o[0] - r)) >> 16));
  d[1] = uint8(g + ((w * (o[1] - g)) >> 16));
  d[2] = uint8(b + ((w * (o[2] - b)) >> 16));
}

struct Kernel {
  using Params = Body;
  struct State {
    Tables tables;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);

  // The fast render: a pixel whose hue weighs nothing comes through as it
  // is (the blend adds nothing), so only its hue is worked out.
  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    const int32* weight = s.tables.weight;
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const Sample* src = t.In(t.out.left, y);
      Sample* dst = t.Out(t.out.left, y);
      for (int32 x = t.out.left; x < t.out.right; ++x, src += t.planes, dst += t.planes) {
        const int32 r = src[0], g = src[1], b = src[2];
        int32 hue = 0;
        if (r != g || g != b) {
          if constexpr (sizeof(Sample) == 1) {
            hue = Hue8(r, g, b);
          } else {
            hue = Hue16(r, g, b);
          }
        }
        if (weight[hue] == 0) {
          dst[0] = Sample(r), dst[1] = Sample(g), dst[2] = Sample(b);
        } else if constexpr (sizeof(Sample) == 1) {
          Pixel8(s.tables, src, dst);
        } else {
          Pixel16(s.tables, src, dst);
        }
      }
    }
  }

  // The plain walk, pixel by pixel: the reference every faster path matches.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const Sample* src = t.In(t.out.left, y);
      Sample* dst = t.Out(t.out.left, y);
      for (int32 x = t.out.left; x < t.out.right; ++x, src += t.planes, dst += t.planes) {
        if constexpr (sizeof(Sample) == 1) {
          Pixel8(s.tables, src, dst);
        } else {
          Pixel16(s.tables, src, dst);
        }
      }
    }
  }
};

}  // namespace vl::spectrane
