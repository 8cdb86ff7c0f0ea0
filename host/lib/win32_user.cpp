#include "host/lib/win32_user.h"

#include <windows.h>
#include <commctrl.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <deque>
#include <map>

#include "host/lib/host.h"

namespace vl::host {

std::wstring Utf16(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring s(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), s.data(), n);
  return s;
}

std::string Utf8(const std::wstring& utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), s.data(), n, nullptr, nullptr);
  return s;
}

namespace {

// Questions to the plug-in's thread are sent, with a time limit; actions
// that may open a modal window or run a loop of their own (clicks, keys,
// the mouse) are posted, so that they are neither lost nor waited for, and
// the driver goes on once the dialog reports idle again.
constexpr UINT kQueryMs = 10000;
constexpr UINT kMarker = WM_APP + 0x5601;
// Types into an edit box on the plug-in's thread: wParam the box, lParam the
// text (UTF-16); 1 when the box had the focus and took the text.
constexpr UINT kType = WM_APP + 0x5602;
// Attempts at typing while other windows keep taking the focus.
constexpr int32_t kTypeTries = 50;
// Names offered to a file dialog that refuses them, before it is cancelled.
constexpr int32_t kFileTries = 3;

// VELANTRA_TRACE_DIALOGS=1 shows on stderr what the driver sees and does.
void Trace(const char* format, ...) {
  static const bool on = GetEnvironmentVariableW(L"VELANTRA_TRACE_DIALOGS", nullptr, 0) > 0;
  if (!on) return;
  va_list a;
  va_start(a, format);
  std::vfprintf(stderr, format, a);
  va_end(a);
  std::fputc('\n', stderr);
}

LRESULT Send(HWND w, UINT message, WPARAM wParam, LPARAM lParam, UINT ms = kQueryMs) {
  DWORD_PTR r = 0;
  if (!SendMessageTimeoutW(w, message, wParam, lParam, SMTO_NORMAL, ms, &r)) return 0;
  return LRESULT(r);
}

std::string ClassOf(HWND w) {
  wchar_t c[64] = L"";
  GetClassNameW(w, c, 64);
  return Utf8(c);
}

// Class names are ASCII.
bool Is(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

std::string TextOf(HWND w) {
  const LRESULT n = Send(w, WM_GETTEXTLENGTH, 0, 0);
  std::wstring s(size_t(n > 0 ? n : 0) + 1, L'\0');
  const LRESULT got = Send(w, WM_GETTEXT, WPARAM(s.size()), LPARAM(s.data()));
  s.resize(size_t(got > 0 && size_t(got) < s.size() ? got : 0));
  return Utf8(s);
}

HMODULE ModuleOf(HWND w) { return reinterpret_cast<HMODULE>(GetWindowLongPtrW(w, GWLP_HINSTANCE)); }

// What the plug-in says a control shows now, through the window property
// its framework sets (a pointer into the plug-in, in this process).
const VlControlInfo* InfoOf(HWND w) { return static_cast<const VlControlInfo*>(GetPropW(w, L"VlControl")); }

// The dialog's resource id as the plug-in's framework names it; 0 when it
// does not (a dialog of its own making, or an older plug-in).
int32_t DialogIdOf(HWND d) {
  HANDLE h = GetPropW(d, L"VlDialog");
  return h ? int32_t(reinterpret_cast<intptr_t>(h)) : 0;
}

bool IsPluginDialog(HWND w) {
  HMODULE module = ModuleOf(w);
  return module && FindResourceW(module, MAKEINTRESOURCEW(16000), L"PIPL") != nullptr;
}

bool IsFileDialog(HWND w) {
  HMODULE comdlg = GetModuleHandleW(L"comdlg32.dll");
  return comdlg && ModuleOf(w) == comdlg;
}

// A 24-bit picture as the system takes and gives it: blue, green, red, rows
// padded to 4 bytes, the top row first.
struct Dib {
  int32_t width = 0, height = 0;
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits;
  Dib(int32_t w, int32_t h) : width(w), height(h), bits(size_t(RowBytes()) * size_t(h > 0 ? h : 0), 0) {
    header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  }
  int32_t RowBytes() const { return (width * 3 + 3) & ~3; }
  uint8_t* Row(int32_t y) { return bits.data() + size_t(y) * size_t(RowBytes()); }
};

// What the screen shows of a device context's width x height area; the
// window system draws children too (PrintWindow under Wine draws only the
// background).
Dib Capture(HDC dc, int32_t width, int32_t height) {
  Dib dib(width, height);
  if (width <= 0 || height <= 0) return dib;
  HDC mem = CreateCompatibleDC(dc);
  BITMAPINFO bi{};
  bi.bmiHeader = dib.header;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    SelectObject(mem, old);
    std::memcpy(dib.bits.data(), bits, dib.bits.size());
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
  return dib;
}

// A BMP of a window as it stands on the screen, frame included.
bool SaveWindow(HWND w, const std::string& path, int32_t* width, int32_t* height) {
  RECT r{};
  if (!GetWindowRect(w, &r)) return false;
  const int32_t cw = r.right - r.left, ch = r.bottom - r.top;
  *width = cw, *height = ch;
  if (cw <= 0 || ch <= 0) return false;
  HDC wdc = GetWindowDC(w);
  Dib dib = Capture(wdc, cw, ch);
  ReleaseDC(w, wdc);
  // The file keeps its rows bottom-up.
  BITMAPINFOHEADER header = dib.header;
  header.biHeight = ch;
  const uint32_t image = uint32_t(dib.bits.size());
  BITMAPFILEHEADER fh{};
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof header;
  fh.bfSize = fh.bfOffBits + image;
  FILE* f = _wfopen(Utf16(path).c_str(), L"wb");
  if (!f) return false;
  bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&header, sizeof header, 1, f) == 1;
  for (int32_t y = ch - 1; ok && y >= 0; --y) ok = std::fwrite(dib.Row(y), 1, size_t(dib.RowBytes()), f) == size_t(dib.RowBytes());
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// ---- The session ---------------------------------------------------------------

struct Win32Session::Impl {
  Host* host;
  User* user;
  User fallbackUser;
  std::string name;
  std::string shotFolder;
  DWORD uiThread = 0;
  HWND main = nullptr;
  HANDLE thread = nullptr;
  volatile LONG stop = 0;
  // The plug-in's dialogs are owned by the main window, and their message
  // loop tells their owner each time it has nothing left to do. After each
  // action the driver posts a marker to the main window behind it; the
  // dialog is ready again once the marker has come through (so has the
  // action) and the dialog has gone idle after it.
  volatile LONG idleSerial = 0;
  HWND volatile idleDialog = nullptr;
  LONG markerPosted = 0;
  volatile LONG markerSeen = 0;
  volatile LONG idleAtMarker = 0;
  DWORD waitingSince = 0;  // when the driver began to wait for idle
  // While the User holds the mouse button the dialog runs a loop of its own
  // (a pan, the wait for a drag) that polls the cursor and the queue and
  // never goes idle: the next action must not wait for it.
  bool buttonHeld = false;
  int32_t keys = 0;  // 1 Alt, 2 Shift, as the User holds them
  std::vector<Shot> shots;

  // What the driver knows of one of the plug-in's dialogs.
  struct DialogState {
    HWND window;
    int32_t id;  // -1 PARAM_DLG, 16000 the about box, another resource id, 0 unknown
    std::vector<uint8_t> pixels;
    VlCanvas canvas{};
    VlDialogView view{};
    int32_t dones = 0;
  };
  std::map<HWND, DialogState*> dialogs;
  // Message boxes and file dialogs answered and perhaps still closing: each
  // is answered once, unless it still waits for input when all the driver
  // did has gone through (a file dialog that refused the name it was given).
  struct Answered {
    HWND window;
    std::string path;  // the name given to a file dialog; empty when cancelled
    bool save = false;
    int32_t tries = 0;  // names given to this file dialog so far
    LONG check = 0;     // the marker behind which it is looked at again
  };
  std::vector<Answered> answered;
  std::deque<std::wstring> typed;  // texts typed, kept for the session
  HWND answeredMenu = nullptr;     // the popup menu last answered

  static DWORD WINAPI Run(void* self);
  static LRESULT CALLBACK MainProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam);
  void Acted() { PostMessageW(main, kMarker, WPARAM(++markerPosted), 0); }
  bool Ready(HWND d) const { return markerSeen == markerPosted && idleSerial != idleAtMarker && idleDialog == d; }
  void Loop();
  HWND Foremost();
  void Drive(HWND d);
  void Answer(HWND box);
  void AnswerMenu(HWND menu);
  void AnswerFile(HWND d, int32_t tries);
  void StillOpen(HWND d, const Answered& a);
  void Close(DialogState* s);
  DialogState* StateOf(HWND d);
  void Settle();
  bool WaitIdle(HWND d, DWORD ms);
  void MoveCursor(POINT p);
  void Shoot(DialogState* s);
  bool Apply(DialogState* s, const VlEvent& e);
};

namespace {

Win32Session::Impl::DialogState* Ctx(void* d) { return static_cast<Win32Session::Impl::DialogState*>(d); }

struct Collect {
  HWND parent;
  std::vector<int32_t> ids;
};

BOOL CALLBACK CollectId(HWND w, LPARAM l) {
  auto* k = reinterpret_cast<Collect*>(l);
  if (GetParent(w) == k->parent) k->ids.push_back(int32_t(int16_t(GetDlgCtrlID(w))));
  return TRUE;
}

int32_t ViewIds(void* dialog, int32_t* ids, int32_t capacity) {
  Collect c{Ctx(dialog)->window, {}};
  EnumChildWindows(c.parent, CollectId, LPARAM(&c));
  for (size_t i = 0; i < c.ids.size() && int32_t(i) < capacity; ++i) ids[i] = c.ids[i];
  return int32_t(c.ids.size());
}

int32_t ViewState(void* dialog, int32_t id, VlControlState* out) {
  auto* s = Ctx(dialog);
  HWND w = GetDlgItem(s->window, id);
  if (!w) return 0;
  *out = VlControlState{};
  out->id = id;
  out->selection = -1;
  const std::string cls = ClassOf(w);
  const LONG style = GetWindowLongW(w, GWL_STYLE);
  if (Is(cls, "Button")) {
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        out->kind = VL_CTL_CHECKBOX;
        break;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        out->kind = VL_CTL_RADIO;
        break;
      case BS_GROUPBOX:
        out->kind = VL_CTL_GROUP;
        break;
      default:
        out->kind = VL_CTL_BUTTON;
        break;
    }
    out->checked = Send(w, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  } else if (Is(cls, "Edit")) {
    out->kind = VL_CTL_EDIT;
    DWORD a = 0, b = 0;
    Send(w, EM_GETSEL, WPARAM(&a), LPARAM(&b));
    out->selStart = int32_t(a), out->selEnd = int32_t(b);
  } else if (Is(cls, "msctls_trackbar32")) {
    out->kind = VL_CTL_TRACKBAR;
    out->rangeMin = int32_t(Send(w, WM_USER + 1, 0, 0));
    out->rangeMax = int32_t(Send(w, WM_USER + 2, 0, 0));
    out->position = int32_t(Send(w, WM_USER, 0, 0));
  } else if (Is(cls, "ListBox")) {
    out->kind = VL_CTL_LISTBOX;
    out->itemCount = int32_t(Send(w, LB_GETCOUNT, 0, 0));
    out->selection = int32_t(Send(w, LB_GETCURSEL, 0, 0));
  } else if (Is(cls, "ComboBox")) {
    out->kind = VL_CTL_DROPLIST;
    out->itemCount = int32_t(Send(w, CB_GETCOUNT, 0, 0));
    out->selection = int32_t(Send(w, CB_GETCURSEL, 0, 0));
  } else if (Is(cls, "Static")) {
    const LONG type = style & SS_TYPEMASK;
    out->kind = (type == SS_BITMAP || type == SS_ICON) ? VL_CTL_PICTURE : VL_CTL_STATIC;
  } else {
    out->kind = VL_CTL_WINDOW;
  }
  out->enabled = IsWindowEnabled(w) ? 1 : 0;
  out->visible = IsWindowVisible(w) ? 1 : 0;
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gui)) out->focused = gui.hwndFocus == w ? 1 : 0;
  RECT r{};
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, s->window, reinterpret_cast<POINT*>(&r), 2);
  out->left = r.left, out->top = r.top, out->right = r.right, out->bottom = r.bottom;
  const VlControlInfo* info = InfoOf(w);
  VlShowInfo(info, out);
  // A static that shows a field and notifies is a colour swatch.
  if (out->kind == VL_CTL_STATIC && info && info->field && (style & SS_NOTIFY)) out->kind = VL_CTL_SWATCH;
  if (out->kind == VL_CTL_TRACKBAR && (style & TBS_VERT)) out->flags |= VL_SHOWS_VERTICAL;
  return 1;
}

