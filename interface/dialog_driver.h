// The driver: how a host scripts a headless plug-in's user interface and
// answers its questions about the system. The host passes a
// VlHeadlessPlatform as platformData; its first member is the host's main
// window, as on Windows. Plain C layout: it crosses the library boundary.
#pragma once

#include <cstdint>

extern "C" {

// What a headless device context paints into: 8-bit RGB, rows of rowBytes.
struct VlCanvas {
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  uint8_t* rgb;
  // The part of the canvas a painter may touch, and where its (0, 0) lies.
  int32_t originX;
  int32_t originY;
  int32_t clipLeft;
  int32_t clipTop;
  int32_t clipRight;
  int32_t clipBottom;
};

enum VlControlKind : int32_t {
  VL_CTL_DIALOG = 0,
  VL_CTL_BUTTON,
  VL_CTL_CHECKBOX,
  VL_CTL_RADIO,
  VL_CTL_GROUP,
  VL_CTL_STATIC,
  VL_CTL_EDIT,
  VL_CTL_TRACKBAR,
  VL_CTL_LISTBOX,
  VL_CTL_DROPLIST,
  VL_CTL_PICTURE,
  VL_CTL_WINDOW,  // a window of a registered class, such as the preview
  VL_CTL_SWATCH,  // a colour swatch: a click opens the host's colour picker
};

// A control as the user would see it.
struct VlControlState {
  int32_t kind;
  int32_t id;
  int32_t enabled;
  int32_t visible;
  int32_t focused;
  int32_t checked;
  int32_t rangeMin;
  int32_t rangeMax;
  int32_t position;
  int32_t itemCount;
  int32_t selection;  // -1 for none
  int32_t left, top, right, bottom;  // pixels, in the dialog's client area
  int32_t selStart, selEnd;          // edit boxes: the selected characters
  // The parameter the control shows now, as tools name it (a slider's
  // trackbar and edit box both name it); null for none. Its unit, and the
  // decimals of its number: the parameter holds the shown value times
  // 10^decimals.
  const char* field;
  const char* unit;
  int32_t decimals;
  int32_t element;    // the element of an array field it shows; -1 for a field that is no array
  int32_t flags;      // VlControlFlags
  int32_t opens;      // the id of a dialog acting on it opens; 0 for none
  const char* opensItem;  // a popup list: the item that opens that dialog
  const char* note;   // a disabled control: why, when the plug-in says
};

enum VlControlFlags : int32_t {
  VL_SHOWS_VERTICAL = 1,  // an upright trackbar: positions run down from the top, values up from the bottom
  VL_SHOWS_SELECTOR = 2,  // clicking it changes what other controls show
  VL_SHOWS_POPUP = 4,     // clicking it opens a menu of its choices
};

// What a plug-in tells of one of its controls while its dialog runs: the
// parameter (and element) it shows now, and what acting on it does. The
// plug-in keeps the record for as long as the control lives. A headless
// plug-in publishes it in the control's state; a Windows plug-in puts a
// pointer to it in the control's window property "VlControl", which a host
// that drives the dialog from its own process reads (and the dialog's
// resource id, as an integer, in the dialog's property "VlDialog").
struct VlControlInfo {
  const char* field = nullptr;
  int32_t element = -1;  // -1: the field is no array
  const char* unit = nullptr;
  int32_t decimals = 0;
  int32_t flags = 0;           // VlControlFlags
  int32_t opens = 0;           // a dialog it opens (a popup list: through opensItem)
  const char* opensItem = nullptr;
  const char* note = nullptr;  // why it is disabled, when it is
  int32_t lo = 0, hi = 0;      // what an edit box without a trackbar accepts; lo == hi: not said
};

// The plug-in's side, handed to the driver while a dialog waits for input.
struct VlDialogView {
  void* dialog;
  int32_t dialogId;  // -1 for the parameter dialog
  int32_t (*controlState)(void* dialog, int32_t id, VlControlState* out);  // 0 if missing
  int32_t (*controlText)(void* dialog, int32_t id, char* text, int32_t capacity);
  int32_t (*itemText)(void* dialog, int32_t id, int32_t item, char* text, int32_t capacity);
  // The dialog's client area as painted so far.
  const VlCanvas* (*canvas)(void* dialog);
  // The cursor resource currently shown (30 for the arrow).
  int32_t (*cursor)(void* dialog);
  // Which window holds the mouse capture: its control id, 0 for none.
  int32_t (*captureId)(void* dialog);
  // The ids of the dialog's controls in creation order; returns the count.
  int32_t (*controlIds)(void* dialog, int32_t* ids, int32_t capacity);
};

enum VlEventKind : int32_t {
  VL_EV_DONE = 0,    // the script is over: press OK
  VL_EV_CLICK,       // click control `control` (buttons, check boxes, radios, pictures)
  VL_EV_TYPE,        // replace the text of edit `control` by `text`, as typed
  VL_EV_SELECT,      // choose item `value` of a list `control`
  VL_EV_TRACKBAR,    // drag trackbar `control` to `value` (thumb track, then position)
  VL_EV_TRACKKEY,    // move trackbar `control` to `value` with the keyboard
  VL_EV_KEYS,        // hold the keys in `value`: 1 Alt, 2 Shift; 0 releases
  VL_EV_ESCAPE,      // the Escape key
  VL_EV_ENTER,       // the Enter key
  VL_EV_MOUSEMOVE,   // move the mouse to (x, y) in the client area of window `control`
  VL_EV_MOUSEDOWN,   // press the left button at (x, y) of window `control`
  VL_EV_MOUSEUP,     // release it at (x, y) of window `control`
  VL_EV_FOREGROUND,  // `value` 1: the dialog is the foreground window; 0: another is
  VL_EV_IDLE,        // nothing: let the dialog paint, then ask again
};

struct VlEvent {
  int32_t kind;
  int32_t control;
  int32_t value;
  int32_t x;
  int32_t y;
  const char* text;
};

struct VlDriver {
  uint32_t size;  // sizeof(VlDriver) of the host that filled it
  void* context;
  // Observations.
  void (*messageBox)(void* context, const char* title, const char* text);
  void (*beep)(void* context, int32_t frequencyHz, int32_t milliseconds);  // 0, 0: warning sound
  // Answers. Paths are UTF-8 of any length: an answer that does not fit in
  // capacity with its zero returns -n, n being the bytes it needs with its
  // zero, and the plug-in asks again with room for it.
  void (*systemVersion)(void* context, int32_t* ntFamily, int32_t* major, int32_t* minor);
  // The folder's length; 0 when there is none; -n as above.
  int32_t (*appDataFolder)(void* context, char* path, int32_t capacity);
  int32_t (*windowsFolder)(void* context, char* path, int32_t capacity);
  // A file dialog: 1 with the chosen path, 0 when the user cancels, -1 when
  // the dialog failed; -n as above, and the call that asks again gets the
  // same choice without asking the user again.
  int32_t (*fileDialog)(void* context, int32_t save, char* path, int32_t capacity);
  // The next user action while a dialog waits for input.
  void (*nextEvent)(void* context, const VlDialogView* view, VlEvent* event);
  // A dialog opened (1) or closed (0); the view stays valid until it closes.
  void (*dialogShown)(void* context, const VlDialogView* view, int32_t open);
  // A popup menu shown: its items' texts (an empty text is a separator);
  // the item chosen, or -1 to dismiss it.
  int32_t (*chooseMenuItem)(void* context, const char* const* items, int32_t count);
};

struct VlHeadlessPlatform {
  intptr_t mainWindow;  // the host's main window
  VlDriver* driver;
  int32_t mainLeft, mainTop, mainWidth, mainHeight;  // its rectangle on the screen
};

}  // extern "C"

