// The headless side of the seam: our own small window system. Dialogs are
// built from the plug-in's resource description, controls are records,
// painting goes to an RGB canvas per dialog, and user input comes from the
// driver the host passes in platformData. Without a driver a dialog is
// confirmed with OK at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/platform/resources.h"
#include "interface/dialog_driver.h"
#include "framework/platform/os.h"

namespace vl::os {

// Holds one window, whether dialog, control or child window, in a tree whose root is a dialog. A
// parent owns its children, and FreeTree deletes them.
struct WindowOpaque {
  WindowOpaque* parent = nullptr;
  // The children are kept in creation order, which sets painting order, radio groups and which
  // control gets focus at first.
  std::vector<WindowOpaque*> children;
  std::string className;
  // kind is what the driver sees; ctl keeps the resource's own control kind.
  VlControlKind kind = VL_CTL_WINDOW;
  CtlKind ctl = CtlKind::Label;
  int32 id = 0;
  WinRect rect{};   // in the parent's client area; on the screen for a dialog
  int32 border = 0; // non-client width on each side
  int32 caption = 0;
  bool visible = true;
  bool enabled = true;
  // A static control that notifies takes clicks itself and reports them with STN_CLICKED.
  bool notify = false;
  // Marks the first radio button of a group; the group scan in ControlProc stops at it.
  bool groupStart = false;
  const char* field = nullptr;
  // Set by DescribeControl and handed to the driver unchanged.
  const char* unit = nullptr;
  int32 decimals = 0;
  bool isDialog = false;
  std::string text;
  WndProc proc = nullptr;
  // BeginPaint erases a non-dialog window with this colour.
  uint32 background = Rgb(240, 240, 240);
  int32 checked = 0;
  int32 rangeMin = 0, rangeMax = 100, position = 0;
  std::vector<std::string> items;
  // -1 means no item is selected.
  int32 selection = -1;
  int32 selStart = 0, selEnd = 0;
  // New windows start invalid, so the first PaintTree paints each of them once.
  bool invalid = true;
  bool eraseBackground = true;
  WinRect update{-32768, -32768, 32767, 32767};  // all of a new window
  // Dialogs only.
  std::vector<uint8> pixels;
  // Only the dialog's canvas holds pixels; device contexts on any window in the tree draw into
  // their top-level window's canvas.
  VlCanvas canvas{};
  bool ended = false;
  // Set by EndDialog and returned by DialogBoxParam.
  intptr_t result = 0;
  int32 resourceId = 0;
};

// A copy of the top-level canvas description, shifted to the window's client origin and narrowed
// to its clip.
struct DcOpaque {
  VlCanvas view;
  WindowOpaque* window;
};

struct BrushOpaque {
  uint32 colour;
};

struct FileOpaque {
  int fd;
};

namespace {

// A class registered by name; CreateChildWindow copies its procedure and background into each new
// window.
struct WindowClass {
  std::string name;
  WndProc proc;
  uint32 background;
};

// A button release queued while a procedure runs a mouse loop. FreeTree nulls window when that
// window is freed.
struct PendingUp {
  WindowOpaque* window;
  WinPoint screen;
};

// The process-wide state that every window, dialog and input function shares.
struct State {
  void* module = nullptr;
  VlHeadlessPlatform* platform = nullptr;
  const ResourceDesc* resources = nullptr;
  std::vector<WindowClass> classes;
  std::vector<WindowOpaque*> dialogs;  // open dialogs, innermost last
  WindowOpaque* focus = nullptr;
  WindowOpaque* capture = nullptr;
  bool dialogInFront = true;
  WinPoint cursor{0, 0};
  int32 cursorId = 30;
  int32 keys = 0;  // 1 Alt, 2 Shift
  std::vector<PendingUp> pendingUps;
  WindowOpaque* pressed = nullptr;  // the window of the last button press
  int32 lastError = 0;
  WindowOpaque hostWindow;
};

// A function-local static, built on first use.
State& S() {
  static State s;
  return s;
}

VlDriver* Driver() {
  VlHeadlessPlatform* p = S().platform;
  // No platform, no driver, or a driver whose declared size is smaller than VlDriver all count as
  // having no driver.
  if (!p || !p->driver || p->driver->size < sizeof(VlDriver)) return nullptr;
  return p->driver;
}

constexpr int32 kScreenWidth = 1920;
constexpr int32 kScreenHeight = 1080;

// Dialog units of the dialogs' 8-point font: 6 x 13 base units.
int32 MulDivRound(int32 a, int32 b, int32 c) {
  // Scales a by b / c and rounds half away from zero. MulDivRound(5, 6, 4) turns 30 / 4 = 7.5 into
  // 8, and MulDivRound(-5, 6, 4) gives -8.
  const int64 p = int64(a) * b;
  return int32(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}
// DuX(200) = 300; DuY(100) rounds 162.5 up to 163.
int32 DuX(int32 x) { return MulDivRound(x, 6, 4); }
int32 DuY(int32 y) { return MulDivRound(y, 13, 8); }

WindowOpaque* TopLevel(WindowOpaque* w) {
  while (w && w->parent) w = w->parent;
  // Returns the root of w's tree, or null for null.
  return w;
}

// Origin of w's client area in its dialog's client area.
WinPoint ClientOrigin(const WindowOpaque* w) {
  WinPoint p{0, 0};
  // The loop stops below the root, so the dialog's own rect is left out. A control at left 10 with
  // border 1, inside a group at left 20 with no border, has its client area at x = 31.
  for (const WindowOpaque* c = w; c && c->parent; c = c->parent) {
    p.x += c->rect.left + c->border;
    p.y += c->rect.top + c->border;
  }
  return p;
}

// Origin of w's client area on the screen.
WinPoint ScreenOrigin(const WindowOpaque* w) {
  WinPoint p = ClientOrigin(w);
  const WindowOpaque* top = w;
  while (top && top->parent) top = top->parent;
  if (top) {
    // Adds the dialog's screen position past its border and caption. A dialog at (807, 446) with
    // border 3 and caption 19 has its client area at (810, 468) on the screen.
    p.x += top->rect.left + top->border;
    p.y += top->rect.top + top->border + top->caption;
  }
  return p;
}

// The border is removed from both sides; the height also loses the caption.
int32 ClientWidth(const WindowOpaque* w) { return w->rect.right - w->rect.left - 2 * w->border; }
int32 ClientHeight(const WindowOpaque* w) {
  return w->rect.bottom - w->rect.top - 2 * w->border - w->caption;
}

void Notify(WindowOpaque* w, uint32 code) {
  // The parent gets WM_COMMAND with the id in the low word, the code in the high word and the
  // control in lParam; a window with no parent is told nothing.
  if (w->parent)
    SendMessage(w->parent, WM_COMMAND, MakeWParam(uint32(w->id), code), reinterpret_cast<intptr_t>(w));
}

// ---- Built-in control behaviour --------------------------------------------

intptr_t OS_CALLBACK ControlProc(Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  // The procedure AddControl gives every control. Messages it does not handle return 0.
  switch (message) {
    case WM_SETTEXT:
      // A null text becomes empty. Edits also reset their selection and send EN_CHANGE, and every
      // kind is marked for repainting.
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      if (w->kind == VL_CTL_EDIT) {
        w->selStart = w->selEnd = 0;
        Notify(w, EN_CHANGE);
      }
      InvalidateRect(w, nullptr, true);
      return 1;
    case WM_GETTEXT: {
      // wParam carries the buffer's capacity. The text is cut to capacity - 1 bytes and
      // terminated, and a capacity of zero or less copies nothing.
      const int32 cap = int32(wParam);
      if (cap <= 0) return 0;
      const int32 n = int32(w->text.size()) < cap - 1 ? int32(w->text.size()) : cap - 1;
      std::memcpy(reinterpret_cast<char*>(lParam), w->text.data(), size_t(n));
      reinterpret_cast<char*>(lParam)[n] = 0;
      return n;
    }
    case BM_GETCHECK:
      return w->checked;
    case BM_SETCHECK:
      w->checked = int32(wParam);
      InvalidateRect(w, nullptr, true);
      return 0;
    case EM_SETSEL: {
      const int32 len = int32(w->text.size());
      int32 a = int32(intptr_t(wParam)), b = int32(lParam);
      // A negative start puts the caret at the end of the text. Otherwise both ends are cut to the
      // length and put in order, so (5, 1) on "abc" selects 1..3.
      if (a < 0) {
        w->selStart = w->selEnd = len;
      } else {
        if (b < 0 || b > len) b = len;
        if (a > len) a = len;
        w->selStart = a < b ? a : b;
        w->selEnd = a < b ? b : a;
      }
      return 0;
    }
    case TBM_GETPOS:
      return w->position;
    case TBM_GETRANGEMIN:
      return w->rangeMin;
    case TBM_GETRANGEMAX:
      return w->rangeMax;
    case TBM_SETRANGE:
      // The low and high words are read as signed 16-bit values, so a range lies within
      // -32768..32767. The current position is pulled into the new range, and a nonzero wParam
      // repaints.
      w->rangeMin = int16(LoWord(uintptr_t(lParam)));
      w->rangeMax = int16(HiWord(uintptr_t(lParam)));
      w->position = Clamp(w->position, w->rangeMin, w->rangeMax);
      if (wParam) InvalidateRect(w, nullptr, true);
      return 0;
    case TBM_SETPOS:
      w->position = Clamp(int32(lParam), w->rangeMin, w->rangeMax);
      if (wParam) InvalidateRect(w, nullptr, true);
      return 0;
    case LB_ADDSTRING:
    case CB_ADDSTRING:
      // The string is stored as an item, and the new item's index is returned.
      w->items.emplace_back(reinterpret_cast<const char*>(lParam));
      return intptr_t(w->items.size()) - 1;
    case LB_RESETCONTENT:
    case CB_RESETCONTENT:
      w->items.clear();
      w->selection = -1;
      return 0;
    case LB_SETCURSEL:
    case CB_SETCURSEL: {
      const int32 i = int32(intptr_t(wParam));
      // An index out of range clears the selection to -1. A drop list's text follows the selected
      // item, becoming empty when none is selected.
      w->selection = (i >= 0 && i < int32(w->items.size())) ? i : -1;
      if (w->kind == VL_CTL_DROPLIST) w->text = w->selection >= 0 ? w->items[size_t(i)] : "";
      InvalidateRect(w, nullptr, true);
      return w->selection;
    }
    case LB_GETCURSEL:
    case CB_GETCURSEL:
      return w->selection;
    case LB_GETCOUNT:
    case CB_GETCOUNT:
      return intptr_t(w->items.size());
    case WM_LBUTTONUP:
      // A disabled control ignores the release entirely, with no state change and no notification.
      if (!w->enabled) return 0;
      if (w->kind == VL_CTL_CHECKBOX) {
        // A check box toggles on the release, not on the press, and then notifies its parent.
        w->checked = !w->checked;
        InvalidateRect(w, nullptr, true);
        Notify(w, BN_CLICKED);
      } else if (w->kind == VL_CTL_RADIO) {
        // An automatic radio button checks itself and clears the others of
        // its group: the radios next to it up to the next group start.
        if (WindowOpaque* p = w->parent) {
          auto& c = p->children;
          size_t i = 0;
          while (i < c.size() && c[i] != w) ++i;
          size_t a = i, b = i;
          while (a > 0 && c[a - 1]->kind == VL_CTL_RADIO && !c[a]->groupStart) --a;
          while (b + 1 < c.size() && c[b + 1]->kind == VL_CTL_RADIO && !c[b + 1]->groupStart) ++b;
          for (size_t k = a; k <= b; ++k) c[k]->checked = (c[k] == w);
        }
        InvalidateRect(w, nullptr, true);
        Notify(w, BN_CLICKED);
      } else if (w->kind == VL_CTL_BUTTON) {
        Notify(w, BN_CLICKED);
      } else if (w->notify) {
        Notify(w, STN_CLICKED);
      }
      return 0;
    case WM_PAINT: {
      PaintInfo info;
      // BeginPaint has already erased the update area when asked to; the kind-specific fill and
      // frame follow.
      Dc dc = BeginPaint(w, &info);
      const WinRect r = GetClientRect(w);
      switch (w->kind) {
        case VL_CTL_BUTTON:
          FillRect(dc, r, Rgb(225, 225, 225));
          FrameRect(dc, r, Rgb(112, 112, 112));
          break;
        case VL_CTL_EDIT:
        case VL_CTL_LISTBOX:
        case VL_CTL_DROPLIST:
          FillRect(dc, r, Rgb(255, 255, 255));
          FrameRect(dc, r, Rgb(122, 122, 122));
          break;
        case VL_CTL_STATIC:
        case VL_CTL_SWATCH:
        case VL_CTL_PICTURE:
          if (w->parent) {
            // The parent chooses the static's fill. A nonzero answer is read as a brush from
            // CreateSolidBrush, and zero leaves the erased background.
            const intptr_t b = SendMessage(w->parent, WM_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(dc),
                                           reinterpret_cast<intptr_t>(w));
            if (b) FillRect(dc, r, reinterpret_cast<BrushOpaque*>(b)->colour);
          }
          break;
        default:
          break;
      }
      EndPaint(w, &info);
      return 0;
    }
    default:
      return 0;
  }
}


// ---- Dialog construction -----------------------------------------------------

const DialogDesc* FindDialogOf(int32 id) {
  // The about dialog is built in; any other id is looked up in the plug-in's resources, and there
  // is none without them.
  if (id == kAboutDialogId) return &kAboutDialog;
  const ResourceDesc* r = S().resources;
  return r ? FindDialog(*r, id) : nullptr;
}

void PictureSize(int32 resource, int32* w, int32* h) {
  // Pictures have fixed pixel sizes per resource; any other resource is 32 x 32.
  switch (resource) {
    case kAboutBitmapId:
      *w = 425, *h = 250;
      break;
    case kStripBitmapId:
      *w = 20, *h = 800;
      break;
    default:
      *w = 32, *h = 32;
      break;
  }
}

void AddControl(WindowOpaque* dialog, const ControlDesc& c, bool previousWasRadio) {
  auto* w = new WindowOpaque;
  w->parent = dialog;
  w->proc = ControlProc;
  w->id = c.id;
  w->ctl = c.kind;
  w->text = c.text ? c.text : "";
  w->notify = c.notify;
  w->field = c.field;
  // The position and the size are converted separately. With x = 1 and w = 1, right is DuX(1) +
  // DuX(1) = 4, not DuX(2) = 3.
  w->rect = {DuX(c.x), DuY(c.y), DuX(c.x) + DuX(c.w), DuY(c.y) + DuY(c.h)};
  switch (c.kind) {
    case CtlKind::DefPushButton:
    case CtlKind::PushButton:
      w->className = "Button", w->kind = VL_CTL_BUTTON;
      break;
    case CtlKind::AutoCheckBox:
      w->className = "Button", w->kind = VL_CTL_CHECKBOX;
      break;
    case CtlKind::AutoRadio:
      w->className = "Button", w->kind = VL_CTL_RADIO;
      // A radio button that follows a non-radio control starts a new group.
      w->groupStart = !previousWasRadio;
      break;
    case CtlKind::GroupBox:
      w->className = "Button", w->kind = VL_CTL_GROUP;
      break;
    case CtlKind::Edit:
      w->className = "Edit", w->kind = VL_CTL_EDIT;
      break;
    case CtlKind::Trackbar:
      w->className = "msctls_trackbar32", w->kind = VL_CTL_TRACKBAR;
      break;
    case CtlKind::ListBox:
      w->className = "ListBox", w->kind = VL_CTL_LISTBOX;
      break;
    case CtlKind::DropList:
      w->className = "ComboBox", w->kind = VL_CTL_DROPLIST;
      break;
    case CtlKind::Bitmap:
    case CtlKind::Icon: {
      w->className = "Static", w->kind = VL_CTL_PICTURE;
      int32 pw, ph;
      PictureSize(c.resource, &pw, &ph);
      // A picture's own size replaces the size the description declares.
      w->rect.right = w->rect.left + pw;
      w->rect.bottom = w->rect.top + ph;
      break;
    }
    case CtlKind::Placeholder:
      w->className = "Static", w->kind = VL_CTL_STATIC;
      // A placeholder is never shown, so PaintTree and clicks pass it by.
      w->visible = false;
      break;
    case CtlKind::Swatch:
      w->className = "Static", w->kind = VL_CTL_SWATCH;
      // A swatch always notifies, so clicks on it reach the dialog as STN_CLICKED.
      w->notify = true;
      break;
    default:
      w->className = "Static", w->kind = VL_CTL_STATIC;
      break;
  }
  dialog->children.push_back(w);
}

WindowOpaque* FindChild(WindowOpaque* w, int32 id) {
  if (!w) return nullptr;
  // Each level's direct children are searched before any grandchildren, so the shallowest match
  // wins. An id of -1 never matches, and w itself is never returned.
  for (WindowOpaque* c : w->children) {
    if (c->id == id && id != -1) return c;
  }
  for (WindowOpaque* c : w->children)
    if (WindowOpaque* f = FindChild(c, id)) return f;
  return nullptr;
}

// ---- The driver's view of a dialog -----------------------------------------

int32 ViewControlState(void* dialog, int32 id, VlControlState* out) {
  auto* d = static_cast<WindowOpaque*>(dialog);
  // Id 0 means the dialog itself; any other id is searched in its tree.
  WindowOpaque* w = id == 0 ? d : FindChild(d, id);
  if (!w || !out) return 0;
  // Controls report their client area in the dialog's; the dialog (id 0)
  // its outer rectangle on the screen.
  const WinPoint o = ClientOrigin(w);
  *out = VlControlState{};
  out->kind = w->isDialog ? VL_CTL_DIALOG : w->kind;
  out->id = w->id;
  out->enabled = w->enabled;
  out->visible = w->visible;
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
    out->left = o.x;
    out->top = o.y;
    out->right = o.x + ClientWidth(w);
    out->bottom = o.y + ClientHeight(w);
  }
  out->selStart = w->selStart;
  out->selEnd = w->selEnd;
  out->field = w->field;
  // The unit and decimals set by DescribeControl go to the driver as they are.
  out->unit = w->unit;
  out->decimals = w->decimals;
  return 1;
}

int32 ViewControlIds(void* dialog, int32* ids, int32 capacity) {
  auto* d = static_cast<WindowOpaque*>(dialog);
  int32 n = 0;
  for (const WindowOpaque* c : d->children) {
    // Only direct children with a positive id are counted. The count goes past capacity so the
    // caller can size a buffer first.
    if (c->id <= 0) continue;
    if (ids && n < capacity) ids[n] = c->id;
    ++n;
  }
  return n;
}

int32 CopyOut(const std::string& s, char* text, int32 capacity) {
  // Returns the full length without writing when there is no room. Otherwise the text is cut to
  // capacity - 1 bytes and terminated.
  if (!text || capacity <= 0) return int32(s.size());
  const int32 n = int32(s.size()) < capacity - 1 ? int32(s.size()) : capacity - 1;
  std::memcpy(text, s.data(), size_t(n));
  text[n] = 0;
  return n;
}

int32 ViewControlText(void* dialog, int32 id, char* text, int32 capacity) {
  auto* d = static_cast<WindowOpaque*>(dialog);
  WindowOpaque* w = id == 0 ? d : FindChild(d, id);
  // -1 tells the driver there is no such window, as distinct from an empty text.
  if (!w) return -1;
  return CopyOut(w->text, text, capacity);
}

int32 ViewItemText(void* dialog, int32 id, int32 item, char* text, int32 capacity) {
  WindowOpaque* w = FindChild(static_cast<WindowOpaque*>(dialog), id);
  // An index outside the control's item list gives -1.
  if (!w || item < 0 || item >= int32(w->items.size())) return -1;
  return CopyOut(w->items[size_t(item)], text, capacity);
}

const VlCanvas* ViewCanvas(void* dialog) { return &static_cast<WindowOpaque*>(dialog)->canvas; }
int32 ViewCursor(void*) { return S().cursorId; }
int32 ViewCapture(void*) { return S().capture ? S().capture->id : 0; }

// The view carries the dialog as its context together with the callbacks above.
VlDialogView MakeView(WindowOpaque* d) {
  return VlDialogView{d,          d->resourceId, ViewControlState, ViewControlText, ViewItemText,
                      ViewCanvas, ViewCursor,    ViewCapture,      ViewControlIds};
}

// ---- Painting and input ----------------------------------------------------

void PaintTree(WindowOpaque* w) {
  // An invisible window skips its whole subtree, so its children are not painted either.
  if (!w->visible) return;
  if (w->invalid) {
    SendMessage(w, WM_PAINT, 0, 0);
    w->invalid = false;  // a procedure that does not paint is validated anyway
  }
  // Children are painted after their parent, so they draw over it.
  for (size_t i = 0; i < w->children.size(); ++i) PaintTree(w->children[i]);
}

WindowOpaque* Target(WindowOpaque* dialog, int32 id) { return id == 0 ? dialog : FindChild(dialog, id); }

// Turns a point in w's client area into the shared screen cursor.
void MouseAt(WindowOpaque* w, int32 x, int32 y) {
  const WinPoint o = ScreenOrigin(w);
  S().cursor = {o.x + x, o.y + y};
}

intptr_t ClientPoint(WindowOpaque* w) {
  const WinPoint o = ScreenOrigin(w);
  // The inverse of MouseAt: the cursor relative to w's client area, packed into an lParam.
  return MakeLParam(S().cursor.x - o.x, S().cursor.y - o.y);
}

// The window that receives mouse input: the capture holder, else w.
WindowOpaque* MouseReceiver(WindowOpaque* w) { return S().capture ? S().capture : w; }

void SendScroll(WindowOpaque* t, uint32 code, int32 pos) {
  // The orientation follows the control's shape: a trackbar 20 wide and 100 tall sends WM_VSCROLL.
  // The code goes in the low word of wParam and the position in the high word.
  const bool vertical = (t->rect.bottom - t->rect.top) > (t->rect.right - t->rect.left);
  SendMessage(t->parent, vertical ? WM_VSCROLL : WM_HSCROLL, MakeWParam(code, uint32(pos)),
              reinterpret_cast<intptr_t>(t));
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
      if (t && t->enabled) {
        if (t->kind == VL_CTL_BUTTON || t->kind == VL_CTL_CHECKBOX || t->kind == VL_CTL_RADIO)
          SetFocus(t);
        // The click lands at the centre of the control's rectangle: {10, 20, 50, 40} gives (20,
        // 10) in its own coordinates.
        WinPoint c{(t->rect.right - t->rect.left) / 2, (t->rect.bottom - t->rect.top) / 2};
        // A static that does not notify lets the mouse through to its dialog.
        WindowOpaque* r = t;
        // A static or picture that does not notify passes the click to its parent, translated into
        // the parent's client area. The example above becomes (30, 30).
        if ((t->kind == VL_CTL_STATIC || t->kind == VL_CTL_PICTURE) && !t->notify && t->parent) {
          r = t->parent;
          c = {t->rect.left + c.x, t->rect.top + c.y};
        }
        MouseAt(r, c.x, c.y);
        // Press and release are both sent; the control's reaction happens on the release, in
        // ControlProc.
        SendMessage(r, WM_LBUTTONDOWN, 1, MakeLParam(c.x, c.y));
        SendMessage(r, WM_LBUTTONUP, 0, MakeLParam(c.x, c.y));
      }
      return true;
    case VL_EV_TYPE:
      if (t && t->enabled) {
        SetFocus(t);
        // Typing replaces the whole text through WM_SETTEXT, so an edit also resets its selection
        // and sends EN_CHANGE.
        SendMessage(t, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(e.text ? e.text : ""));
      }
      return true;
    case VL_EV_SELECT:
      if (t && t->enabled) {
        SetFocus(t);
        // Every control that is not a list box gets the combo box messages.
        const bool list = t->kind == VL_CTL_LISTBOX;
        SendMessage(t, list ? LB_SETCURSEL : CB_SETCURSEL, uintptr_t(intptr_t(e.value)), 0);
        Notify(t, list ? LBN_SELCHANGE : CBN_SELCHANGE);
      }
      return true;
    case VL_EV_TRACKBAR:
      if (t && t->enabled) {
        SetFocus(t);
        // The value is clamped to the range, then the parent sees a drag and drop at that
        // position, followed by the end of tracking.
        t->position = Clamp(e.value, t->rangeMin, t->rangeMax);
        InvalidateRect(t, nullptr, true);
        SendScroll(t, TB_THUMBTRACK, t->position);
        SendScroll(t, TB_THUMBPOSITION, t->position);
        SendScroll(t, TB_ENDTRACK, 0);
      }
      return true;
    case VL_EV_TRACKKEY:
      if (t && t->enabled) {
        SetFocus(t);
        const int32 before = t->position;
        t->position = Clamp(e.value, t->rangeMin, t->rangeMax);
        InvalidateRect(t, nullptr, true);
        // A lower position sends TB_LINEUP; a higher or unchanged one sends TB_LINEDOWN.
        SendScroll(t, t->position < before ? TB_LINEUP : TB_LINEDOWN, 0);
        SendScroll(t, TB_ENDTRACK, 0);
      }
      return true;
    case VL_EV_KEYS: {
      const int32 old = s.keys;
      s.keys = e.value;
      // Bit 1 is Alt and bit 2 is Shift; Alt is reported whenever its bit changed, else Shift.
      // Going from 0 to 2 sends WM_KEYDOWN with Shift, and going from 3 to 2 sends WM_SYSKEYUP
      // with Alt. A change to both bits sends one message, for Alt.
      const bool alt = (e.value & 1) != (old & 1);
      const uint32 msg = (e.value & ~old) ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
      const uintptr_t vk = alt ? VK_MENU : VK_SHIFT;
      // The focused control sees the key before the dialog does, and the dialog sees it once.
      if (s.focus && s.focus != dialog) SendMessage(s.focus, msg, vk, 0);
      SendMessage(dialog, msg, vk, 0);
      return true;
    }
    case VL_EV_ESCAPE:
    case VL_EV_ENTER: {
      // The dialog manager turns the keys into the commands of buttons 2 and 1.
      const int32 id = e.kind == VL_EV_ESCAPE ? 2 : 1;
      WindowOpaque* b = FindChild(dialog, id);
      // The focused control gets the key itself before the dialog gets the button's command.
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
        // The event's coordinates are in the target's client area. With a capture set, the capture
        // holder receives the message instead, at the cursor translated into its own client area.
        MouseAt(t, e.x, e.y);
        WindowOpaque* r = MouseReceiver(t);
        const uint32 msg = e.kind == VL_EV_MOUSEMOVE ? WM_MOUSEMOVE
                           : e.kind == VL_EV_MOUSEDOWN ? WM_LBUTTONDOWN
                                                       : WM_LBUTTONUP;
        // The press is remembered so that PollDriver can send a later release to the same window.
        if (msg == WM_LBUTTONDOWN) s.pressed = r;
        SendMessage(r, msg, e.kind == VL_EV_MOUSEDOWN ? 1 : 0, ClientPoint(r));
      }
      return true;
    default:
      return true;
  }
}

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
  // A release over a control goes to that control unless a capture is held.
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

// As on Windows, every window of the tree gets WM_DESTROY (parent first)
// while the whole tree still exists; only then is anything freed, so a
// procedure that looks at a sibling while being destroyed finds it.
void SendDestroy(WindowOpaque* w) {
  SendMessage(w, WM_DESTROY, 0, 0);
  for (WindowOpaque* c : w->children) SendDestroy(c);
}

void FreeTree(WindowOpaque* w) {
  // Children are freed first. Focus, capture, the pressed window and queued releases are cleared
  // of w so nothing points into freed memory; the dialog loop then drops releases left with a null
  // window.
  for (WindowOpaque* c : w->children) FreeTree(c);
  State& s = S();
  if (s.focus == w) s.focus = nullptr;
  if (s.capture == w) s.capture = nullptr;
  if (s.pressed == w) s.pressed = nullptr;
  for (auto& p : s.pendingUps)
    if (p.window == w) p.window = nullptr;
  delete w;
}

void DestroyTree(WindowOpaque* w) {
  SendDestroy(w);
  FreeTree(w);
}

}  // namespace

