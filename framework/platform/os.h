// The seam between the framework and the operating system.
//
// Everything the framework needs from the system goes through these calls.
// They are shaped after the Windows API: window and dialog procedures receive
// the Windows message numbers below, so the framework's procedures are the
// same code in both builds. win32/ maps each call onto the real API (a window
// is an HWND); headless/ is our own small window system, scripted through a
// driver that the host hands over in platformData.
#pragma once

#include <string>

#include "framework/platform/basics.h"
#include "interface/dialog_driver.h"
#include "framework/platform/resources.h"


#if defined(_WIN32) && !defined(_WIN64)
#define OS_CALLBACK __attribute__((stdcall))
#else
#define OS_CALLBACK
#endif

namespace vl::os {

using Window = struct WindowOpaque*;
using Dc = struct DcOpaque*;
using Brush = struct BrushOpaque*;
using File = struct FileOpaque*;
using WndProc = intptr_t(OS_CALLBACK*)(Window, uint32, uintptr_t, intptr_t);

// Colours are 0x00BBGGRR as on Windows.
constexpr uint32 Rgb(uint32 r, uint32 g, uint32 b) { return r | (g << 8) | (b << 16); }

// ---- Messages (Windows numbers) -------------------------------------------
enum : uint32 {
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SETFOCUS = 0x0007,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_SETCURSOR = 0x0020,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_ENTERIDLE = 0x0121,
  WM_CTLCOLORSTATIC = 0x0138,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_USER = 0x0400,
};

// Button, static, edit and trackbar notifications and messages.
enum : uint32 {
  BN_CLICKED = 0,
  BN_DOUBLECLICKED = 5,
  STN_CLICKED = 0,
  EN_CHANGE = 0x0300,
  BM_GETCHECK = 0x00F0,
  BM_SETCHECK = 0x00F1,
  EM_SETSEL = 0x00B1,
  TB_LINEUP = 0,
  TB_LINEDOWN = 1,
  TB_PAGEUP = 2,
  TB_PAGEDOWN = 3,
  TB_THUMBPOSITION = 4,
  TB_THUMBTRACK = 5,
  TB_TOP = 6,
  TB_BOTTOM = 7,
  TB_ENDTRACK = 8,
  TBM_GETPOS = WM_USER,
  TBM_GETRANGEMIN = WM_USER + 1,
  TBM_GETRANGEMAX = WM_USER + 2,
  TBM_SETPOS = WM_USER + 5,
  TBM_SETRANGE = WM_USER + 6,
  LB_ADDSTRING = 0x0180,
  LB_RESETCONTENT = 0x0184,
  LB_SETCURSEL = 0x0186,
  LB_GETCURSEL = 0x0188,
  LB_GETCOUNT = 0x018B,
  CB_ADDSTRING = 0x0143,
  CB_GETCURSEL = 0x0147,
  CB_RESETCONTENT = 0x014B,
  CB_SETCURSEL = 0x014E,
  CB_GETCOUNT = 0x0146,
  CB_SHOWDROPDOWN = 0x014F,
  CBN_SELCHANGE = 1,
  LBN_SELCHANGE = 1,
};

constexpr uint32 LoWord(uintptr_t v) { return uint32(v & 0xFFFF); }
constexpr uint32 HiWord(uintptr_t v) { return uint32((v >> 16) & 0xFFFF); }
constexpr uintptr_t MakeWParam(uint32 lo, uint32 hi) { return uintptr_t((hi << 16) | (lo & 0xFFFF)); }
constexpr intptr_t MakeLParam(int32 lo, int32 hi) {
  return intptr_t(int32((uint32(hi) << 16) | (uint32(lo) & 0xFFFF)));
}
// Signed coordinates of a mouse message's lParam.
constexpr int32 PointX(intptr_t l) { return int16(uint16(uint32(l) & 0xFFFF)); }
constexpr int32 PointY(intptr_t l) { return int16(uint16((uint32(l) >> 16) & 0xFFFF)); }

// Virtual keys for KeyHeld and key messages.
enum : int32 { VK_SHIFT = 0x10, VK_MENU = 0x12, VK_F4 = 0x73 };

// ---- The library and its host ---------------------------------------------
void SetModule(void* instance);
void* Module();
// Called at every filter selector with the record's platformData, and by the
// about selector with the about record's.
void SetHostPlatform(void* platformData);
Window HostMainWindow();

// ---- Messages, sounds, keys -----------------------------------------------
// Task-modal box with the error icon, owned by the foreground window.
void MessageBoxError(const char* title, const char* text);
void MessageBeepWarning();
void Beep(uint32 frequencyHz, uint32 milliseconds);
bool KeyHeld(int32 virtualKey);

// ---- System ----------------------------------------------------------------
struct SystemVersion {
  bool ntFamily;
  int32 major;
  int32 minor;
};
SystemVersion GetSystemVersion();
// The system's last error as a negative code (never 0 after a failure).
int32 LastError();

// ---- Folders and files ----------------------------------------------------
// Paths are UTF-8, of any length the system takes.

char PathSeparator();
// The user's application-data folder: returns its length; 0 when the system
// names none; -n when it does not fit with its zero in capacity, n being the
// bytes it needs.
int32 AppDataFolder(char* path, int32 capacity);
// The Windows folder, answered the same way.
int32 WindowsFolder(char* path, int32 capacity);
// An existing folder is fine; returns 0 or LastError().
int32 CreateFolder(const char* path);
// True when error, a LastError() code, says that a file or one of its
// folders does not exist.
bool FileMissing(int32 error);

// Opens an existing regular file to read it sequentially, sharing it with
// other readers. It never waits on the file itself: anything but a regular
// file (a FIFO, a device, a folder) is refused; a file that another process
// holds exclusively is tried again for a few hundred milliseconds. Null on
// failure, with LastError() set.
File OpenFileToRead(const char* path);
// Reads up to size bytes; *got receives the count. Returns 0 or a code.
int32 ReadFile(File f, void* buffer, int32 size, int32* got);
void CloseFile(File f);
// Replaces the file at path by size bytes, whole: they go to a new temporary
// file beside it, which is then renamed over it, so that readers and other
// writers see the old file or the new one, never a mix. Only the folder
// needs to be writable; the new file keeps the old one's permissions, and a
// link keeps naming the file it names, which is the one replaced. A path
// that names anything but a regular file is refused. On failure the old
// file is untouched and the temporary file removed. Returns 0 or a code.
int32 WriteWholeFile(const char* path, const void* data, int32 size);

// Common file dialogs. filter: pairs of description and pattern, each ending
// in a zero, the list ending in an extra zero. Returns 1 with the chosen
// path, 0 when the user cancels, or a negative code when no name could be
// had (the dialog failed, or refused what it was given).
enum : uint32 {
  kFileMustExist = 1,
  kPathMustExist = 2,
  kOverwritePrompt = 4,
  kHideReadOnly = 8,
};
struct FileDialogSpec {
  bool save;
  const char* filter;
  const char* defaultExtension;
  uint32 flags;
};
int32 GetFileName(const FileDialogSpec& spec, std::string* path);

// ---- Resources --------------------------------------------------------------
// The headless side reads strings and dialogs from the plug-in's resource
// description; the Windows side loads them from the module and ignores this.
void SetResourceDescription(const ResourceDesc* description);
// Loads string id of the library's string table; returns its length, 0 when
// the string is missing.
int32 LoadString(int32 id, char* text, int32 capacity);

// ---- Windows and dialogs ----------------------------------------------------
// Runs a dialog of the library modally. Returns what EndDialog passed, or -1
// when the dialog could not be created (LastError() tells why).
intptr_t DialogBoxParam(int32 dialogId, Window owner, WndProc procedure, intptr_t param);
void EndDialog(Window dialog, intptr_t result);

Window GetDlgItem(Window dialog, int32 id);
int32 GetDlgCtrlID(Window w);
Window GetParent(Window w);
intptr_t SendMessage(Window w, uint32 message, uintptr_t wParam, intptr_t lParam);
void SetDlgItemText(Window dialog, int32 id, const char* text);
int32 GetDlgItemText(Window dialog, int32 id, char* text, int32 capacity);
// The system's signed integer reading of a control's text.
int32 GetDlgItemInt(Window dialog, int32 id, bool* translated);
void SetWindowText(Window w, const char* text);
int32 GetWindowText(Window w, char* text, int32 capacity);
bool IsButtonChecked(Window dialog, int32 id);
void CheckButton(Window dialog, int32 id, bool checked);
Window SetFocus(Window w);
Window GetFocus();
Window GetForegroundWindow();

// What a control shows, told to a host that drives the dialog: the field
// (and element) it shows now, the unit and decimals of its number, and what
// acting on it does (interface/dialog_driver.h). The record must outlive the
// window (the framework keeps it with the dialog); describing again replaces
// it.
using ControlInfo = VlControlInfo;
enum : int32 {
  kShowsVertical = VL_SHOWS_VERTICAL,
  kShowsSelector = VL_SHOWS_SELECTOR,
  kShowsPopup = VL_SHOWS_POPUP,
};
void DescribeControl(Window w, const ControlInfo* info);
// Tells a host which of the library's dialogs a window is (its resource id).
void DescribeDialog(Window dialog, int32 id);
void SetControlId(Window w, int32 id);

// Controls that come and go: enabled or not, shown or hidden (its own
// state, whatever its parent's).
void EnableWindow(Window w, bool enabled);
bool IsWindowEnabled(Window w);
void ShowWindow(Window w, bool shown);
bool IsWindowShown(Window w);

// One pointer a widget keeps with its window; null until set.
void SetWindowData(Window w, void* data);
void* GetWindowData(Window w);
// Installs a new window procedure and returns the previous one.
WndProc SubclassWindow(Window w, WndProc procedure);
intptr_t CallWindowProc(WndProc previous, Window w, uint32 message, uintptr_t wParam, intptr_t lParam);
intptr_t DefWindowProc(Window w, uint32 message, uintptr_t wParam, intptr_t lParam);

bool RegisterWindowClass(const char* name, WndProc procedure, uint32 background);
bool UnregisterWindowClass(const char* name);
// A visible child with a thin border and an empty title, on the rectangle
// given in the parent's client coordinates.
Window CreateChildWindow(const char* className, Window parent, const WinRect& rect, void* createParam);
void DestroyWindow(Window w);

WinRect GetWindowRect(Window w);  // screen coordinates
WinRect GetClientRect(Window w);
WinPoint ScreenToClient(Window w, WinPoint p);
WinPoint ClientToScreen(Window w, WinPoint p);
// The work area (the screen less its task bars) of the monitor that shows
// most of rect, in screen coordinates; false, with the primary monitor's,
// when rect is empty or shows on no monitor.
bool WorkArea(const WinRect& rect, WinRect* area);
// Moves and sizes a window (position in its parent's client coordinates for a
// child, screen coordinates for a pop-up).
void MoveWindow(Window w, int32 x, int32 y, int32 width, int32 height);
// Sets the size a window has when restored, through its placement.
void SetRestoredSize(Window w, int32 width, int32 height);
void ShowNoActivate(Window w);

// ---- Popup menus ----------------------------------------------------------
using Menu = struct MenuOpaque*;
Menu CreatePopupMenu();
// Appends an item with its id (1 and up); an empty text makes a separator.
bool AppendMenuItem(Menu menu, int32 id, const char* text);
void DestroyMenu(Menu menu);
// Shows the menu with its top-left corner at a screen point and waits for
// the user: the chosen item's id, 0 when the menu is dismissed. Sends no
// command.
int32 TrackPopupMenu(Menu menu, Window owner, WinPoint screen);

// ---- Painting ---------------------------------------------------------------
void InvalidateRect(Window w, const WinRect* rect, bool erase);
void UpdateNow(Window w);  // repaints an invalid window at once
bool GetUpdateRect(Window w, WinRect* rect);
struct PaintInfo {
  void* opaque[2];
};
Dc BeginPaint(Window w, PaintInfo* info);
void EndPaint(Window w, PaintInfo* info);
// A cached device context of the window, clipping sibling windows.
Dc GetDC(Window w);
void ReleaseDC(Window w, Dc dc);
void FillRect(Dc dc, const WinRect& rect, uint32 colour);
void FrameRect(Dc dc, const WinRect& rect, uint32 colour);
// The system's colour of button faces (what a dialog's background shows).
uint32 ButtonFaceColour();
Brush CreateSolidBrush(uint32 colour);
void DeleteBrush(Brush b);
void SetTransparentTextBackground(Dc dc);

// ---- Cursor and mouse -------------------------------------------------------
void SetArrowCursor();
void SetCursorResource(int32 id);
void SetCapture(Window w);
void ReleaseCapture();
Window GetCapture();
WinPoint GetCursorPos();  // screen coordinates
// Looks for a WM_LBUTTONUP waiting in the queue for window w (any window of
// the thread when w is null). With remove the message is taken out.
bool PeekButtonUp(Window w, bool remove, WinPoint* screenPoint);

}  // namespace vl::os
