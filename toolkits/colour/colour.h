// Fixed-point HSV colour forms and their conversions to and from RGB, 8 and
// 16 bits, with the tables that make the 8-bit paths division-free.
// Algorithms only: the hue bar and the swatch pair are the framework's
// widgets.
//
// RGB levels are bytes 0..255 or 16-bit levels 0..32768 (the host's 16-bit
// range). Each row conversion walks count pixels; the RGB side steps by
// `step` samples per pixel, so interleaved image rows with extra planes can
// be converted where they lie. A pixel is read whole before it is written.
#pragma once

#include <array>

#include "interface/host_api.h"

namespace vl::colour {

// Hue 0..1530, 255 per 60 degrees (0 red, 255 yellow, 510 green, 765 cyan,
// 1020 blue, 1275 magenta, 1530 red again); saturation (chroma / value) and
// value (brightest channel) 0..1024.
struct HsvColor {
  uint16 hue;
  uint16 saturation;
  uint16 value;
};

// Hue 0..32768 (32768 = 360 degrees), saturation and value 0..32768.
struct Hsv15Color {
  uint16 hue;
  uint16 saturation;
  uint16 value;
};

constexpr int32 kHueTurn = 1530;     // HsvColor hue units per turn
constexpr int32 kHsvOne = 1024;      // HsvColor saturation and value at full
constexpr int32 kLevelOne = 32768;   // 16-bit level at full intensity

// Entry n * 256 + d: 255 * n / d rounded half up for 1 <= d and n <= d,
// 255 for n > d, 0 in row n = 0: the term of the hue sector times 255.
using ByteTable = std::array<uint8, 65536>;
extern const ByteTable QuotientTable;
// Entry a * 256 + x: (a * x + 127) / 255, the product of two bytes on the
// byte scale.
extern const ByteTable ProductTable;

void Rgb8ToHsv(const uint8* rgb, int32 step, HsvColor* hsv, int32 count);
void Rgb16ToHsv(const uint16* rgb, int32 step, HsvColor* hsv, int32 count);
void HsvToRgb8(const HsvColor* hsv, uint8* rgb, int32 step, int32 count);
void HsvToRgb15(const HsvColor* hsv, uint16* rgb, int32 step, int32 count);
void Rgb16ToHsv15(const uint16* rgb, int32 step, Hsv15Color* hsv, int32 count);
void Hsv15ToRgb15(const Hsv15Color* hsv, uint16* rgb, int32 step, int32 count);

// One pixel of each, for callers that convert as they go.
HsvColor Rgb8ToHsv(uint8 r, uint8 g, uint8 b);
HsvColor Rgb16ToHsv(uint16 r, uint16 g, uint16 b);
void HsvToRgb8(HsvColor c, uint8 rgb[3]);
void HsvToRgb15(HsvColor c, uint16 rgb[3]);
Hsv15Color Rgb16ToHsv15(uint16 r, uint16 g, uint16 b);
void Hsv15ToRgb15(Hsv15Color c, uint16 rgb[3]);

// The colour of a hue (0..1529) at full saturation and value, as 16-bit
// levels: what a hue bar paints.
void PureHueRgb15(int32 hue, uint16 rgb[3]);

}  // namespace vl::colour
