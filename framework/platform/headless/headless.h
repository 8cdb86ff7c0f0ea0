// The headless side of the seam: our own small window system. Dialogs are
// built from the plug-in's resource description, controls are records,
// painting goes to an RGB canvas per dialog, and user input comes from the
// driver the host passes in platformData. Without a driver a dialog is
// confirmed with OK at once.
//
// This header is private to it: the records behind the seam's handles, the
// state they share, and the helpers its files call across one another.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/platform/resources.h"
#include "interface/dialog_driver.h"
#include "framework/platform/os.h"

namespace vl::os {

struct WindowOpaque {
  WindowOpaque* parent = nullptr;
  std::vector<WindowOpaque*> children;
  std::string className;
  VlControlKind kind = VL_CTL_WINDOW;
  CtlKind ctl = CtlKind::Label;
  int32 id = 0;
  WinRect rect{};   // in the parent's client area; on the screen for a dialog
  int32 border = 0; // non-client width on each side
  int32 caption = 0;
  bool visible = true;
  bool enabled = true;
  bool notify = false;
  bool groupStart = false;
  const char* field = nullptr;    // as declared
  const ControlInfo* info = nullptr;  // as the framework describes it now
  bool vertical = false;          // an upright trackbar
  void* data = nullptr;           // the window's data slot
  bool isDialog = false;
  std::string text;
  WndProc proc = nullptr;
  uint32 background = Rgb(240, 240, 240);
  int32 checked = 0;
  int32 rangeMin = 0, rangeMax = 100, position = 0;
  std::vector<std::string> items;
  int32 selection = -1;
  int32 selStart = 0, selEnd = 0;
  bool invalid = true;
  bool eraseBackground = true;
  WinRect update{-32768, -32768, 32767, 32767};  // all of a new window
  // Dialogs only.
  std::vector<uint8> pixels;
  VlCanvas canvas{};
  bool ended = false;
  intptr_t result = 0;
  int32 resourceId = 0;
  int32 picture = 0;  // a picture control's bitmap or icon resource
};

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

struct MenuOpaque {
  std::vector<std::pair<int32, std::string>> items;  // id and text; "" a separator
};

namespace headless {

struct WindowClass {
  std::string name;
  WndProc proc;
  uint32 background;
};

struct PendingUp {
  WindowOpaque* window;
  WinPoint screen;
};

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

inline State& S() {
  static State s;
  return s;
}

inline VlDriver* Driver() {
  VlHeadlessPlatform* p = S().platform;
  if (!p || !p->driver || p->driver->size < sizeof(VlDriver)) return nullptr;
  return p->driver;
}

// Dialog units, geometry and the tree (windows.cpp).
int32 DuX(int32 x);
int32 DuY(int32 y);
WindowOpaque* TopLevel(WindowOpaque* w);
WinPoint ClientOrigin(const WindowOpaque* w);
WinPoint ScreenOrigin(const WindowOpaque* w);
int32 ClientWidth(const WindowOpaque* w);
int32 ClientHeight(const WindowOpaque* w);
WindowOpaque* FindChild(WindowOpaque* w, int32 id);
void DestroyTree(WindowOpaque* w);

// Controls and their construction (controls.cpp).
void Notify(WindowOpaque* w, uint32 code);
// The dialog of the plug-in's description by resource id.
const DialogDesc* DialogOf(int32 id);
void AddControl(WindowOpaque* dialog, const ControlDesc& c, bool previousWasRadio);

// The driver's view of a dialog (dialogs.cpp).
int32 CopyOut(const std::string& s, char* text, int32 capacity);
VlDialogView MakeView(WindowOpaque* d);

// Driver input (input.cpp).
intptr_t ClientPoint(WindowOpaque* w);
bool Apply(WindowOpaque* dialog, const VlEvent& e);

// Painting (painting.cpp).
void PaintTree(WindowOpaque* w);
// A resource's picture drawn with its top-left corner at (x, y) of the
// window's client area, clipped as the device context clips.
void DrawPicture(Dc dc, int32 x, int32 y, int32 resource);

}  // namespace headless
}  // namespace vl::os
