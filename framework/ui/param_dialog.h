// The parameter dialog PARAM_DLG: the common controls, the sliders bound to
// the parameter table, and the dispatch of its messages to the plug-in's
// dialog hooks.
#pragma once

#include "interface/host_api.h"
#include "framework/core/plugin.h"
#include "framework/params/param_table.h"
#include "framework/platform/os.h"

namespace vl {

// A slider: a trackbar and an edit box that show one field of the table.
struct SliderBinding {
  const ParamField* field = nullptr;
  int32 trackbar = 0;  // control ids
  int32 edit = 0;
};

constexpr int32 kMaxSliders = 32;

struct ParamDialog {
  FilterRecord* record = nullptr;
  os::Window window = nullptr;
  SliderBinding sliders[kMaxSliders];  // in table order: OK validates them in this order
  int32 sliderCount = 0;
};

// The running dialog.
ParamDialog& Dialog();
// What the plug-in's dialog hooks are given while it runs.
DialogContext Context();

// Runs PARAM_DLG modally: 0 after OK, 1 after Cancel, or an error.
int32 RunParamDialog(FilterRecord* record);

// The sliders that show the fields of the table in the dialog description:
// a field shown as a slider is bound to the trackbar and the edit box that
// name it. Returns the count.
int32 BindSliders(const ParamTable& table, const DialogDesc& dialog, SliderBinding* out, int32 capacity);

// The slider of a field by name; null when the dialog has none.
const SliderBinding* FindSlider(const char* field);
void LoadSliderField(os::Window dialog, const SliderBinding& slider);
void LoadAllSliderFields(os::Window dialog);
int32 ReadSliderPosition(os::Window trackbar);
void SetSliderPosition(os::Window trackbar, int32 value);
// At OK: the edit id of a slider whose text is invalid or out of range
// (after correcting the text and the field), 0 when it is valid, negative
// when there is no trackbar.
int32 ValidateSliderField(os::Window dialog, const SliderBinding& slider);

// Invalidates the preview and sets the zoom label.
void RefreshPreview(os::Window dialog);

}  // namespace vl