// ---- The library and its host ---------------------------------------------

void SetModule(void* instance) { S().module = instance; }
void* Module() { return S().module; }

// Keeps the host's platform data and places the host's window at its main-window rectangle. With
// no data, the rectangle is left as it was and HostMainWindow reports null.
void SetHostPlatform(void* platformData) {
  State& s = S();
  s.platform = static_cast<VlHeadlessPlatform*>(platformData);
  s.hostWindow.isDialog = false;
  if (s.platform) {
    s.hostWindow.rect = {s.platform->mainLeft, s.platform->mainTop,
                         s.platform->mainLeft + s.platform->mainWidth,
                         s.platform->mainTop + s.platform->mainHeight};
  }
}

Window HostMainWindow() { return S().platform ? &S().hostWindow : nullptr; }

void SetResourceDescription(const ResourceDesc* description) { S().resources = description; }

// ---- Messages, sounds, keys -----------------------------------------------

void MessageBoxError(const char* title, const char* text) {
  if (VlDriver* d = Driver()) {
    // Errors go to the driver when there is one, else to standard error.
    d->messageBox(d->context, title, text);
  } else {
    std::fprintf(stderr, "%s: %s\n", title, text);
  }
}

void MessageBeepWarning() {
  // A warning beep is asked for with zero frequency and duration.
  if (VlDriver* d = Driver()) d->beep(d->context, 0, 0);
}

