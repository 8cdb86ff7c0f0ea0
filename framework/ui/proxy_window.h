// The preview window: a child of class "ProxyWindowClass" in place of control
// 5 of the parameter dialog. It paints the preview, pans it with the mouse
// and reports probes to the dialog.
#pragma once

#include "interface/host_api.h"
#include "framework/core/plugin.h"
#include "framework/platform/os.h"

namespace vl {

// The window tells the dialog of its probes with WM_COMMAND, id 5, code
// kProbeMoved (0x8001, a move or repaint) or kProbeClicked (0x8002), and a
// PixelProbe (core/plugin.h) or null as lParam; the dialog hands them to the
// plug-in's probe hook.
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
