// The dialog loop: DialogBoxParam runs a dialog with the driver until it
// ends; the driver's view of a dialog; dialog items, focus and foreground.
#include <cstring>

#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

// ---- The driver's view of a dialog -----------------------------------------

namespace {
// Fills the driver's record for the dialog itself (id 0) or for any descendant FindChild reaches.
// It returns 0 when there is no such window or no record to fill, else 1. The record is reset
// first, so any field not set here reads as its default.
int32 ViewControlState(void* dialog, int32 id, VlControlState* out) {
  auto* d = static_cast<WindowOpaque*>(dialog);
  WindowOpaque* w = id == 0 ? d : FindChild(d, id);
  if (!w || !out) return 0;
  // Controls report their client area in the dialog's; the dialog (id 0)
  // its outer rectangle on the screen.
  const WinPoint o = ClientOrigin(w);
  *out = VlControlState{};
  // The isDialog flag decides whether the record reports VL_CTL_DIALOG; the stored kind is not
  // consulted for the dialog.
  out->kind = w->isDialog ? VL_CTL_DIALOG : w->kind;
  out->id = w->id;
  out->enabled = w->enabled;
  out->visible = w->visible;
  // Focus is matched by pointer against the shared state, so at most one window of the tree
  // reports itself focused.
  out->focused = S().focus == w;
  out->checked = w->checked;
  out->rangeMin = w->rangeMin;
  out->rangeMax = w->rangeMax;
  out->position = w->position;
  out->itemCount = int32(w->items.size());
  out->selection = w->selection;
  if (w->isDialog) {
    out->left = w->rect.left, out->top = w->rect.top, out->right = w->rect.right, out->bottom = w->rect.bottom;
  } else {
    // The client origin sums rect.left plus border up the parent chain, stopping below the dialog.
    // A control at rect {12, 20, 62, 34} with no border directly in the dialog reports left 12,
    // top 20, right 62, bottom 34.
    out->left = o.x;
    out->top = o.y;
    out->right = o.x + ClientWidth(w);
    out->bottom = o.y + ClientHeight(w);
  }
  out->selStart = w->selStart;
  out->selEnd = w->selEnd;
  out->field = w->field;
  // VlShowInfo writes the framework's current description of the control into the record; the
  // upright-trackbar flag is ORed in afterwards.
  VlShowInfo(w->info, out);
  if (w->vertical) out->flags |= VL_SHOWS_VERTICAL;
  return 1;
}

// Lists only the dialog's direct children with a positive id, in creation order. It returns the
// count of all such children even past capacity, so a caller can pass no buffer to learn the size
// first. With ids 1, 2 and -1 and capacity 1, it writes 1 and returns 2.
int32 ViewControlIds(void* dialog, int32* ids, int32 capacity) {
  auto* d = static_cast<WindowOpaque*>(dialog);
  int32 n = 0;
  for (const WindowOpaque* c : d->children) {
    if (c->id <= 0) continue;
    if (ids && n < capacity) ids[n] = c->id;
    ++n;
  }
  return n;
}
}  // namespace

namespace headless {
// Copies at most capacity - 1 bytes and always terminates the buffer, returning the bytes copied.
// For example, "Hello" with capacity 4 gives "Hel" and returns 3. With no buffer or a capacity of
// zero or less, nothing is written and the full length is returned.
int32 CopyOut(const std::string& s, char* text, int32 capacity) {
  if (!text || capacity <= 0) return int32(s.size());
  const int32 n = int32(s.size()) < capacity - 1 ? int32(s.size()) : capacity - 1;
  std::memcpy(text, s.data(), size_t(n));
  text[n] = 0;
  return n;
}
}  // namespace headless