void Beep(uint32 frequencyHz, uint32 milliseconds) {
  if (VlDriver* d = Driver()) d->beep(d->context, int32(frequencyHz), int32(milliseconds));
}

bool KeyHeld(int32 virtualKey) {
  const int32 k = S().keys;
  if (virtualKey == VK_MENU) return k & 1;
  if (virtualKey == VK_SHIFT) return k & 2;
  return false;
}

// ---- System ----------------------------------------------------------------

SystemVersion GetSystemVersion() {
  // Without a driver the system reports itself as NT 10.0; a driver may overwrite all three
  // values.
  SystemVersion v{true, 10, 0};
  if (VlDriver* d = Driver()) {
    int32 nt = 1, major = 10, minor = 0;
    d->systemVersion(d->context, &nt, &major, &minor);
    v = {nt != 0, major, minor};
  }
  return v;
}

// An unset error is reported as -1, so callers never see 0 as a failure code.
int32 LastError() { return S().lastError ? S().lastError : -1; }

namespace {
// System errors are stored negated; an errno of 0 becomes -1.
void SetErrno() { S().lastError = errno ? -errno : -1; }
}  // namespace

// ---- Folders and files ----------------------------------------------------

char PathSeparator() { return '/'; }

int32 AppDataFolder(char* path, int32 capacity) {
  if (VlDriver* d = Driver()) return d->appDataFolder(d->context, path, capacity);
  std::string base;
  // XDG_CONFIG_HOME comes first, then HOME plus "/.config". The answer is 0 when neither is set or
  // when the path and its terminator would not fit; otherwise it is the length copied.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  }
  if (base.empty() || int32(base.size()) >= capacity) return 0;
  return CopyOut(base, path, capacity);
}