int32_t CopyText(const std::string& t, char* text, int32_t capacity) {
  if (capacity <= 0) return 0;
  const size_t n = t.size() < size_t(capacity - 1) ? t.size() : size_t(capacity - 1);
  std::memcpy(text, t.data(), n);
  text[n] = 0;
  return int32_t(n);
}

int32_t ViewText(void* dialog, int32_t id, char* text, int32_t capacity) {
  HWND w = GetDlgItem(Ctx(dialog)->window, id);
  return CopyText(w ? TextOf(w) : "", text, capacity);
}

int32_t ViewItem(void* dialog, int32_t id, int32_t item, char* text, int32_t capacity) {
  HWND w = GetDlgItem(Ctx(dialog)->window, id);
  if (!w) return CopyText("", text, capacity);
  const bool list = Is(ClassOf(w), "ListBox");
  const LRESULT n = Send(w, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, WPARAM(item), 0);
  if (n < 0) return CopyText("", text, capacity);
  std::wstring s(size_t(n) + 1, L'\0');
  Send(w, list ? LB_GETTEXT : CB_GETLBTEXT, WPARAM(item), LPARAM(s.data()));
  s.resize(std::wcslen(s.c_str()));
  return CopyText(Utf8(s), text, capacity);
}

// The dialog's client area as the screen shows it, in RGB.
const VlCanvas* ViewCanvas(void* dialog) {
  auto* s = Ctx(dialog);
  RECT r{};
  GetClientRect(s->window, &r);
  const int32_t w = r.right, h = r.bottom;
  if (w <= 0 || h <= 0) return nullptr;
  HDC dc = GetDC(s->window);
  Dib dib = Capture(dc, w, h);
  ReleaseDC(s->window, dc);
  s->pixels.assign(size_t(w) * size_t(h) * 3, 0);
  s->canvas = VlCanvas{w, h, w * 3, s->pixels.data(), 0, 0, 0, 0, w, h};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = dib.Row(y);
    uint8_t* q = s->pixels.data() + size_t(y) * size_t(w) * 3;
    for (int32_t x = 0; x < w; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
  }
  return &s->canvas;
}

