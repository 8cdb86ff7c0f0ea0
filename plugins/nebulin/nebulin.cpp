// Nebulin's own: its tables and fog colour, the blur and blend of a tile,
// its dialog pieces (the fog swatch with the host's picker, Maximum kept at
// or above Minimum, High-light hidden) and its descriptor.
#include "plugins/nebulin/nebulin.h"

#include <cmath>

#include "framework/core/pmath.h"
#include "framework/ui/colour_swatch.h"
#include "framework/ui/coupled_sliders.h"
#include "framework/ui/param_dialog.h"

namespace vl::nebulin {

namespace {

int64 RoundedQuotient(int64 a, int64 b) { return (a + b / 2) / b; }

}  // namespace

void BuildTables(const GradientParams& p, Tables* t) {
  const int32 maxQ = (p.maximum * 20972 + 16) / 128;
  const int32 minQ = (p.minimum * 20972 + 16) / 128;
  for (int32 i = 0; i <= gradient::kRampMax; ++i) {
    const double v = 0.5 - pm::Cos(i * (1 / 2048.0) * 3.14159265358979) * 0.5;
    const double K = v * (maxQ - minQ) + minQ;
    t->fog[i] = int32(0.5 + K);
    t->blur[i] = int32(16384 * std::sqrt(K * (1 / 16384.0)) + 0.5);
  }
}

void FogColour(const GradientParams& p, int32 depth, int32 out[3]) {
  for (int32 c = 0; c < 3; ++c) {
    const int32 fog = (p.colour[c] + 1) >> 1;
    out[c] = depth == 16 ? fog : (fog * 255 + 16384) >> 15;
  }
}

int32 Margin(int32 maximum, int32 width, int32 height, Fixed inputRate) {
  const auto d = int64(std::sqrt(double(height) * height + double(width) * width));
  int64 r = d * 250 / 4096;
  if (r > kMaxMargin) r = kMaxMargin;
  const int64 rate = inputRate > 0 ? inputRate : 0x10000;
  const int64 m = RoundedQuotient(maximum * RoundedQuotient(r * 65536, rate), 100);
  return int32(m > kMaxMargin ? kMaxMargin : m);  // a rate below 1 would pass it
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  FogColour(p, image.depth, s.fog);
  BuildTables(p, &s.tables);
  s.margin = Margin(p.maximum, image.width, image.height, image.inputRate);
  s.geometry = gradient::ComputeGeometry(image, p);
  gradient::BuildRampLookup(s.geometry, &s.lookup);
  return noErr;
}

TileExtent Kernel::TileSize(const State& s, const ImageInfo& image) {
  TileExtent e = blur::TentTiles(s.margin, image, ScratchSize(image));
  const int32 fw = image.filter.right - image.filter.left, fh = image.filter.bottom - image.filter.top;
  if (e.width < fw) e.width -= e.width % kTileSize;
  if (e.height < fh) e.height -= e.height % kTileSize;
  return e;
}

namespace {

#if defined(__linux__) && defined(__x86_64__) && !defined(__clang__)
#define VL_NEBULIN_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define VL_NEBULIN_VECTORS
#endif

// Blend of n pixels of one ramp index w: where both shares are 0 the
// source itself; three planes 16 pixels at a time, the same arithmetic.
template <typename Sample>
VL_NEBULIN_VECTORS void BlendRun(const Kernel::State& s, const Sample* __restrict x, Sample* __restrict d, int32 n,
                                 int32 planes, int32 w) {
  const int32 b = s.tables.blur[w], f = s.tables.fog[w];
  if (b == 0 && f == 0) {
    for (int32 i = 0; i < n; ++i) d[i * planes] = x[i * planes], d[i * planes + 1] = x[i * planes + 1], d[i * planes + 2] = x[i * planes + 2];
    return;
  }
  int32 i = 0;
  if (planes == 3) {
    constexpr int32 kLanes = 48;
    int32 fog[kLanes];
    for (int32 l = 0; l < kLanes; ++l) fog[l] = s.fog[l % 3];
    for (; i + kLanes / 3 <= n; i += kLanes / 3) {
      const Sample* xi = x + 3 * i;
      Sample* di = d + 3 * i;
      for (int32 l = 0; l < kLanes; ++l) {
        const int32 X = xi[l];
        const int32 e = X + (((int32(di[l]) - X) * b) >> 14);
        di[l] = Sample(e + (((fog[l] - e) * f) >> 14));
      }
    }
  }
  for (; i < n; ++i) Blend(s.tables, s.fog, x + i * planes, d + i * planes, w);
}

// The fog over the blurred tile's rows as the blur writes them, while they
// are in the cache: the tile's 256 x 256 cells from its corner, each walked
// from its own corner (its rows' distances added from there in order), four
// rows at a time when the fourth row of a group (or a cell's last) is done.
template <typename Sample>
struct FogOver {
  const Kernel::State& s;
  const Tile<Sample>& t;