int32 WindowsFolder(char* path, int32 capacity) {
  if (VlDriver* d = Driver()) return d->windowsFolder(d->context, path, capacity);
  return 0;
}

int32 CreateFolder(const char* path) {
  // An existing path counts as success.
  if (::mkdir(path, 0777) == 0 || errno == EEXIST) return 0;
  SetErrno();
  return LastError();
}

// Windows' sharing modes are kept with advisory locks: an exclusive open
// conflicts with every other open, shared opens with exclusive ones.
File OpenFile(const char* path, FileOpen mode) {
  // Each mode chooses the open flags and the lock. Only ReadWriteExclusive takes an exclusive
  // lock, and only ReadSharedExisting fails on a missing file.
  int flags = O_RDONLY;
  int lock = LOCK_SH;
  switch (mode) {
    case FileOpen::ReadSharedExisting:
      break;
    case FileOpen::ReadWriteSharedNew:
      flags = O_RDWR | O_CREAT;
      break;
    case FileOpen::ReadWriteExclusive:
      flags = O_RDWR | O_CREAT;
      lock = LOCK_EX;
      break;
  }
  const int fd = ::open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetErrno();
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : errno;
    SetErrno();
    ::close(fd);
    return nullptr;
  }
  // The lock is not waited for: a conflicting lock fails the open at once, with the errno
  // recorded.
  if (::flock(fd, lock | LOCK_NB) != 0) {
    SetErrno();
    ::close(fd);
    return nullptr;
  }
  // Replacing happens only once the lock is held, so that a file another
  // process holds exclusively is never emptied.
  if (mode == FileOpen::ReadWriteSharedNew && ::ftruncate(fd, 0) != 0) {
    SetErrno();
    ::close(fd);
    return nullptr;
  }
  return new FileOpaque{fd};
}

