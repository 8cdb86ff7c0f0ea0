/*
 * The Testcontrols plug-in: a kernel that swaps one exact colour for another, can invert, and
 * lifts one plane, plus dialog hooks that tie a swatch pair to the colour rows, attach a hue bar,
 * gate the boost check box on an alpha plane and hide the secret row. A second dialog takes a
 * focal length of one's own, and a label reports the preview probe. Prepare copies the parameters
 * into State once, and Process then reads only State for each tile. The descriptor at the end
 * binds the render and every dialog hook, and VL_PLUGIN exports it.
 */
#include "tests/testplugin/controls.h"

#include <cstdio>

#include "interface/fixed_text.h"
#include "framework/core/plugin.h"
#include "framework/ui/hue_bar.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/swatch_pair.h"
#include "toolkits/colour/colour.h"

namespace vl::testcontrols {

namespace {

struct Kernel {
  using Params = Body;
  struct State {
    bool invert = false;
    int32 plane = 0;
    int32 lift = 0;  // 8-bit levels
    int32 source[3] = {};
    int32 target[3] = {};
  };

  // Mode 1 returns memFullErr, so setup fails and nothing renders. The lift doubles only with
  // boost on and at least four planes: lift 10 gives 20 on four planes but stays 10 on three.
  static int16 Prepare(const Body& p, const ImageInfo& image, State& s) {
    if (p.mode == 1) return memFullErr;
    s.invert = p.mode == 2;
    s.plane = p.plane;
    s.lift = p.lift * (p.boost && image.planes >= 4 ? 2 : 1);
    for (int32 c = 0; c < 3; ++c) s.source[c] = p.source[c], s.target[c] = p.target[c];
    return noErr;
  }

