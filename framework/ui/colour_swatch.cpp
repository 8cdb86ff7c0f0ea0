/*
 * Turns a dialog's static control into a colour swatch. AttachSwatch stores the plug-in's row
 * callback as the widget's word, and SwatchProc reads it back on each WM_PAINT to draw a two-tone
 * sunken border, a black frame and one callback-coloured line per pixel row; every other message
 * goes to PassOn. PickColour narrows a 16-bit colour to 8 bits for the host's picker and widens
 * the answer back.
 */
#include "framework/ui/colour_swatch.h"

#include "framework/core/host_calls.h"
#include "framework/core/utils.h"
#include "framework/params/param_block.h"
#include "framework/ui/widget.h"

namespace vl::ui {

namespace {

// A 16-bit colour on screen: the high byte of each component.
uint32 Screen(uint32 r16, uint32 g16, uint32 b16) { return os::Rgb(r16 >> 8, g16 >> 8, b16 >> 8); }

void FillPixels(os::Dc dc, int32 left, int32 top, int32 right, int32 bottom, uint32 colour) {
  if (left < right && top < bottom) os::FillRect(dc, WinRect{left, top, right, bottom}, colour);
}

void Paint(os::Dc dc, WinRect r, SwatchRows rows) {
  const uint32 dark = Screen(0x7FFF, 0x7FFF, 0x7FFF), light = Screen(0xE665, 0xE665, 0xE665);
  // The left and top edges are dark and the right and bottom light, so the control looks sunken.
  // FillPixels drops any edge that would be empty on a tiny control.
  FillPixels(dc, r.left, r.top, r.left + 1, r.bottom - 1, dark);
  FillPixels(dc, r.left, r.top, r.right - 1, r.top + 1, dark);
  FillPixels(dc, r.right - 1, r.top, r.right, r.bottom, light);
  FillPixels(dc, r.left, r.bottom - 1, r.right, r.bottom, light);
  InsetWinRect(&r, 1, 1);
  if (r.left < r.right && r.top < r.bottom) os::FrameRect(dc, r, os::Rgb(0, 0, 0));
  InsetWinRect(&r, 1, 1);
  // Each pixel row of the rectangle two pixels inside the border asks the callback for its colour
  // under the live parameters, and is filled one pixel high.
  for (int32 y = r.top; y < r.bottom; ++y) {
    uint16 c[3];
    rows(RenderParams(), y, r.top, r.bottom, c);
    FillPixels(dc, r.left, y, r.right, y + 1, Screen(c[0], c[1], c[2]));
  }
}

intptr_t OS_CALLBACK SwatchProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const Widget* widget = WidgetOf(w);
  WinRect update;
  if (widget && message == os::WM_PAINT && os::GetUpdateRect(w, &update)) {
    os::PaintInfo info;
    const os::Dc dc = os::BeginPaint(w, &info);
    if (dc) Paint(dc, os::GetClientRect(w), reinterpret_cast<SwatchRows>(widget->word));
    os::EndPaint(w, &info);
    return 0;
  }
  return PassOn(w, message, wParam, lParam);
}

}  // namespace

void AttachSwatch(os::Window dialog, int32 id, SwatchRows rows) {
  const os::Window w = os::GetDlgItem(dialog, id);
  if (!w || !rows) return;
  // A control that is already a widget keeps its procedure and only takes the new callback.
  if (Widget* widget = WidgetOf(w)) {
    widget->word = reinterpret_cast<uintptr_t>(rows);
  } else if (!MakeWidget(w, SwatchProc, nullptr, reinterpret_cast<uintptr_t>(rows))) {
    return;
  }
  // Both paths invalidate, so the new callback paints on the next cycle.
  InvalidateSwatch(dialog, id);
}

void InvalidateSwatch(os::Window dialog, int32 id) {
  if (const os::Window w = os::GetDlgItem(dialog, id)) os::InvalidateRect(w, nullptr, false);
}

void RedrawSwatch(os::Window dialog, int32 id) {
  if (const os::Window w = os::GetDlgItem(dialog, id)) {
    os::InvalidateRect(w, nullptr, false);
    os::UpdateNow(w);
  }
}

bool PickColour(const FilterRecord* record, uint16 colour[3]) {
  int16 rgb[3];
  for (int32 i = 0; i < 3; ++i) rgb[i] = int16(colour[i] >> 8);
  if (ChooseColour(record, rgb) != noErr) return false;
  // The value is clamped to 0..255 and then multiplied by 257, so 255 becomes 0xFFFF and 0 stays
  // 0.
  for (int32 i = 0; i < 3; ++i) colour[i] = uint16(Clamp<int32>(rgb[i], 0, 255) * 257);
  return true;
}

}  // namespace vl::ui
