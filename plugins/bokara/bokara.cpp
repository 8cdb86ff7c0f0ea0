// Bokara's own: the row radii, the blur of a tile by row or by alpha, the
// alpha check boxes and its descriptor.
#include "plugins/bokara/bokara.h"

#include "framework/ui/param_dialog.h"

namespace vl::bokara {

void BuildRows(int32 distance, int32 blurDepth, int32 height, int32 rate, Fixed inputRate, Rows* out) {
  if (rate < 1) rate = 1;
  const int64 fixedRate = inputRate > 0 ? inputRate : 0x10000;
  int32 h = (rate - 1 + height) / rate;
  if (h < 1) h = 1;
  if (h > kMaxRows) h = kMaxRows;
  const int64 d = (blurDepth * 255 + 50) / 100;
  // d / rate rounded half up; an odd 16.16 rate is doubled first.
  int64 m = fixedRate % 2 ? (2 * d * 65536 + fixedRate) / (2 * fixedRate) : (d * 65536 + fixedRate / 2) / fixedRate;
  if (m > blur::kMaxRadius) m = blur::kMaxRadius;  // a rate below 1 would pass it
  const auto margin = int32(m);
  const int32 e = int32((int64(distance) * h * 2 + 100) / 200);
  const int32 f = h - e > e ? h - e : e;
  out->height = h, out->margin = margin, out->focus = e;
  for (int32 i = 0; i < h; ++i) {
    const int64 g = i > e ? i - e : e - i;
    out->radius[kPad + i] =
        uint8(f % 2 ? (2 * margin * g + f) / (2 * f) : (margin * g + f / 2) / f);
  }
  for (int32 i = 0; i < kPad; ++i) {
    out->radius[i] = out->radius[kPad];
    out->radius[kPad + h + i] = out->radius[kPad + h - 1];
  }
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  BuildRows(p.distance, p.blurDepth, image.height, image.rate, image.inputRate, &s.rows);
  s.useMap = image.planes >= 4 && p.useAlpha == 1;
  if (s.useMap)
    blur::BuildRadiusTable(p.distance * 0.0375 + 0.25, s.rows.margin, p.invert == 1, image.depth, &s.radius);
  return noErr;
}

template <typename Sample, bool kPlain>
void Kernel::Run(const State& s, const Tile<Sample>& t) {
  if (!t.scratch) return;  // the framework always hands the block over
  const int32 margin = s.rows.margin;
  if (!s.useMap) {
    auto* scratch = reinterpret_cast<Sample*>(t.scratch);  // the whole block
    if (kPlain) {
      blur::TileRowsPlain(t, margin, s.rows.Row0(), scratch);
    } else {
      blur::TileRows(t, margin, s.rows.Row0(), scratch);
    }
    return;
  }
  // Where every pixel of the input takes one radius the map is the fixed
  // tent of that radius, even (both passes take half).
  if (!kPlain) {
    const int32 one = blur::OneRadius(t, t.in, s.radius);
    if (one >= 0) {
      blur::TileTent(t, one & ~1, reinterpret_cast<Sample*>(t.scratch));
    } else {
      blur::TileAlpha(t, margin, s.radius, reinterpret_cast<Sample*>(t.scratch));
    }
    return;
  }
  // The plain walk, 256 x 256 pixels at a time from the tile's corner.
  uint8* map = t.scratch;
  auto* scratch = reinterpret_cast<Sample*>(t.scratch + blur::kMapBytes);
  for (int32 top = t.out.top; top < t.out.bottom; top += kTileSize)
    for (int32 left = t.out.left; left < t.out.right; left += kTileSize) {
      const Rect out{int16(top), int16(left), int16(t.out.bottom - top < kTileSize ? t.out.bottom : top + kTileSize),
                     int16(t.out.right - left < kTileSize ? t.out.right : left + kTileSize)};
      const Tile<Sample> part = blur::PartOf(t, out, margin);
      blur::FillRadiusMap(part, s.radius, map);
      blur::TileMapPlain(part, margin, map, scratch);
    }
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

constexpr PluginDescriptor kBokara{
    .signature = FourCC("Bkra"),
    .version = 4,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .checks = blur::kBlurChecks,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog},
};

}  // namespace

}  // namespace vl::bokara

VL_PLUGIN(vl::bokara::kBokara)