// Reads until size bytes or end of file, retrying on interruption. got gets the bytes read even on
// failure, and the result is 0 or the negated error.
int32 ReadFile(File f, void* buffer, int32 size, int32* got) {
  int32 total = 0;
  while (total < size) {
    const ssize_t n = ::read(f->fd, static_cast<uint8*>(buffer) + total, size_t(size - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      if (got) *got = total;
      return LastError();
    }
    if (n == 0) break;
    total += int32(n);
  }
  if (got) *got = total;
  return 0;
}

// Writes until every byte is out, retrying on interruption; a failure gives the negated error.
int32 WriteFile(File f, const void* buffer, int32 size) {
  int32 total = 0;
  while (total < size) {
    const ssize_t n = ::write(f->fd, static_cast<const uint8*>(buffer) + total, size_t(size - total));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      return LastError();
    }
    total += int32(n);
  }
  return 0;
}

void CloseFile(File f) {
  if (!f) return;
  ::close(f->fd);
  delete f;
}

bool GetFileName(const FileDialogSpec& spec, char* path, int32 capacity) {
  VlDriver* d = Driver();
  if (!d || capacity <= 0) return false;
  path[0] = 0;
  // A zero answer from the driver or an empty path means the user chose nothing.
  if (!d->fileDialog(d->context, spec.save ? 1 : 0, path, capacity) || !path[0]) return false;
  std::string p = path;
  // The dialogs propose the default extension for a name without one.
  const size_t slash = p.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? p : p.substr(slash + 1);
  // Only the part after the last slash is checked, so "dir.d/out" still becomes "dir.d/out.wav"
  // when the default extension is "wav".
  if (spec.defaultExtension && leaf.find('.') == std::string::npos)
    p += std::string(".") + spec.defaultExtension;
  if (spec.flags & kFileMustExist) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return false;
  }
  // A path that no longer fits once the extension is added fails rather than being cut short.
  if (int32(p.size()) >= capacity) return false;
  CopyOut(p, path, capacity);
  return true;
}

