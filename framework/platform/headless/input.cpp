// The driver's input: its events applied to a dialog, the driver polled while
// a procedure runs a mouse loop, keys held, the cursor and mouse capture.
#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

namespace {
WindowOpaque* Target(WindowOpaque* dialog, int32 id) { return id == 0 ? dialog : FindChild(dialog, id); }

void MouseAt(WindowOpaque* w, int32 x, int32 y) {
  const WinPoint o = ScreenOrigin(w);
  S().cursor = {o.x + x, o.y + y};
}

// The window that receives mouse input: the capture holder, else w.
WindowOpaque* MouseReceiver(WindowOpaque* w) { return S().capture ? S().capture : w; }

void SendScroll(WindowOpaque* t, uint32 code, int32 pos) {
  SendMessage(t->parent, t->vertical ? WM_VSCROLL : WM_HSCROLL, MakeWParam(code, uint32(pos)),
              reinterpret_cast<intptr_t>(t));
}
}  // namespace

namespace headless {
intptr_t ClientPoint(WindowOpaque* w) {
  const WinPoint o = ScreenOrigin(w);
  return MakeLParam(S().cursor.x - o.x, S().cursor.y - o.y);
}

// Applies one driver event; returns false when the script has ended.
bool Apply(WindowOpaque* dialog, const VlEvent& e) {
  State& s = S();
  WindowOpaque* t = Target(dialog, e.control);
  switch (e.kind) {
    case VL_EV_DONE:
      return false;
    case VL_EV_IDLE:
      return true;
    case VL_EV_CLICK:
      if (t && t->enabled && t->visible) {
        if (t->kind == VL_CTL_BUTTON || t->kind == VL_CTL_CHECKBOX || t->kind == VL_CTL_RADIO)
          SetFocus(t);
        WinPoint c{(t->rect.right - t->rect.left) / 2, (t->rect.bottom - t->rect.top) / 2};
        // A static that does not notify lets the mouse through to its dialog.
        WindowOpaque* r = t;
        if ((t->kind == VL_CTL_STATIC || t->kind == VL_CTL_PICTURE) && !t->notify && t->parent) {
          r = t->parent;
          c = {t->rect.left + c.x, t->rect.top + c.y};
        }
        MouseAt(r, c.x, c.y);
        SendMessage(r, WM_LBUTTONDOWN, 1, MakeLParam(c.x, c.y));
        SendMessage(r, WM_LBUTTONUP, 0, MakeLParam(c.x, c.y));
      }
      return true;
    case VL_EV_TYPE:
      if (t && t->enabled && t->visible) {
        SetFocus(t);
        SendMessage(t, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(e.text ? e.text : ""));
      }
      return true;
    case VL_EV_SELECT:
      if (t && t->enabled && t->visible) {
        SetFocus(t);
        const bool list = t->kind == VL_CTL_LISTBOX;
        SendMessage(t, list ? LB_SETCURSEL : CB_SETCURSEL, uintptr_t(intptr_t(e.value)), 0);
        Notify(t, list ? LBN_SELCHANGE : CBN_SELCHANGE);
      }
      return true;
    case VL_EV_TRACKBAR:
      if (t && t->enabled && t->visible) {
        SetFocus(t);
        t->position = Clamp(e.value, t->rangeMin, t->rangeMax);
        InvalidateRect(t, nullptr, true);
        SendScroll(t, TB_THUMBTRACK, t->position);
        SendScroll(t, TB_THUMBPOSITION, t->position);
        SendScroll(t, TB_ENDTRACK, 0);
      }
      return true;
    case VL_EV_TRACKKEY:
      if (t && t->enabled && t->visible) {
        SetFocus(t);
        const int32 before = t->position;
        t->position = Clamp(e.value, t->rangeMin, t->rangeMax);
        InvalidateRect(t, nullptr, true);
        SendScroll(t, t->position < before ? TB_LINEUP : TB_LINEDOWN, 0);
        SendScroll(t, TB_ENDTRACK, 0);
      }
      return true;
    case VL_EV_KEYS: {
      const int32 old = s.keys;
      s.keys = e.value;
      const bool alt = (e.value & 1) != (old & 1);
      const uint32 msg = (e.value & ~old) ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      const uintptr_t vk = alt ? VK_MENU : VK_SHIFT;
      if (s.focus && s.focus != dialog) SendMessage(s.focus, msg, vk, 0);
      SendMessage(dialog, msg, vk, 0);
      return true;
    }
    case VL_EV_ESCAPE:
    case VL_EV_ENTER: {
      // The dialog manager turns the keys into the commands of buttons 2 and 1.
      const int32 id = e.kind == VL_EV_ESCAPE ? 2 : 1;
      WindowOpaque* b = FindChild(dialog, id);
      if (s.focus && s.focus != dialog) SendMessage(s.focus, WM_KEYDOWN, e.kind == VL_EV_ESCAPE ? 0x1B : 0x0D, 0);
      SendMessage(dialog, WM_COMMAND, MakeWParam(uint32(id), BN_CLICKED), reinterpret_cast<intptr_t>(b));
      return true;
    }
    case VL_EV_FOREGROUND:
      s.dialogInFront = e.value != 0;
      return true;
    case VL_EV_MOUSEMOVE:
    case VL_EV_MOUSEDOWN:
    case VL_EV_MOUSEUP:
      if (t) {
        MouseAt(t, e.x, e.y);
        WindowOpaque* r = MouseReceiver(t);
        const uint32 msg = e.kind == VL_EV_MOUSEMOVE ? WM_MOUSEMOVE
                           : e.kind == VL_EV_MOUSEDOWN ? WM_LBUTTONDOWN
                                                       : WM_LBUTTONUP;
        if (msg == WM_LBUTTONDOWN) s.pressed = r;
        SendMessage(r, msg, e.kind == VL_EV_MOUSEDOWN ? 1 : 0, ClientPoint(r));
      }
      return true;
    default:
      return true;
  }
}
}  // namespace headless