namespace {
// An unknown id gives -1, so the driver can tell a missing control from an empty text, which gives
// 0.
int32 ViewControlText(void* dialog, int32 id, char* text, int32 capacity) {
  auto* d = static_cast<WindowOpaque*>(dialog);
  WindowOpaque* w = id == 0 ? d : FindChild(d, id);
  if (!w) return -1;
  return CopyOut(w->text, text, capacity);
}

// FindChild never returns the dialog itself, so id 0 finds nothing here. Both an unknown control
// and an item index outside 0..count-1 give -1.
int32 ViewItemText(void* dialog, int32 id, int32 item, char* text, int32 capacity) {
  WindowOpaque* w = FindChild(static_cast<WindowOpaque*>(dialog), id);
  if (!w || item < 0 || item >= int32(w->items.size())) return -1;
  return CopyOut(w->items[size_t(item)], text, capacity);
}

// The pointer leads into the dialog's record; the dialog loop's resizing replaces the pixel buffer
// it points to.
const VlCanvas* ViewCanvas(void* dialog) { return &static_cast<WindowOpaque*>(dialog)->canvas; }
int32 ViewCursor(void*) { return S().cursorId; }
// The capture is reported by control id; no capture and a capture held by the dialog itself both
// give 0.
int32 ViewCapture(void*) { return S().capture ? S().capture->id : 0; }
}  // namespace

namespace headless {
// The dialog pointer travels as the view's context; every View callback casts it back to the
// dialog.
VlDialogView MakeView(WindowOpaque* d) {
  return VlDialogView{d,          d->resourceId, ViewControlState, ViewControlText, ViewItemText,
                      ViewCanvas, ViewCursor,    ViewCapture,      ViewControlIds};
}
}  // namespace headless

// ---- Dialogs ----------------------------------------------------------------

namespace {
// Every dialog is centred on this fixed screen, and WorkArea reports the same rectangle.
constexpr int32 kScreenWidth = 1920;
constexpr int32 kScreenHeight = 1080;
}  // namespace

// One screen, without a task bar.
bool WorkArea(const WinRect& rect, WinRect* area) {
  *area = {0, 0, kScreenWidth, kScreenHeight};
  // True when the rectangle has positive width and height and overlaps the screen at all. For
  // example, {-50, 10, 20, 40} overlaps and gives true, while one starting at left 1920 gives
  // false.
  return rect.left < rect.right && rect.top < rect.bottom && rect.right > 0 && rect.bottom > 0 &&
         rect.left < kScreenWidth && rect.top < kScreenHeight;
}

