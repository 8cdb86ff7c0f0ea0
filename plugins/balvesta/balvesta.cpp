// Balvesta's own: its tables, the readout of the pixel under the cursor,
// the hue bar, and its descriptor.
#include "plugins/balvesta/balvesta.h"

#include "interface/fixed_text.h"
#include "framework/core/plugin.h"
#include "framework/core/pmath.h"
#include "framework/ui/hue_bar.h"

namespace vl::balvesta {

namespace {

// A bank's six bands blended round the circle: each band's value holds at
// its hue (0, 255, ..., 1275) and passes into the next along a raised
// cosine.
void BuildGain(const int32 bands[6], const double w[256], int32 gain[1530]) {
  double b[6];
  for (int32 k = 0; k < 6; ++k) b[k] = double(int32(bands[k] * 10.24));
  for (int32 h = 0; h < 1530; ++h) {
    const int32 sector = h / 255, i = h % 255;
    const double a = b[sector], c = b[(sector + 1) % 6];
    double g;
    if (sector % 2 == 0) {
      g = a * w[i] + c * (1 - w[i]);  // from a band's hue towards the next
    } else {
      g = a * (1 - w[255 - i]) + c * w[255 - i];  // arriving at the next band's hue
    }
    gain[h] = int32(g);
  }
}

void BuildMaster(const Tables& t, int32 master, int32 curve[1025]) {
  const int32 m = int32(master * 10.24);
  for (int32 i = 0; i <= 1024; ++i)
    curve[i] = m < 0 ? i - (((t.cubic[i] - i) * m) >> 10) : i + (((t.cubicComplement[i] - i) * m) >> 10);
}

}  // namespace

void BuildTables(const Body& p, Tables* t) {
  for (int32 i = 0; i <= 1024; ++i) {
    const double a = pm::Pow(i * 0.0009765625, 3.0);
    t->cubic[i] = int32(1024 * a + 0.5);
    t->cubicComplement[1024 - i] = int32((1 - a) * 1024 + 0.5);
  }
  double w[256];
  for (int32 k = 0; k < 256; ++k) w[k] = (pm::Cos(k * 3.14159265358979 * 0.00392156862745098) + 1.0) * 0.5;
  BuildGain(p.saturation, w, t->saturationGain);
  BuildGain(p.brightness, w, t->brightnessGain);
  BuildMaster(*t, p.saturationMaster, t->saturationMaster);
  BuildMaster(*t, p.brightnessMaster, t->brightnessMaster);
  t->saturationPreserve = p.saturationPreserveMax != 0;
  t->brightnessPreserve = p.brightnessPreserveMax != 0;
}

void BuildLaneTables(const Tables& t, LaneTables* lanes) {
  const auto pair = [](int32 low, int32 high) { return int32(uint32(low) & 0xFFFF) | int32(uint32(high) << 16); };
  for (int32 h = 0; h < 1530; ++h) lanes->gains[h] = pair(t.saturationGain[h], t.brightnessGain[h]);
  for (int32 i = 0; i <= 1024; ++i) {
    lanes->saturationSpan[i] = pair((t.saturationPreserve ? t.cubic[i] : 0) - i, t.cubicComplement[i] - i);
    lanes->brightnessSpan[i] = pair((t.brightnessPreserve ? t.cubic[i] : 0) - i, t.cubicComplement[i] - i);
  }
}

int16 Kernel::Prepare(const Params& p, const ImageInfo& image, State& s) {
  BuildTables(p, &s.tables);
  s.planes = image.planes;
  s.row8 = VectorRow8(image.planes);
  s.row16 = VectorRow16(image.planes);
  if (s.row8 || s.row16) BuildLaneTables(s.tables, &s.lanes);
  return noErr;
}

namespace {

constexpr int32 kHueBar = 301;
constexpr int32 kBefore = 11, kAfter = 21;  // red, green, blue: +0, +1, +2

void InitDialog(const DialogContext& c) { ui::AttachHueBar(c.dialog, kHueBar, colour::PureHueRgb15); }

// Levels under the cursor: 0..255 for an 8-bit image, percent with one
// decimal for a 16-bit one.
void ShowLevel(const DialogContext& c, int32 id, int32 level, bool deep) {
  level = level < 0 ? 0 : (level > 32768 ? 32768 : level);
  char text[16];
  if (deep) {
    FormatFixed((level * 1000 + 16384) >> 15, 1, text, sizeof text);
  } else {
    FormatFixed((level * 255 + 16384) / 32768, 0, text, sizeof text);
  }
  os::SetDlgItemText(c.dialog, id, text);
}

int32 Probe(const DialogContext& c, const PixelProbe* probe, bool) {
  const bool deep = c.record && c.record->depth == 16;
  for (int32 k = 0; k < 3; ++k) {
    if (probe) {
      ShowLevel(c, kBefore + k, probe->before[k], deep);
      ShowLevel(c, kAfter + k, probe->after[k], deep);
    } else {
      os::SetDlgItemText(c.dialog, kBefore + k, "");
      os::SetDlgItemText(c.dialog, kAfter + k, "");
    }
  }
  return 0;
}

constexpr PluginDescriptor kBalvesta{
    .signature = FourCC("Blvs"),
    .version = 4,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .checks = kCheckRGBOnly,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog, .probe = Probe},
    .preview = PreviewVariant::PanAndProbe,
};

}  // namespace

}  // namespace vl::balvesta

VL_PLUGIN(vl::balvesta::kBalvesta)
