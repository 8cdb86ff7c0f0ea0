/*
 * Hosts the preview in a child window that replaces control 5 of the parameter dialog, while the
 * global g holds the record and handle. WM_CREATE takes the record from the creation parameter and
 * creates the preview, and WM_DESTROY destroys it and clears g. Other messages arriving while no
 * record is set go to the default procedure. Painting fills the border grey, then renders the
 * visible image through a DrawingTo redirect. Mouse moves and clicks probe and report to the
 * dialog by WM_COMMAND, and dragging pans with live re-rendering.
 */
#include "framework/ui/proxy_window.h"

#include <cstring>

#include "framework/core/plugin.h"
#include "framework/core/render.h"
#include "framework/ui/proxy_preview.h"

namespace vl {

namespace {

constexpr uint32 kGrey = os::Rgb(128, 128, 128);

// One preview window exists at a time: the record it serves and its handle.
struct PreviewWindow {
  FilterRecord* record = nullptr;
  os::Window handle = nullptr;
};
PreviewWindow g;

FilterRecord* Record() { return g.record; }

bool PanOnly() { return ThisPlugin().preview == PreviewVariant::PanOnly; }

WinPoint CursorInWindow(os::Window w) { return os::ScreenToClient(w, os::GetCursorPos()); }

// Control id 5 and the notification code go in wParam, with the probe pointer or null in lParam.
void Notify(os::Window window, uint32 code, const PixelProbe* probe) {
  os::SendMessage(os::GetParent(window), os::WM_COMMAND, os::MakeWParam(5, code),
                  reinterpret_cast<intptr_t>(probe));
}

// The parts of the window outside the visible image.
void FillBorder(os::Dc dc, const ProxyPreview& p) {
  const PreviewRect& w = p.window;
  const PreviewRect& v = p.visible;
  // When nothing is visible the whole window is grey. Otherwise the full-width bands above and
  // below and the side bands beside the image are filled, leaving the image area for rendering.
  if (!PreviewRectNonEmpty(v)) {
    os::FillRect(dc, WinRect{w.left, w.top, w.right, w.bottom}, kGrey);
    return;
  }
  os::FillRect(dc, WinRect{w.left, w.top, w.right, v.top}, kGrey);
  os::FillRect(dc, WinRect{w.left, v.bottom, w.right, w.bottom}, kGrey);
  os::FillRect(dc, WinRect{w.left, v.top, v.left, v.bottom}, kGrey);
  os::FillRect(dc, WinRect{v.right, v.top, w.right, v.bottom}, kGrey);
}

// Pans while the left button is down, re-rendering the region that was
// visible when the press began at every step.
void PanLoop(os::Window window, WinPoint press) {
  FilterRecord* r = Record();
  // Capture keeps mouse input coming while the cursor is outside the window during the drag.
  os::SetCapture(window);
  os::Dc dc = os::GetDC(window);
  if (!dc) {
    os::ReleaseCapture();
    return;
  }
  SetPreviewCursor(31);
  {
    const DrawingTo drawing(r, dc);
    ProxyPreview& p = Preview();
    const PreviewRect region = p.visible;
    const int32 startLeft = p.image.left, startTop = p.image.top;
    int32 x0 = press.x, y0 = press.y;
    for (;;) {
      if (os::PeekButtonUp(window, true, nullptr)) break;
      const WinPoint at = CursorInWindow(window);
      // Spins until release, re-panning by the distance from the reference point.
      if (!Pan(r, at.x - x0, at.y - y0)) continue;
      RenderPreviewTiles(r, region);
      // The reference moves by how far the image actually moved, so the next delta covers only the
      // remainder. Example: press at 100, cursor at 130, image moved 30, so x0 becomes 130 and an
      // unmoved cursor pans by 0.
      x0 = press.x + (p.image.left - startLeft);
      y0 = press.y + (p.image.top - startTop);
    }
  }
  os::ReleaseDC(window, dc);
  os::ReleaseCapture();
}

// Pan-and-probe: a press becomes a drag once the cursor leaves the press
// point by more than a pixel; a release first makes it a click.
bool WaitForDrag() {
  const WinPoint press = os::GetCursorPos();
  auto far = [&](WinPoint q) { return q.x - press.x > 1 || press.x - q.x > 1 || q.y - press.y > 1 || press.y - q.y > 1; };
  for (;;) {
    if (far(os::GetCursorPos())) return true;
    WinPoint up;
    // A release more than a pixel away still counts as a drag.
    if (os::PeekButtonUp(nullptr, false, &up)) return far(up);
  }
}

intptr_t OS_CALLBACK ProxyWindowProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  if (message == os::WM_CREATE) {
    // The creation parameter is the record the window serves.
    g.record = reinterpret_cast<FilterRecord*>(lParam);
    g.handle = w;
    os::SetControlId(w, 5);
    const WinRect outer = os::GetWindowRect(w);
    const WinPoint o = os::ScreenToClient(w, WinPoint{outer.left, outer.top});
    // The preview rectangle is the outer window size placed at the outer corner in client
    // coordinates, ordered top, left, right, bottom.
    const PreviewRect rect{o.y, o.x, o.x + (outer.right - outer.left), o.y + (outer.bottom - outer.top)};
    // If creation fails, ready stays false, so painting and probing draw and report nothing.
    if (g.record) CreatePreview(g.record, rect);
    return os::DefWindowProc(w, message, wParam, lParam);
  }
  FilterRecord* r = g.record;
  if (!r) return os::DefWindowProc(w, message, wParam, lParam);
  switch (message) {
    case os::WM_DESTROY:
      DestroyPreview(r);
      g.record = nullptr;
      g.handle = nullptr;
      return 0;
    case os::WM_PAINT: {
      if (os::GetUpdateRect(w, nullptr)) {
        os::PaintInfo info;
        os::Dc dc = os::BeginPaint(w, &info);
        FillBorder(dc, Preview());
        {
          const DrawingTo drawing(r, dc);
          RenderPreview(r);
        }
        os::EndPaint(w, &info);
      }
      // Repaints also re-report the probe at the cursor unless the plug-in only pans.
      if (!PanOnly()) ProbeAt(w, nullptr);
      return 0;
    }
    case os::WM_MOUSEMOVE:
      // Probing on move happens only while the dialog is in the foreground. Capture is taken on
      // entering the image so that leaving it is still seen, then released.
      if (os::GetForegroundWindow() == os::GetParent(w) && ProbeAt(w, nullptr)) {
        if (os::GetCapture() != w) {
          os::SetCapture(w);
          SetPreviewCursor(32);
        }
      } else {
        SetPreviewCursor(30);
        os::ReleaseCapture();
      }
      return 0;
    case os::WM_LBUTTONDOWN: {
      const WinPoint press{os::PointX(lParam), os::PointY(lParam)};
      // Pan-only plug-ins pan at once. Otherwise a click falls through, and its button-up probes
      // the release point.
      if (PanOnly() || WaitForDrag()) {
        PanLoop(w, press);
        return 0;
      }
      return os::DefWindowProc(w, message, wParam, lParam);
    }
    case os::WM_LBUTTONUP: {
      const WinPoint at{os::PointX(lParam), os::PointY(lParam)};
      if (ProbeAt(w, &at)) {
        SetPreviewCursor(32);
      } else {
        SetPreviewCursor(30);
        // A click off the image beeps and reports no probe.
        os::Beep(880, 100);
      }
      return 0;
    }
    default:
      return os::DefWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace

bool RegisterProxyWindowClass() {
  // A class left registered by an earlier dialog is replaced.
  if (!os::RegisterWindowClass(kProxyWindowClass, ProxyWindowProc, kGrey)) {
    os::UnregisterWindowClass(kProxyWindowClass);
    return os::RegisterWindowClass(kProxyWindowClass, ProxyWindowProc, kGrey);
  }
  return true;
}

void UnregisterProxyWindowClass() { os::UnregisterWindowClass(kProxyWindowClass); }

// The placeholder's screen rectangle is converted to dialog client coordinates. The child takes
// the same place, and the record passed here reaches WM_CREATE as its creation parameter.
int32 CreateProxyWindow(os::Window dialog, FilterRecord* record) {
  os::Window placeholder = os::GetDlgItem(dialog, 5);
  if (!placeholder) return nilHandleErr;
  const WinRect screen = os::GetWindowRect(placeholder);
  os::DestroyWindow(placeholder);
  const WinPoint tl = os::ScreenToClient(dialog, WinPoint{screen.left, screen.top});
  const WinRect rect{tl.x, tl.y, tl.x + (screen.right - screen.left), tl.y + (screen.bottom - screen.top)};
  os::Window w = os::CreateChildWindow(kProxyWindowClass, dialog, rect, record);
  if (!w) return os::LastError();
  os::ShowNoActivate(w);
  return noErr;
}

os::Window ProxyWindowHandle() { return g.handle; }

bool ProbeAt(os::Window window, const WinPoint* point) {
  FilterRecord* r = Record();
  if (!r) return false;
  const WinPoint at = point ? *point : CursorInWindow(window);
  PixelProbe probe;
  // The probe is zeroed so any entries Probe does not set are defined.
  std::memset(&probe, 0, sizeof probe);
  if (Probe(r, at, probe.before, probe.after)) {
    Notify(window, point ? kProbeClicked : kProbeMoved, &probe);
    return true;
  }
  // Off the image the dialog gets a move with null.
  Notify(window, kProbeMoved, nullptr);
  return false;
}

void SetPreviewCursor(int32 id) {
  if (id == 30) {
    os::SetArrowCursor();
  } else {
    // In pan-only mode, id 32 is replaced by 31, the cursor PanLoop sets.
    os::SetCursorResource(id == 32 && PanOnly() ? 31 : id);
  }
}

}  // namespace vl
