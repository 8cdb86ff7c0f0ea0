// The window tree: classes, creation, destruction (WM_DESTROY to the whole
// tree before any of it is freed), parents, procedures and geometry.
#include "framework/platform/headless/headless.h"

namespace vl::os {

using namespace headless;

namespace {
// Computes a*b/c rounded half away from zero, with the product in 64 bits. For example, 5*6/4
// gives (30+2)/4 = 8, and -5 gives -8. c must not be 0.
int32 MulDivRound(int32 a, int32 b, int32 c) {
  const int64 p = int64(a) * b;
  return int32(p >= 0 ? (p + c / 2) / c : -((-p + c / 2) / c));
}
}  // namespace

namespace headless {

// Dialog units of the dialogs' 8-point font: 6 x 13 base units.
int32 DuX(int32 x) { return MulDivRound(x, 6, 4); }
// Eight vertical dialog units give 13 pixels; four horizontal ones give 6.
int32 DuY(int32 y) { return MulDivRound(y, 13, 8); }

// The root of w's tree; null stays null.
WindowOpaque* TopLevel(WindowOpaque* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// Origin of w's client area in its dialog's client area.
WinPoint ClientOrigin(const WindowOpaque* w) {
  WinPoint p{0, 0};
  // Adds each window's position and border up to, but not including, the top-level window. A child
  // at (10,20) with a border of 1 in a dialog gives (11,21).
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
    p.x += top->rect.left + top->border;
    // Only y takes the caption, which sits above the client area.
    p.y += top->rect.top + top->border + top->caption;
  }
  return p;
}

// Client size is the window rect less a border on each side, and in height less the caption too.
int32 ClientWidth(const WindowOpaque* w) { return w->rect.right - w->rect.left - 2 * w->border; }
int32 ClientHeight(const WindowOpaque* w) {
  return w->rect.bottom - w->rect.top - 2 * w->border - w->caption;
}

// Direct children are checked before any grandchild, so the nearest match wins. An id of -1 never
// matches.
WindowOpaque* FindChild(WindowOpaque* w, int32 id) {
  if (!w) return nullptr;
  for (WindowOpaque* c : w->children) {
    if (c->id == id && id != -1) return c;
  }
  for (WindowOpaque* c : w->children)
    if (WindowOpaque* f = FindChild(c, id)) return f;
  return nullptr;
}

}  // namespace headless

namespace {
// As on Windows, every window of the tree gets WM_DESTROY (parent first)
// while the whole tree still exists; only then is anything freed, so a
// procedure that looks at a sibling while being destroyed finds it.
void SendDestroy(WindowOpaque* w) {
  // The parent gets WM_DESTROY before its children do.
  SendMessage(w, WM_DESTROY, 0, 0);
  for (WindowOpaque* c : w->children) SendDestroy(c);
}

void FreeTree(WindowOpaque* w) {
  // Frees children before their parent. It clears every shared pointer to w (focus, capture,
  // pressed, pending button-ups) so that none of them names freed memory.
  for (WindowOpaque* c : w->children) FreeTree(c);
  State& s = S();
  if (s.focus == w) s.focus = nullptr;
  if (s.capture == w) s.capture = nullptr;
  if (s.pressed == w) s.pressed = nullptr;
  for (auto& p : s.pendingUps)
    if (p.window == w) p.window = nullptr;
  delete w;
}
}  // namespace

namespace headless {
void DestroyTree(WindowOpaque* w) {
  SendDestroy(w);
  FreeTree(w);
}
}  // namespace headless

Window GetParent(Window w) { return w ? w->parent : nullptr; }

intptr_t SendMessage(Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  // Without a window or a procedure, the answer is 0.
  if (!w || !w->proc) return 0;
  const intptr_t r = w->proc(w, message, wParam, lParam);
  // A dialog procedure that leaves a paint alone gets the dialog's default:
  // its background.
  if (w->isDialog && message == WM_PAINT && !r && w->invalid) DefWindowProc(w, message, wParam, lParam);
  return r;
}

void SetWindowText(Window w, const char* text) {
  SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
}

int32 GetWindowText(Window w, char* text, int32 capacity) {
  if (!w) return 0;
  // The capacity goes in wParam and the buffer in lParam. The procedure's return value is the
  // count.
  return int32(SendMessage(w, WM_GETTEXT, uintptr_t(capacity), reinterpret_cast<intptr_t>(text)));
}

void DescribeControl(Window w, const ControlInfo* info) {
  if (w) w->info = info;
}
void DescribeDialog(Window dialog, int32 id) {
  if (dialog) dialog->resourceId = id;
}

void EnableWindow(Window w, bool enabled) {
  // Only a real change invalidates, so repeating a call causes no repaint.
  if (w && w->enabled != enabled) {
    w->enabled = enabled;
    InvalidateRect(w, nullptr, true);
  }
}
bool IsWindowEnabled(Window w) { return w && w->enabled; }
void ShowWindow(Window w, bool shown) {
  if (!w || w->visible == shown) return;
  w->visible = shown;
  // What it covered shows again: the dialog repaints there.
  if (WindowOpaque* p = w->parent) InvalidateRect(p, &w->rect, true);
  // Hiding invalidates only the parent; showing invalidates the window too.
  if (shown) InvalidateRect(w, nullptr, true);
}
bool IsWindowShown(Window w) { return w && w->visible; }

void SetWindowData(Window w, void* data) {
  if (w) w->data = data;
}
void* GetWindowData(Window w) { return w ? w->data : nullptr; }

// ---- Popup menus ----------------------------------------------------------

Menu CreatePopupMenu() { return new MenuOpaque; }
bool AppendMenuItem(Menu menu, int32 id, const char* text) {
  if (!menu) return false;
  // A null text is stored as empty, which makes a separator.
  menu->items.emplace_back(id, text ? text : "");
  return true;
}
void DestroyMenu(Menu menu) { delete menu; }

// The driver sees the items and chooses one, as a user would; a separator
// or anything else dismisses the menu.
int32 TrackPopupMenu(Menu menu, Window, WinPoint) {
  VlDriver* d = Driver();
  if (!menu || !d || !d->chooseMenuItem) return 0;
  std::vector<const char*> texts;
  for (const auto& item : menu->items) texts.push_back(item.second.c_str());
  const int32 chosen = d->chooseMenuItem(d->context, texts.data(), int32(texts.size()));
  // A choice out of range, or a separator, returns 0 the same way as a dismissed menu.
  if (chosen < 0 || chosen >= int32(menu->items.size()) || menu->items[size_t(chosen)].second.empty()) return 0;
  return menu->items[size_t(chosen)].first;
}
void SetControlId(Window w, int32 id) {
  if (w) w->id = id;
}

WndProc SubclassWindow(Window w, WndProc procedure) {
  if (!w) return nullptr;
  // The caller passes the returned procedure to CallWindowProc to chain to it.
  WndProc old = w->proc;
  w->proc = procedure;
  return old;
}

intptr_t CallWindowProc(WndProc previous, Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  return previous ? previous(w, message, wParam, lParam) : 0;
}

intptr_t DefWindowProc(Window w, uint32 message, uintptr_t, intptr_t) {
  // The default paint is only the erase: BeginPaint validates the window and fills the background
  // if asked, and EndPaint frees the context.
  if (message == WM_PAINT && w) {
    PaintInfo info;
    BeginPaint(w, &info);
    EndPaint(w, &info);
  }
  return 0;
}

bool RegisterWindowClass(const char* name, WndProc procedure, uint32 background) {
  State& s = S();
  // A name already registered is refused, and the first registration stays.
  for (const auto& c : s.classes)
    if (c.name == name) return false;
  s.classes.push_back({name, procedure, background});
  return true;
}

bool UnregisterWindowClass(const char* name) {
  State& s = S();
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
  // Children start with a one-pixel border. Their rect is in the parent's client coordinates.
  w->border = 1;
  w->rect = rect;
  // The window is linked before WM_CREATE, so its procedure already finds its parent, and the
  // parent finds it.
  parent->children.push_back(w);
  // A WM_CREATE answer of -1 undoes the creation: the window is unlinked and destroyed, with
  // WM_DESTROY sent, and null is returned.
  if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<intptr_t>(createParam)) == -1) {
    DestroyWindow(w);
    s.lastError = -1;
    return nullptr;
  }
  return w;
}

