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

// The tables again, laid out for a vector row: two 16-bit halves in each
// entry, so that one lookup brings both.
struct LaneTables {
  int32 gains[1530];  // by hue: saturation gain (low half), brightness gain (high half)
  // By saturation or value: what a lowering moves by, (cubic or 0) - i
  // (low half), and what a raising moves by, complement - i (high half).
  int32 saturationSpan[1025], brightnessSpan[1025];
};
void BuildLaneTables(const Tables& t, LaneTables* lanes);

// A row of pixels of 3 or 4 samples with the processor's vector
// instructions, where it has them; null otherwise. Same bytes as the plain
// walk.
using FastRow8 = void (*)(const Tables& t, const LaneTables& lanes, const uint8* s, uint8* d, int32 width);
using FastRow16 = void (*)(const Tables& t, const LaneTables& lanes, const uint16* s, uint16* d, int32 width);
FastRow8 VectorRow8(int32 planes);
FastRow16 VectorRow16(int32 planes);

struct Kernel {
  using Params = Body;
  struct State {
    Tables tables;
    LaneTables lanes;
    int32 planes = 0;  // the image's, which the rows below are for
    FastRow8 row8 = nullptr;
    FastRow16 row16 = nullptr;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);

  // The vector rows where the processor has them, else the plain walk.
  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    const auto row = [&s] {
      if constexpr (sizeof(Sample) == 1) {
        return s.row8;
      } else {
        return s.row16;
      }
    }();
    if (!row || t.planes != s.planes) {
      ProcessPlain(s, t);
      return;
    }
    for (int32 y = t.out.top; y < t.out.bottom; ++y) row(s.tables, s.lanes, t.In(t.out.left, y), t.Out(t.out.left, y), t.Width());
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
