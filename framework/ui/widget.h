// A control that a widget (a swatch, a hue bar, a popup list) has taken
// over: its window procedure replaced by the widget's, the one it replaced
// and the widget's own data kept with the window itself, in its data slot.
// Nothing is kept in a table: each window carries its own record, which is
// freed and the control's procedure given back when the window goes.
#pragma once

#include "framework/platform/os.h"

namespace vl::ui {

struct Widget {
  os::WndProc previous = nullptr;
  const void* data = nullptr;  // the widget's, read-only (a painter's table, say)
  uintptr_t word = 0;          // one more value of the widget's (a callback, a handle)
};

// Makes control w a widget with procedure; false when w is null, already a
// widget, or there is no memory.
bool MakeWidget(os::Window w, os::WndProc procedure, const void* data = nullptr, uintptr_t word = 0);
// The widget record of w; null when w is no widget.
Widget* WidgetOf(os::Window w);
// What a widget's procedure calls for every message it leaves alone: the
// replaced procedure's answer. At WM_DESTROY the record is freed and the
// control gets its own procedure back first.
intptr_t PassOn(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam);

}  // namespace vl::ui