  template <typename Sample>
  static void Process(const State& s, const Tile<Sample>& t) {
    const bool deep = sizeof(Sample) == 2;
    const int32 full = deep ? 32768 : 255;
    // Source, target and lift are kept in 8-bit levels; level scales them with Sample8To16 so they
    // compare with 16-bit samples, whose full value is 32768.
    auto level = [deep](int32 v8) { return deep ? int32(Sample8To16(uint32(v8))) : v8; };
    // Only the first three planes at most are read and written here.
    const int32 n = t.planes < 3 ? t.planes : 3;
    for (int32 y = t.out.top; y < t.out.bottom; ++y) {
      const Sample* src = t.In(t.out.left, y);
      Sample* dst = t.Out(t.out.left, y);
      for (int32 x = 0; x < t.Width(); ++x, src += t.planes, dst += t.planes) {
        int32 v[3] = {};
        // A match needs all three planes equal, so an image of fewer than three planes never has
        // its colour replaced.
        bool match = n == 3;
        for (int32 c = 0; c < n; ++c) {
          v[c] = src[c];
          match = match && v[c] == level(s.source[c]);
        }
        // The order is replacement, then inversion, then lift, then a clamp to 0..full. In 8-bit,
        // inverting the default blue target (0,0,255) gives (255,255,0), and a lift of 20 on plane
        // 0 gives 275, which is clamped to 255.
        for (int32 c = 0; c < n; ++c) {
          if (match) v[c] = level(s.target[c]);
          if (s.invert) v[c] = full - v[c];
          if (c == s.plane) v[c] += level(s.lift);
          dst[c] = Sample(v[c] < 0 ? 0 : (v[c] > full ? full : v[c]));
        }
      }
    }
  }
};

// The swatch pair shows the two colours; the selected one is the one the
// rows edit.
void PairColour(const DialogContext& c, int32 swatch, uint16 rgb[3]) {
  const Body& b = c.Live<Body>();
  // Multiplying by 257 maps 8-bit 255 to 65535.
  for (int32 k = 0; k < 3; ++k) rgb[k] = uint16((swatch == 0 ? b.source[k] : b.target[k]) * 257);
}

void PointRows(const DialogContext& c, int32 swatch) {
  // Rows 102..104 show element k of the selected swatch's field.
  for (int32 k = 0; k < 3; ++k) ui::ShowInSlider(c, 102 + k, swatch == 0 ? "source" : "target", k);
}

constexpr ui::SwatchPair kPair{.ids = {kSourceSwatch, kTargetSwatch},
                               .firstTrackbar = 102,
                               .channels = 3,
                               .colour = PairColour,
                               .point = PointRows};

void InitDialog(const DialogContext& c) {
  ui::AttachSwatchPair(c, kPair);
  ui::AttachHueBar(c.dialog, kHueBar, colour::PureHueRgb15);
  ui::EnableField(c, "boost", c.record->planes >= 4, "it needs an alpha plane (an image of four planes)");
  ui::ShowField(c, "secret", false);
}

void RefreshDialog(const DialogContext& c) { ui::InvalidateSwatchPair(c, kPair); }

// A click on a swatch selects it: the rows show its colour.
int32 HandleCommand(const DialogContext& c, uintptr_t wParam, intptr_t) {
  return ui::SwatchPairCommand(c, kPair, int32(os::LoWord(wParam))) ? 1 : 0;
}

void Dragged(const DialogContext& c, const ParamField& field) { ui::SwatchPairDragged(c, kPair, field); }

// The second dialog: the focal length in millimetres, or its "span",
// 1000 / millimetres, converted into it.
bool ReadNumber(os::Window dialog, int32 id, int32 decimals, int64* value) {
  char text[64];
  os::GetDlgItemText(dialog, id, text, sizeof text);
  const FixedValue v = ParseFixed(text, decimals);
  *value = v.scaled;
  return v.valid;
}

void ShowNumber(os::Window dialog, int32 id, int64 value, int32 decimals) {
  char text[32];
  FormatFixed(int32(value), decimals, text, sizeof text);
  os::SetDlgItemText(dialog, id, text);
}

intptr_t OS_CALLBACK CustomProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case os::WM_INITDIALOG: {
      // lParam points at the focal value in tenths. The span shown is 100000 / focal, so 500 (50.0
      // mm) shows 200 (20.0).
      const int32 focal = *reinterpret_cast<const int32*>(lParam);
      ShowNumber(w, kCustomFocal, focal, 1);
      ShowNumber(w, kCustomSpan, focal > 0 ? 100000 / focal : 0, 1);
      return 1;
    }
    case os::WM_COMMAND: {
      const int32 id = int32(os::LoWord(wParam));
      int64 v = 0;
      // Only typing into the focused span edit rewrites the focal length. A span from 2 to 10000
      // tenths gives a focal length of 100000 / span.
      if (id == kCustomSpan && os::HiWord(wParam) == os::EN_CHANGE &&
          os::GetFocus() == os::GetDlgItem(w, kCustomSpan) && ReadNumber(w, kCustomSpan, 1, &v) && v >= 2 &&
          v <= 10000)
        ShowNumber(w, kCustomFocal, 100000 / v, 1);
      if (id == 1) {
        // OK with an unreadable focal length, or one outside 1..500000, keeps the dialog open. It
        // refocuses and selects that edit and beeps.
        if (!ReadNumber(w, kCustomFocal, 1, &v) || v < 1 || v > 500000) {
          os::SetFocus(os::GetDlgItem(w, kCustomFocal));
          os::SendMessage(os::GetDlgItem(w, kCustomFocal), os::EM_SETSEL, 0, -1);
          os::MessageBeepWarning();
          return 1;
        }
        *reinterpret_cast<int32*>(ui::DialogParam(w)) = int32(v);
        os::EndDialog(w, 1);
      }
      // Cancel ends with 2, so AskFocal returns false and leaves the value unchanged.
      if (id == 2) os::EndDialog(w, 2);
      return 1;
    }
    default:
      return 0;
  }
}

// The probe shows in label 320: its code and the first plane, or "none".
int32 ShowProbe(const DialogContext& c, const PixelProbe* probe, bool clicked) {
  char text[64];
  if (probe) {
    std::snprintf(text, sizeof text, "%x %d/%d", unsigned(clicked ? kProbeClicked : kProbeMoved),
                  int(probe->before[0]), int(probe->after[0]));
  } else {
    std::snprintf(text, sizeof text, "none");
  }
  os::SetDlgItemText(c.dialog, kProbeLabel, text);
  return 0;
}

bool AskFocal(const DialogContext& c, const ParamField& field, int32* value) {
  // The dialog starts from the field's current value, which is written back only when the dialog
  // ends with 1.
  int32 v = GetField(c.params, field);
  if (ui::RunDialog(c, kCustomDialog, CustomProc, reinterpret_cast<intptr_t>(&v)) != 1) return false;
  *value = v;
  return true;
}

constexpr PluginDescriptor kTestcontrols{
    .signature = FourCC("Tstc"),
    .version = 1,
    .blockSize = kHeaderSize + int32(sizeof(Body)),
    .resources = PluginResources,
    .checks = kCheckRGBOnly,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = InitDialog,
               .refresh = RefreshDialog,
               .command = HandleCommand,
               .probe = ShowProbe,
               .custom = AskFocal,
               .customDialog = kCustomDialog,
               .dragged = Dragged},
    .preview = PreviewVariant::PanAndProbe,
};

}  // namespace

}  // namespace vl::testcontrols

VL_PLUGIN(vl::testcontrols::kTestcontrols)