int32_t ViewCursor(void*) { return 0; }
int32_t ViewCapture(void* dialog) {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  HWND d = Ctx(dialog)->window;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(d, nullptr), &gui) || !gui.hwndCapture) return 0;
  return GetParent(gui.hwndCapture) == d ? int32_t(int16_t(GetDlgCtrlID(gui.hwndCapture))) : 0;
}

}  // namespace

LRESULT CALLBACK Win32Session::Impl::MainProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* m = reinterpret_cast<Impl*>(GetWindowLongPtrW(w, GWLP_USERDATA));
  if (message == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX) {
    if (m) {
      m->idleDialog = reinterpret_cast<HWND>(lParam);
      InterlockedIncrement(&m->idleSerial);
    }
    return 0;
  }
  if (message == kType) {
    // Here, on the plug-in's thread, nothing can take the focus between the
    // check and the text: the dialog takes a typed value only while its box
    // has the focus, and another window (another run's dialog) may take it
    // whenever this thread reads its messages.
    const HWND box = reinterpret_cast<HWND>(wParam);
    SendMessageW(GetParent(box), WM_NEXTDLGCTL, WPARAM(box), TRUE);
    if (GetFocus() != box) return 0;
    SendMessageW(box, WM_SETTEXT, 0, lParam);
    return 1;
  }
  if (message == kMarker) {
    if (m) {
      m->idleAtMarker = m->idleSerial;
      m->markerSeen = LONG(wParam);
    }
    return 0;
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

DWORD WINAPI Win32Session::Impl::Run(void* self) {
  static_cast<Impl*>(self)->Loop();
  return 0;
}

// The window a person would act on: an enabled, visible dialog of the
// plug-in's thread (a modal one disables those below it).
namespace {
struct Candidates {
  HWND plugin = nullptr;  // the plug-in's own dialog nearest the top
  HWND other = nullptr;   // a message box or file dialog nearest the top
  HWND menu = nullptr;    // a popup menu shown
};

BOOL CALLBACK FindForemost(HWND w, LPARAM l) {
  auto* c = reinterpret_cast<Candidates*>(l);
  if (IsWindowVisible(w) && Is(ClassOf(w), "#32768")) {
    if (!c->menu) c->menu = w;
    return TRUE;
  }
  if (!IsWindowVisible(w) || !IsWindowEnabled(w) || !Is(ClassOf(w), "#32770")) return TRUE;
  HWND& slot = IsPluginDialog(w) ? c->plugin : c->other;
  if (!slot) slot = w;
  return TRUE;
}

BOOL CALLBACK CollectText(HWND w, LPARAM l) {
  if (!Is(ClassOf(w), "Static")) return TRUE;
  const LONG type = GetWindowLongW(w, GWL_STYLE) & SS_TYPEMASK;
  if (type == SS_ICON || type == SS_BITMAP) return TRUE;
  const std::string t = TextOf(w);
  auto* all = reinterpret_cast<std::string*>(l);
  if (!t.empty()) *all += (all->empty() ? "" : "\n") + t;
  return TRUE;
}
}  // namespace

// Message boxes and file dialogs come first: they run in a loop nested in
// the plug-in's dialog, which a file dialog (owned by no window) leaves
// enabled.
HWND Win32Session::Impl::Foremost() {
  Candidates c;
  EnumThreadWindows(uiThread, FindForemost, LPARAM(&c));
  if (c.menu) return c.menu;
  return c.other ? c.other : c.plugin;
}

// A popup menu the plug-in shows: its items go to the User, who chooses
// one or none; the choice is made with the keys, as the menu's own loop
// takes them: down to the item (separators are skipped), then Enter, or
// Escape for none.
void Win32Session::Impl::AnswerMenu(HWND w) {
  if (w == answeredMenu && IsWindow(w) && IsWindowVisible(w)) {
    Sleep(10);
    return;
  }
  answeredMenu = w;
  const auto menu = reinterpret_cast<HMENU>(Send(w, 0x01E1 /* MN_GETHMENU */, 0, 0));
  const int n = menu ? GetMenuItemCount(menu) : 0;
  std::vector<std::string> items;
  std::vector<bool> separator;
  for (int i = 0; i < n; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(menu, UINT(i), TRUE, &info);
    separator.push_back((info.fType & MFT_SEPARATOR) != 0);
    wchar_t text[256] = L"";
    if (!separator.back()) GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
    items.push_back(Utf8(text));
  }
  Trace("menu with %d items", n);
  const int32_t chosen = user->ChooseMenuItem(items);
  if (chosen < 0 || chosen >= n || separator[size_t(chosen)]) {
    PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0);
  } else {
    int32_t steps = 1;
    for (int32_t i = 0; i < chosen; ++i) steps += separator[size_t(i)] ? 0 : 1;
    for (int32_t i = 0; i < steps; ++i) PostMessageW(w, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0);
  }
  Acted();
  Settle();
}