intptr_t DialogBoxParam(int32 dialogId, Window owner, WndProc procedure, intptr_t param) {
  State& s = S();
  const DialogDesc* desc = DialogOf(dialogId);
  if (!desc) {
    // An unknown dialog id sets the error and gives -1 without creating any window.
    s.lastError = resNotFound;
    return -1;
  }
  auto* d = new WindowOpaque;
  d->isDialog = true;
  d->kind = VL_CTL_DIALOG;
  d->className = "#32770";
  d->proc = procedure;
  d->resourceId = dialogId;
  d->id = 0;
  const ResourceDesc* res = s.resources;
  // The caption comes from the description, else from the resources' display name, else it is
  // empty.
  d->text = desc->caption ? desc->caption : (res ? res->displayName : "");
  if (desc->style == kDialogBorderOnly) {
    d->border = 1;
  } else {
    d->border = 3;
    d->caption = 19;
  }
  const int32 cw = DuX(desc->w), ch = DuY(desc->h);
  const int32 ww = cw + 2 * d->border, wh = ch + 2 * d->border + d->caption;
  // This centres the outer size, borders and caption included. A client area of 300 x 163 pixels
  // with border 3 and caption 19 gives an outer size of 306 x 188, so the rectangle runs from
  // (807, 446) to (1113, 634).
  d->rect = {(kScreenWidth - ww) / 2, (kScreenHeight - wh) / 2, (kScreenWidth - ww) / 2 + ww,
             (kScreenHeight - wh) / 2 + wh};
  (void)owner;

  static ControlDesc controls[kMaxDialogControls];
  // ExpandDialogControls may report more controls than fit, so the loop below also stops at the
  // array's capacity.
  const int32 n = ExpandDialogControls(*desc, controls, kMaxDialogControls);
  bool previousRadio = false;
  for (int32 i = 0; i < n && i < kMaxDialogControls; ++i) {
    AddControl(d, controls[i], previousRadio);
    // AddControl uses the previous control's kind to mark a radio button that follows a non-radio
    // as the start of a new group.
    previousRadio = controls[i].kind == CtlKind::AutoRadio;
  }

  // The canvas covers the client area; it follows the dialog's size when a
  // procedure moves it.
  auto sizeCanvas = [](WindowOpaque* w) {
    const int32 width = ClientWidth(w), height = ClientHeight(w);
    if (w->canvas.width == width && w->canvas.height == height) return;
    w->pixels.assign(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * 3, 0);
    w->canvas = VlCanvas{width, height, width * 3, w->pixels.data(), 0, 0, 0, 0, width, height};
  };
  // The canvas exists before WM_INITDIALOG, so a procedure that paints during its initialisation
  // has a surface to draw on.
  sizeCanvas(d);

  // The dialog is pushed before WM_INITDIALOG, so GetForegroundWindow and driver polling already
  // treat it as the innermost dialog.
  s.dialogs.push_back(d);
  // The outer focus is saved here and restored once this dialog's tree is destroyed.
  Window previousFocus = s.focus;
  // A nonzero answer gives focus to the first visible, enabled edit, button or trackbar in
  // creation order. A zero answer leaves focus as the procedure set it.
  if (SendMessage(d, WM_INITDIALOG, 0, param)) {
    for (WindowOpaque* c : d->children)
      if (c->visible && c->enabled &&
          (c->kind == VL_CTL_EDIT || c->kind == VL_CTL_BUTTON || c->kind == VL_CTL_TRACKBAR)) {
        SetFocus(c);
        break;
      }
  }
  // Resized again because WM_INITDIALOG may have moved or resized the dialog.
  sizeCanvas(d);
  const VlDialogView view = MakeView(d);
  VlDriver* driver = Driver();
  if (driver && driver->dialogShown) driver->dialogShown(driver->context, &view, 1);

  // When the script is over OK is pressed; a driver is asked again if the
  // dialog refuses (it can read why), then Cancel, then the dialog is closed.
  int32 dones = 0;
  while (!d->ended) {
    // Queued releases go out before any new event, each with the cursor placed back where it was
    // recorded. An entry whose window was freed has a null window and is dropped.
    while (!s.pendingUps.empty() && !d->ended) {
      const PendingUp up = s.pendingUps.front();
      s.pendingUps.erase(s.pendingUps.begin());
      if (up.window) {
        s.cursor = up.screen;
        SendMessage(up.window, WM_LBUTTONUP, 0, ClientPoint(up.window));
      }
    }
    // Any message can end the dialog, so this is checked after each stage before the driver is
    // asked again.
    if (d->ended) break;
    sizeCanvas(d);
    PaintTree(d);
    if (d->ended) break;
    VlEvent e{};
    // Without a driver, e stays value-initialised.
    if (driver) driver->nextEvent(driver->context, &view, &e);
    if (e.kind != VL_EV_DONE) {
      dones = 0;
      Apply(d, e);
      continue;
    }
    // Consecutive DONE events escalate. The first sends OK's command (id 1); a second in a row
    // clears the held keys and sends Cancel's (id 2); a third ends the dialog with 2. Any other
    // event in between resets the count.
    ++dones;
    if (dones == 1) {
      SendMessage(d, WM_COMMAND, MakeWParam(1, BN_CLICKED), reinterpret_cast<intptr_t>(FindChild(d, 1)));
    } else if (dones == 2) {
      // Clearing the keys makes KeyHeld report neither Alt nor Shift while Cancel is handled.
      s.keys = 0;
      SendMessage(d, WM_COMMAND, MakeWParam(2, BN_CLICKED), reinterpret_cast<intptr_t>(FindChild(d, 2)));
    } else {
      EndDialog(d, 2);
    }
  }
  // The driver is looked up again to announce the close, with 0 where the opening announcement
  // passed 1.
  if (VlDriver* closing = Driver(); closing && closing->dialogShown)
    closing->dialogShown(closing->context, &view, 0);
  const intptr_t result = d->result;
  // The dialog is taken off the stack before its tree is destroyed.
  s.dialogs.pop_back();
  // A capture held anywhere in this dialog's tree is dropped before the tree is freed.
  if (s.capture && TopLevel(s.capture) == d) s.capture = nullptr;
  DestroyTree(d);
  s.focus = previousFocus;
  return result;
}

