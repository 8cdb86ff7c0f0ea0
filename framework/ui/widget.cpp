/*
 * Subclasses a window by storing a heap-allocated Widget with the caller's data, a word and the
 * replaced window procedure in the window's data slot. PassOn forwards messages to that procedure,
 * and on WM_DESTROY it restores the procedure and deletes the Widget first.
 */
#include "framework/ui/widget.h"

#include <new>

namespace vl::ui {

bool MakeWidget(os::Window w, os::WndProc procedure, const void* data, uintptr_t word) {
  // A window that already has data is refused, so each window holds at most one widget.
  if (!w || !procedure || os::GetWindowData(w)) return false;
  auto* widget = new (std::nothrow) Widget{nullptr, data, word};
  if (!widget) return false;
  os::SetWindowData(w, widget);
  widget->previous = os::SubclassWindow(w, procedure);
  return true;
}

Widget* WidgetOf(os::Window w) { return w ? static_cast<Widget*>(os::GetWindowData(w)) : nullptr; }

intptr_t PassOn(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  Widget* widget = WidgetOf(w);
  if (!widget) return os::DefWindowProc(w, message, wParam, lParam);
  const os::WndProc previous = widget->previous;
  if (message == os::WM_DESTROY) {
    // The subclass is removed and the widget deleted before forwarding, using the procedure saved
    // above.
    os::SubclassWindow(w, previous);
    os::SetWindowData(w, nullptr);
    delete widget;
  }
  return os::CallWindowProc(previous, w, message, wParam, lParam);
}

}  // namespace vl::ui