void Win32Session::Impl::Loop() {
  while (!stop) {
    // Dialogs that went away are closed for the User too.
    for (auto it = dialogs.begin(); it != dialogs.end();) {
      if (IsWindow(it->first) && IsWindowVisible(it->first)) {
        ++it;
        continue;
      }
      Close(it->second);
      it = dialogs.erase(it);
    }
    HWND w = Foremost();
    if (!w) {
      Sleep(10);
      continue;
    }
    // A window on its way out (a dialog just ended) is no one's to answer.
    // (A message box may have no module: it is not asked for one.)
    if (!IsWindow(w)) {
      Sleep(2);
      continue;
    }
    Trace("foremost %p '%s'", static_cast<void*>(w), TextOf(w).c_str());
    if (Is(ClassOf(w), "#32768")) {
      AnswerMenu(w);
      continue;
    }
    if (IsPluginDialog(w)) {
      Drive(w);
      continue;
    }
    for (size_t i = 0; i < answered.size();)
      if (IsWindow(answered[i].window)) {
        ++i;
      } else {
        answered.erase(answered.begin() + ptrdiff_t(i));
      }
    auto a = std::find_if(answered.begin(), answered.end(), [w](const Answered& x) { return x.window == w; });
    if (a == answered.end()) {
      if (IsFileDialog(w)) {
        AnswerFile(w, 0);
      } else {
        answered.push_back(Answered{w, {}, false, 0, 0});
        Answer(w);
      }
      continue;
    }
    // A file dialog answered before, in front again once its answer has gone
    // through, and still there behind one more marker (past what the dialog
    // posted itself while it took the answer), did not take the answer.
    if (!IsFileDialog(w) || markerSeen != markerPosted) {
      Sleep(2);
      continue;
    }
    if (!a->check) {
      Acted();
      a->check = markerPosted;
      continue;
    }
    const Answered refused = *a;
    answered.erase(a);
    StillOpen(w, refused);
  }
  for (auto& [w, s] : dialogs) Close(s);
  dialogs.clear();
}

