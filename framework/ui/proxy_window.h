// The preview window: a child of class "ProxyWindowClass" in place of control
// 5 of the parameter dialog. It paints the preview, pans it with the mouse
// and reports probes to the dialog.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/os.h"

namespace vl {

// What the window sends to the dialog with its notifications (lParam of
// WM_COMMAND, id 5, code 0x8001 for a move or repaint, 0x8002 for a click).
struct PixelProbe {
  uint8 unused[8];
  int32 before[24];
  int32 after[24];
};
static_assert(sizeof(PixelProbe) == 200);

constexpr uint32 kProbeMoved = 0x8001;
constexpr uint32 kProbeClicked = 0x8002;
constexpr char kProxyWindowClass[] = "ProxyWindowClass";

bool RegisterProxyWindowClass();
void UnregisterProxyWindowClass();
// Replaces control 5 of the dialog; -109 when there is no control 5.
int32 CreateProxyWindow(os::Window dialog, FilterRecord* record);
os::Window ProxyWindowHandle();
// Probes at a window point (or at the cursor when point is null) and tells
// the dialog; returns whether the point was on the image.
bool ProbeAt(os::Window window, const WinPoint* point);
void SetPreviewCursor(int32 id);

}  // namespace vl
