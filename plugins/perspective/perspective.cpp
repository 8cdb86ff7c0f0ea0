// Perspective's setup, input rectangle, focal-length label and custom
// focal-length dialog, and its descriptor. The lists, the check box, the
// sliders and the popup list of lenses are declared in the table.
#include "plugins/perspective/perspective.h"

#include <cstdio>

#include "framework/core/plugin.h"
#include "framework/core/pmath.h"
#include "framework/ui/param_dialog.h"
#include "interface/fixed_text.h"

namespace vl::perspective {

Geometry ComputeGeometry(const PerspectiveParams& p, const ImageInfo& image) {
  Geometry g;
  g.image = resample::ScaledImageRect(image);
  const double W = g.image.right, H = g.image.bottom;
  g.f = W * 0.1 * p.focalLength / 35.0;
  auto radians = [](int32 tenths) { return tenths * 0.1 * 3.14159265358979 / 180.0; };
  g.ch = pm::Cos(radians(p.horizontalAngle)), g.sh = pm::Sin(radians(p.horizontalAngle));
  g.cv = pm::Cos(radians(p.verticalAngle)), g.sv = pm::Sin(radians(p.verticalAngle));
  g.cr = pm::Cos(radians(p.rotationAngle)), g.sr = pm::Sin(radians(p.rotationAngle));
  g.cx = g.cx0 = W * 0.5;
  g.cy = g.cy0 = H * 0.5;
  // Centered: the output centre moves to where the source centre's ray
  // lands, so the view's middle stays in the middle.
  if (p.positioning == 1) {
    double px, py;
    SourceOf(g, RayOf(g, g.cx0, g.cy0), &px, &py);
    g.cx = g.cx + (px - g.cx0);
    g.cy = g.cy + (py - g.cy0);
  }
  g.mode = p.samplingType > 2 ? 2 : p.samplingType;
  g.edge = p.edgeReplication != 0;
  return g;
}

Rect TileInputRect(const Geometry& g, const Rect& out) {
  resample::Bounds b{};
  const double xs[2] = {out.left + 0.5, out.right - 0.5}, ys[2] = {out.top + 0.5, out.bottom - 0.5};
  for (int32 k = 0; k < 4; ++k) {
    double sx, sy;
    SourceOf(g, RayOf(g, xs[k & 1], ys[k >> 1]), &sx, &sy);
    const int32 ix = resample::TruncToInt(sx), iy = resample::TruncToInt(sy);
    if (k == 0) b = resample::Bounds{ix, iy, ix, iy};
    b.minX = ix < b.minX ? ix : b.minX, b.maxX = ix > b.maxX ? ix : b.maxX;
    b.minY = iy < b.minY ? iy : b.minY, b.maxY = iy > b.maxY ? iy : b.maxY;
  }
  // The margins, in 64 bits: the truncated values may sit at the 32-bit
  // limits.
  auto clip = [](int64 lo, int64 hi, int32 size, int32* first, int32* end) {
    lo = lo - 2 < 0 ? 0 : lo - 2;
    hi = hi + 4 > size ? size : hi + 4;
    if (lo >= size) lo = size - 1;
    if (hi <= 0) hi = 1;
    // Still empty: the image's column (row) nearer to it.
    if (lo >= hi) lo = (lo + hi) / 2 > (0 + size) / 2 ? size - 1 : 0, hi = lo + 1;
    *first = int32(lo), *end = int32(hi);
  };
  int32 left, right, top, bottom;
  clip(b.minX, b.maxX, g.image.right, &left, &right);
  clip(b.minY, b.maxY, g.image.bottom, &top, &bottom);
  return Rect{int16(top), int16(left), int16(bottom), int16(right)};
}

double FieldOfView(double focal) { return pm::Atan2(36.0 * 0.5, focal) * 720.0 / 6.28318530717959; }
double FocalLengthOf(double view) { return (36.0 * 0.5) / pm::Tan(view * 0.5 * 6.28318530717959 / 360.0); }

namespace {

// Label 101: "( 35.0 mm )".
void RefreshDialog(const DialogContext& c) {
  char value[24], text[40];
  FormatFixed(c.Live<PerspectiveParams>().focalLength, 1, value, sizeof value);
  std::snprintf(text, sizeof text, "( %s mm )", value);
  os::SetDlgItemText(c.dialog, kFocalLabel, text);
}

// The custom dialog's numbers, read to four decimals: focal lengths from
// 0.15 to 50000 mm, fields of view from 1 to 179 degrees.
constexpr int64 kScale = 10000;
bool ReadNumber(os::Window dialog, int32 id, int64 lo, int64 hi, int64* scaled) {
  char text[64];
  os::GetDlgItemText(dialog, id, text, sizeof text);
  const FixedValue v = ParseFixed(text, 4);
  if (!v.valid || v.negative || v.scaled < lo || v.scaled > hi) return false;
  *scaled = v.scaled;
  return true;
}

void ShowNumber(os::Window dialog, int32 id, double value, int32 decimals) {
  const double step = decimals == 2 ? 100.0 : 10.0;
  char text[32];
  FormatFixed(int32(value * step + 0.5), decimals, text, sizeof text);
  os::SetDlgItemText(dialog, id, text);
}

constexpr int64 kFocalLo = 1500, kFocalHi = 50000 * kScale, kViewLo = 1 * kScale, kViewHi = 179 * kScale;

intptr_t OS_CALLBACK CustomProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case os::WM_INITDIALOG: {
      const double mm = *reinterpret_cast<const int32*>(lParam) * 0.1;
      ShowNumber(w, kCustomFocal, mm, 1);
      ShowNumber(w, kCustomView, FieldOfView(mm), 1);
      return 1;
    }
    case os::WM_COMMAND: {
      const int32 id = int32(os::LoWord(wParam));
      const bool typed = os::HiWord(wParam) == os::EN_CHANGE && os::GetFocus() == os::GetDlgItem(w, id);
      int64 v = 0;
      // Each edit rewrites the other while the user types into it.
      if (id == kCustomFocal && typed && ReadNumber(w, kCustomFocal, kFocalLo, kFocalHi, &v))
        ShowNumber(w, kCustomView, FieldOfView(double(v) / kScale), 2);
      if (id == kCustomView && typed && ReadNumber(w, kCustomView, kViewLo, kViewHi, &v))
        ShowNumber(w, kCustomFocal, FocalLengthOf(double(v) / kScale), 1);
      if (id == 1) {
        if (!ReadNumber(w, kCustomFocal, kFocalLo, kFocalHi, &v)) {
          os::SetFocus(os::GetDlgItem(w, kCustomFocal));
          os::SendMessage(os::GetDlgItem(w, kCustomFocal), os::EM_SETSEL, 0, -1);
          os::MessageBeepWarning();
          return 1;
        }
        // Tenths of a millimetre, truncated.
        *reinterpret_cast<int32*>(ui::DialogParam(w)) = int32(v / (kScale / 10));
        os::EndDialog(w, 1);
      }
      if (id == 2) os::EndDialog(w, 2);
      return 1;
    }
    default:
      return 0;
  }
}

bool AskFocalLength(const DialogContext& c, const ParamField& field, int32* value) {
  int32 v = GetField(c.params, field);
  if (ui::RunDialog(c, kCustomDialog, CustomProc, reinterpret_cast<intptr_t>(&v)) != 1) return false;
  *value = v;
  return true;
}

constexpr PluginDescriptor kPerspective{
    .signature = FourCC("Prsp"),
    .version = 4,
    .variantNumber = 202,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .render = RenderOf<Kernel>(),
    .dialog = {.init = RefreshDialog, .refresh = RefreshDialog, .custom = AskFocalLength, .customDialog = kCustomDialog},
};

}  // namespace

}  // namespace vl::perspective

VL_PLUGIN(vl::perspective::kPerspective)