// ---- Resources --------------------------------------------------------------

int32 LoadString(int32 id, char* text, int32 capacity) {
  const ResourceDesc* r = S().resources;
  const char* s = r ? FindString(*r, id) : nullptr;
  // A missing string or resources give an empty buffer and 0; otherwise the length copied is
  // returned.
  if (!s || capacity <= 0) {
    if (capacity > 0) text[0] = 0;
    return 0;
  }
  return CopyOut(s, text, capacity);
}

// ---- Windows and dialogs ----------------------------------------------------

intptr_t DialogBoxParam(int32 dialogId, Window owner, WndProc procedure, intptr_t param) {
  State& s = S();
  // Returns -1 with resNotFound set when the id names no dialog. Otherwise it runs the dialog
  // until EndDialog and returns the result EndDialog gave.
  const DialogDesc* desc = FindDialogOf(dialogId);
  if (!desc) {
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
  d->text = desc->caption ? desc->caption : (res ? res->displayName : "");
  if (desc->style == kDialogBorderOnly) {
    d->border = 1;
  } else {
    d->border = 3;
    d->caption = 19;
  }
  const int32 cw = DuX(desc->w), ch = DuY(desc->h);
  const int32 ww = cw + 2 * d->border, wh = ch + 2 * d->border + d->caption;
  d->rect = {(kScreenWidth - ww) / 2, (kScreenHeight - wh) / 2, (kScreenWidth - ww) / 2 + ww,
             (kScreenHeight - wh) / 2 + wh};
  (void)owner;

  ControlDesc controls[128];
  const int32 n = ExpandDialogControls(*desc, controls, 128);
  bool previousRadio = false;
  // Both the reported count and the array's 128 slots bound the loop.
  for (int32 i = 0; i < n && i < 128; ++i) {
    AddControl(d, controls[i], previousRadio);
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
  sizeCanvas(d);

  s.dialogs.push_back(d);
  Window previousFocus = s.focus;
  // Focus goes to the first suitable control only when WM_INITDIALOG returns nonzero.
  if (SendMessage(d, WM_INITDIALOG, 0, param)) {
    for (WindowOpaque* c : d->children)
      if (c->visible && c->enabled &&
          (c->kind == VL_CTL_EDIT || c->kind == VL_CTL_BUTTON || c->kind == VL_CTL_TRACKBAR)) {
        SetFocus(c);
        break;
      }
  }
  sizeCanvas(d);
  const VlDialogView view = MakeView(d);
  VlDriver* driver = Driver();
  if (driver && driver->dialogShown) driver->dialogShown(driver->context, &view, 1);

  // When the script is over OK is pressed; a driver is asked again if the
  // dialog refuses (it can read why), then Cancel, then the dialog is closed.
  int32 dones = 0;
  while (!d->ended) {
    // Releases queued during a procedure's mouse loop are delivered first, each with the cursor
    // back at its recorded spot.
    while (!s.pendingUps.empty() && !d->ended) {
      const PendingUp up = s.pendingUps.front();
      s.pendingUps.erase(s.pendingUps.begin());
      if (up.window) {
        s.cursor = up.screen;
        SendMessage(up.window, WM_LBUTTONUP, 0, ClientPoint(up.window));
      }
    }
    if (d->ended) break;
    sizeCanvas(d);
    PaintTree(d);
    if (d->ended) break;
    VlEvent e{};
    if (driver) driver->nextEvent(driver->context, &view, &e);
    if (e.kind != VL_EV_DONE) {
      dones = 0;
      Apply(d, e);
      continue;
    }
    ++dones;
    // The first DONE in a row presses OK, the second clears the keys and presses Cancel, and the
    // third ends the dialog with 2.
    if (dones == 1) {
      SendMessage(d, WM_COMMAND, MakeWParam(1, BN_CLICKED), reinterpret_cast<intptr_t>(FindChild(d, 1)));
    } else if (dones == 2) {
      s.keys = 0;
      SendMessage(d, WM_COMMAND, MakeWParam(2, BN_CLICKED), reinterpret_cast<intptr_t>(FindChild(d, 2)));
    } else {
      EndDialog(d, 2);
    }
  }
  if (VlDriver* closing = Driver(); closing && closing->dialogShown)
    closing->dialogShown(closing->context, &view, 0);
  const intptr_t result = d->result;
  // The dialog leaves the stack and gives up capture before its tree is destroyed, and focus then
  // returns to its earlier holder.
  s.dialogs.pop_back();
  if (s.capture && TopLevel(s.capture) == d) s.capture = nullptr;
  DestroyTree(d);
  s.focus = previousFocus;
  return result;
}

void EndDialog(Window dialog, intptr_t result) {
  if (!dialog) return;
  WindowOpaque* d = TopLevel(dialog);
  // Only the top-level dialog is marked; the dialog loop picks this up at its next check.
  d->ended = true;
  d->result = result;
}

Window GetDlgItem(Window dialog, int32 id) { return FindChild(dialog, id); }
int32 GetDlgCtrlID(Window w) { return w ? w->id : 0; }
Window GetParent(Window w) { return w ? w->parent : nullptr; }

intptr_t SendMessage(Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  // A null window or one without a procedure answers 0 to every message.
  if (!w || !w->proc) return 0;
  const intptr_t r = w->proc(w, message, wParam, lParam);
  // A dialog procedure that leaves a paint alone gets the dialog's default:
  // its background.
  if (w->isDialog && message == WM_PAINT && !r && w->invalid) DefWindowProc(w, message, wParam, lParam);
  return r;
}

void SetDlgItemText(Window dialog, int32 id, const char* text) {
  SendMessage(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
}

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
    if (v > int64(0x7FFFFFFF) + 1) break;
    ++p, ++digits;
  }
  while (*p == ' ' || *p == '\t') ++p;
  const bool ok = digits > 0 && *p == 0 && v <= (negative ? int64(0x80000000) : int64(0x7FFFFFFF));
  if (translated) *translated = ok;
  if (!ok) return 0;
  return int32(negative ? -v : v);
}

void SetWindowText(Window w, const char* text) {
  SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
}

int32 GetWindowText(Window w, char* text, int32 capacity) {
  // A null window gives 0 without touching the buffer.
  if (!w) return 0;
  return int32(SendMessage(w, WM_GETTEXT, uintptr_t(capacity), reinterpret_cast<intptr_t>(text)));
}

bool IsButtonChecked(Window dialog, int32 id) { return SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) != 0; }
void CheckButton(Window dialog, int32 id, bool checked) {
  SendMessage(GetDlgItem(dialog, id), BM_SETCHECK, checked ? 1 : 0, 0);
}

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
  if (s.dialogInFront && !s.dialogs.empty()) return s.dialogs.back();
  return HostMainWindow();
}

