// The parameter dialog PARAM_DLG: the common controls, every control bound
// to the parameter table (slider rows, lists, check boxes, radio groups,
// popup lists), and the dispatch of its messages to the plug-in's dialog
// hooks. Also what the plug-ins' hooks may do with the bound controls while
// the dialog runs (point a row at another field, enable, hide), and their
// second dialogs.
#pragma once

#include "interface/host_api.h"
#include "framework/core/plugin.h"
#include "framework/params/param_table.h"
#include "framework/platform/os.h"

namespace vl {

// A slider row: a trackbar and an edit box that show one field (or one
// element of an array field) of the table.
struct SliderBinding {
  const ParamField* field = nullptr;
  int32 element = 0;
  int32 trackbar = 0;  // control ids
  int32 edit = 0;
  ParamRange range{};     // the trackbar's range
  bool ownRange = false;  // the plug-in's, kept when the row shows another field
  bool vertical = false;  // an upright trackbar, as declared
  os::ControlInfo info{};  // what a driving host is told of both controls
};

// A list, a check box, one radio button of a group, or a popup list that
// shows one field (or element).
struct ChoiceBinding {
  const ParamField* field = nullptr;
  int32 element = 0;
  int32 control = 0;
  ParamControl kind = ParamControl::None;
  bool listBox = false;  // a list box rather than a drop-down list
  int32 value = 0;       // a radio button: the value it stands for
  os::ControlInfo info{};
};

constexpr int32 kMaxSliders = 32;
constexpr int32 kMaxChoices = 64;
constexpr int32 kMaxDescribed = 32;

struct ParamDialog {
  FilterRecord* record = nullptr;
  os::Window window = nullptr;
  SliderBinding sliders[kMaxSliders];  // in row order (trackbar ids): OK validates them in this order
  int32 sliderCount = 0;
  ChoiceBinding choices[kMaxChoices];
  int32 choiceCount = 0;
  // Other controls a driving host is told of (swatches, selectors).
  int32 describedIds[kMaxDescribed] = {};
  os::ControlInfo described[kMaxDescribed];
  int32 describedCount = 0;
};

// The running dialog.
ParamDialog& Dialog();
// What the plug-in's dialog hooks are given while it runs.
DialogContext Context();

// Runs PARAM_DLG modally: 0 after OK, 1 after Cancel, or an error.
int32 RunParamDialog(FilterRecord* record);

// The slider rows of the dialog description: each trackbar that names a
// field shown as a slider, with the edit box naming the same field and
// element. In row order; returns the count.
int32 BindSliders(const ParamTable& table, const DialogDesc& dialog, SliderBinding* out, int32 capacity);
// The lists, check boxes, radio buttons and popup lists of the description
// that name a field shown by such a control. Returns the count.
int32 BindChoices(const ParamTable& table, const DialogDesc& dialog, ChoiceBinding* out, int32 capacity);

// The slider row that shows a field (element 0 of it) now, by name; null
// when the dialog has none.
const SliderBinding* FindSlider(const char* field);
const SliderBinding* SliderOfTrackbar(int32 trackbar);
void LoadSliderField(os::Window dialog, const SliderBinding& slider);
void LoadAllSliderFields(os::Window dialog);
// The bound lists, check boxes, radio buttons and popup lists shown from
// the live parameters.
void LoadAllChoices(os::Window dialog);
// A trackbar's position as a value, and a value set as its position: an
// upright trackbar runs from its maximum at the bottom to its minimum at the
// top, so both are inverted there.
int32 ReadSliderPosition(os::Window trackbar);
void SetSliderPosition(os::Window trackbar, int32 value);
// At OK: the edit id of a slider whose text is invalid or out of range
// (after correcting the text and the field), 0 when it is valid, negative
// when there is no trackbar.
int32 ValidateSliderField(os::Window dialog, const SliderBinding& slider);

// Invalidates the preview and sets the zoom label.
void RefreshPreview(os::Window dialog);

namespace ui {

// Points a slider row at another field, or another element, while the
// dialog runs (the rows of a swatch pair follow the selected swatch): the
// row's range (unless the plug-in set its own), decimals and value are
// reloaded, and a driving host sees the row by its new name. False when
// there is no such row or field.
bool ShowInSlider(const DialogContext& c, int32 trackbar, const char* field, int32 element = 0);
// A slider row's trackbar range, in place of its field's: kept when the row
// is pointed at another field. Reloads the row.
void SetSliderRange(const DialogContext& c, int32 trackbar, int32 lo, int32 hi);

// Every control that shows a field (its slider row, list, check box, radio
// buttons): enabled or not, and why not in words a driving host can repeat;
// shown or hidden.
void EnableField(const DialogContext& c, const char* field, bool enabled, const char* whyNot = nullptr);
void ShowField(const DialogContext& c, const char* field, bool shown);
// One control by id (a label, say).
void EnableControl(const DialogContext& c, int32 id, bool enabled);
void ShowControl(const DialogContext& c, int32 id, bool shown);

// Tells a driving host that clicking control id changes what other controls
// show (each swatch of a pair selects what the rows show).
void DescribeSelector(const DialogContext& c, int32 id);
// Tells a driving host that control id, which no field binds, shows a value
// of the plug-in's own by that name (a list of presets that sets several
// fields at once): the tool sets and lists it by the name. The name must
// outlive the dialog.
void DescribeValue(const DialogContext& c, int32 id, const char* name);

// Runs another dialog of the plug-in (by resource id) modally, owned by the
// foreground window, with its own procedure; a driving host is told which
// dialog it is and what its controls that name a field or one of the
// dialog's values show. Returns what EndDialog passed, or -1 when it could
// not be created.
intptr_t RunDialog(const DialogContext& c, int32 id, os::WndProc procedure, intptr_t param);
// The param a second dialog was run with, for its procedure at any message
// after WM_INITDIALOG (which has it as lParam).
intptr_t DialogParam(os::Window dialog);

}  // namespace ui

}  // namespace vl