#ifdef __cplusplus
#include <cstdlib>
#include <cstring>

// What a control's state says of the record its plug-in keeps for it: the
// one reading of a VlControlInfo, for both kinds of dialog. The state's kind
// must be set first.
inline void VlShowInfo(const VlControlInfo* i, VlControlState* out) {
  out->element = -1;
  if (!i) return;
  out->field = i->field;
  out->unit = i->unit;
  out->decimals = i->decimals;
  out->element = i->element;
  out->flags = i->flags;
  out->opens = i->opens;
  out->opensItem = i->opensItem;
  out->note = i->note;
  if (out->kind != VL_CTL_TRACKBAR && i->lo < i->hi) out->rangeMin = i->lo, out->rangeMax = i->hi;
}

// The user's application-data folder on a system without a shell to name
// it: $XDG_CONFIG_HOME, else ~/.config. A host answers it unless it names a
// folder of its own, and a plug-in run without a driver takes it. Returns
// its length, 0 when there is none, and -n when it does not fit with its
// zero in capacity, n being the bytes it needs.
inline int32_t VlUserConfigFolder(char* path, int32_t capacity) {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const char* suffix = "";
  const char* base = nullptr;
  if (x && *x) {
    base = x;
  } else if (home && *home) {
    base = home;
    suffix = "/.config";
  }
  if (!base) return 0;
  const size_t n = std::strlen(base), m = std::strlen(suffix);
  if (n + m >= size_t(capacity < 0 ? 0 : capacity)) return -int32_t(n + m + 1);
  std::memcpy(path, base, n);
  std::memcpy(path + n, suffix, m + 1);
  return int32_t(n + m);
}
#endif
