#include "framework/lifecycle/lifecycle.h"
#include "framework/platform/os.h"
#include "framework/platform/resources.h"

namespace vl {

AboutPlacement PlaceAboutBox(int32 ownerWidth, int32 ownerHeight) {
  return {(ownerWidth - 427) / 2, (ownerHeight - 252) / 3, 427, 252};
}

namespace {

struct About {
  os::Brush brush = nullptr;  // the box's background while it is open
};
About g;

// v moved into lo..hi; lo when hi < lo, so that a box larger than the screen
// shows its top left corner.
int32 Within(int32 v, int32 lo, int32 hi) {
  if (v > hi) v = hi;
  return v < lo ? lo : v;
}

intptr_t OS_CALLBACK AboutProc(os::Window dialog, uint32 message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case os::WM_INITDIALOG: {
      // On its owner when the owner shows on a screen; otherwise (no owner,
      // an empty or off-screen one) in the middle of the work area. Either
      // way all of it on the screen.
      auto owner = reinterpret_cast<os::Window>(lParam);
      const WinRect r = owner ? os::GetWindowRect(owner) : WinRect{0, 0, 0, 0};
      WinRect work;
      const bool onScreen = os::WorkArea(r, &work) && owner;
      const AboutPlacement p = PlaceAboutBox(r.right - r.left, r.bottom - r.top);
      WinPoint at = onScreen ? os::ClientToScreen(owner, WinPoint{p.x, p.y})
                             : WinPoint{work.left + (work.right - work.left - p.width) / 2,
                                        work.top + (work.bottom - work.top - p.height) / 2};
      at.x = Within(at.x, work.left, work.right - p.width);
      at.y = Within(at.y, work.top, work.bottom - p.height);
      os::MoveWindow(dialog, at.x, at.y, p.width, p.height);
      if (g.brush) os::DeleteBrush(g.brush);
      g.brush = os::CreateSolidBrush(os::Rgb(238, 238, 238));
      return 1;
    }
    case os::WM_CTLCOLORSTATIC:
      os::SetTransparentTextBackground(reinterpret_cast<os::Dc>(wParam));
      return reinterpret_cast<intptr_t>(g.brush);
    case os::WM_COMMAND:
      if (os::HiWord(wParam) == 0) {
        os::EndDialog(dialog, 0);
        if (g.brush) os::DeleteBrush(g.brush);
        g.brush = nullptr;
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int32 DoAbout(AboutRecord* about) {
  os::SetHostPlatform(about->platformData);
  os::Window owner = os::HostMainWindow();
  os::DialogBoxParam(kAboutDialogId, owner, AboutProc, reinterpret_cast<intptr_t>(owner));
  return noErr;
}

}  // namespace vl
