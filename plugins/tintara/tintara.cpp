// Tintara's own: its tables, the adoption of colours stored for another
// image mode, its dialog pieces (channel rows by mode, readouts, the pick
// from the preview) and its descriptor.
#include "plugins/tintara/tintara.h"

#include <cmath>
#include <cstring>

#include "interface/fixed_text.h"
#include "framework/core/host_calls.h"
#include "framework/core/pmath.h"
#include "framework/core/plugin.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/swatch_pair.h"

namespace vl::tintara {

Space SpaceOf(int32 mode) {
  switch (mode) {
    case plugInModeRGBColor:
    case plugInModeRGB48:
      return Space::Rgb;
    case plugInModeLabColor:
    case plugInModeLab48:
      return Space::Lab;
    default:
      return Space::Ink;
  }
}

ParamRange ChannelRange(int32 mode, int32 c) {
  if (SpaceOf(mode) == Space::Lab && (c == 1 || c == 2)) return {-1280, 1270};
  return {0, 1000};
}

void BuildFalloff(Falloff* f) {
  for (int32 i = 0; i < kFalloffEntries; ++i) {
    const double r = std::sqrt(i / 65536.0);
    f->weight[i] = uint16(int32(32768 * ((1 - r) * pm::Cos(1.57079632679489 * r)) + 0.5));
  }
}

void BuildCorrection(const Body& p, int32 mode, Correction* k) {
  const Space space = SpaceOf(mode);
  auto held = [mode](int32 v, int32 c) {
    const ParamRange r = ChannelRange(mode, c);
    return v < r.lo ? r.lo : v > r.hi ? r.hi : v;
  };
  const int32 range = p.range < 0 ? 0 : p.range > 1000 ? 1000 : p.range;
  // A channel's value (tenths) as a fraction, Lab's a and b moved to 0..1,
  // then as a level: named directly by RGB's and Lab's first three
  // channels, as ink by the rest.
  auto level = [space](int32 tenths, int32 c) {
    double v = tenths * 0.001;
    if (space == Space::Lab && (c == 1 || c == 2)) v = (v + 1.28) * 0.3921568627450981;
    const bool direct = space != Space::Ink && c < 3;
    return uint16(int32((direct ? v : 1 - v) * 32768 + 0.5));
  };
  for (int32 c = 0; c < 4; ++c) {
    k->source[c] = level(held(p.channel[c].source, c), c);
    k->destination[c] = level(held(p.channel[c].destination, c), c);
  }
  // Channels 4 and above take the range as both colours.
  k->extra = level(range, 4);

  const double x = range * 0.1;
  k->radius = int32((0.01 * x) * (0.01 * x * 65536) + 0.5);
  uint32 steps = ((uint32(k->radius) + 4) >> 3) + 1;
  // The scale follows the capped count: at 100.0 the radius is one full
  // channel span.
  if (steps > 4097) steps = 4097;
  k->steps = int32(steps);
  const double scale = 131072.0 / double(uint64(steps) * uint64(steps));
  k->scale = scale;
  for (int32 i = 0; i <= 4096; ++i) {
    const int32 d = i < k->steps ? int32(double(i) * double(i) * scale + 0.5) : kOutside;
    k->distance[4096 - i] = d;
    k->distance[4096 + i] = d;
  }
  for (int32 c = 0; c < 4; ++c) {
    const int32 delta = int32(k->destination[c]) - int32(k->source[c]);
    for (int32 w = 0; w < kWeightSteps; ++w) k->shift[c][w] = (512 + w * delta) >> 10;
  }
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  if (!s.falloffBuilt) {
    BuildFalloff(&s.falloff);
    s.falloffBuilt = true;
  }
  BuildCorrection(p, image.mode, &s.correction);
  const Correction& k = s.correction;
  for (int32 c = 0; c < 5; ++c)
    for (int32 v = 0; v < 256; ++v)
      s.near8[c][v] = k.distance[4096 + ((int32(Level8(uint32(v))) - int32(k.SourceLevel(c))) >> 3)];
  s.planes = image.planes;
  s.row8 = image.depth == 8 ? VectorRow8(image.planes) : nullptr;
  s.row16 = image.depth == 16 ? VectorRow16(image.planes) : nullptr;
  for (int32 c = 0; c < 3; ++c) {
    for (int32 v = 0; v < 256; ++v)
      s.lanes.nearLow[c][v] = s.near8[c][v] & 0xFFFF, s.lanes.nearHigh[c][v] = s.near8[c][v] >> 16;
    s.lanes.delta[c] = int32(k.destination[c]) - int32(k.source[c]);
  }
  return noErr;
}

namespace {

// ---- Colours of other image modes --------------------------------------------

// A channel value in tenths as the host's 8-bit component of the mode's
// colour space, and back: RGB percent as 0..255; ink percent (CMYK, grey)
// as 255 for no ink; L as 0..255, a and b as 0..255 around 128.
int16 ToComponent(Space space, int32 c, int32 v) {
  if (space == Space::Lab) return int16(c == 0 ? (v * 255 + 500) / 1000 : (v + 1285) / 10);
  if (space == Space::Rgb) return int16((v * 255 + 500) / 1000);
  return int16((255500 - v * 255) / 1000);
}
int32 FromComponent(Space space, int32 c, int32 v) {
  if (space == Space::Lab) return c == 0 ? (v * 1000 + 127) / 255 : v * 10 - 1280;
  if (space == Space::Rgb) return (v * 1000 + 127) / 255;
  return ((255 - v) * 1000 + 127) / 255;
}
int32 Components(int16 space) {
  if (space == plugIncolorServicesCMYKSpace) return 4;
  return space == plugIncolorServicesGraySpace ? 1 : 3;
}

// Both colours from one image mode's units to another's through the host's
// colour services: noErr, or 1204 (never shown) when the host cannot.
int16 ConvertColours(const FilterRecord* record, int32 from, int32 to, Body* p) {
  const int16 a = ColourSpaceOfMode(from), b = ColourSpaceOfMode(to);
  // The same space at another depth, or multichannel at either: the same units.
  if (a == b && (a != plugIncolorServicesChosenSpace || SpaceOf(from) == SpaceOf(to))) return noErr;
  if (a == plugIncolorServicesChosenSpace || b == plugIncolorServicesChosenSpace || !record ||
      !record->colorServices)
    return 1204;
  const Space sa = SpaceOf(from), sb = SpaceOf(to);
  for (int32 which = 0; which < 2; ++which) {
    int16 comps[4] = {0, 0, 0, 0};
    for (int32 c = 0; c < Components(a); ++c) {
      const int32 v = which == 0 ? p->channel[c].source : p->channel[c].destination;
      const ParamRange r = ChannelRange(from, c);
      comps[c] = ToComponent(sa, c, v < r.lo ? r.lo : v > r.hi ? r.hi : v);
    }
    if (ConvertColour(record, a, b, comps) != noErr) return 1204;
    for (int32 c = 0; c < 4; ++c) {
      // Channels the new space lacks (an alpha after a CMYK black) start clear.
      const int32 v = c < Components(b) ? FromComponent(sb, c, comps[c]) : 0;
      if (c >= Components(b) && c < Components(a)) {
        (which == 0 ? p->channel[c].source : p->channel[c].destination) = 0;
      } else if (c < Components(b)) {
        (which == 0 ? p->channel[c].source : p->channel[c].destination) = v;
      }
    }
  }
  return noErr;
}

// A body taken in: from the handle (or the settings through it) the colours
// arrive in the current image mode's units; a parameter file for another
// image mode is ignored.
bool Adopt(const FilterRecord* record, ParamSource from, void* body) {
  auto* p = static_cast<Body*>(body);
  if (!record) return true;
  const int32 mode = record->imageMode;
  if (p->colourMode == mode) return true;
  if (from == ParamSource::File) return false;
  if (from == ParamSource::Settings) return true;  // converted when the handle is loaded
  if (ConvertColours(record, p->colourMode, mode, p) != noErr) {
    // Colours the host cannot bring over mean nothing here.
    for (auto& ch : p->channel) ch.source = ch.destination = 0;
  }
  p->colourMode = mode;
  return true;
}

void Defaults(const FilterRecord* record, void* body) {
  static_cast<Body*>(body)->colourMode = record ? int32(record->imageMode) : int32(plugInModeRGBColor);
}

// ---- Dialog ------------------------------------------------------------------

constexpr int32 kSourceSwatch = 300, kDestinationSwatch = 301;
constexpr int32 kFirstLabel = 91, kFirstTrackbar = 101, kFirstEdit = 201;
constexpr int32 kBefore = 401, kAfter = 411;

// The channels a mode shows: RGB and Lab three, CMYK four, grey and
// multichannel their own planes (at most four).
int32 ShownChannels(const FilterRecord* record) {
  const int32 mode = record->imageMode;
  if (SpaceOf(mode) != Space::Ink) return 3;
  if (mode == plugInModeCMYKColor || mode == plugInModeCMYK64) return 4;
  const int32 planes = record->planes;
  return planes < 1 ? 1 : planes > 4 ? 4 : planes;
}

void PointRows(const DialogContext& c, int32 swatch) {
  for (int32 k = 0; k < 4; ++k) ui::ShowInSlider(c, kFirstTrackbar + k, swatch == 0 ? "source" : "destination", k);
}

// What a swatch shows: RGB directly; the other modes' colours through the
// host's colour services, as their 8-bit components (grey and
// multichannel as the grey of their first channel's ink). Without the
// services those cannot be shown: black.
void SwatchColour(const DialogContext& c, int32 swatch, uint16 rgb[3]) {
  const Body& p = c.Live<Body>();
  const int32 mode = c.record->imageMode;
  const Space space = SpaceOf(mode);
  int32 v[4];
  for (int32 k = 0; k < 4; ++k) {
    const ParamRange r = ChannelRange(mode, k);
    const int32 x = swatch == 0 ? p.channel[k].source : p.channel[k].destination;
    v[k] = x < r.lo ? r.lo : x > r.hi ? r.hi : x;
  }
  if (space == Space::Rgb) {
    for (int32 k = 0; k < 3; ++k) rgb[k] = uint16((v[k] * 65535 + 500) / 1000);
    return;
  }
  int16 from = ColourSpaceOfMode(mode);
  if (from == plugIncolorServicesChosenSpace) from = plugIncolorServicesGraySpace;
  int16 comps[4] = {0, 0, 0, 0};
  for (int32 k = 0; k < Components(from); ++k) comps[k] = ToComponent(space, k, v[k]);
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (ConvertColour(c.record, from, plugIncolorServicesRGBSpace, comps) != noErr) return;
  for (int32 k = 0; k < 3; ++k) rgb[k] = uint16((comps[k] < 0 ? 0 : comps[k] > 255 ? 255 : comps[k]) * 257);
}

constexpr ui::SwatchPair kPair{.ids = {kSourceSwatch, kDestinationSwatch},
                               .firstTrackbar = kFirstTrackbar,
                               .channels = 4,
                               .colour = SwatchColour,
                               .point = PointRows};

void InitDialog(const DialogContext& c) {
  const int32 mode = c.record->imageMode;
  const int32 shown = ShownChannels(c.record);
  static const char* const kLabels[3][4] = {{"R", "G", "B", ""}, {"L", "a", "b", ""}, {"C", "M", "Y", "K"}};
  const bool cmyk = mode == plugInModeCMYKColor || mode == plugInModeCMYK64;
  const char* const* labels = SpaceOf(mode) == Space::Rgb   ? kLabels[0]
                              : SpaceOf(mode) == Space::Lab ? kLabels[1]
                              : cmyk                        ? kLabels[2]
                                                            : nullptr;
  for (int32 k = 0; k < 4; ++k) {
    const ParamRange r = ChannelRange(mode, k);
    ui::SetSliderRange(c, kFirstTrackbar + k, r.lo, r.hi);
    if (labels) os::SetDlgItemText(c.dialog, kFirstLabel + k, labels[k]);
    const bool visible = k < shown;
    ui::ShowControl(c, kFirstTrackbar + k, visible);
    ui::ShowControl(c, kFirstEdit + k, visible);
    ui::ShowControl(c, kFirstLabel + k, visible);
    ui::ShowControl(c, kBefore + k, visible);
    ui::ShowControl(c, kAfter + k, visible);
  }
  ui::AttachSwatchPair(c, kPair);
}

// A readout value in tenths from a probe level, by channel.
int32 Readout(int32 mode, int32 c, int32 level) {
  if (SpaceOf(mode) == Space::Lab && (c == 1 || c == 2)) return ((level * 2550 + 16384) >> 15) - 1280;
  return (level * 1000 + 16384) >> 15;
}

void ShowReadout(os::Window dialog, int32 id, int32 tenths, bool empty) {
  char text[32] = "";
  if (!empty) FormatFixed(tenths, 1, text, sizeof text);
  os::SetDlgItemText(dialog, id, text);
}

int32 Probe(const DialogContext& c, const PixelProbe* probe, bool clicked) {
  const int32 mode = c.record->imageMode;
  const int32 shown = ShownChannels(c.record);
  int32 picked[4] = {};
  bool supplied[4] = {};
  for (int32 k = 0; k < 4; ++k) {
    const bool has = probe && k < shown && probe->before[k] >= 0 && probe->after[k] >= 0;
    supplied[k] = has;
    picked[k] = has ? Readout(mode, k, probe->before[k]) : 0;
    ShowReadout(c.dialog, kBefore + k, picked[k], !has);
    ShowReadout(c.dialog, kAfter + k, has ? Readout(mode, k, probe->after[k]) : 0, !has);
  }
  if (!clicked || !probe) return 0;
  Body& p = c.Live<Body>();
  const bool both = os::KeyHeld(os::VK_MENU);
  const int32 selected = ui::SelectedSwatch(c, kPair);
  for (int32 k = 0; k < 4; ++k) {
    // Channel 3 whenever the probe has it (an alpha plane too).
    if (k == 3 && probe->before[3] >= 0) picked[3] = Readout(mode, 3, probe->before[3]), supplied[3] = true;
    if (!supplied[k]) continue;
    if (both || selected == 0) p.channel[k].source = picked[k];
    if (both || selected == 1) p.channel[k].destination = picked[k];
  }
  if (both) ui::SelectSwatch(c, kPair, 1);
  ui::InvalidateSwatchPair(c, kPair);
  return 1;
}

// A click on a swatch selects it: the rows show its colour.
int32 HandleCommand(const DialogContext& c, uintptr_t wParam, intptr_t) {
  return ui::SwatchPairCommand(c, kPair, int32(os::LoWord(wParam))) ? 1 : 0;
}

void RefreshDialog(const DialogContext& c) { ui::InvalidateSwatchPair(c, kPair); }

void Dragged(const DialogContext& c, const ParamField& field) { ui::SwatchPairDragged(c, kPair, field); }

constexpr PluginDescriptor kTintara{
    .signature = FourCC("Tntr"),
    .version = 2,
    .blockSize = 552,
    .resources = PluginResources,
    .defaults = Defaults,
    .adopt = Adopt,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog,
               .refresh = RefreshDialog,
               .command = HandleCommand,
               .probe = Probe,
               .dragged = Dragged},
    .preview = PreviewVariant::PanAndProbe,
};

}  // namespace

}  // namespace vl::tintara

VL_PLUGIN(vl::tintara::kTintara)
