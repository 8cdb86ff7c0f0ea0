// A plug-in's resources, described once in code. The resource generator turns
// the description into a Windows resource script and the property-list bytes;
// the headless build reads it directly.
//
// The description also carries the plug-in's parameter table, which the
// controls name their parameters from; this layer only passes it on.
#pragma once

#include "framework/platform/basics.h"

namespace vl {

struct ParamTable;

// Supported-modes bits of the property list (16 bits, high byte first).
enum : uint16 {
  kModeBitmap = 0x8000,
  kModeGray = 0x4000,
  kModeIndexed = 0x2000,
  kModeRGB = 0x1000,
  kModeCMYK = 0x0800,
  kModeHSL = 0x0400,
  kModeHSB = 0x0200,
  kModeMultichannel = 0x0100,
  kModeDuotone = 0x0080,
  kModeLab = 0x0040,
};

struct PiplDesc {
  uint16 modes = 0;
  const char* enableExpression = "";
  // The flat-image cases (no selection, with selection) tell the host that
  // the source need not be copied to the destination.
  bool flatCasesNoCopy = false;
};

enum class CtlKind : uint8 {
  DefPushButton,
  PushButton,
  AutoCheckBox,  // notifies
  AutoRadio,     // first of a group starts the group
  GroupBox,
  Label,         // static text, left aligned
  LabelRight,
  LabelCentre,
  Edit,
  Trackbar,      // horizontal, range 0..100 until set
  TrackbarVertical,  // upright: its minimum at the top, read and set inverted
  ListBox,
  DropList,      // combo box with a drop-down list
  Swatch,        // static, notifying: painted by the plug-in
  Placeholder,   // hidden static marking where a window goes
  Bitmap,        // static picture of a bitmap resource
  Icon,          // static icon resource
};

struct ControlDesc {
  int16 id;  // -1 for a static without an id
  CtlKind kind;
  const char* text;
  int16 x, y, w, h;  // dialog units
  int16 resource = 0;    // bitmap or icon id
  bool notify = false;   // static pictures: send clicks
  // The parameter this control shows, by its name in the parameter table
  // (a slider's trackbar and edit box both name it; a list, a check box, the
  // radio buttons of a group, a colour swatch). The dialog binds them by
  // this name when it opens.
  const char* field = nullptr;
  // The element it shows of an array field.
  int16 element = 0;
};

// Where PARAM_DLG's common controls sit; the standard values serve most
// plug-ins (kStandardLayout).
struct ParamLayout {
  int16 buttonX = 255;
  int16 previewX = 25, previewY = 9, previewW = 220, previewH = 150;
  int16 checkX = 255, checkY = 145;
  int16 zoomY = 161;
  int16 zoomOutX = 105, zoomLabelX = 115, zoomLabelW = 40, zoomInX = 155;
  int16 iconX = 212;
  int16 iconY = -1;  // -1: ten units above the dialog's bottom
};

// PARAM_DLG is named, not numbered; this id stands for it.
constexpr int32 kParamDialogId = -1;

inline constexpr ParamLayout kStandardLayout{};

enum DialogStyle : uint8 {
  kDialogModal,      // pop-up with caption and modal frame, centred on the screen
  kDialogBorderOnly, // pop-up with a thin border and no caption
};

// Where the parts of a slider row sit, relative to the row's origin (dialog
// units); a part of width 0 is left out. Rows of one look share a shape.
struct Box {
  int16 x = 0, y = 0, w = 0, h = 0;
};
struct RowShape {
  Box label;     // static text before (or under) the trackbar
  Box trackbar;
  Box edit;
  Box unit;      // static text after the edit box
  bool vertical = false;  // an upright trackbar
};

// One slider row: a label, a trackbar and an edit box that show one field
// (or one element of an array field), and a unit text. The edit box's id is
// the trackbar's + 100 unless given.
struct SliderRow {
  int16 trackbar;
  const char* field;
  int16 x, y;  // the row's origin
  const RowShape* shape;
  const char* label = nullptr;
  const char* unit = nullptr;
  int16 element = 0;
  int16 edit = 0;
};

// A value a dialog asks for that is no field of the table (a field of view
// typed instead of a focal length): its name for tools, unit, decimals and
// range as the control accepts it.
struct DialogValue {
  const char* name;
  const char* unit = nullptr;
  uint8 decimals = 0;
  int32 lo = 0;
  int32 hi = 0;
};

struct DialogDesc {
  int32 id = kParamDialogId;  // resource id; kParamDialogId for the named PARAM_DLG
  const char* caption = nullptr;  // null: the display name
  int16 w = 0, h = 0;             // dialog units
  DialogStyle style = kDialogModal;
  const ParamLayout* common = nullptr;  // PARAM_DLG: its common controls; null otherwise
  Items<ControlDesc> controls{};
  Items<SliderRow> rows{};        // laid out as label, trackbar, edit, unit before the controls
  Items<DialogValue> values{};    // what its controls may name beside the table's fields
};

struct StringDesc {
  int32 id;
  const char* text;
};

struct ResourceDesc {
  const char* displayName = "";      // string 16000; the menu entry adds "..."
  const char* menuName = nullptr;    // null: the display name and "..."
  PiplDesc pipl{};
  Items<StringDesc> strings{};  // the plug-in's own, beyond the common messages
  Items<DialogDesc> dialogs{};  // PARAM_DLG and any further dialogs
  const ParamTable* params = nullptr;   // the fields the dialogs' controls name
};

// The plug-in's description, in a file of its own that needs nothing but
// this header, the parameter table's and header-only tables, so that the
// resource generator can link it alone.
const ResourceDesc& PluginResources();

// The dialog of a description by resource id; null when there is none.
const DialogDesc* FindDialog(const ResourceDesc& res, int32 id);

// The common message table every plug-in carries (ids 1011 .. 2013).
extern const StringDesc kCommonStrings[];
extern const int32 kCommonStringCount;

// The about dialog 16000, the same for every plug-in.
extern const DialogDesc kAboutDialog;

constexpr int32 kDisplayNameId = 16000;
constexpr int32 kAboutDialogId = 16000;
constexpr int32 kAboutBitmapId = 16000;
constexpr int32 kStripBitmapId = 16001;
constexpr int32 kIconId = 16002;
constexpr int32 kPiplId = 16000;

// The text of string id: the plug-in's own, the display name or a common
// message; null when there is none.
const char* FindString(const ResourceDesc& res, int32 id);

// The most controls a dialog holds, its common ones and rows expanded.
constexpr int32 kMaxDialogControls = 256;

// PARAM_DLG's common controls for a layout, the dialog's slider rows (each
// its label, trackbar, edit box and unit), then its own controls; returns the
// count written (at most capacity).
int32 ExpandDialogControls(const DialogDesc& dialog, ControlDesc* out, int32 capacity);

// Builds the property list bytes (little-endian, lengths padded to 4) into
// out; returns the size, or the size needed when it exceeds capacity.
// The entry point goes under "8664" for x86_64 builds and "wx86" for i686.
int32 BuildPipl(const ResourceDesc& res, uint8* out, int32 capacity);
int32 BuildPiplFor(const ResourceDesc& res, bool x86_64, uint8* out, int32 capacity);

}  // namespace vl
