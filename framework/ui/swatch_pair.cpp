/*
 * Turns two dialog statics into colour swatches by subclassing them as widgets that carry the pair
 * and their index. Each one paints the plug-in's colour inside nested frames. The selection lives
 * in the dialog memory slot of the first id. Selecting calls the point hook and repaints both
 * swatches, while commands and channel drags lead to selection or an immediate redraw.
 */
#include "framework/ui/swatch_pair.h"

#include "framework/core/utils.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/widget.h"

namespace vl::ui {

namespace {

// Fill and Frame skip empty rectangles, which the successive insets of a small control can
// produce.
void Fill(os::Dc dc, const WinRect& r, uint32 colour) {
  if (r.left < r.right && r.top < r.bottom) os::FillRect(dc, r, colour);
}
void Frame(os::Dc dc, const WinRect& r, uint32 colour) {
  if (r.left < r.right && r.top < r.bottom) os::FrameRect(dc, r, colour);
}

// Two frames, black when selected, else the button face; a black frame; a
// ring of the face; the colour.
void Paint(os::Dc dc, WinRect r, bool selected, const uint16 rgb[3]) {
  const uint32 black = os::Rgb(0, 0, 0), face = os::ButtonFaceColour();
  const uint32 outer = selected ? black : face;
  Frame(dc, r, outer);
  InsetWinRect(&r, 1, 1);
  Frame(dc, r, outer);
  InsetWinRect(&r, 1, 1);
  Frame(dc, r, black);
  InsetWinRect(&r, 1, 1);
  Frame(dc, r, face);
  InsetWinRect(&r, 1, 1);
  // Only the high byte of each 16-bit component reaches the screen.
  Fill(dc, r, os::Rgb(rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8));
}

intptr_t OS_CALLBACK SwatchPairProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const Widget* widget = WidgetOf(w);
  WinRect update;
  // Only the paint message of a control with a widget is handled here. Everything else goes to
  // PassOn.
  if (widget && message == os::WM_PAINT && os::GetUpdateRect(w, &update)) {
    const auto* pair = static_cast<const SwatchPair*>(widget->data);
    const int32 swatch = int32(widget->word);
    const DialogContext c = Context();
    uint16 rgb[3] = {0, 0, 0};
    // The colour stays black when there is no colour hook or no live parameters.
    if (pair->colour && c.params) pair->colour(c, swatch, rgb);
    os::PaintInfo info;
    const os::Dc dc = os::BeginPaint(w, &info);
    // The black selection frame appears only when dialog memory exists.
    if (dc) Paint(dc, os::GetClientRect(w), c.memory && SelectedSwatch(c, *pair) == swatch, rgb);
    os::EndPaint(w, &info);
    return 0;
  }
  return PassOn(w, message, wParam, lParam);
}

void Redraw(const DialogContext& c, const SwatchPair& pair, bool now) {
  for (int32 id : pair.ids) {
    if (const os::Window w = os::GetDlgItem(c.dialog, id)) {
      os::InvalidateRect(w, nullptr, false);
      // With now set, the controls repaint immediately instead of waiting for the next paint
      // cycle.
      if (now) os::UpdateNow(w);
    }
  }
}

}  // namespace

int32 SelectedSwatch(const DialogContext& c, const SwatchPair& pair) {
  // Any stored value other than 1 reads as the source.
  return c.Remember(pair.ids[0]) == 1 ? 1 : 0;
}

void SelectSwatch(const DialogContext& c, const SwatchPair& pair, int32 swatch) {
  // The swatch is normalised to 0 or 1 before it is stored and passed to the point hook.
  c.Remember(pair.ids[0]) = swatch == 1 ? 1 : 0;
  if (pair.point) pair.point(c, swatch == 1 ? 1 : 0);
  Redraw(c, pair, false);
}

void AttachSwatchPair(const DialogContext& c, const SwatchPair& pair) {
  for (int32 s = 0; s < 2; ++s) {
    const os::Window w = os::GetDlgItem(c.dialog, pair.ids[s]);
    if (!w) continue;
    // A control that already has a widget is rebound to this pair. Missing controls, or ones that
    // fail to subclass, are skipped.
    if (Widget* widget = WidgetOf(w)) {
      widget->data = &pair;
      widget->word = uintptr_t(s);
    } else if (!MakeWidget(w, SwatchPairProc, &pair, uintptr_t(s))) {
      continue;
    }
    DescribeSelector(c, pair.ids[s]);
  }
  // Reselecting the stored swatch points the channel rows at it and repaints.
  SelectSwatch(c, pair, SelectedSwatch(c, pair));
}

void InvalidateSwatchPair(const DialogContext& c, const SwatchPair& pair) { Redraw(c, pair, false); }

bool SwatchPairCommand(const DialogContext& c, const SwatchPair& pair, int32 id) {
  if (id != pair.ids[0] && id != pair.ids[1]) return false;
  SelectSwatch(c, pair, id == pair.ids[1] ? 1 : 0);
  return true;
}

void SwatchPairDragged(const DialogContext& c, const SwatchPair& pair, const ParamField& field) {
  // Only the pair's own trackbars trigger the immediate redraw.
  for (int32 k = 0; k < pair.channels; ++k) {
    const SliderBinding* row = SliderOfTrackbar(pair.firstTrackbar + k);
    if (row && row->field == &field) {
      Redraw(c, pair, true);
      return;
    }
  }
}

}  // namespace vl::ui
