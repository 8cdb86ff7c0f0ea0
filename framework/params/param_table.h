// A plug-in's parameters, declared once in a table: each field's place in
// the body, how it is copied, stored in files and clamped, its default and
// range, and how the dialog shows it (control, unit, decimals). The
// parameter block, its files, the dialog's binding and the tools' names all
// come from this one table, so a field's quirks are one flag in one place.
#pragma once

#include <cstddef>

#include "framework/platform/basics.h"

namespace vl {

// Every body begins with these two fields.
struct CommonParams {
  int32 showDialog;      // 1: open the dialog at the next start selector
  uint8 paramName[256];  // length-prefixed; shown nowhere
};
static_assert(sizeof(CommonParams) == 260);

constexpr int32 kHeaderSize = 24;  // signature, type, version, variant tag and number, reserved

enum ParamFieldFlags : uint8 {
  kFieldSigned = 1,  // the value is signed (otherwise unsigned)
  kFieldCopy = 2,    // copied by CopyParams
  kFieldSwap = 4,    // byte-swapped in files (otherwise stored as the machine holds it)
  kFieldClamp = 8,   // forced into lo..hi when a block is accepted
  kFieldFile = 16,   // written to and read from files
};
// The usual field: copied, swapped, clamped and stored.
constexpr uint8 kFieldStd = kFieldCopy | kFieldSwap | kFieldClamp | kFieldFile;
constexpr uint8 kFieldInt = kFieldStd | kFieldSigned;

// How PARAM_DLG shows a field. The dialog's controls name the field they
// show; a control kind the tools do not know is refused by them, not guessed.
enum class ParamControl : uint8 {
  None,    // not in the dialog
  Slider,  // a trackbar and an edit box
  Swatch,  // a colour swatch that opens the host's colour picker
  Check,   // a check box
  List,    // a list or drop-down list of choices
  Radio,   // the radio buttons of a group
  Menu,    // a drop-down list whose items are presets shown in a popup menu
};

// An item of a popup list (ParamControl::Menu): its text and the value the
// field takes when it is chosen.
struct ParamPreset {
  const char* text;
  int32 value;
};
// A separator line between items.
constexpr int32 kPresetSeparator = -2147483647 - 1;
// Asks for a value of the user's own: the plug-in's custom hook (usually a
// second dialog) answers it. Shown whenever the field matches no preset.
constexpr int32 kPresetCustom = kPresetSeparator + 1;

struct ParamRange {
  int32 lo = 0;
  int32 hi = 0;
};

struct ParamField {
  const char* name = "";  // lowerCamelCase, as the parameter is known to users
  uint16 offset = 0;      // in the body
  uint8 width = 4;        // bytes of one element: 1, 2 or 4
  uint8 flags = kFieldInt;
  int32 def = 0;
  int32 lo = 0;
  int32 hi = 0;
  uint16 count = 1;                 // elements of an array field
  uint8 stride = 0;                 // bytes from one element to the next; 0: width (two arrays may interleave)
  const int32* defaults = nullptr;  // an array's own default per element; null: def for each
  ParamControl control = ParamControl::None;
  const char* unit = nullptr;  // shown beside the control
  uint8 decimals = 0;          // the field holds the shown value times 10^decimals
  // A slider whose trackbar stops short of the range the field accepts
  // gives the trackbar's own range here; {0, 0}: lo..hi.
  ParamRange track{};
  // A list's items, or a radio group's buttons, in order: the field holds
  // the index of the one chosen. A value without an item (a range wider
  // than the items) shows no choice.
  Items<const char*> choices{};
  // A popup list's items, in menu order.
  Items<ParamPreset> presets{};
};

struct ParamTable {
  Items<ParamField> fields{};
  // Most plug-ins convert showDialog in files like any 32-bit field; some
  // keep it in machine order, and files already written depend on it.
  bool showDialogInMachineOrder = false;
};

constexpr int32 FieldStride(const ParamField& f) { return f.stride ? f.stride : f.width; }

constexpr ParamRange TrackRange(const ParamField& f) {
  return f.track.lo != 0 || f.track.hi != 0 ? f.track : ParamRange{f.lo, f.hi};
}

int32 GetField(const void* body, const ParamField& f, int32 index = 0);
void SetField(void* body, const ParamField& f, int32 value, int32 index = 0);
// By name, ignoring letter case; null when the table has none.
const ParamField* FindField(const ParamTable& table, const char* name);

// showDialog = 1, paramName = "Untitled parameters", every field its default.
void TableDefaults(const ParamTable& table, void* body);
// showDialog, paramName and the fields flagged kFieldCopy.
void TableCopy(const ParamTable& table, const void* from, void* to);
// showDialog (converted or not), paramName byte for byte, and each field
// flagged kFieldFile, byte-swapped when flagged kFieldSwap. Serves both
// directions.
void TableSwap(const ParamTable& table, const void* from, void* to);
void TableClamp(const ParamTable& table, void* body);

}  // namespace vl
