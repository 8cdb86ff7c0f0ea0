// Balvesta: a hue-band equaliser of saturation and brightness. Each pixel
// goes to HsvColor (hue 0..1529, saturation and value 0..1024), its
// saturation and value move through per-hue gains and per-bank master
// curves, and it comes back with its hue unchanged.
//
// Gains are -1024..1024 (1024 = a full step towards the bank's curve);
// curves map 0..1024 to 0..1024.
#pragma once

#include <cstddef>

#include "framework/core/render.h"
#include "framework/params/param_table.h"
#include "toolkits/colour/colour.h"

namespace vl::balvesta {

struct Body {
  CommonParams common;
  int32 saturation[6];  // red, yellow, green, cyan, blue, magenta: -100..100
  int32 saturationMaster;
  int32 saturationPreserveMax;  // 0 or 1
  int32 brightness[6];
  int32 brightnessMaster;
  int32 brightnessPreserveMax;
  int32 reserved[2];  // zero; neither copied nor stored
};
static_assert(sizeof(Body) == 332);
static_assert(offsetof(Body, saturation) == 260 && offsetof(Body, brightnessPreserveMax) == 320);
constexpr int32 kBlockSize = kHeaderSize + int32(sizeof(Body));

#define VL_BALVESTA_BAND(bank, Bank, k, Hue)                                                          \
  {.name = #bank #Hue, .offset = offsetof(Body, bank) + 4 * k, .def = 0, .lo = -100, .hi = 100, \
   .control = ParamControl::Slider}
inline constexpr ParamField kFields[] = {
    VL_BALVESTA_BAND(saturation, Saturation, 0, Red),
    VL_BALVESTA_BAND(saturation, Saturation, 1, Yellow),
    VL_BALVESTA_BAND(saturation, Saturation, 2, Green),
    VL_BALVESTA_BAND(saturation, Saturation, 3, Cyan),
    VL_BALVESTA_BAND(saturation, Saturation, 4, Blue),
    VL_BALVESTA_BAND(saturation, Saturation, 5, Magenta),
    {.name = "saturationMaster", .offset = offsetof(Body, saturationMaster), .def = 0, .lo = -100, .hi = 100,
     .control = ParamControl::Slider},
    {.name = "saturationPreserveMax", .offset = offsetof(Body, saturationPreserveMax), .def = 1, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    VL_BALVESTA_BAND(brightness, Brightness, 0, Red),
    VL_BALVESTA_BAND(brightness, Brightness, 1, Yellow),
    VL_BALVESTA_BAND(brightness, Brightness, 2, Green),
    VL_BALVESTA_BAND(brightness, Brightness, 3, Cyan),
    VL_BALVESTA_BAND(brightness, Brightness, 4, Blue),
    VL_BALVESTA_BAND(brightness, Brightness, 5, Magenta),
    {.name = "brightnessMaster", .offset = offsetof(Body, brightnessMaster), .def = 0, .lo = -100, .hi = 100,
     .control = ParamControl::Slider},
    {.name = "brightnessPreserveMax", .offset = offsetof(Body, brightnessPreserveMax), .def = 1, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
};
#undef VL_BALVESTA_BAND
inline constexpr ParamTable kParams{.fields = kFields};

struct Tables {
  int32 cubic[1025];            // 1024 * (i / 1024)^3, rounded
  int32 cubicComplement[1025];  // 1024 * (1 - (1 - i / 1024)^3), rounded
  int32 saturationGain[1530], brightnessGain[1530];  // by hue
  int32 saturationMaster[1025], brightnessMaster[1025];
  // What a lowering moves towards, per bank: the cubic with Preserve Max,
  // otherwise zero.
  bool saturationPreserve, brightnessPreserve;
};

// Floating point here only (powers and cosines), once per render.
void BuildTables(const Body& p, Tables* t);

// One pixel's saturation and value; the hue stays.
inline colour::HsvColor Adjust(const Tables& t, colour::HsvColor c) {
  // 16-bit samples beyond the host's scale give values past 1024: held to
  // the tables' end.
  const int32 h = c.hue, s = c.saturation, v = c.value > 1024 ? 1024 : c.value;
  const int32 gs = t.saturationGain[h];
  int32 s1;
  if (gs < 0) {
    const int32 to = t.saturationPreserve ? t.cubic[s] : 0;
    s1 = s - (((to - s) * gs) >> 10);
  } else {
    s1 = s + (((t.cubicComplement[s] - s) * gs) >> 10);
  }
  const int32 gb = t.brightnessGain[h] * s;  // greys keep their value
  int32 v1;
  if (gb < 0) {
    const int32 to = t.brightnessPreserve ? t.cubic[v] : 0;
    v1 = v - (((to - v) * gb) >> 20);
  } else {
    v1 = v + (((t.cubicComplement[v] - v) * gb) >> 20);
  }
  return {c.hue, uint16(t.saturationMaster[s1]), uint16(t.brightnessMaster[v1])};
}

struct Kernel {
  using Params = Body;
  struct State {
    Tables tables;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);

  // The fast render: in 8 bits colours met lately in the tile are looked
  // up; 16 bits walk as the plain render does.
  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    if constexpr (sizeof(Sample) == 1) {
      colour::RecentColours recent;
      for (int32 y = t.out.top; y < t.out.bottom; ++y) {
        const uint8* src = t.In(t.out.left, y);
        uint8* dst = t.Out(t.out.left, y);
        for (int32 x = t.out.left; x < t.out.right; ++x, src += t.planes, dst += t.planes) {
          const uint32 key = src[0] | (uint32(src[1]) << 8) | (uint32(src[2]) << 16);
          uint32 out;
          if (!recent.Find(key, &out)) {
            uint8 o[3];
            colour::HsvToRgb8(Adjust(s.tables, colour::Rgb8ToHsv(src[0], src[1], src[2])), o);
            out = o[0] | (uint32(o[1]) << 8) | (uint32(o[2]) << 16);
            recent.Store(key, out);
          }
          dst[0] = uint8(out), dst[1] = uint8(out >> 8), dst[2] = uint8(out >> 16);
        }
      }
    } else {
      ProcessPlain(s, t);
    }
  }

  // The plain walk, row by row through the toolkit's conversions: the
  // reference every faster path matches.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    colour::HsvColor row[kTileSize];
    for (int32 y = t.out.top; y < t.out.bottom; ++y)
      for (int32 x0 = t.out.left; x0 < t.out.right; x0 += kTileSize) {
      const int32 width = t.out.right - x0 < kTileSize ? t.out.right - x0 : kTileSize;
      const Sample* src = t.In(x0, y);
      Sample* dst = t.Out(x0, y);
      if constexpr (sizeof(Sample) == 1) {
        colour::Rgb8ToHsv(src, t.planes, row, width);
      } else {
        colour::Rgb16ToHsv(src, t.planes, row, width);
      }
      for (int32 x = 0; x < width; ++x) row[x] = Adjust(s.tables, row[x]);
      if constexpr (sizeof(Sample) == 1) {
        colour::HsvToRgb8(row, dst, t.planes, width);
      } else {
        colour::HsvToRgb15(row, dst, t.planes, width);
      }
    }
  }
};

}  // namespace vl::balvesta
