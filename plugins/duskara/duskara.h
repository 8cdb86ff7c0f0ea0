// Duskara: a tinted graduated glass. Each pixel's red, green and blue are
// multiplied by a transmission that absorbs the complement of the chosen
// colour, by an amount that follows the band (maximum on its full side,
// minimum beyond it) and falls off for bright pixels.
//
// Fixed point: Q15 fractions (32768 = 1.0); intensities in Q14 percent
// (16384 = 100 %). Every per-pixel product fits 32 unsigned bits: table
// entries and the highlight share are at most 32768, samples at most 32768.
#pragma once

#include <cstring>

#include "toolkits/gradient/gradient.h"

namespace vl::duskara {

using gradient::GradientParams;
using gradient::kRampEntries;

// An orange glass (255, 170, 0 in 8-bit terms) at 60 %, held back in the
// highlights to 3 %, along a band from 25 % to 67 % of the diagonal.
inline constexpr gradient::GradientDefaults kDefaults{{65535, 43690, 0}, 60, 0, 3, 25, 67, 0};
inline constexpr gradient::GradientFields kFields = gradient::MakeFields(kDefaults);
// showDialog stays in machine order in files: files already written rely on it.
inline constexpr ParamTable kParams{.fields = kFields.fields, .showDialogInMachineOrder = true};

struct Tables {
  // Share of the effect at brightness index 0 (dark) .. 2048 (white), Q15.
  int32 highlightCurve[kRampEntries];
  // Fraction of each channel absorbed at full effect, by ramp index, Q15.
  int32 absorption[3][kRampEntries];
  // Red's and green's entries in one word (each at most 32768: 16 bits), so
  // that a vector blend fetches both at once.
  uint32 redGreen[kRampEntries];
};

// Fills the tables from the parameters: floating point here only, once per
// render, so the blend is integer.
void BuildTables(const GradientParams& p, Tables* t);

// One pixel; L is the brightness index, w the ramp index.
template <typename Sample>
inline void BlendPixel(const Tables& t, const Sample* s, Sample* d, uint32 L, int32 w) {
  const auto e = uint32(t.highlightCurve[L]);
  for (int32 c = 0; c < 3; ++c) {
    const uint32 a = (e * uint32(t.absorption[c][w]) + 16384) >> 15;
    d[c] = Sample(((32768 - a) * s[c] + 16384) >> 15);
  }
}

// 8-bit: L = 2R + 5G + B + 8, 8..2048.
inline void Blend8(const Tables& t, const uint8* s, uint8* d, int32 w) {
  BlendPixel(t, s, d, 2u * s[0] + 5u * s[1] + s[2] + 8, w);
}

// 16-bit on 0..32768: L = (2R + 5G + B) >> 7, 0..2048 (no offset). Samples
// beyond the host's scale are held to the table's end.
inline void Blend16(const Tables& t, const uint16* s, uint16* d, int32 w) {
  const uint32 L = (2u * s[0] + 5u * s[1] + s[2]) >> 7;
  BlendPixel(t, s, d, L > 2048 ? 2048 : L, w);
}

// One row of pixels along precomputed ramp indexes, the blend of Blend8 and
// Blend16 with the tables in locals and each pixel's samples read before any
// is written. Every byte is theirs.
template <typename Sample>
void BlendRow(const Tables& t, const Sample* s, Sample* d, const uint16* ramps, int32 width, int32 planes) {
  const int32* curve = t.highlightCurve;
  const int32 *a0 = t.absorption[0], *a1 = t.absorption[1], *a2 = t.absorption[2];
  for (int32 x = 0; x < width; ++x, s += planes, d += planes) {
    const uint32 r = s[0], g = s[1], b = s[2];
    uint32 L;
    if constexpr (sizeof(Sample) == 1) {
      L = 2u * r + 5u * g + b + 8;
    } else {
      L = (2u * r + 5u * g + b) >> 7;
      L = L > 2048 ? 2048 : L;
    }
    const auto e = uint32(curve[L]);
    const uint32 w = ramps[x];
    const uint32 k0 = (e * uint32(a0[w]) + 16384) >> 15;
    const uint32 k1 = (e * uint32(a1[w]) + 16384) >> 15;
    const uint32 k2 = (e * uint32(a2[w]) + 16384) >> 15;
    d[0] = Sample(((32768 - k0) * r + 16384) >> 15);
    d[1] = Sample(((32768 - k1) * g + 16384) >> 15);
    d[2] = Sample(((32768 - k2) * b + 16384) >> 15);
  }
}

// A row blend with the processor's vector instructions, where it has them
// for pixels of that many samples; null otherwise. Same bytes as BlendRow.
// Without wordPermutes, the 16-bit blend that needs only AVX2 (the tests run
// both).
using RowBlend8 = void (*)(const Tables& t, const uint8* s, uint8* d, const uint16* ramps, int32 width);
using RowBlend16 = void (*)(const Tables& t, const uint16* s, uint16* d, const uint16* ramps, int32 width);
RowBlend8 FastRow8(int32 planes);
RowBlend16 FastRow16(int32 planes, bool wordPermutes = true);

// The render: the band's geometry, the tables and the ramp lookup, then the
// blend along the band.
struct Kernel {
  using Params = GradientParams;
  struct State {
    gradient::GradientGeometry geometry;
    gradient::RampLookup lookup;
    Tables tables;
    // The vector row blends for the image's pixels, or null for BlendRow.
    RowBlend8 row8 = nullptr;
    RowBlend16 row16 = nullptr;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);

