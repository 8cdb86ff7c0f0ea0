// Spectrane's own: its tables, its dialog pieces (the swatch pair, the
// readout of the pixel under the cursor, picking the swatches' colour from
// the preview) and its descriptor.
#include "plugins/spectrane/spectrane.h"

#include "interface/fixed_text.h"
#include "framework/core/plugin.h"
#include "framework/core/pmath.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/swatch_pair.h"

namespace vl::spectrane {

void BuildTables(const Body& p, Tables* t) {
  const int32 srcHue = (p.sourceHue * kHueUnits + 1800) / 3600;
  const int32 srcSat = (p.sourceSaturation * 1024 + 500) / 1000;
  const int32 dstSat = (p.destinationSaturation * 1024 + 500) / 1000;
  const int32 dstVal = (p.destinationBrightness * 1024 + 500) / 1000;
  const int32 range = (p.range * 512 + 500) / 1000;  // hue units, at most about 120 degrees
  t->destinationHue = (p.destinationHue * kHueUnits + 1800) / 3600;

  for (int32 s = 0; s <= 1024; ++s) {
    if (srcSat == 0) {
      t->newSaturation[s] = 0;
      t->valueGain[s] = 1024;
      continue;
    }
    const int32 m = (s * dstSat + srcSat / 2) / srcSat;
    t->newSaturation[s] = m > 1024 ? 1024 : m;
    const int32 g = (s * (1024 - dstVal) + srcSat / 2) / srcSat;
    t->valueGain[s] = g < 1024 ? 1024 - g : 0;
  }

  for (int32 h = 0; h < kHueUnits; ++h) {
    int32 d = srcHue - h;
    if (d < -765) {
      d += kHueUnits;
    } else if (d > 765) {
      d -= kHueUnits;
    }
    d = d < 0 ? -d : d;
    t->weight[h] = d < range ? int32(65536.0 * pm::Cos(d * 1.5707963267949 / (range + 1))) : 0;
  }
}

void BuildLaneTables(const Tables& t, LaneTables* lanes) {
  for (int32 i = 0; i <= 1024; ++i) lanes->byFullness[i] = t.valueGain[i] | (t.newSaturation[i] << 16);
  // Recolour's sectors: the distance into the sector, and which channel
  // takes the top and which the middle (bit 0 red, 1 green, 2 blue).
  const int32 h = t.destinationHue;
  struct Layout {
    int32 ramp, top, mid;
  };
  const Layout l = h < 256     ? Layout{h, 1, 2}
                   : h <= 510  ? Layout{510 - h, 2, 1}
                   : h <= 765  ? Layout{h - 510, 2, 4}
                   : h <= 1020 ? Layout{1021 - h, 4, 2}
                   : h <= 1275 ? Layout{h - 1021, 4, 1}
                               : Layout{1531 - h, 1, 4};
  lanes->ramp = l.ramp, lanes->topChannels = l.top, lanes->midChannels = l.mid;
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  BuildTables(p, &s.tables);
  BuildLaneTables(s.tables, &s.lanes);
  s.planes = image.planes;
  s.row8 = VectorRow8(image.planes);
  s.row16 = VectorRow16(image.planes);
  return noErr;
}

namespace {

constexpr int32 kSource = 300, kDestination = 301;
constexpr int32 kBefore = 401, kAfter = 501;  // hue, saturation, brightness: +0, +1, +2

int32* Channels(Body& b, int32 swatch) { return swatch == 0 ? &b.sourceHue : &b.destinationHue; }

// The swatch's hue, saturation and brightness as an HsvColor, on screen
// through the 8-bit conversion.
void SwatchColour(const DialogContext& c, int32 swatch, uint16 rgb[3]) {
  const int32* v = Channels(c.Live<Body>(), swatch);
  const colour::HsvColor hsv{uint16((v[0] * 1530 + 1800) / 3600), uint16((v[1] * 1024 + 500) / 1000),
                             uint16((v[2] * 1024 + 500) / 1000)};
  uint8 b[3];
  colour::HsvToRgb8(hsv, b);
  for (int32 k = 0; k < 3; ++k) rgb[k] = uint16(b[k] * 257);
}

constexpr const char* kRowFields[2][3] = {{"sourceHue", "sourceSaturation", "sourceBrightness"},
                                          {"destinationHue", "destinationSaturation", "destinationBrightness"}};

void PointRows(const DialogContext& c, int32 swatch) {
  for (int32 k = 0; k < 3; ++k) ui::ShowInSlider(c, 101 + k, kRowFields[swatch][k]);
}

constexpr ui::SwatchPair kPair{.ids = {kSource, kDestination},
                               .firstTrackbar = 101,
                               .channels = 3,
                               .colour = SwatchColour,
                               .point = PointRows};

void InitDialog(const DialogContext& c) { ui::AttachSwatchPair(c, kPair); }

void RefreshDialog(const DialogContext& c) { ui::InvalidateSwatchPair(c, kPair); }

int32 HandleCommand(const DialogContext& c, uintptr_t wParam, intptr_t) {
  return ui::SwatchPairCommand(c, kPair, int32(os::LoWord(wParam))) ? 1 : 0;
}

void Dragged(const DialogContext& c, const ParamField& field) { ui::SwatchPairDragged(c, kPair, field); }

// A probed colour in the swatches' units: hue in tenths of a degree,
// saturation and brightness in tenths of a percent.
void Measure(const int32 levels[3], int32 out[3]) {
  uint16 l[3];
  for (int32 k = 0; k < 3; ++k) l[k] = uint16(levels[k] < 0 ? 0 : (levels[k] > 32768 ? 32768 : levels[k]));
  const colour::Hsv15Color h = colour::Rgb16ToHsv15(l[0], l[1], l[2]);
  out[0] = (h.hue * 3600 + 16384) >> 15;
  out[1] = (h.saturation * 1000 + 16384) >> 15;
  out[2] = (h.value * 1000 + 16384) >> 15;
}

// A click takes the colour under the cursor into the selected swatch, or
// with Alt into both, selecting the destination; a move shows it before
// and after filtering.
int32 Probe(const DialogContext& c, const PixelProbe* probe, bool clicked) {
  if (!probe) {
    for (int32 k = 0; k < 3; ++k) {
      os::SetDlgItemText(c.dialog, kBefore + k, "");
      os::SetDlgItemText(c.dialog, kAfter + k, "");
    }
    return 0;
  }
  int32 before[3], after[3];
  Measure(probe->before, before);
  Measure(probe->after, after);
  if (clicked) {
    Body& b = c.Live<Body>();
    const bool both = os::KeyHeld(os::VK_MENU);
    for (int32 s = 0; s < 2; ++s) {
      if (!both && s != ui::SelectedSwatch(c, kPair)) continue;
      for (int32 k = 0; k < 3; ++k) Channels(b, s)[k] = before[k];
    }
    if (both) ui::SelectSwatch(c, kPair, 1);
    ui::InvalidateSwatchPair(c, kPair);
    return 1;
  }
  char text[16];
  for (int32 k = 0; k < 3; ++k) {
    FormatFixed(before[k], 1, text, sizeof text);
    os::SetDlgItemText(c.dialog, kBefore + k, text);
    FormatFixed(after[k], 1, text, sizeof text);
    os::SetDlgItemText(c.dialog, kAfter + k, text);
  }
  return 0;
}

constexpr PluginDescriptor kSpectrane{
    .signature = FourCC("Spct"),
    .version = 1,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .checks = kCheckRGBOnly,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog,
               .refresh = RefreshDialog,
               .command = HandleCommand,
               .probe = Probe,
               .dragged = Dragged},
    .preview = PreviewVariant::PanAndProbe,
};

}  // namespace

}  // namespace vl::spectrane

VL_PLUGIN(vl::spectrane::kSpectrane)