void Win32Session::Impl::Close(DialogState* s) {
  user->DialogShown(s->view, false);
  delete s;
}

// Lets the plug-in's thread finish what the last action started: returns
// once it waits for input again, in the dialog or in a modal window the
// action opened. The host's main window lives on that thread, so a message
// to it is answered only from one of its message loops.
void Win32Session::Impl::Settle() {
  for (int32_t i = 0; i < 100 && !stop; ++i) {
    DWORD_PTR r;
    // Twice: the first answer may come from inside a call that is about to
    // open a window.
    if (SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, &r) &&
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, &r))
      return;
  }
}

// Waits until dialog d is ready after what the driver just did (a paint it
// was asked for is done by then).
bool Win32Session::Impl::WaitIdle(HWND d, DWORD ms) {
  Acted();
  const DWORD start = GetTickCount();
  while (!stop && GetTickCount() - start < ms) {
    if (Ready(d)) return true;
    PostMessageW(d, WM_NULL, 0, 0);
    Sleep(10);
  }
  return false;
}

// Puts the cursor at p for good. The window system hears of a move late and
// may report an earlier position meanwhile, once the plug-in's thread reads
// its events; the move is repeated until that thread, having read them,
// agrees.
void Win32Session::Impl::MoveCursor(POINT p) {
  for (int32_t i = 0; i < 20; ++i) {
    SetCursorPos(p.x, p.y);
    Sleep(20);
    DWORD_PTR r;
    SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, &r);
    POINT now{};
    if (GetCursorPos(&now) && now.x == p.x && now.y == p.y) return;
  }
}