void DestroyWindow(Window w) {
  if (!w) return;
  if (WindowOpaque* p = w->parent) {
    auto& c = p->children;
    // The window is unlinked first, so painting and searches from the parent no longer reach the
    // tree being torn down.
    for (size_t i = 0; i < c.size(); ++i)
      if (c[i] == w) {
        c.erase(c.begin() + ptrdiff_t(i));
        break;
      }
  }
  // A dialog ends through EndDialog rather than being freed here.
  if (w->isDialog) {
    EndDialog(w, 0);
    return;
  }
  DestroyTree(w);
}

WinRect GetWindowRect(Window w) {
  if (!w) return {0, 0, 0, 0};
  // A top-level rect is already in screen coordinates. A child's is moved by its parent's client
  // origin on the screen.
  if (!w->parent) return w->rect;
  const WinPoint o = ScreenOrigin(w->parent);
  return {o.x + w->rect.left, o.y + w->rect.top, o.x + w->rect.right, o.y + w->rect.bottom};
}

WinRect GetClientRect(Window w) {
  if (!w) return {0, 0, 0, 0};
  // The client rectangle always starts at 0,0.
  return {0, 0, ClientWidth(w), ClientHeight(w)};
}

WinPoint ScreenToClient(Window w, WinPoint p) {
  const WinPoint o = ScreenOrigin(w);
  return {p.x - o.x, p.y - o.y};
}

WinPoint ClientToScreen(Window w, WinPoint p) {
  const WinPoint o = ScreenOrigin(w);
  return {p.x + o.x, p.y + o.y};
}

void MoveWindow(Window w, int32 x, int32 y, int32 width, int32 height) {
  if (!w) return;
  // Width and height become edges: x=10 with a width of 30 gives left 10 and right 40. Only w is
  // invalidated, not what it uncovered in its parent.
  w->rect = {x, y, x + width, y + height};
  InvalidateRect(w, nullptr, true);
}

void SetRestoredSize(Window w, int32 width, int32 height) {
  if (!w) return;
  // The top-left corner stays; only the size changes.
  w->rect.right = w->rect.left + width;
  w->rect.bottom = w->rect.top + height;
  InvalidateRect(w, nullptr, true);
}

void ShowNoActivate(Window w) {
  // Unlike ShowWindow, this sets the flag without invalidating w or its parent.
  if (w) w->visible = true;
}

}  // namespace vl::os
