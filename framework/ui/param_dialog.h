// The parameter dialog PARAM_DLG: the common controls, the binding of
// trackbars to edit boxes and parameters, and the dispatch of its messages to
// the plug-in's dialog hooks.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/os.h"

namespace vl {

struct ParamDialog {
  FilterRecord* record = nullptr;
  os::Window window = nullptr;
  int32 firstTrackbar = 0;
  int32 firstEdit = 0;
  int32 sliders = 0;
  int32 scale = 0;  // decimals shown: the parameter holds the value x 10^scale
};

// The running dialog (part of the plug-in's globals).
ParamDialog& Dialog();

// Runs PARAM_DLG modally: 0 after OK, 1 after Cancel, or an error.
int32 RunParamDialog(FilterRecord* record, int32 sliders, int32 firstTrackbar, int32 firstEdit, int32 scale);

// The binding word kept in a trackbar's user data.
constexpr uint32 SliderBinding(int32 scale, int32 row, int32 editId) {
  return (uint32(scale) << 24) | (uint32(row & 0xFF) << 16) | uint32(editId & 0xFFFF);
}

void LoadSliderField(os::Window dialog, int32 trackbarId);
void LoadAllSliderFields(os::Window dialog);
int32 ReadSliderPosition(os::Window trackbar);
void SetSliderPosition(os::Window trackbar, int32 value);
// At OK: the edit id of a row whose text is invalid or out of range (after
// correcting it), 0 when the row is valid, negative when there is no trackbar.
int32 ValidateSliderField(os::Window dialog, int32 trackbarId);

// Invalidates the preview and sets the zoom label.
void RefreshPreview(os::Window dialog);

// Number text of the slider edit boxes.
// Writes value / 10^scale with scale decimals ("-" and the magnitude).
void FormatFixed(int32 value, int32 scale, char* text, int32 capacity);
// Lenient reading for scale > 0 (at most 29 characters): digits are
// collected, "." and "," mark the decimals (the last mark counts), anything
// else is skipped. The result is exact: the value times 10^scale truncated
// toward zero, and whether anything was cut off. Only an empty text is
// invalid.
struct FixedValue {
  bool valid;
  int64 scaled;
  bool inexact;
  bool negative;
};
FixedValue ParseFixed(const char* text, int32 scale);

}  // namespace vl