Win32Session::Impl::DialogState* Win32Session::Impl::StateOf(HWND d) {
  if (auto it = dialogs.find(d); it != dialogs.end()) return it->second;
  auto* s = new DialogState{};
  s->window = d;
  // Which template: the framework names its dialogs; the about box (which
  // it does not) has no caption.
  s->id = DialogIdOf(d);
  if (s->id == 0 && (GetWindowLongW(d, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) s->id = 16000;
  s->view = VlDialogView{s, s->id, ViewState, ViewText, ViewItem, ViewCanvas, ViewCursor, ViewCapture, ViewIds};
  dialogs[d] = s;
  // Let it paint before the User looks.
  RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  WaitIdle(d, 5000);
  user->DialogShown(s->view, true);
  return s;
}

void Win32Session::Impl::Shoot(DialogState* s) {
  if (shotFolder.empty()) return;
  RedrawWindow(s->window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  WaitIdle(s->window, 5000);
  std::string which = s->id == -1 ? "dialog" : s->id == 16000 ? "about" : "dialog" + std::to_string(s->id);
  const std::string file = shotFolder + "\\" + name + "-" + which + ".bmp";
  Shot shot{file, 0, 0};
  if (SaveWindow(s->window, file, &shot.width, &shot.height)) shots.push_back(shot);
}

void Win32Session::Impl::Drive(HWND d) {
  // Not before the dialog has gone idle since the last action: until then
  // it may still be opening a window of its own.
  if (!buttonHeld && !Ready(d)) {
    // A dialog owned by another window reports to that one: after a while
    // a thread that answers messages is taken as waiting for input.
    if (!waitingSince) waitingSince = GetTickCount();
    DWORD_PTR r;
    if (GetTickCount() - waitingSince < 1000 || !SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 100, &r)) {
      // A posted message wakes whichever loop runs: the dialog's own
      // reports idle after it, a modal one in front of it does not.
      PostMessageW(d, WM_NULL, 0, 0);
      Sleep(10);
      return;
    }
  }
  waitingSince = 0;
  DialogState* s = StateOf(d);
  if (Foremost() != d) return;  // something modal opened meanwhile
  const VlEvent e = user->NextEvent(s->view);
  Trace("event %d on %d", int(e.kind), int(e.control));
  if (e.kind == VL_EV_DONE) {
    // OK; when the dialog refuses, the User is asked again, then Cancel,
    // then the dialog is closed.
    ++s->dones;
    if (s->dones == 1) Shoot(s);
    const int32_t button = s->dones == 1 ? IDOK : IDCANCEL;
    if (s->dones <= 2) {
      if (HWND b = GetDlgItem(d, button)) {
        PostMessageW(b, BM_CLICK, 0, 0);
      } else {
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
      }
    } else {
      PostMessageW(d, WM_CLOSE, 0, 0);
    }
  } else {
    s->dones = 0;
    Apply(s, e);
  }
  Acted();
  Settle();
}

// One of the User's actions, as the real controls take it. A hidden or
// disabled control takes none.
bool Win32Session::Impl::Apply(DialogState* s, const VlEvent& e) {
  HWND d = s->window;
  HWND t = e.control ? GetDlgItem(d, e.control) : d;
  auto focus = [&] {
    if (t && t != d) Send(d, WM_NEXTDLGCTL, WPARAM(t), TRUE);
  };
  switch (e.kind) {
    case VL_EV_CLICK: {
      if (!t || !IsWindowEnabled(t) || !IsWindowVisible(t)) return false;
      const std::string cls = ClassOf(t);
      if (Is(cls, "Button")) {
        focus();
        PostMessageW(t, BM_CLICK, 0, 0);
      } else if (Is(cls, "Static") && (GetWindowLongW(t, GWL_STYLE) & SS_NOTIFY)) {
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(e.control, STN_CLICKED), LPARAM(t));
      } else if (Is(cls, "Static")) {
        // A static that does not notify lets the mouse through to its
        // dialog, at the same point.
        RECT r{};
        GetWindowRect(t, &r);
        POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(d, &c);
        const LPARAM at = MAKELPARAM(c.x, c.y);
        PostMessageW(d, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(d, WM_LBUTTONUP, 0, at);
      } else {
        // Anything else takes the mouse itself: a press and a release in
        // its middle.
        RECT r{};
        GetClientRect(t, &r);
        const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
        PostMessageW(t, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(t, WM_LBUTTONUP, 0, at);
      }
      return true;
    }
    case VL_EV_TYPE: {
      if (!t || !IsWindowEnabled(t) || !IsWindowVisible(t)) return false;
      // Kept for the session: a message that timed out may still be read.
      typed.push_back(Utf16(e.text ? e.text : ""));
      const LPARAM text = LPARAM(typed.back().c_str());
      for (int32_t i = 0; i < kTypeTries && !stop; ++i) {
        if (Send(main, kType, WPARAM(t), text)) return true;
        Trace("control %d did not keep the focus: typing again", int(e.control));
        Sleep(20);
      }
      // The text shows, and the User sees that the dialog did not take it.
      Trace("control %d never kept the focus", int(e.control));
      Send(t, WM_SETTEXT, 0, text);
      return true;
    }
    case VL_EV_SELECT: {
      if (!t || !IsWindowEnabled(t) || !IsWindowVisible(t)) return false;
      focus();
      const bool list = Is(ClassOf(t), "ListBox");
      Send(t, list ? LB_SETCURSEL : CB_SETCURSEL, WPARAM(e.value), 0);
      PostMessageW(d, WM_COMMAND, MAKEWPARAM(e.control, list ? LBN_SELCHANGE : CBN_SELCHANGE), LPARAM(t));
      return true;
    }
    case VL_EV_TRACKBAR:
    case VL_EV_TRACKKEY: {
      if (!t || !IsWindowEnabled(t) || !IsWindowVisible(t)) return false;
      focus();
      const LRESULT before = Send(t, WM_USER, 0, 0);
      Send(t, WM_USER + 5, TRUE, e.value);  // TBM_SETPOS
      const LRESULT pos = Send(t, WM_USER, 0, 0);
      RECT r{};
      GetWindowRect(t, &r);
      const UINT scroll = (r.bottom - r.top) > (r.right - r.left) ? WM_VSCROLL : WM_HSCROLL;
      if (e.kind == VL_EV_TRACKBAR) {
        PostMessageW(d, scroll, MAKEWPARAM(TB_THUMBTRACK, pos), LPARAM(t));
        PostMessageW(d, scroll, MAKEWPARAM(TB_THUMBPOSITION, pos), LPARAM(t));
      } else {
        PostMessageW(d, scroll, MAKEWPARAM(pos < before ? TB_LINEUP : TB_LINEDOWN, 0), LPARAM(t));
      }
      PostMessageW(d, scroll, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(t));
      return true;
    }
    case VL_EV_ESCAPE:
    case VL_EV_ENTER: {
      // The dialog manager turns the keys into the commands of buttons 2 and 1.
      const int32_t id = e.kind == VL_EV_ESCAPE ? IDCANCEL : IDOK;
      PostMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(d, id)));
      return true;
    }
    case VL_EV_MOUSEMOVE:
    case VL_EV_MOUSEDOWN:
    case VL_EV_MOUSEUP: {
      if (!t) return false;
      // The cursor moves first: loops of the dialog read it, not the
      // messages. A capture, when there is one, receives the messages.
      POINT p{e.x, e.y};
      ClientToScreen(t, &p);
      MoveCursor(p);
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      HWND to = t;
      if (GetGUIThreadInfo(uiThread, &gui) && gui.hwndCapture) to = gui.hwndCapture;
      POINT c = p;
      ScreenToClient(to, &c);
      const LPARAM at = MAKELPARAM(c.x, c.y);
      if (e.kind == VL_EV_MOUSEDOWN) {
        buttonHeld = true;
        PostMessageW(to, WM_LBUTTONDOWN, MK_LBUTTON, at);
        Sleep(50);  // into the press's own loop before the next move
      } else {
        // A loop polling the cursor while the button is held sees where it
        // went before anything else happens, as it would with a hand.
        if (buttonHeld) Sleep(50);
        // Queued, where a polling loop looks for them.
        PostMessageW(to, e.kind == VL_EV_MOUSEUP ? WM_LBUTTONUP : WM_MOUSEMOVE, buttonHeld ? MK_LBUTTON : 0, at);
        if (e.kind == VL_EV_MOUSEUP) buttonHeld = false;
      }
      return true;
    }
    case VL_EV_KEYS: {
      // Alt and Shift as real key presses: the dialog reads them with
      // GetAsyncKeyState and hears them as key messages.
      const int32_t old = keys;
      keys = e.value;
      // Keys go to the foreground window's thread.
      if (GetForegroundWindow() != d) SetForegroundWindow(d);
      const struct {
        int32_t bit;
        BYTE vk;
      } held[] = {{1, VK_MENU}, {2, VK_SHIFT}};
      for (const auto& k : held)
        if ((old & k.bit) != (e.value & k.bit)) keybd_event(k.vk, 0, (e.value & k.bit) ? 0 : KEYEVENTF_KEYUP, 0);
      // Whether or not the key messages reach it, the dialog hears of the
      // change; a thread may keep its answer about a key for a few
      // milliseconds, so not at once.
      Sleep(100);
      Send(d, WM_NULL, 0, 0);
      return true;
    }
    default:
      // The foreground belongs to the person at the screen; this driver
      // leaves it as it is.
      return true;
  }
}

// A message box: its text goes to the User, then it is confirmed. A
// question (Yes and No), which only the file dialogs ask here (replace the
// file?), is answered yes; the plug-ins' own messages have only OK.
void Win32Session::Impl::Answer(HWND box) {
  const bool question = GetDlgItem(box, IDYES) != nullptr;
  bool hasButton = question;
  for (int32_t id : {IDOK, IDCANCEL, IDNO}) hasButton = hasButton || GetDlgItem(box, id) != nullptr;
  if (!hasButton || !IsWindowVisible(box)) return;  // not a message box, or one closing
  if (!question) {
    std::string text;
    EnumChildWindows(box, CollectText, LPARAM(&text));
    host->messages.push_back(text);
    user->MessageBox(TextOf(box), text);
  }
  bool pressed = false;
  for (int32_t id : {IDYES, IDOK, IDCANCEL, IDNO}) {
    if (HWND b = GetDlgItem(box, id)) {
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(b));
      pressed = true;
      break;
    }
  }
  if (!pressed) PostMessageW(box, WM_CLOSE, 0, 0);
  Acted();
  Settle();
}

