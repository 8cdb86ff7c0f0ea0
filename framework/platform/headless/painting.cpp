// Painting: a dialog's tree painted where invalid, invalidation, BeginPaint
// and EndPaint, device contexts on the dialog's canvas, rectangles, brushes.
#include "framework/platform/headless/headless.h"

#include <cstring>

#include "framework/platform/art.h"
#include "framework/platform/resources.h"

namespace vl::os {

using namespace headless;

namespace headless {
// Paints depth first, the parent before its children, so a child's pixels land over its parent's.
// A hidden window skips its whole subtree, whatever its children's own flags say.
void PaintTree(WindowOpaque* w) {
  if (!w->visible) return;
  if (w->invalid) {
    SendMessage(w, WM_PAINT, 0, 0);
    w->invalid = false;  // a procedure that does not paint is validated anyway
  }
  for (size_t i = 0; i < w->children.size(); ++i) PaintTree(w->children[i]);
}
}  // namespace headless

// ---- Painting ---------------------------------------------------------------

void InvalidateRect(Window w, const WinRect* rect, bool erase) {
  if (!w) return;
  const WinRect all = GetClientRect(w);
  const WinRect r = rect ? *rect : all;
  // The first invalidation takes r as it is. Later ones grow the update area to the box around
  // both rectangles: {0,0,10,10} and then {5,5,20,8} give {0,0,20,10}. Once any call asks for an
  // erase, the erase stays asked for.
  if (!w->invalid) {
    w->update = r;
    w->eraseBackground = erase;
  } else {
    w->update = {r.left < w->update.left ? r.left : w->update.left,
                 r.top < w->update.top ? r.top : w->update.top,
                 r.right > w->update.right ? r.right : w->update.right,
                 r.bottom > w->update.bottom ? r.bottom : w->update.bottom};
    w->eraseBackground = w->eraseBackground || erase;
  }
  w->invalid = true;
}

// Unlike PaintTree, this repaints only w itself and none of its children.
void UpdateNow(Window w) {
  if (w && w->invalid && w->visible) {
    SendMessage(w, WM_PAINT, 0, 0);
    w->invalid = false;
  }
}

// False while nothing waits to be painted. A null rect only asks the question.
bool GetUpdateRect(Window w, WinRect* rect) {
  if (!w || !w->invalid) return false;
  if (rect) *rect = w->update;
  return true;
}

namespace {
Dc NewDc(WindowOpaque* w, const WinRect& clip) {
  WindowOpaque* top = TopLevel(w);
  const WinPoint o = ClientOrigin(w);
  auto* dc = new DcOpaque;
  dc->window = w;
  // The canvas description is copied into the context, so the origin and clip set below belong to
  // this context alone.
  dc->view = top->canvas;
  dc->view.originX = o.x;
  dc->view.originY = o.y;
  const WinRect c = GetClientRect(w);
  const int32 l = clip.left > c.left ? clip.left : c.left;
  const int32 t = clip.top > c.top ? clip.top : c.top;
  const int32 r = clip.right < c.right ? clip.right : c.right;
  const int32 b = clip.bottom < c.bottom ? clip.bottom : c.bottom;
  dc->view.clipLeft = Clamp(o.x + l, 0, top->canvas.width);
  dc->view.clipTop = Clamp(o.y + t, 0, top->canvas.height);
  dc->view.clipRight = Clamp(o.x + r, 0, top->canvas.width);
  dc->view.clipBottom = Clamp(o.y + b, 0, top->canvas.height);
  return dc;
}
}  // namespace

Dc BeginPaint(Window w, PaintInfo* info) {
  // A valid window paints its whole client area. The update state is cleared before the procedure
  // draws, so an InvalidateRect made while painting asks for another paint.
  const WinRect clip = w->invalid ? w->update : GetClientRect(w);
  const bool erase = w->invalid && w->eraseBackground;
  w->invalid = false;
  Dc dc = NewDc(w, clip);
  // The context is kept in info so that EndPaint can free it; each BeginPaint needs its EndPaint.
  if (info) info->opaque[0] = dc;
  // The erase asks for the whole client area, but the context's clip holds it to the update area.
  // A dialog gets the button-face colour, any other window its class background.
  if (erase) FillRect(dc, GetClientRect(w), w->isDialog ? ButtonFaceColour() : w->background);
  return dc;
}

void EndPaint(Window, PaintInfo* info) {
  // A null info, or one already ended, does nothing, so a second EndPaint frees nothing twice.
  if (info && info->opaque[0]) {
    delete static_cast<DcOpaque*>(info->opaque[0]);
    info->opaque[0] = nullptr;
  }
}

// The context clips to the whole client area. ReleaseDC deletes it.
Dc GetDC(Window w) { return w ? NewDc(w, GetClientRect(w)) : nullptr; }
void ReleaseDC(Window, Dc dc) { delete dc; }

void FillRect(Dc dc, const WinRect& rect, uint32 colour) {
  if (!dc) return;
  const VlCanvas& v = dc->view;
  // The rectangle, in client coordinates, is moved by the origin and clamped into the clip. Parts
  // outside the clip draw nothing, and an inverted rectangle leaves the loops empty.
  const int32 l = Clamp(v.originX + rect.left, v.clipLeft, v.clipRight);
  const int32 r = Clamp(v.originX + rect.right, v.clipLeft, v.clipRight);
  const int32 t = Clamp(v.originY + rect.top, v.clipTop, v.clipBottom);
  const int32 b = Clamp(v.originY + rect.bottom, v.clipTop, v.clipBottom);
  for (int32 y = t; y < b; ++y) {
    // Each pixel is three bytes, with the low byte of the 0x00BBGGRR colour first: Rgb(1,2,3) is
    // stored as 1,2,3.
    uint8* p = v.rgb + size_t(y) * size_t(v.rowBytes) + size_t(l) * 3;
    for (int32 x = l; x < r; ++x, p += 3) {
      p[0] = uint8(colour);
      p[1] = uint8(colour >> 8);
      p[2] = uint8(colour >> 16);
    }
  }
}

void FrameRect(Dc dc, const WinRect& r, uint32 colour) {
  // An empty or inverted rectangle draws nothing. Otherwise four one-pixel fills make the outline.
  if (r.left >= r.right || r.top >= r.bottom) return;
  FillRect(dc, {r.left, r.top, r.right, r.top + 1}, colour);
  FillRect(dc, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
  FillRect(dc, {r.left, r.top, r.left + 1, r.bottom}, colour);
  FillRect(dc, {r.right - 1, r.top, r.right, r.bottom}, colour);
}

// The face Windows has by default, which the headless dialogs show.
uint32 ButtonFaceColour() { return Rgb(240, 240, 240); }
namespace headless {
void DrawPicture(Dc dc, int32 x, int32 y, int32 resource) {
  if (!dc) return;
  // Drawn once per resource and kept: the same pixels every paint.
  static art::Picture about, strip, icon;
  // Only these three resource ids are known; any other id draws nothing.
  art::Picture* p = resource == kAboutBitmapId ? &about : resource == kStripBitmapId ? &strip
                    : resource == kIconId       ? &icon
                                                : nullptr;
  if (!p) return;
  // A width of 0 marks a picture not yet loaded, so loading happens on first use.
  if (p->width == 0) *p = art::OfResource(resource);
  const VlCanvas& v = dc->view;
  for (int32 py = 0; py < p->height; ++py) {
    const int32 cy = v.originY + y + py;
    // Clipping is checked pixel by pixel; a row outside the clip is skipped whole.
    if (cy < v.clipTop || cy >= v.clipBottom) continue;
    for (int32 px = 0; px < p->width; ++px) {
      const int32 cx = v.originX + x + px;
      const size_t i = size_t(py) * size_t(p->width) + size_t(px);
      // An empty opaque mask draws every pixel. Otherwise, pixels the mask leaves out keep what
      // the canvas had.
      if (cx < v.clipLeft || cx >= v.clipRight || (!p->opaque.empty() && !p->opaque[i])) continue;
      std::memcpy(v.rgb + size_t(cy) * size_t(v.rowBytes) + size_t(cx) * 3, &p->rgb[i * 3], 3);
    }
  }
}
}  // namespace headless

// The brush holds only its colour, and the caller owns it until DeleteBrush.
Brush CreateSolidBrush(uint32 colour) { return new BrushOpaque{colour}; }
void DeleteBrush(Brush b) { delete b; }
// Has no effect here.
void SetTransparentTextBackground(Dc) {}

}  // namespace vl::os
