/*
 * Maps the six slider rows onto parameter fields, computes the band geometry from a size and rate
 * or from the host record, and drives the dialog's colour swatch. InitDialog subclasses the
 * swatch, which then paints a bevelled frame filled row by row with SwatchRowColour and forwards
 * every other message to its previous procedure. A click opens the host colour picker. After a
 * pick or a Maximum/Minimum drag, the swatch is invalidated so it repaints.
 */
#include "toolkits/gradient_blur/gradient.h"

#include <cmath>

#include "framework/core/globals.h"
#include "framework/core/pmath.h"
#include "framework/ui/param_dialog.h"

namespace vl::gradient {

// ---- Parameters ----------------------------------------------------------------

int32 GetSliderValue(const GradientParams& p, int32 row) {
  switch (row) {
    case 0: return p.maximum;
    case 1: return p.minimum;
    case 2: return p.highlight;
    case 3: return p.rotation;
    case 4: return p.start;
    case 5: return p.end;
    default: return 0;
  }
}

void SetSliderValue(GradientParams& p, int32 row, int32 value) {
  switch (row) {
    case 0: p.maximum = value; break;
    case 1: p.minimum = value; break;
    case 2: p.highlight = value; break;
    case 3: p.rotation = value; break;
    case 4: p.start = value; break;
    case 5: p.end = value; break;
    default: break;
  }
}

// ---- Geometry ------------------------------------------------------------------

GradientGeometry ComputeGeometry(int32 width, int32 height, int32 rate, const GradientParams& p) {
  if (rate < 1) rate = 1;
  // Each side is divided by the rate rounding up, e.g. width 1001 at rate 4 gives 251. Rate was
  // raised to at least 1 just above, so the division is defined.
  const int64 w = (rate - 1 + int64(width)) / rate;
  const int64 h = (rate - 1 + int64(height)) / rate;
  const auto diagonal = int64(std::sqrt(double(w * w + h * h)));
  GradientGeometry g;
  g.startDistance = int32(diagonal * p.start / 100);
  g.endDistance = int32(diagonal * p.end / 100);
  g.halfDiagonal = double(diagonal) * 0.5;
  g.centreX = double(w) * 0.5;
  g.centreY = double(h) * 0.5;
  const double angle = p.rotation * 6.28318530717959 * 0.002777777777777778;
  // Portable sine and cosine: the steps, and so every ramp index, are the
  // same bits in every build.
  g.stepX = pm::Sin(angle);
  g.stepY = pm::Cos(angle);
  return g;
}

GradientGeometry ComputeGeometry(const FilterRecord* record, const GradientParams& p) {
  // inputRate is 16.16 fixed point; its integer part is the reduction.
  return ComputeGeometry(record->imageSize.h, record->imageSize.v, record->inputRate >> 16, p);
}

// ---- Colour swatch -------------------------------------------------------------

namespace {

os::WndProc gSwatchPrevious = nullptr;

// A 16-bit colour on screen: the high byte of each component.
uint32 Screen(uint32 r16, uint32 g16, uint32 b16) { return os::Rgb(r16 >> 8, g16 >> 8, b16 >> 8); }

void FillPixels(os::Dc dc, int32 left, int32 top, int32 right, int32 bottom, uint32 colour) {
  if (left < right && top < bottom) os::FillRect(dc, WinRect{left, top, right, bottom}, colour);
}

void PaintSwatch(os::Dc dc, WinRect r) {
  // Draws a sunken bevel, darker grey on the left and top edges and lighter on the right and
  // bottom. A black frame goes one pixel in, and the rows fill inside it, so every client pixel is
  // painted.
  const uint32 dark = Screen(0x7FFF, 0x7FFF, 0x7FFF), light = Screen(0xE665, 0xE665, 0xE665);
  FillPixels(dc, r.left, r.top, r.left + 1, r.bottom - 1, dark);
  FillPixels(dc, r.left, r.top, r.right - 1, r.top + 1, dark);
  FillPixels(dc, r.right - 1, r.top, r.right, r.bottom, light);
  FillPixels(dc, r.left, r.bottom - 1, r.right, r.bottom, light);
  InsetWinRect(&r, 1, 1);
  if (r.left < r.right && r.top < r.bottom) os::FrameRect(dc, r, os::Rgb(0, 0, 0));
  InsetWinRect(&r, 1, 1);
  const GradientParams& p = Live<GradientParams>();
  for (int32 y = r.top; y < r.bottom; ++y) {
    uint16 c[3];
    SwatchRowColour(p, y, r.top, r.bottom, c);
    FillPixels(dc, r.left, y, r.right, y + 1, Screen(c[0], c[1], c[2]));
  }
}

intptr_t OS_CALLBACK SwatchProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  WinRect update;
  // Paints only when there is an update region. Every other message, and a paint without one, goes
  // to the procedure saved by InitDialog.
  if (message == os::WM_PAINT && os::GetUpdateRect(w, &update)) {
    os::PaintInfo info;
    const os::Dc dc = os::BeginPaint(w, &info);
    if (dc) PaintSwatch(dc, os::GetClientRect(w));
    os::EndPaint(w, &info);
    return 0;
  }
  return os::CallWindowProc(gSwatchPrevious, w, message, wParam, lParam);
}

void InvalidateSwatch(os::Window dialog) {
  // No erase is asked for, since PaintSwatch covers the whole client area.
  if (const os::Window swatch = os::GetDlgItem(dialog, kSwatchId)) os::InvalidateRect(swatch, nullptr, false);
}

}  // namespace