  // Rows a few at a time: their ramp indexes, then the blend of each.
  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    gradient::RampWalker walker(s.geometry, s.lookup, t.out.left, t.out.top);
    uint16 ramps[gradient::kRampRows][kTileSize];
    for (int32 y = t.out.top; y < t.out.bottom; y += gradient::kRampRows) {
      const int32 rows = t.out.bottom - y < gradient::kRampRows ? t.out.bottom - y : gradient::kRampRows;
      walker.BeginRows(rows);
      for (int32 x = t.out.left; x < t.out.right; x += kTileSize) {
        const int32 width = t.out.right - x < kTileSize ? t.out.right - x : kTileSize;
        walker.Columns(width, ramps);
        for (int32 k = 0; k < rows; ++k) {
          const Sample* src = t.In(x, y + k);
          Sample* dst = t.Out(x, y + k);
          // The indexes along a row only fall or only rise: equal ends mean
          // one index for the row, and where the tables absorb nothing
          // there, the blend gives back the source.
          const uint16 w = ramps[k][0];
          if (ramps[k][width - 1] == w && s.tables.absorption[0][w] == 0 && s.tables.absorption[1][w] == 0 &&
              s.tables.absorption[2][w] == 0) {
            if (t.planes == 3) {
              std::memcpy(dst, src, size_t(width) * 3 * sizeof(Sample));
            } else {
              for (int32 i = 0; i < width; ++i)
                for (int32 c = 0; c < 3; ++c) dst[i * t.planes + c] = src[i * t.planes + c];
            }
            continue;
          }
          if constexpr (sizeof(Sample) == 1) {
            if (s.row8) {
              s.row8(s.tables, src, dst, ramps[k], width);
              continue;
            }
          } else {
            if (s.row16) {
              s.row16(s.tables, src, dst, ramps[k], width);
              continue;
            }
          }
          BlendRow(s.tables, src, dst, ramps[k], width, t.planes);
        }
      }
    }
  }

  // The plain walk, pixel by pixel: the reference every faster path matches.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    gradient::WalkTile(t, s.geometry, [&tables = s.tables](const Sample* src, Sample* dst, int32 w) {
      if constexpr (sizeof(Sample) == 1) {
        Blend8(tables, src, dst, w);
      } else {
        Blend16(tables, src, dst, w);
      }
    });
  }
};

}  // namespace vl::duskara
