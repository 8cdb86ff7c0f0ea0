/*
 * Turns a static control into a hue bar. AttachHueBar stores the plug-in's hue-to-colour function
 * as the widget's word, and HueBarProc paints on WM_PAINT a one-pixel sunken border with one
 * column per inner pixel. Each column is coloured by that function for the hue HueBarColumn gives
 * it.
 */
#include "framework/ui/hue_bar.h"

#include "framework/ui/widget.h"

namespace vl::ui {

namespace {

void Fill(os::Dc dc, int32 left, int32 top, int32 right, int32 bottom, uint32 colour) {
  if (left < right && top < bottom) os::FillRect(dc, WinRect{left, top, right, bottom}, colour);
}

void Paint(os::Dc dc, WinRect r, HueColour colour) {
  const uint32 shade = os::Rgb(140, 140, 140), white = os::Rgb(255, 255, 255);
  Fill(dc, r.left, r.top, r.right - 1, r.top + 1, shade);
  Fill(dc, r.left, r.top, r.left + 1, r.bottom - 1, shade);
  Fill(dc, r.left + 1, r.bottom - 1, r.right, r.bottom, white);
  Fill(dc, r.right - 1, r.top + 1, r.right, r.bottom, white);
  // w is the width inside the border. When the control is two pixels wide or less, the loop paints
  // nothing and only the border shows.
  const int32 w = r.right - r.left - 2;
  for (int32 i = 0; i < w; ++i) {
    uint16 rgb[3];
    colour(HueBarColumn(i, w), rgb);
    // Rounds a 0..32768 level to a byte. 32768 gives (8355840 + 16384) >> 15 = 255, and 16384
    // gives (4177920 + 16384) >> 15 = 128.
    auto byte = [](uint32 level) { return (level * 255 + 16384) >> 15; };
    Fill(dc, r.left + 1 + i, r.top + 1, r.left + 2 + i, r.bottom - 1, os::Rgb(byte(rgb[0]), byte(rgb[1]), byte(rgb[2])));
  }
}

intptr_t OS_CALLBACK HueBarProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const Widget* widget = WidgetOf(w);
  WinRect update;
  if (widget && message == os::WM_PAINT && os::GetUpdateRect(w, &update)) {
    os::PaintInfo info;
    const os::Dc dc = os::BeginPaint(w, &info);
    if (dc) Paint(dc, os::GetClientRect(w), reinterpret_cast<HueColour>(widget->word));
    os::EndPaint(w, &info);
    return 0;
  }
  return PassOn(w, message, wParam, lParam);
}

}  // namespace

void AttachHueBar(os::Window dialog, int32 id, HueColour colour) {
  const os::Window w = os::GetDlgItem(dialog, id);
  if (!w || !colour) return;
  if (Widget* widget = WidgetOf(w)) {
    widget->word = reinterpret_cast<uintptr_t>(colour);
  } else if (!MakeWidget(w, HueBarProc, nullptr, reinterpret_cast<uintptr_t>(colour))) {
    return;
  }
  os::InvalidateRect(w, nullptr, false);
}

}  // namespace vl::ui