  static void Done(const void* context, int32 y) {
    const auto& f = *static_cast<const FogOver*>(context);
    const Tile<Sample>& t = f.t;
    const int32 top = t.out.top + (y - t.out.top) / kTileSize * kTileSize;  // the cell's
    const int32 first = y - (y - top) % gradient::kRampRows;                  // the group's
    if (y - first + 1 < gradient::kRampRows && y + 1 < t.out.bottom && y + 1 - top < kTileSize) return;
    f.Rows(top, first, y - first + 1);
  }

  void Rows(int32 top, int32 first, int32 rows) const {
    uint16 ramps[gradient::kRampRows][kTileSize];
    for (int32 left = t.out.left; left < t.out.right; left += kTileSize) {
      const int32 width = t.out.right - left < kTileSize ? t.out.right - left : kTileSize;
      gradient::RampWalker walker(s.geometry, s.lookup, left, top);
      for (int32 y = top; y < first; y += gradient::kRampRows) walker.BeginRows(gradient::kRampRows);
      walker.BeginRows(rows);
      walker.Columns(width, ramps);
      for (int32 k = 0; k < rows; ++k) {
        const uint16* w = ramps[k];
        // Runs of one ramp index (a whole row when the band lies across).
        for (int32 i = 0, end; i < width; i = end) {
          for (end = i + 1; end < width && w[end] == w[i];) ++end;
          BlendRun(s, t.In(left + i, first + k), t.Out(left + i, first + k), end - i, t.planes, w[i]);
        }
      }
    }
  }
};

}  // namespace

template <typename Sample, bool kPlain>
void Kernel::Run(const State& s, const Tile<Sample>& t) {
  if (!t.scratch) return;  // the framework always hands the block over
  auto* scratch = reinterpret_cast<Sample*>(t.scratch);
  if (kPlain) {
    blur::TileTentPlain(t, s.margin, scratch);
    gradient::WalkTile(t, s.geometry,
                       [&s](const Sample* x, Sample* d, int32 w) { Blend(s.tables, s.fog, x, d, w); });
  } else {
    const FogOver<Sample> fog{s, t};
    blur::TileTent(t, s.margin, scratch, blur::RowDone{FogOver<Sample>::Done, &fog});
  }
}

template void Kernel::Run<uint8, false>(const State&, const Tile<uint8>&);
template void Kernel::Run<uint8, true>(const State&, const Tile<uint8>&);
template void Kernel::Run<uint16, false>(const State&, const Tile<uint16>&);
template void Kernel::Run<uint16, true>(const State&, const Tile<uint16>&);

namespace {

constexpr int32 kSwatch = 300;

void FogRows(const void* params, int32 y, int32 top, int32 bottom, uint16 rgb[3]) {
  gradient::SwatchRowColour(*static_cast<const GradientParams*>(params), y, top, bottom, rgb);
}

void InitDialog(const DialogContext& c) {
  ui::AttachSwatch(c.dialog, kSwatch, FogRows);
  // High-light lies below the dialog's bottom: bound, never seen.
  ui::ShowField(c, "highlight", false);
}

void RefreshDialog(const DialogContext& c) { ui::InvalidateSwatch(c.dialog, kSwatch); }

// A click on the swatch opens the host's colour picker; a cancel keeps the
// colour and still refreshes.
int32 HandleCommand(const DialogContext& c, uintptr_t wParam, intptr_t) {
  if (int32(os::LoWord(wParam)) != kSwatch) return 0;
  ui::PickColour(c.record, c.Live<GradientParams>().colour);
  ui::InvalidateSwatch(c.dialog, kSwatch);
  return 1;
}

void SliderDragged(const DialogContext& c, const ParamField& field) {
  ui::KeepOrdered(c, field, "maximum", "minimum");
  ui::RedrawSwatch(c.dialog, kSwatch);
}

constexpr PluginDescriptor kNebulin{
    .signature = FourCC("Nbln"),
    .version = 4,
    .blockSize = gradient::kBlockSize,
    .resources = PluginResources,
    .checks = blur::kBlurChecks,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog, .refresh = RefreshDialog, .command = HandleCommand, .dragged = SliderDragged},
};

}  // namespace

}  // namespace vl::nebulin

VL_PLUGIN(vl::nebulin::kNebulin)
