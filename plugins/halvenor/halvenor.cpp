// Halvenor's own: its curves, the blur and blend of a tile, the alpha
// check boxes and its descriptor.
#include "plugins/halvenor/halvenor.h"

#include <cmath>

#include "framework/core/pmath.h"
#include "framework/ui/param_dialog.h"

namespace vl::halvenor {

namespace {

int64 RoundedQuotient(int64 a, int64 b) { return (a + b / 2) / b; }

}  // namespace

int32 Margin(int32 radiation, int32 width, int32 height, Fixed inputRate) {
  const auto d = int64(std::sqrt(double(height) * height + double(width) * width));
  int64 r = d * 255 / 4096;
  if (r > 255) r = 255;
  const int64 rate = inputRate > 0 ? inputRate : 0x10000;
  const int64 m = RoundedQuotient(radiation * RoundedQuotient(r * 65536, rate), 100);
  return int32(m > blur::kMaxRadius ? blur::kMaxRadius : m);  // a rate below 1 would pass it
}

void BuildTables(const HalvenorParams& p, int32 depth, Tables* t) {
  const int32 top = depth == 16 ? kWeightTop16 : kWeightTop8;
  for (int32 b = 0; b <= top; ++b) {
    const double x = double(b) / top;
    t->weight[b] = int32(p.intensity * ((1 - x * x) * 32768 * 0.01) + 0.5);
  }
  const double k = p.radiation * 0.0025 + 1.0;
  if (depth == 16) {
    const int32 m = int32(p.mist * 81.92 + 0.5);
    for (int32 i = 0; i <= 32768; ++i) {
      t->mist16[i] = m + (i * (32768 - m) + 16384) / 32768;
      t->glow16[i] = int32((1 - pm::Pow(1 - double(i) / 32768, k)) * 32768 + 0.5);
    }
  } else {
    const int32 m = int32(p.mist * 0.6375 + 0.5);
    for (int32 i = 0; i <= 255; ++i) {
      t->mist8[i] = uint8(m + (i * (255 - m) + 127) / 255);
      t->glow8[i] = uint8(int32((1 - pm::Pow(1 - double(i) / 255, k)) * 255 + 0.5));
    }
  }
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  s.margin = Margin(p.radiation, image.width, image.height, image.inputRate);
  BuildTables(p, image.depth, &s.tables);
  s.useMap = image.planes >= 4 && p.useAlpha == 1;
  const bool fast = image.planes == 3 || image.planes == 4;
  s.row8 = fast ? FastBlendRow8() : nullptr;
  s.row16 = fast ? FastBlendRow16() : nullptr;
  if (s.useMap) blur::BuildRadiusTable(50 * 0.0375 + 0.25, s.margin, p.invert == 1, image.depth, &s.radius);
  return noErr;
}

namespace {

// The blend of one row: the source from the input at the same place, the
// blurred pixel from the output; by the fast row when there is one.
template <typename Sample>
struct BlendRows {
  using Fast = void (*)(const Tables&, const Sample*, Sample*, int32, int32);
  const Tables& tables;
  const Tile<Sample>& t;
  Fast fast;
  void Row(int32 y) const {
    const Sample* x = t.In(t.out.left, y);
    Sample* d = t.Out(t.out.left, y);
    if (fast) {
      fast(tables, x, d, t.Width(), t.planes);
      return;
    }
    for (int32 i = 0, W = t.Width(), P = t.planes; i < W; ++i, x += P, d += P) Blend(tables, x, d);
  }
  static void Done(const void* self, int32 y) { static_cast<const BlendRows*>(self)->Row(y); }
};

}  // namespace

template <typename Sample, bool kPlain>
void Kernel::Run(const State& s, const Tile<Sample>& t) {
  if (!t.scratch) return;  // the framework always hands the block over
  uint8* map = t.scratch;
  auto* scratch = reinterpret_cast<Sample*>(t.scratch + blur::kMapBytes);
  typename BlendRows<Sample>::Fast fast = nullptr;
  if constexpr (!kPlain) {
    if constexpr (sizeof(Sample) == 1) {
      fast = s.row8;
    } else {
      fast = s.row16;
    }
  }
  const BlendRows<Sample> blend{s.tables, t, fast};
  if (!kPlain && !s.useMap) {
    // Each row blended as the blur finishes it; the whole block for the blur.
    blur::TileTent(t, s.margin, reinterpret_cast<Sample*>(t.scratch), {BlendRows<Sample>::Done, &blend});
    return;
  }
  if (s.useMap) {
    blur::FillRadiusMap(t, s.radius, map);
    if (kPlain) {
      blur::TileMapPlain(t, s.margin, map, scratch);
    } else {
      blur::TileMap(t, s.margin, map, scratch);
    }
  } else {
    blur::TileTentPlain(t, s.margin, scratch);
  }
  for (int32 y = t.out.top; y < t.out.bottom; ++y) blend.Row(y);
}

template void Kernel::Run<uint8, false>(const State&, const Tile<uint8>&);
template void Kernel::Run<uint8, true>(const State&, const Tile<uint8>&);
template void Kernel::Run<uint16, false>(const State&, const Tile<uint16>&);
template void Kernel::Run<uint16, true>(const State&, const Tile<uint16>&);

namespace {

// The alpha check boxes mean something only with an alpha plane.
void InitDialog(const DialogContext& c) {
  const bool alpha = c.record->planes >= 4;
  ui::EnableField(c, "useAlpha", alpha, "it needs an alpha plane (an image of four planes)");
  ui::EnableField(c, "invert", alpha, "it needs an alpha plane (an image of four planes)");
}

constexpr PluginDescriptor kHalvenor{
    .signature = FourCC("Hlvn"),
    .version = 4,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .checks = blur::kBlurChecks,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog},
};

}  // namespace

}  // namespace vl::halvenor

VL_PLUGIN(vl::halvenor::kHalvenor)