// EndDialog only marks the top-level dialog, so it can be called with any control; the dialog loop
// notices at its next check and returns the result.
void EndDialog(Window dialog, intptr_t result) {
  if (!dialog) return;
  WindowOpaque* d = TopLevel(dialog);
  d->ended = true;
  d->result = result;
}

Window GetDlgItem(Window dialog, int32 id) { return FindChild(dialog, id); }
int32 GetDlgCtrlID(Window w) { return w ? w->id : 0; }

void SetDlgItemText(Window dialog, int32 id, const char* text) {
  SendMessage(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
}

// When the control is missing, the buffer is emptied if it has room and 0 is returned.
int32 GetDlgItemText(Window dialog, int32 id, char* text, int32 capacity) {
  Window w = GetDlgItem(dialog, id);
  if (!w) {
    if (capacity > 0) text[0] = 0;
    return 0;
  }
  return int32(SendMessage(w, WM_GETTEXT, uintptr_t(capacity), reinterpret_cast<intptr_t>(text)));
}

// As the system reads a signed integer from a control: optional blanks, an
// optional minus sign, digits, optional trailing blanks; nothing else.
int32 GetDlgItemInt(Window dialog, int32 id, bool* translated) {
  // Text longer than 63 characters is cut to 63 before parsing.
  char text[64];
  GetDlgItemText(dialog, id, text, sizeof text);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '-') negative = true, ++p;
  int64 v = 0;
  int digits = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Parsing stops once the value passes 2^31, which keeps the int64 from overflowing on long
    // digit runs. The unconsumed digit then makes *p nonzero, so the parse fails.
    if (v > int64(0x7FFFFFFF) + 1) break;
    ++p, ++digits;
  }
  while (*p == ' ' || *p == '\t') ++p;
  // " 42 " gives 42 and "-2147483648" is accepted. "2147483648", "4x" and "-" all fail with 0.
  const bool ok = digits > 0 && *p == 0 && v <= (negative ? int64(0x80000000) : int64(0x7FFFFFFF));
  if (translated) *translated = ok;
  if (!ok) return 0;
  return int32(negative ? -v : v);
}

bool IsButtonChecked(Window dialog, int32 id) { return SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) != 0; }
void CheckButton(Window dialog, int32 id, bool checked) {
  SendMessage(GetDlgItem(dialog, id), BM_SETCHECK, checked ? 1 : 0, 0);
}

// WM_SETFOCUS, carrying the previous holder in wParam, is sent only when focus moves to a
// different, non-null window.
Window SetFocus(Window w) {
  State& s = S();
  Window previous = s.focus;
  s.focus = w;
  if (w && w != previous) SendMessage(w, WM_SETFOCUS, reinterpret_cast<uintptr_t>(previous), 0);
  return previous;
}

Window GetFocus() { return S().focus; }

Window GetForegroundWindow() {
  State& s = S();
  // Reports the innermost open dialog unless the driver has sent it behind, else the host's main
  // window.
  if (s.dialogInFront && !s.dialogs.empty()) return s.dialogs.back();
  return HostMainWindow();
}

}  // namespace vl::os
