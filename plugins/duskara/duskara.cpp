// Duskara's own: its tables, the render along the band, its dialog pieces
// (the glass swatch with the host's picker, Maximum kept at or above
// Minimum) and its descriptor.
#include "plugins/duskara/duskara.h"

#include <cmath>

#include "framework/core/pmath.h"
#include "framework/core/plugin.h"
#include "framework/ui/colour_swatch.h"
#include "framework/ui/coupled_sliders.h"

namespace vl::duskara {

void BuildTables(const GradientParams& p, Tables* t) {
  // The powers are the portable ones so that every build has the same
  // tables; the power 0.5 is the square root, exact everywhere.
  const int32 h = p.highlight * 32768 / 100;
  for (int32 i = 0; i <= 2048; ++i)
    t->highlightCurve[2048 - i] = int32(std::sqrt(i / 2048.0) * (32768 - h) + h + 0.5);

  const int32 maxQ = (p.maximum * 20972 + 16) / 128;
  const int32 minQ = (p.minimum * 20972 + 16) / 128;
  for (int32 r = 0; r <= 2048; ++r) {
    const double C = r / 2048.0;
    const double D = pm::Pow(C, 1.1);
    const double G = 1 - pm::Pow(1 - C, 1.3);
    const double W = (G - D) * C + D;
    const auto K = uint32(int32(W * (maxQ - minQ) + minQ));
    for (int32 c = 0; c < 3; ++c) t->absorption[c][r] = int32((K * (65535u - p.colour[c]) + 16384) >> 15);
    t->redGreen[r] = uint32(t->absorption[0][r]) | (uint32(t->absorption[1][r]) << 16);
  }
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  s.geometry = gradient::ComputeGeometry(image, p);
  gradient::BuildRampLookup(s.geometry, &s.lookup);
  BuildTables(p, &s.tables);
  s.row8 = FastRow8(image.planes);
  s.row16 = FastRow16(image.planes);
  return noErr;
}

namespace {

constexpr int32 kSwatch = 300;

void GlassRows(const void* params, int32 y, int32 top, int32 bottom, uint16 rgb[3]) {
  gradient::SwatchRowColour(*static_cast<const GradientParams*>(params), y, top, bottom, rgb);
}

void InitDialog(const DialogContext& c) { ui::AttachSwatch(c.dialog, kSwatch, GlassRows); }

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

constexpr PluginDescriptor kDuskara{
    .signature = FourCC("Dska"),
    .version = 6,
    .blockSize = gradient::kBlockSize,
    .resources = PluginResources,
    .checks = kCheckRGBOnly,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog, .refresh = RefreshDialog, .command = HandleCommand, .dragged = SliderDragged},
};

}  // namespace

}  // namespace vl::duskara

VL_PLUGIN(vl::duskara::kDuskara)
