// Nebulin: fog along a graduated band. Each pixel first mixes the source
// with a blurred copy, then mixes the result towards the fog colour; both
// shares follow the band along a raised-cosine ramp. The blur radius
// follows the image's size and Maximum.
//
// Fixed point: the shares are Q14 (16384 = 1.0); (X' - X) * share stays
// within 2^30 on both depths.
#pragma once

#include "toolkits/blur/blur.h"
#include "toolkits/gradient/gradient.h"

namespace vl::nebulin {

using gradient::GradientParams;
using gradient::kRampEntries;

// A white fog at 70 %, none beyond the band from 25 % to 67 % of the
// diagonal; High-light is kept but never shown nor used.
inline constexpr gradient::GradientDefaults kDefaults{{65535, 65535, 65535}, 70, 0, 3, 25, 67, 0};
inline constexpr gradient::GradientFields kFields = gradient::MakeFields(kDefaults);
// showDialog stays in machine order in files: files already written rely on it.
inline constexpr ParamTable kParams{.fields = kFields.fields, .showDialogInMachineOrder = true};

constexpr int32 kMaxMargin = 250;

struct Tables {
  int32 fog[kRampEntries];   // share of the fog colour, Q14, by ramp index
  int32 blur[kRampEntries];  // share of the blurred image, Q14
};
void BuildTables(const GradientParams& p, Tables* t);

// The fog colour in the render's sample scale (0..255 or 0..32768).
void FogColour(const GradientParams& p, int32 depth, int32 out[3]);

// Maximum percent of the largest radius of the full image (its diagonal *
// 250 / 4096, at most 250), divided by the reduction.
int32 Margin(int32 maximum, int32 width, int32 height, Fixed inputRate);

// One pixel: x the source, d the blurred pixel, overwritten with the result.
template <typename Sample>
inline void Blend(const Tables& t, const int32 fog[3], const Sample* x, Sample* d, int32 w) {
  const int32 b = t.blur[w], f = t.fog[w];
  for (int32 c = 0; c < 3; ++c) {
    const int32 X = x[c];
    const int32 e = X + (((int32(d[c]) - X) * b) >> 14);
    d[c] = Sample(e + (((fog[c] - e) * f) >> 14));
  }
}

struct Kernel {
  using Params = GradientParams;
  struct State {
    int32 margin = 0;
    int32 fog[3] = {};
    Tables tables;
    gradient::GradientGeometry geometry;
    gradient::RampLookup lookup;
  };
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s);
  static Rect InputRect(const State& s, const Rect& out, const ImageInfo&) { return blur::Grow(out, s.margin); }
  // At least the scratch image: 756 rows of 256 pixels (the margin stays at
  // or below 250); more when the host offers it, so the final render's
  // tiles can be wide at a large margin.
  static int32 ScratchSize(const ImageInfo& image) {
    return blur::TentScratch(image, image.planes * (image.depth == 16 ? 387072 : 193536));
  }
  // The final render's tiles: as large as the streaming blur's memory
  // allows, in whole 256 x 256 cells (or the image's whole side), since the
  // fog's distances are carried across each cell from its corner, as over
  // the 256 x 256 tiles of the preview: tiling never changes a byte.
  static TileExtent TileSize(const State& s, const ImageInfo& image);

  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    Run<Sample, false>(s, t);
  }
  // The blur as its plain walk goes, then the same blend: the reference.
  template <typename Sample>
  static void ProcessPlain(const State& s, const Tile<Sample>& t) {
    Run<Sample, true>(s, t);
  }

 private:
  template <typename Sample, bool kPlain>
  static void Run(const State& s, const Tile<Sample>& t);
};

}  // namespace vl::nebulin