namespace {
// Input that arrives while a procedure polls the queue (a pan or the wait for
// a drag): mouse moves move the cursor, a release is queued.
void PollDriver() {
  State& s = S();
  VlDriver* d = Driver();
  WindowOpaque* dialog = s.dialogs.empty() ? nullptr : s.dialogs.back();
  // The release goes to the capture holder, else to the window the mouse
  // was last pressed in.
  WindowOpaque* receiver = s.capture ? s.capture : (s.pressed ? s.pressed : dialog);
  if (!d || !dialog) {
    s.pendingUps.push_back({receiver, s.cursor});
    return;
  }
  const VlDialogView view = MakeView(dialog);
  VlEvent e{};
  d->nextEvent(d->context, &view, &e);
  WindowOpaque* t = Target(dialog, e.control);
  if (e.kind == VL_EV_MOUSEUP && t && !s.capture) receiver = t;
  switch (e.kind) {
    case VL_EV_MOUSEMOVE:
      if (t) MouseAt(t, e.x, e.y);
      break;
    case VL_EV_MOUSEUP:
      if (t) MouseAt(t, e.x, e.y);
      s.pendingUps.push_back({receiver, s.cursor});
      break;
    case VL_EV_IDLE:
      break;
    default:
      // Anything else ends the press where the mouse is.
      s.pendingUps.push_back({receiver, s.cursor});
      break;
  }
}
}  // namespace

bool KeyHeld(int32 virtualKey) {
  const int32 k = S().keys;
  if (virtualKey == VK_MENU) return k & 1;
  if (virtualKey == VK_SHIFT) return k & 2;
  return false;
}

// ---- Cursor and mouse -------------------------------------------------------

void SetArrowCursor() { S().cursorId = 30; }
void SetCursorResource(int32 id) { S().cursorId = id; }
void SetCapture(Window w) { S().capture = w; }
void ReleaseCapture() { S().capture = nullptr; }
Window GetCapture() { return S().capture; }
WinPoint GetCursorPos() { return S().cursor; }

bool PeekButtonUp(Window w, bool remove, WinPoint* screenPoint) {
  State& s = S();
  auto find = [&]() -> int {
    for (size_t i = 0; i < s.pendingUps.size(); ++i)
      if (!w || s.pendingUps[i].window == w) return int(i);
    return -1;
  };
  int i = find();
  if (i < 0) {
    // A release the driver gives now comes after this look at the queue:
    // the caller first sees where the mouse went.
    PollDriver();
    return false;
  }
  if (screenPoint) *screenPoint = s.pendingUps[size_t(i)].screen;
  if (remove) s.pendingUps.erase(s.pendingUps.begin() + i);
  return true;
}

}  // namespace vl::os