void SwatchRowColour(const GradientParams& p, int32 y, int32 top, int32 bottom, uint16 out[3]) {
  // Intensities on 0..256: 100 % is 256.
  const int32 maxS = (p.maximum * 328 + 32) / 128;
  const int32 minS = (p.minimum * 328 + 32) / 128;
  // Row y falls linearly from maxS at top toward minS, e.g. top 0, bottom 10, maxS 256 and minS 0
  // give 128 at y 5. An empty rectangle uses maxS.
  const int32 m = bottom > top ? (y - top) * (minS - maxS) / (bottom - top) + maxS : maxS;
  for (int32 i = 0; i < 3; ++i) out[i] = uint16(65535 - ((m * (65535 - int32(p.colour[i]))) >> 8));
}

bool PickColour(const FilterRecord* record, uint16 colour[3]) {
  if (!record || !record->colorServices) return false;
  ColorServicesInfo info{};
  info.infoSize = int32(sizeof info);
  info.selector = plugIncolorServicesChooseColor;
  info.sourceSpace = plugIncolorServicesRGBSpace;
  info.resultSpace = plugIncolorServicesRGBSpace;
  // The picker is offered the high byte of each 16-bit component.
  for (int32 i = 0; i < 3; ++i) info.colorComponents[i] = int16(colour[i] >> 8);
  info.selectorParameter.pickerPrompt = nullptr;
  if (record->colorServices(&info) != noErr) return false;
  // Components are clamped to 0..255 and widened by 257, so 255 becomes 65535 and 128 becomes
  // 32896. Colour is written only after the call succeeded.
  for (int32 i = 0; i < 3; ++i) colour[i] = uint16(Clamp<int32>(info.colorComponents[i], 0, 255) * 257);
  return true;
}

// ---- Dialog hooks --------------------------------------------------------------

void SetupSlider(os::Window trackbar) {
  if (os::GetDlgCtrlID(trackbar) == kRotateTrackbar)
    os::SendMessage(trackbar, os::TBM_SETRANGE, 1, os::MakeLParam(-180, 180));
}

void InitDialog(os::Window dialog) {
  // The previous procedure is stored here, and SwatchProc forwards to it, so this must happen
  // before the swatch handles messages.
  if (const os::Window swatch = os::GetDlgItem(dialog, kSwatchId)) gSwatchPrevious = os::SubclassWindow(swatch, SwatchProc);
  InvalidateSwatch(dialog);
}

void RefreshDialog(os::Window dialog) { InvalidateSwatch(dialog); }

int32 HandleCommand(FilterRecord* record, os::Window dialog, uintptr_t wParam) {
  if (int32(os::LoWord(wParam)) != kSwatchId) return 0;
  // The swatch is repainted and 1 returned whether or not a colour was picked.
  PickColour(record, Live<GradientParams>().colour);
  InvalidateSwatch(dialog);
  return 1;
}

void SliderDragged(os::Window dialog, int32 trackbarId) {
  GradientParams& p = Live<GradientParams>();
  // Whichever slider is dragged wins. Lowering maximum below minimum pulls minimum down, raising
  // minimum above maximum pushes maximum up, and the other slider is reloaded.
  if (trackbarId == kMaximumTrackbar && p.minimum > p.maximum) {
    p.minimum = p.maximum;
    LoadSliderField(dialog, kMinimumTrackbar);
  } else if (trackbarId == kMinimumTrackbar && p.minimum > p.maximum) {
    p.maximum = p.minimum;
    LoadSliderField(dialog, kMaximumTrackbar);
  }
  if (const os::Window swatch = os::GetDlgItem(dialog, kSwatchId)) {
    os::InvalidateRect(swatch, nullptr, false);
    os::UpdateNow(swatch);
  }
}

}  // namespace vl::gradient