// A file dialog: the User's path is typed into the name box and confirmed,
// or the dialog is cancelled. tries: the names it has refused before.
void Win32Session::Impl::AnswerFile(HWND d, int32_t tries) {
  const std::string title = TextOf(d);
  const bool save = title.find("Save") != std::string::npos || title.find("save") != std::string::npos;
  Answered a{d, {}, save, tries, 0};
  std::string path;
  HWND nameBox = GetDlgItem(d, 0x47C);  // the file name combo box
  if (!nameBox) nameBox = GetDlgItem(d, 0x480);  // the file name edit of the older layout
  if (nameBox && tries < kFileTries && user->ChooseFile(save, &path) && !path.empty()) {
    for (char& c : path)
      if (c == '/') c = '\\';
    Send(nameBox, WM_SETTEXT, 0, LPARAM(Utf16(path).c_str()));
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(d, IDOK)));
    a.path = path;
    a.tries = tries + 1;
  } else {
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(d, IDCANCEL)));
  }
  answered.push_back(a);
  Acted();
  Settle();
}

// A file dialog still open after its answer. A name it refused (a folder that
// does not exist, a name the system cannot hold; its own message box, if
// any, has been answered) is reported to the User, who may give another;
// without one the dialog is cancelled, so that the plug-in goes on.
void Win32Session::Impl::StillOpen(HWND d, const Answered& a) {
  if (!a.path.empty()) {
    Trace("the file dialog refused '%s'", a.path.c_str());
    user->MessageBox("", std::string(a.save ? "cannot save to '" : "cannot open '") + a.path +
                             "': the file dialog refused the name");
  }
  AnswerFile(d, a.path.empty() ? kFileTries : a.tries);
}