// Stores the unit and decimals that ViewControlState passes to the driver.
void DescribeControl(Window w, const char* unit, int32 decimals) {
  if (!w) return;
  w->unit = unit;
  w->decimals = decimals;
}
void SetControlId(Window w, int32 id) {
  if (w) w->id = id;
}

WndProc SubclassWindow(Window w, WndProc procedure) {
  if (!w) return nullptr;
  // Returns the replaced procedure, so the new one can pass messages on through CallWindowProc.
  WndProc old = w->proc;
  w->proc = procedure;
  return old;
}

intptr_t CallWindowProc(WndProc previous, Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  // A null previous procedure answers 0.
  return previous ? previous(w, message, wParam, lParam) : 0;
}

intptr_t DefWindowProc(Window w, uint32 message, uintptr_t, intptr_t) {
  // Painting only begins and ends: BeginPaint erases when asked and marks the window valid.
  if (message == WM_PAINT && w) {
    PaintInfo info;
    BeginPaint(w, &info);
    EndPaint(w, &info);
  }
  return 0;
}

bool RegisterWindowClass(const char* name, WndProc procedure, uint32 background) {
  State& s = S();
  // A name already registered is refused with false.
  for (const auto& c : s.classes)
    if (c.name == name) return false;
  s.classes.push_back({name, procedure, background});
  return true;
}

bool UnregisterWindowClass(const char* name) {
  State& s = S();
  // Windows already created keep the procedure and background they copied.
  for (size_t i = 0; i < s.classes.size(); ++i)
    if (s.classes[i].name == name) {
      s.classes.erase(s.classes.begin() + ptrdiff_t(i));
      return true;
    }
  return false;
}

Window CreateChildWindow(const char* className, Window parent, const WinRect& rect, void* createParam) {
  State& s = S();
  const WindowClass* cls = nullptr;
  // Registration refuses duplicates, so at most one class matches.
  for (const auto& c : s.classes)
    if (c.name == className) cls = &c;
  if (!cls || !parent) {
    s.lastError = -1407;  // the system's "cannot find window class"
    return nullptr;
  }
  auto* w = new WindowOpaque;
  w->parent = parent;
  w->className = className;
  w->kind = VL_CTL_WINDOW;
  w->proc = cls->proc;
  w->background = cls->background;
  // Child windows get a one-pixel non-client border on each side.
  w->border = 1;
  w->rect = rect;
  // The window joins its parent before WM_CREATE; an answer of -1 destroys it again and gives
  // null.
  parent->children.push_back(w);
  if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<intptr_t>(createParam)) == -1) {
    DestroyWindow(w);
    s.lastError = -1;
    return nullptr;
  }
  return w;
}

void DestroyWindow(Window w) {
  if (!w) return;
  // The window is unlinked from its parent first so nothing reaches it there once it is freed. A
  // dialog is only ended; its own loop destroys it.
  if (WindowOpaque* p = w->parent) {
    auto& c = p->children;
    for (size_t i = 0; i < c.size(); ++i)
      if (c[i] == w) {
        c.erase(c.begin() + ptrdiff_t(i));
        break;
      }
  }
  if (w->isDialog) {
    EndDialog(w, 0);
    return;
  }
  DestroyTree(w);
}

WinRect GetWindowRect(Window w) {
  if (!w) return {0, 0, 0, 0};
  // A window without a parent reports its own rect. A child's rect is offset by its parent's
  // client origin on the screen, so a control at {12, 20, 62, 34} in a dialog whose client area
  // starts at (810, 468) reports {822, 488, 872, 502}.
  if (!w->parent) return w->rect;
  const WinPoint o = ScreenOrigin(w->parent);
  return {o.x + w->rect.left, o.y + w->rect.top, o.x + w->rect.right, o.y + w->rect.bottom};
}

