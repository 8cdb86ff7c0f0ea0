// Monotique: black and white through a darkroom model in four stages, each
// switched on its own: a coloured filter before the lens, the film's
// response to six hues (and how it depends on saturation), the negative's
// and the print's exposure with a paper grade, and toning. All four are
// folded into tables once per render; per pixel: three input lookups, a
// hue and saturation in integers, three output lookups (one for 8 bits).
//
// Fixed point: levels 0..32768 (the host's 16-bit scale; 8-bit samples are
// scaled into it by the input tables); weights and the saturation curve
// Q15 (32768 = 1.0); hue 0..6144, 1024 per 60 degrees.
#pragma once

#include <cstddef>

#include "framework/core/render.h"
#include "framework/params/param_table.h"

namespace vl::monotique {

struct Body {
  CommonParams common;
  int32 filterOn;
  int32 filterHue;       // degrees 0..359
  int32 filterStrength;  // percent
  int32 responseOn;
  int32 response[6];  // red, yellow, green, cyan, blue, magenta: 0..100
  int32 gamma;        // -100..100
  int32 reserved;
  int32 tonalOn;
  int32 negativeExposure;  // -100..100
  int32 exposure;          // -100..100
  int32 multigrade;        // tenths of a paper grade, -10..50
  int32 toningOn;
  uint16 toning[3];  // 16 bits per component
  uint16 toningMode;  // 0 tint, 1 tone
  int32 intensity;    // percent
};
static_assert(sizeof(Body) == 340);

inline constexpr const char* kToningModes[] = {"Tint", "Tone"};
inline constexpr int32 kToningDefaults[] = {65535, 49344, 0};
inline constexpr int32 kResponseDefaults[] = {50, 50, 50, 50, 50, 50};

// On/off fields count any nonzero value as on and are never clamped.
constexpr uint8 kFieldOnOff = kFieldCopy | kFieldSwap | kFieldFile | kFieldSigned;

inline constexpr ParamField kFields[] = {
    {.name = "filterOn", .offset = offsetof(Body, filterOn), .flags = kFieldOnOff, .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "filterHue", .offset = offsetof(Body, filterHue), .def = 0, .lo = 0, .hi = 359,
     .control = ParamControl::Slider, .unit = "deg."},
    {.name = "filterStrength", .offset = offsetof(Body, filterStrength), .def = 90, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
    {.name = "responseOn", .offset = offsetof(Body, responseOn), .flags = kFieldOnOff, .def = 1, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "response", .offset = offsetof(Body, response), .def = 50, .lo = 0, .hi = 100, .count = 6,
     .defaults = kResponseDefaults, .control = ParamControl::Slider},
    {.name = "gamma", .offset = offsetof(Body, gamma), .def = 0, .lo = -100, .hi = 100,
     .control = ParamControl::Slider},
    {.name = "reserved", .offset = offsetof(Body, reserved), .flags = kFieldOnOff, .def = 0},
    {.name = "tonalOn", .offset = offsetof(Body, tonalOn), .flags = kFieldOnOff, .def = 1, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "negativeExposure", .offset = offsetof(Body, negativeExposure), .def = 0, .lo = -100, .hi = 100,
     .control = ParamControl::Slider},
    {.name = "exposure", .offset = offsetof(Body, exposure), .def = 0, .lo = -100, .hi = 100,
     .control = ParamControl::Slider},
    {.name = "multigrade", .offset = offsetof(Body, multigrade), .def = 20, .lo = -10, .hi = 50,
     .control = ParamControl::Slider, .decimals = 1},
    {.name = "toningOn", .offset = offsetof(Body, toningOn), .flags = kFieldOnOff, .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
    {.name = "toning", .offset = offsetof(Body, toning), .width = 2, .flags = kFieldCopy | kFieldSwap | kFieldFile,
     .def = 0, .lo = 0, .hi = 65535, .count = 3, .defaults = kToningDefaults, .control = ParamControl::Swatch},
    {.name = "toningMode", .offset = offsetof(Body, toningMode), .width = 2, .flags = kFieldStd, .def = 1, .lo = 0,
     .hi = 1, .control = ParamControl::Radio, .choices = kToningModes},
    {.name = "intensity", .offset = offsetof(Body, intensity), .def = 25, .lo = 0, .hi = 100,
     .control = ParamControl::Slider, .unit = "%"},
};
inline constexpr ParamTable kParams{.fields = kFields};

constexpr int32 kLevels = 32769;
constexpr int32 kHues = 6145;

// 32768 (1 - (x / 1024)^1.3) rounded, x = 0..1024: how a response rises
// from one hue's anchor to the next.
extern const uint16 kRiseWeights[1025];

struct ToneTables {
  int32 depth = 8;
  int32 saturationBend = 0;  // h of the saturation curve, Q15 (-32768..32768)
  int32 gains[3] = {};       // the filter's, Q15: a 16-bit input entry is (16384 + i * gain) >> 15
  uint16 input[3][kLevels];
  uint16 saturationCurve[kLevels];
  uint16 hueResponse[kHues];
  uint16 output[3][kLevels];
};

// Every table from the parameters, for 8 or 16 bits.
void BuildTables(const Body& p, int32 depth, ToneTables* t);

// The brightness 0..32768 of a pixel's filtered levels.
inline uint32 Brightness(const ToneTables& t, uint32 r, uint32 g, uint32 b) {
  if (r == g && g == b) return r;
  uint32 mx, mn, x;
  if (r >= g && g >= b) {
    mx = r, mn = b, x = ((g - b) << 10) / (r - b);
  } else if (r >= b && b > g) {
    mx = r, mn = g, x = 6144 - ((b - g) << 10) / (r - g);
  } else if (b > r && r >= g) {
    mx = b, mn = g, x = 4096 + ((r - g) << 10) / (b - g);
  } else if (g > r && b >= g) {
    mx = b, mn = r, x = 4096 - ((g - r) << 10) / (b - r);
  } else if (g > b && b >= r) {
    mx = g, mn = r, x = 2048 + ((b - r) << 10) / (g - r);
  } else {
    mx = g, mn = b, x = 2048 - ((r - b) << 10) / (g - b);
  }
  const uint32 s = ((mx - mn) << 15) / mx;
  const int64 keep = (int64(1073758208) - int64(t.hueResponse[x]) * int64(t.saturationCurve[s])) >> 15;
  return uint32((uint64(keep) * mx) >> 15);
}

// One pixel in place.
template <typename Sample>
inline void ConvertPixel(const ToneTables& t, Sample* p) {
  const uint32 d = Brightness(t, t.input[0][p[0]], t.input[1][p[1]], t.input[2][p[2]]);
  const uint32 k = 32768 - d;
  p[0] = Sample(t.output[0][k]);
  p[1] = Sample(t.output[1][k]);
  p[2] = Sample(t.output[2][k]);
}

// 8 bits: the three output bytes of each darkness packed in one word (red
// low), for the vector rows.
struct Tables8 {
  uint32 output[kLevels];
  // The input tables' low and high bytes, for byte permutes.
  alignas(64) uint8 inputLow[3][256];
  alignas(64) uint8 inputHigh[3][256];
};
void BuildTables8(const ToneTables& t, Tables8* out);

// A row of pixels of 3 or 4 samples with the processor's vector
// instructions, no wider than `widest` bits (the tests run each width);
// null where the processor lacks them. Same bytes as the plain walk.
using FastRow8 = void (*)(const ToneTables& t, const Tables8& s, const uint8* src, uint8* dst, int32 width);
using FastRow16 = void (*)(const ToneTables& t, const uint16* src, uint16* dst, int32 width);
FastRow8 VectorRow8(int32 planes, int32 widest = 512);
FastRow16 VectorRow16(int32 planes, int32 widest = 512);

struct Kernel {
  using Params = Body;
  struct State {
    ToneTables tables;
    Tables8 tables8;
    int32 planes = 0;  // the image's, which the rows below are for
    FastRow8 row8 = nullptr;  // null: the plain walk
    FastRow16 row16 = nullptr;
    // What the tables were last built from (depth 0: nothing yet), so that
    // a render with the same settings and depth (a repeat, the next image
    // of a batch) reuses them.
    Body builtFrom{};
    int32 builtDepth = 0;
    bool tables8Built = false;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);

  // The plain walk: the source row copied whole (further planes pass
  // through), then the first three samples of each pixel converted in
  // place. Samples beyond the host's scale are held to it. The reference
  // every faster path matches.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    const int32 n = t.Width(), planes = t.planes;
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const Sample* src = t.In(t.out.left, y);
      Sample* dst = t.Out(t.out.left, y);
      for (int32 i = 0; i < n * planes; ++i) dst[i] = src[i];
      for (int32 i = 0; i < n; ++i, dst += planes) {
        if constexpr (sizeof(Sample) == 2)
          for (int32 c = 0; c < 3; ++c) dst[c] = dst[c] > 32768 ? 32768 : dst[c];
        ConvertPixel(s.tables, dst);
      }
    }
  }

  // The vector rows where the processor has them, else the plain walk.
  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    if constexpr (sizeof(Sample) == 1) {
      if (!s.row8 || t.planes != s.planes) return ProcessPlain(s, t);
      for (int32 y = t.out.top; y < t.out.bottom; ++y)
        s.row8(s.tables, s.tables8, t.In(t.out.left, y), t.Out(t.out.left, y), t.Width());
    } else {
      if (!s.row16 || t.planes != s.planes) return ProcessPlain(s, t);
      for (int32 y = t.out.top; y < t.out.bottom; ++y)
        s.row16(s.tables, t.In(t.out.left, y), t.Out(t.out.left, y), t.Width());
    }
  }
};

}  // namespace vl::monotique