// ---- Public side --------------------------------------------------------------

Win32Session::Win32Session(Host* host, std::string name, std::string screenshotFolder) : impl_(new Impl{}) {
  Impl& m = *impl_;
  m.host = host;
  m.user = host->user ? host->user : &m.fallbackUser;
  m.name = std::move(name);
  m.shotFolder = std::move(screenshotFolder);
  for (char& c : m.shotFolder)
    if (c == '/') c = '\\';
  while (!m.shotFolder.empty() && m.shotFolder.back() == '\\') m.shotFolder.pop_back();
  m.uiThread = GetCurrentThreadId();

  // The host's main window: plug-ins own their dialogs by it and place the
  // about box on it. It stays hidden.
  WNDCLASSW wc{};
  wc.lpfnWndProc = Impl::MainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelantraHostWindow";
  RegisterClassW(&wc);  // fails harmlessly when a session registered it before
  m.main = CreateWindowExW(0, wc.lpszClassName, L"velantra", WS_OVERLAPPEDWINDOW, 0, 0, host->env.mainWidth,
                           host->env.mainHeight, nullptr, nullptr, wc.hInstance, nullptr);
  SetWindowLongPtrW(m.main, GWLP_USERDATA, LONG_PTR(impl_));
  host->env.mainWindow = intptr_t(m.main);
  m.thread = CreateThread(nullptr, 0, Impl::Run, impl_, 0, nullptr);
}

void Win32Session::Stop() {
  Impl& m = *impl_;
  if (!m.thread) return;
  InterlockedExchange(&m.stop, 1);
  WaitForSingleObject(m.thread, INFINITE);
  CloseHandle(m.thread);
  m.thread = nullptr;
}

Win32Session::~Win32Session() {
  Stop();
  if (impl_->main) {
    if (impl_->host->env.mainWindow == intptr_t(impl_->main)) impl_->host->env.mainWindow = 0;
    DestroyWindow(impl_->main);
  }
  delete impl_;
}

const std::vector<Win32Session::Shot>& Win32Session::shots() const { return impl_->shots; }

void PaintCanvas(void* dc, const VlCanvas& canvas, int32_t left, int32_t top) {
  if (!dc || canvas.width <= 0 || canvas.height <= 0) return;
  Dib dib(canvas.width, canvas.height);
  for (int32_t y = 0; y < canvas.height; ++y) {
    const uint8_t* p = canvas.rgb + int64_t(y) * canvas.rowBytes;
    uint8_t* q = dib.Row(y);
    for (int32_t x = 0; x < canvas.width; ++x, p += 3, q += 3) q[0] = p[2], q[1] = p[1], q[2] = p[0];
  }
  BITMAPINFO bi{};
  bi.bmiHeader = dib.header;
  SetDIBitsToDevice(static_cast<HDC>(dc), left, top, DWORD(canvas.width), DWORD(canvas.height), 0, 0, 0,
                    UINT(canvas.height), dib.bits.data(), &bi, DIB_RGB_COLORS);
}

}  // namespace vl::host
