/*
 * Converts pixels between RGB and two fixed-point HSV forms. The forward paths first return early
 * for grey pixels, with hue and saturation 0. For other pixels, SectorOf finds the hue sector and
 * its num / den, and the sector term comes from a QuotientTable lookup for bytes or from a
 * division for 16-bit levels. The reverse paths turn the hue into h6, and SectorRgb ramps one
 * channel between top and bottom, the brightest and dimmest levels. The row functions loop the
 * one-pixel ones.
 */
#include "toolkits/colour/colour.h"

namespace vl::colour {

namespace {

constexpr ByteTable MakeQuotientTable() {
  ByteTable t{};
  for (uint32 n = 1; n < 256; ++n) {
    // Row 0 is never written and stays 0. The n > d test also covers d = 0, so no entry divides by
    // zero. Example: n = 128, d = 255 gives (32640 + 127) / 255 = 128.
    for (uint32 d = 0; d < 256; ++d) t[n * 256 + d] = n > d ? 255 : uint8((255 * n + d / 2) / d);
  }
  return t;
}

constexpr ByteTable MakeProductTable() {
  ByteTable t{};
  for (uint32 a = 0; a < 256; ++a) {
    for (uint32 x = 0; x < 256; ++x) t[a * 256 + x] = uint8((a * x + 127) / 255);
  }
  return t;
}

// The hue sector of a non-grey pixel: the hue is base + sign * term, the
// term being num / den of one sector. Bases are in sectors of the circle
// (0 red, 2 green, 4 blue, 6 red again).
struct Sector {
  int32 base;
  int32 sign;
  uint32 num, den;
};

// For a non-grey pixel, each branch gives den = max - min > 0 and num <= den, and ties go to the
// earlier branch. Example: (255, 128, 0) is sector 0 with 128 / 255, so its hue is 128, about
// halfway from red to yellow.
inline Sector SectorOf(uint32 r, uint32 g, uint32 b) {
  if (r >= g && g >= b) return {0, 1, g - b, r - b};
  if (r >= b && b > g) return {6, -1, b - g, r - g};
  if (b > r && r >= g) return {4, 1, r - g, b - g};
  if (g > r && b >= g) return {4, -1, g - r, b - r};
  if (g > b && b >= r) return {2, 1, b - r, g - r};
  return {2, -1, r - b, g - b};  // g > r > b
}

inline uint32 Max3(uint32 r, uint32 g, uint32 b) {
  uint32 m = r > g ? r : g;
  return m > b ? m : b;
}
inline uint32 Min3(uint32 r, uint32 g, uint32 b) {
  uint32 m = r < g ? r : g;
  return m < b ? m : b;
}

// RGB from h6 (six times the hue, 32768 per sector), top and bottom in the
// output's scale. `edge` is the last h6 of the first sector: 32767 for the
// HsvColor forms, 32768 for Hsv15Color; the later thresholds follow it.
template <int32 edge>
inline void SectorRgb(int32 h6, int32 top, int32 bottom, int32 out[3]) {
  // 64-bit so that hues beyond the circle stay defined; in range the
  // product fits 31 bits.
  const int64 span = top - bottom;
  // ramp(at) rounds span * (h6 - at) / 32768. Each branch sets the leading channel to top and the
  // trailing one to bottom, and moves the third by a ramp that is 0 or span at the sector's ends.
  // Example: h6 = 16384 gives a green of bottom + span / 2.
  auto ramp = [&](int32 at) { return int32((span * (h6 - at) + 16384) >> 15); };
  if (h6 <= edge) {
    out[0] = top, out[1] = top + ramp(32768), out[2] = bottom;
  } else if (h6 <= edge + 32768) {
    out[0] = bottom - ramp(65536), out[1] = top, out[2] = bottom;
  } else if (h6 <= edge + 2 * 32768) {
    out[0] = bottom, out[1] = top, out[2] = top + ramp(98304);
  } else if (h6 <= edge + 3 * 32768) {
    out[0] = bottom, out[1] = bottom - ramp(131072), out[2] = top;
  } else if (h6 <= edge + 4 * 32768) {
    out[0] = top + ramp(163840), out[1] = bottom, out[2] = top;
  } else {
    out[0] = top, out[1] = bottom, out[2] = top - ramp(163840);
  }
}

// h6 of an HsvColor hue: 1530 units to 196608.
inline int32 HueToH6(uint32 hue) { return int32((uint64(hue) * 65793 + 256) >> 9); }

}  // namespace

constexpr ByteTable QuotientTable = MakeQuotientTable();
constexpr ByteTable ProductTable = MakeProductTable();

HsvColor Rgb8ToHsv(uint8 r, uint8 g, uint8 b) {
  // Scales a byte to 0..1024: (255 * 257 + 33) >> 6 = 1024.
  if (r == g && g == b) return {0, 0, uint16((uint32(r) * 257 + 33) >> 6)};
  const uint32 mx = Max3(r, g, b), chroma = mx - Min3(r, g, b);
  const Sector s = SectorOf(r, g, b);
  const int32 term = QuotientTable[s.num * 256 + s.den];
  // Saturation is chroma * 1024 / mx, rounded. Example: (255, 128, 0) gives saturation 1024 and
  // value 1024.
  return {uint16(s.base * 255 + s.sign * term), uint16(((chroma << 10) + mx / 2) / mx),
          uint16((mx * 257 + 33) >> 6)};
}

HsvColor Rgb16ToHsv(uint16 r, uint16 g, uint16 b) {
  if (r == g && g == b) return {0, 0, uint16((uint32(r) + 16) >> 5)};
  const uint32 mx = Max3(r, g, b), chroma = mx - Min3(r, g, b);
  const Sector s = SectorOf(r, g, b);
  const int32 term = int32((s.num * 255 + s.den / 2) / s.den);
  int32 hue = s.base * 255 + s.sign * term;
  if (hue == kHueTurn) hue = 0;  // r >= b > g with a term of 0
  return {uint16(hue), uint16((chroma * 1024 + mx / 2) / mx), uint16((mx + 16) >> 5)};
}

Hsv15Color Rgb16ToHsv15(uint16 r, uint16 g, uint16 b) {
  if (r == g && g == b) return {0, 0, r};
  const uint32 mx = Max3(r, g, b), chroma = mx - Min3(r, g, b);
  const Sector s = SectorOf(r, g, b);
  // Six times the hue, 32768 per sector.
  const int32 term = int32((s.num * 32768 + s.den / 2) / s.den);
  const int32 six = s.base * 32768 + s.sign * term;
  // Adding 3 before dividing by 6 rounds to the nearest hue. Saturation is chroma * 32768 / mx,
  // rounded, and value is the brightest level unscaled.
  return {uint16((six + 3) / 6), uint16(((chroma << 15) + mx / 2) / mx), uint16(mx)};
}

void HsvToRgb15(HsvColor c, uint16 rgb[3]) {
  const int32 top = int32(c.value) << 5;
  if (c.value == 0 || c.saturation == 0) {
    rgb[0] = rgb[1] = rgb[2] = uint16(top);
    return;
  }
  // Bottom is top times 1 - saturation / 1024, rounded. Example: value 1024 and saturation 512
  // give top 32768 and bottom 16384.
  const int32 bottom = int32(((1024 - int64(c.saturation)) * top + 512) >> 10);
  int32 out[3];
  SectorRgb<32767>(HueToH6(c.hue), top, bottom, out);
  rgb[0] = uint16(out[0]), rgb[1] = uint16(out[1]), rgb[2] = uint16(out[2]);
}

void HsvToRgb8(HsvColor c, uint8 rgb[3]) {
  if (c.value == 0) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  const int32 top = int32((uint32(c.value) * 255 + 512) >> 10);
  if (c.saturation == 0) {
    rgb[0] = rgb[1] = rgb[2] = uint8(top);
    return;
  }
  // Bottom is taken from value rather than from the rounded top, so it is rounded only once. The
  // product is at most 1024 * 1024 * 255, which fits in 32 bits.
  const int32 bottom = int32(((1024 - uint32(c.saturation)) * c.value * 255 + 524288) >> 20);
  int32 out[3];
  SectorRgb<32767>(HueToH6(c.hue), top, bottom, out);
  rgb[0] = uint8(out[0]), rgb[1] = uint8(out[1]), rgb[2] = uint8(out[2]);
}

void Hsv15ToRgb15(Hsv15Color c, uint16 rgb[3]) {
  const int32 top = c.value;
  if (c.value == 0 || c.saturation == 0) {
    rgb[0] = rgb[1] = rgb[2] = uint16(top);
    return;
  }
  const int32 bottom = top - int32((uint32(top) * c.saturation + 16384) >> 15);
  int32 out[3];
  // A hue of 32768 per turn, times six, is 32768 per sector, the scale SectorRgb uses, so no
  // HueToH6 is needed.
  SectorRgb<32768>(int32(c.hue) * 6, top, bottom, out);
  rgb[0] = uint16(out[0]), rgb[1] = uint16(out[1]), rgb[2] = uint16(out[2]);
}

void PureHueRgb15(int32 hue, uint16 rgb[3]) { HsvToRgb15(HsvColor{uint16(hue), 1024, 1024}, rgb); }

void Rgb8ToHsv(const uint8* rgb, int32 step, HsvColor* hsv, int32 count) {
  // Only the RGB side moves by step; the HSV side holds one entry per pixel, and a count of 0 or
  // less converts nothing.
  for (int32 i = 0; i < count; ++i, rgb += step) hsv[i] = Rgb8ToHsv(rgb[0], rgb[1], rgb[2]);
}

void Rgb16ToHsv(const uint16* rgb, int32 step, HsvColor* hsv, int32 count) {
  for (int32 i = 0; i < count; ++i, rgb += step) hsv[i] = Rgb16ToHsv(rgb[0], rgb[1], rgb[2]);
}

void Rgb16ToHsv15(const uint16* rgb, int32 step, Hsv15Color* hsv, int32 count) {
  for (int32 i = 0; i < count; ++i, rgb += step) hsv[i] = Rgb16ToHsv15(rgb[0], rgb[1], rgb[2]);
}

void HsvToRgb8(const HsvColor* hsv, uint8* rgb, int32 step, int32 count) {
  for (int32 i = 0; i < count; ++i, rgb += step) HsvToRgb8(HsvColor(hsv[i]), rgb);
}

void HsvToRgb15(const HsvColor* hsv, uint16* rgb, int32 step, int32 count) {
  for (int32 i = 0; i < count; ++i, rgb += step) HsvToRgb15(HsvColor(hsv[i]), rgb);
}

void Hsv15ToRgb15(const Hsv15Color* hsv, uint16* rgb, int32 step, int32 count) {
  for (int32 i = 0; i < count; ++i, rgb += step) Hsv15ToRgb15(Hsv15Color(hsv[i]), rgb);
}

}  // namespace vl::colour