WinRect GetClientRect(Window w) {
  if (!w) return {0, 0, 0, 0};
  return {0, 0, ClientWidth(w), ClientHeight(w)};
}

WinPoint ScreenToClient(Window w, WinPoint p) {
  // Subtracts the screen position of w's client area.
  const WinPoint o = ScreenOrigin(w);
  return {p.x - o.x, p.y - o.y};
}

WinPoint ClientToScreen(Window w, WinPoint p) {
  const WinPoint o = ScreenOrigin(w);
  return {p.x + o.x, p.y + o.y};
}

void MoveWindow(Window w, int32 x, int32 y, int32 width, int32 height) {
  if (!w) return;
  // The position is in the parent's client area, or on the screen for a dialog. The dialog loop
  // resizes the canvas to follow.
  w->rect = {x, y, x + width, y + height};
  InvalidateRect(w, nullptr, true);
}

void SetRestoredSize(Window w, int32 width, int32 height) {
  if (!w) return;
  // The top-left corner stays where it is.
  w->rect.right = w->rect.left + width;
  w->rect.bottom = w->rect.top + height;
  InvalidateRect(w, nullptr, true);
}

void ShowNoActivate(Window w) {
  if (w) w->visible = true;
}

// ---- Painting ---------------------------------------------------------------

void InvalidateRect(Window w, const WinRect* rect, bool erase) {
  if (!w) return;
  const WinRect all = GetClientRect(w);
  const WinRect r = rect ? *rect : all;
  // A valid window takes the new area as it is. An invalid one widens its pending area to cover
  // both: {0, 0, 10, 10} and then {5, 5, 20, 8} give {0, 0, 20, 10}. Once any request asks for
  // erasing, the erase stays requested.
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

void UpdateNow(Window w) {
  // Paints at once and validates even when the procedure draws nothing.
  if (w && w->invalid && w->visible) {
    SendMessage(w, WM_PAINT, 0, 0);
    w->invalid = false;
  }
}

bool GetUpdateRect(Window w, WinRect* rect) {
  // Reports the pending area only while the window is invalid.
  if (!w || !w->invalid) return false;
  if (rect) *rect = w->update;
  return true;
}

namespace {
Dc NewDc(WindowOpaque* w, const WinRect& clip) {
  // The view starts at the window's client origin in the top-level canvas. Its clip is the given
  // area cut to the client rectangle, moved into canvas coordinates and cut again to the canvas
  // edges.
  WindowOpaque* top = TopLevel(w);
  const WinPoint o = ClientOrigin(w);
  auto* dc = new DcOpaque;
  dc->window = w;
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
  // An invalid window clips to its pending area, a valid one to its whole client area. It is
  // marked valid before the procedure draws, so an invalidation made while painting survives.
  const WinRect clip = w->invalid ? w->update : GetClientRect(w);
  const bool erase = w->invalid && w->eraseBackground;
  w->invalid = false;
  Dc dc = NewDc(w, clip);
  if (info) info->opaque[0] = dc;
  // Dialogs always erase to the fixed grey; other windows erase to their class colour.
  if (erase) FillRect(dc, GetClientRect(w), w->isDialog ? Rgb(240, 240, 240) : w->background);
  return dc;
}

void EndPaint(Window, PaintInfo* info) {
  // Frees the device context BeginPaint created.
  if (info && info->opaque[0]) {
    delete static_cast<DcOpaque*>(info->opaque[0]);
    info->opaque[0] = nullptr;
  }
}

Dc GetDC(Window w) { return w ? NewDc(w, GetClientRect(w)) : nullptr; }
void ReleaseDC(Window, Dc dc) { delete dc; }

void FillRect(Dc dc, const WinRect& rect, uint32 colour) {
  if (!dc) return;
  const VlCanvas& v = dc->view;
  // The rectangle is in the window's client area; each edge is moved into canvas coordinates and
  // clamped to the clip, so an area outside the clip fills nothing. The colour's low byte goes
  // into the first byte of each pixel.
  const int32 l = Clamp(v.originX + rect.left, v.clipLeft, v.clipRight);
  const int32 r = Clamp(v.originX + rect.right, v.clipLeft, v.clipRight);
  const int32 t = Clamp(v.originY + rect.top, v.clipTop, v.clipBottom);
  const int32 b = Clamp(v.originY + rect.bottom, v.clipTop, v.clipBottom);
  for (int32 y = t; y < b; ++y) {
    uint8* p = v.rgb + size_t(y) * size_t(v.rowBytes) + size_t(l) * 3;
    for (int32 x = l; x < r; ++x, p += 3) {
      p[0] = uint8(colour);
      p[1] = uint8(colour >> 8);
      p[2] = uint8(colour >> 16);
    }
  }
}

void FrameRect(Dc dc, const WinRect& r, uint32 colour) {
  // Draws one-pixel edges just inside the rectangle; an empty rectangle draws nothing.
  if (r.left >= r.right || r.top >= r.bottom) return;
  FillRect(dc, {r.left, r.top, r.right, r.top + 1}, colour);
  FillRect(dc, {r.left, r.bottom - 1, r.right, r.bottom}, colour);
  FillRect(dc, {r.left, r.top, r.left + 1, r.bottom}, colour);
  FillRect(dc, {r.right - 1, r.top, r.right, r.bottom}, colour);
}

Brush CreateSolidBrush(uint32 colour) { return new BrushOpaque{colour}; }
void DeleteBrush(Brush b) { delete b; }
// Text is not drawn on this canvas, so there is nothing to set.
void SetTransparentTextBackground(Dc) {}

// ---- Cursor and mouse -------------------------------------------------------

void SetArrowCursor() { S().cursorId = 30; }
void SetCursorResource(int32 id) { S().cursorId = id; }
// Mouse events go to the capture holder until it is released or its window is freed.
void SetCapture(Window w) { S().capture = w; }
void ReleaseCapture() { S().capture = nullptr; }
Window GetCapture() { return S().capture; }
WinPoint GetCursorPos() { return S().cursor; }

bool PeekButtonUp(Window w, bool remove, WinPoint* screenPoint) {
  State& s = S();
  // A null window matches a release for any window.
  auto find = [&]() -> int {
    for (size_t i = 0; i < s.pendingUps.size(); ++i)
      if (!w || s.pendingUps[i].window == w) return int(i);
    return -1;
  };
  int i = find();
  // When nothing is queued, the driver is polled once and false is returned. A release it yields
  // is found on the caller's next call, after the caller has seen the cursor move.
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
