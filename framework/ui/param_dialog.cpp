/*
 * Runs the plug-in's parameter dialog and ties its controls to the live parameters. RunParamDialog
 * resets the single global ParamDialog and opens the dialog. Initialise then binds trackbar/edit
 * pairs and list, check, radio and popup-menu controls from the plug-in's dialog description,
 * describes them to a driving host and loads their values. Commands and scrolls go through Command
 * and Scrolled, which write the live parameters, call the plug-in's hooks and refresh the preview.
 * The ui functions let a plug-in rebind sliders, enable or hide every control showing a field, and
 * run second dialogs whose controls are described the same way.
 */
#include "framework/ui/param_dialog.h"

#include <cstdio>
#include <cstring>

#include "interface/fixed_text.h"
#include "framework/params/param_block.h"
#include "framework/params/param_files.h"
#include "framework/ui/proxy_preview.h"
#include "framework/ui/proxy_window.h"
#include "framework/ui/widget.h"

namespace vl {

namespace {

// The one dialog in use, holding the record, window and every binding. RunParamDialog clears it,
// and Context and all the lookups below read it.
ParamDialog gDialog;
// The widgets' memory: from the library's load to its unload.
DialogMemory gMemory;


bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// The element a driving host is told: -1 for a field that is no array.
int32 ShownElement(const ParamField& f, int32 element) { return f.count > 1 ? element : -1; }

// Copies the field's name, unit, decimals and limits into the record a driving host reads. Callers
// add flags afterwards.
os::ControlInfo InfoOf(const ParamField& f, int32 element) {
  os::ControlInfo i;
  i.field = f.name;
  i.element = ShownElement(f, element);
  i.unit = f.unit;
  i.decimals = f.decimals;
  i.lo = f.lo;
  i.hi = f.hi;
  return i;
}

// These read and write the bound element of the bound field in the live parameter block.
int32 LiveValue(const SliderBinding& s) { return GetField(LiveParams(), *s.field, s.element); }
void SetLiveValue(const SliderBinding& s, int32 v) { SetField(LiveParams(), *s.field, v, s.element); }
int32 LiveValue(const ChoiceBinding& c) { return GetField(LiveParams(), *c.field, c.element); }
void SetLiveValue(const ChoiceBinding& c, int32 v) { SetField(LiveParams(), *c.field, v, c.element); }

// Linear searches by control id over the bindings Initialise made.
SliderBinding* MutableSlider(int32 trackbar) {
  for (int32 k = 0; k < gDialog.sliderCount; ++k)
    if (gDialog.sliders[k].trackbar == trackbar) return &gDialog.sliders[k];
  return nullptr;
}

const SliderBinding* SliderOfEdit(int32 id) {
  for (int32 k = 0; k < gDialog.sliderCount; ++k)
    if (gDialog.sliders[k].edit == id) return &gDialog.sliders[k];
  return nullptr;
}

ChoiceBinding* ChoiceOf(int32 id) {
  for (int32 k = 0; k < gDialog.choiceCount; ++k)
    if (gDialog.choices[k].control == id) return &gDialog.choices[k];
  return nullptr;
}

int32 RangeMin(os::Window t) { return int32(os::SendMessage(t, os::TBM_GETRANGEMIN, 0, 0)); }
int32 RangeMax(os::Window t) { return int32(os::SendMessage(t, os::TBM_GETRANGEMAX, 0, 0)); }

// Declared upright: the framework knows it from the description, whatever
// the control's shape.
bool Vertical(os::Window t) {
  // The upright flag comes from the binding, so a trackbar without a binding reads as horizontal.
  const SliderBinding* s = SliderOfTrackbar(os::GetDlgCtrlID(t));
  return s && s->vertical;
}

void SetEditText(os::Window dialog, int32 edit, const char* text) {
  os::SetDlgItemText(dialog, edit, text);
  // The edit box is updated at once, so its text follows a dragging thumb without waiting for the
  // paint cycle.
  os::UpdateNow(os::GetDlgItem(dialog, edit));
}

void ShowValue(os::Window dialog, int32 edit, int32 value, int32 scale) {
  char text[32];
  FormatFixed(value, scale, text, sizeof text);
  SetEditText(dialog, edit, text);
}

// The value of a slider's edit box: the system's integer reading without
// decimals, the lenient fixed-point reading with them. inexact reports a
// value between two steps, for the range check.
bool ReadEdit(os::Window dialog, int32 edit, int32 scale, int64* value, bool* inexact, bool* negative) {
  *inexact = false;
  *negative = false;
  // With no decimals, the system's integer parse decides validity and sign, and inexact stays
  // false.
  if (scale == 0) {
    bool ok = false;
    *value = os::GetDlgItemInt(dialog, edit, &ok);
    *negative = *value < 0;
    return ok;
  }
  char text[64];
  os::GetDlgItemText(dialog, edit, text, sizeof text);
  const FixedValue f = ParseFixed(text, scale);
  *value = f.scaled;
  *inexact = f.inexact;
  *negative = f.negative;
  return f.valid;
}

// Control 2 is labelled for what Cancel would do now: Reset with Alt held, Default with Alt and
// Shift, Cancel otherwise. Command reads this label back to choose its action. The text is set
// only when it differs, so an unchanged label causes no repaint.
void UpdateCancelLabel(os::Window dialog) {
  os::Window button = os::GetDlgItem(dialog, 2);
  if (!button) return;
  const char* label = "Cancel";
  if (os::KeyHeld(os::VK_MENU)) label = os::KeyHeld(os::VK_SHIFT) ? "Default" : "Reset";
  char current[32];
  os::GetWindowText(button, current, sizeof current);
  if (std::strcmp(current, label) != 0) os::SetWindowText(button, label);
}

intptr_t OS_CALLBACK CancelButtonProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  // Text and paint messages are excluded because reading and setting the label send WM_GETTEXT and
  // WM_SETTEXT to this same procedure, which would otherwise recurse.
  if (message != os::WM_SETTEXT && message != os::WM_GETTEXT && message != os::WM_PAINT)
    UpdateCancelLabel(os::GetParent(w));
  return ui::PassOn(w, message, wParam, lParam);
}

// The zoom buttons draw their sign over the face after every message: a
// horizontal bar, and on the zoom-in button a vertical one as well.
void DrawSign(os::Window button, bool plus) {
  // The sign is drawn through a window DC after the button's own handling, so it lies over
  // whatever the button painted.
  os::Dc dc = os::GetDC(button);
  if (!dc) return;
  const WinRect r = os::GetClientRect(button);
  // For a button with client top 0 and bottom 14, y = 13 / 2 = 6, and the bar runs from x 3 to
  // right - 4.
  const int32 y = (r.top + r.bottom - 1) / 2;
  os::FillRect(dc, WinRect{r.left + 3, y, r.right - 4, y + 1}, os::Rgb(0, 0, 0));
  if (plus) {
    const int32 x = (r.left + r.right - 1) / 2;
    os::FillRect(dc, WinRect{x, r.top + 3, x + 1, r.bottom - 4}, os::Rgb(0, 0, 0));
  }
  os::ReleaseDC(button, dc);
}

intptr_t OS_CALLBACK ZoomOutProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const intptr_t r = ui::PassOn(w, message, wParam, lParam);
  // The default handling runs first; creation and destruction get no sign.
  if (message != os::WM_CREATE && message != os::WM_DESTROY) DrawSign(w, false);
  return r;
}

intptr_t OS_CALLBACK ZoomInProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const intptr_t r = ui::PassOn(w, message, wParam, lParam);
  if (message != os::WM_CREATE && message != os::WM_DESTROY) DrawSign(w, true);
  return r;
}

// The plug-in's hooks, when it has them.
void RefreshHook() {
  // The hook sees the live parameters through Context and may change them or the plug-in's own
  // controls.
  if (const auto f = ThisPlugin().dialog.refresh) f(Context());
}

void Refresh(os::Window dialog) {
  // This is used after a wholesale change (defaults, reset, preview toggle). The controls load
  // first and the hook runs after.
  LoadAllSliderFields(dialog);
  LoadAllChoices(dialog);
  RefreshHook();
  RefreshPreview(dialog);
}

// After a bound control stored a new value: the plug-in's controls follow,
// the rows show what the hook may have changed, the preview re-renders.
void Changed(os::Window dialog) {
  // The hook runs before the sliders load, so any slider it moved shows the hook's value.
  RefreshHook();
  LoadAllSliderFields(dialog);
  RefreshPreview(dialog);
}

// Re-renders the preview at once through a device context of its window.
void RenderNow() {
  // The preview is rendered synchronously through the window's DC rather than by invalidation, so
  // it keeps up with a drag. DrawingTo holds the DC only for the inner block, and the DC is
  // released after that block closes.
  os::Window w = ProxyWindowHandle();
  FilterRecord* r = gDialog.record;
  if (!w || !r) return;
  os::Dc dc = os::GetDC(w);
  if (!dc) return;
  {
    const DrawingTo drawing(r, dc);
    RenderPreview(r);
  }
  os::ReleaseDC(w, dc);
}

void ToggleZoom(os::Window dialog) {
  // Switches between 100 percent and whatever Zoom selects when given 0.
  Zoom(gDialog.record, ZoomPercent() != 100 ? 100 : 0);
  RefreshPreview(dialog);
}

// The trackbar's range as the row says; the control's own default range
// is left alone where it already is the one wanted.
void SetupTrackbar(os::Window t, const ParamRange& range) {
  // The range messages are sent only when the range differs; TBM_SETRANGE is sent with a redraw
  // flag of 1.
  if (os::SendMessage(t, os::TBM_GETRANGEMIN, 0, 0) != range.lo ||
      os::SendMessage(t, os::TBM_GETRANGEMAX, 0, 0) != range.hi)
    os::SendMessage(t, os::TBM_SETRANGE, 1, os::MakeLParam(range.lo, range.hi));
}

void DescribeSlider(os::Window dialog, SliderBinding& s) {
  // The trackbar and edit box share one record, kept in the binding so EnableField can later
  // change its note.
  s.info = InfoOf(*s.field, s.element);
  if (s.vertical) s.info.flags |= os::kShowsVertical;
  os::DescribeControl(os::GetDlgItem(dialog, s.trackbar), &s.info);
  os::DescribeControl(os::GetDlgItem(dialog, s.edit), &s.info);
}

// ---- Popup lists ------------------------------------------------------------
// A drop-down list whose drop-down is a popup menu of the field's presets:
// a click (or F4) shows the menu at the control's top-left corner; a chosen
// item is remembered and reported as a selection change. The control itself
// shows only the item that matches the field.

int32 PresetIndexOf(const ParamField& f, int32 value) {
  // An exact match comes first, skipping separators and the custom marker. Failing that, the
  // custom entry is used, so a value with no preset shows as custom. The result is -1 when neither
  // exists. For example, presets {10, custom, 20} with value 15 give index 1.
  for (int32 i = 0; i < f.presets.count; ++i) {
    const int32 v = f.presets[i].value;
    if (v != kPresetSeparator && v != kPresetCustom && v == value) return i;
  }
  for (int32 i = 0; i < f.presets.count; ++i)
    if (f.presets[i].value == kPresetCustom) return i;
  return -1;
}

void ShowPopup(os::Window w) {
  const ui::Widget* widget = ui::WidgetOf(w);
  if (!widget) return;
  // The focus is set first because ChoiceCommand ignores selection changes from a control without
  // focus.
  os::SetFocus(w);
  const WinRect r = os::GetWindowRect(w);
  const int32 chosen = os::TrackPopupMenu(reinterpret_cast<os::Menu>(widget->word), os::GetParent(w),
                                          WinPoint{r.left, r.top});
  // 0 or less means the menu was dismissed. Otherwise the 1-based item id is remembered under the
  // control id, and a CBN_SELCHANGE is sent that ChoiceCommand turns back into a preset index.
  if (chosen <= 0) return;
  const int32 id = os::GetDlgCtrlID(w);
  Context().Remember(id) = chosen;
  os::SendMessage(os::GetParent(w), os::WM_COMMAND, os::MakeWParam(uint32(id), os::CBN_SELCHANGE),
                  reinterpret_cast<intptr_t>(w));
}

intptr_t OS_CALLBACK PopupListProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  if (message == os::WM_LBUTTONDOWN || (message == os::WM_KEYDOWN && wParam == uintptr_t(os::VK_F4))) {
    ShowPopup(w);
    return 0;
  }
  if (message == os::WM_LBUTTONUP) return 0;  // the press showed the menu already
  // The preset menu belongs to the control and is destroyed with it.
  if (message == os::WM_DESTROY)
    if (const ui::Widget* widget = ui::WidgetOf(w)) os::DestroyMenu(reinterpret_cast<os::Menu>(widget->word));
  return ui::PassOn(w, message, wParam, lParam);
}

// Menu item ids are the preset index plus one, keeping 0 for a dismissed menu, and separators get
// empty text. A custom entry also tells the host which dialog its item opens. If the widget cannot
// be made, the menu is destroyed here because no control would own it.
void MakePopupList(os::Window dialog, ChoiceBinding& c) {
  os::Window w = os::GetDlgItem(dialog, c.control);
  if (!w) return;
  os::Menu menu = os::CreatePopupMenu();
  if (!menu) return;
  for (int32 i = 0; i < c.field->presets.count; ++i) {
    const ParamPreset& p = c.field->presets[i];
    os::AppendMenuItem(menu, i + 1, p.value == kPresetSeparator ? "" : p.text);
    if (p.value == kPresetCustom) {
      c.info.opens = ThisPlugin().dialog.customDialog;
      c.info.opensItem = p.text;
    }
  }
  if (!ui::MakeWidget(w, PopupListProc, nullptr, reinterpret_cast<uintptr_t>(menu))) os::DestroyMenu(menu);
}

void LoadChoice(os::Window dialog, const ChoiceBinding& c) {
  os::Window w = os::GetDlgItem(dialog, c.control);
  if (!w) return;
  // Each case writes the control only when it differs from the live value. An out-of-range list
  // value clears the selection to -1.
  const int32 v = LiveValue(c);
  switch (c.kind) {
    case ParamControl::List: {
      const int32 item = v >= 0 && v < c.field->choices.count ? v : -1;
      const uint32 get = c.listBox ? os::LB_GETCURSEL : os::CB_GETCURSEL;
      const uint32 set = c.listBox ? os::LB_SETCURSEL : os::CB_SETCURSEL;
      if (int32(os::SendMessage(w, get, 0, 0)) != item) os::SendMessage(w, set, uintptr_t(intptr_t(item)), 0);
      break;
    }
    case ParamControl::Check:
      if (os::IsButtonChecked(dialog, c.control) != (v != 0)) os::CheckButton(dialog, c.control, v != 0);
      break;
    case ParamControl::Radio:
      if (os::IsButtonChecked(dialog, c.control) != (v == c.value)) os::CheckButton(dialog, c.control, v == c.value);
      break;
    case ParamControl::Menu: {
      const int32 item = PresetIndexOf(*c.field, v);
      // The combo box holds only the matching preset's text, rebuilt on each load. It is left
      // empty when PresetIndexOf finds nothing.
      os::SendMessage(w, os::CB_RESETCONTENT, 0, 0);
      if (item >= 0) {
        os::SendMessage(w, os::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(c.field->presets[item].text));
        os::SendMessage(w, os::CB_SETCURSEL, 0, 0);
      }
      break;
    }
    default:
      break;
  }
}

// A bound control's command: a selection change of the focused list or
// popup list, a click on a check box or radio button.
void ChoiceCommand(os::Window dialog, ChoiceBinding& c, uint32 code) {
  // value starts as the live value. Each case either returns when the command is not one it acts
  // on, or sets a new value, which then falls through to be stored, reloaded and passed to
  // Changed.
  const bool click = code == os::BN_CLICKED || code == os::BN_DOUBLECLICKED;
  os::Window w = os::GetDlgItem(dialog, c.control);
  int32 value = LiveValue(c);
  switch (c.kind) {
    case ParamControl::List: {
      // Selection changes from a list without focus are ignored.
      if (code != os::CBN_SELCHANGE || os::GetFocus() != w) return;
      const int32 item = int32(os::SendMessage(w, c.listBox ? os::LB_GETCURSEL : os::CB_GETCURSEL, 0, 0));
      // Re-selecting the current item is no change.
      if (item < 0 || item == value) return;
      value = item;
      break;
    }
    case ParamControl::Check:
      if (!click) return;
      value = os::IsButtonChecked(dialog, c.control) ? 1 : 0;
      break;
    case ParamControl::Radio:
      if (!click) return;
      // The clicked button is checked, the others of its field cleared.
      for (int32 k = 0; k < gDialog.choiceCount; ++k) {
        const ChoiceBinding& o = gDialog.choices[k];
        if (o.kind == ParamControl::Radio && o.field == c.field && o.element == c.element)
          os::CheckButton(dialog, o.control, o.control == c.control);
      }
      value = c.value;
      break;
    case ParamControl::Menu: {
      if (code != os::CBN_SELCHANGE || os::GetFocus() != w) return;
      // Remember holds the 1-based menu id that ShowPopup stored, so one is subtracted to get the
      // preset index.
      const int32 item = Context().Remember(c.control) - 1;
      if (item < 0 || item >= c.field->presets.count) return;
      const int32 preset = c.field->presets[item].value;
      if (preset == kPresetSeparator) return;
      if (preset == kPresetCustom) {
        const auto custom = ThisPlugin().dialog.custom;
        // When the custom hook is missing or returns false, the value stays live, and the check
        // below then treats it as unchanged.
        if (!custom || !custom(Context(), *c.field, &value)) value = LiveValue(c);
      } else {
        value = preset;
      }
      if (value == LiveValue(c)) {
        // A cancelled custom value shows its preset again.
        LoadChoice(dialog, c);
        return;
      }
      break;
    }
    default:
      return;
  }
  SetLiveValue(c, value);
  LoadChoice(dialog, c);
  Changed(dialog);
}

// Tells a driving host what the other controls naming a field show (a
// swatch, say).
void DescribeOthers(os::Window dialog, const ParamTable& table, const DialogDesc& desc) {
  // A static buffer of its own for the expanded description; n is capped again in the loop.
  static ControlDesc controls[kMaxDialogControls];
  const int32 n = ExpandDialogControls(desc, controls, kMaxDialogControls);
  for (int32 i = 0; i < n && i < kMaxDialogControls; ++i) {
    const ControlDesc& c = controls[i];
    // Controls already bound as a trackbar, edit box or choice are described elsewhere. Only other
    // controls naming a known field are recorded here, up to kMaxDescribed.
    if (!c.field || c.id <= 0 || MutableSlider(c.id) || SliderOfEdit(c.id) || ChoiceOf(c.id)) continue;
    const ParamField* f = FindField(table, c.field);
    if (!f || gDialog.describedCount == kMaxDescribed) continue;
    const int32 k = gDialog.describedCount++;
    gDialog.describedIds[k] = c.id;
    gDialog.described[k] = InfoOf(*f, c.element);
    // A colour swatch shows the whole colour, every element of its field.
    if (c.kind == CtlKind::Swatch) gDialog.described[k].element = -1;
    os::DescribeControl(os::GetDlgItem(dialog, c.id), &gDialog.described[k]);
  }
}

void Initialise(os::Window dialog) {
  ParamDialog& d = gDialog;
  d.window = dialog;
  os::DescribeDialog(dialog, kParamDialogId);
  CreateProxyWindow(dialog, d.record);
  // As Command and ParamDialogProc treat them: 1 is OK, 2 Cancel, 3 and 4 load and save a file, 5
  // the preview probe, 6 the preview check box, 8 and 10 zoom out and in, and 9 the zoom label.
  ui::MakeWidget(os::GetDlgItem(dialog, 2), CancelButtonProc);
  if (os::Window b = os::GetDlgItem(dialog, 8)) {
    ui::MakeWidget(b, ZoomOutProc);
    os::SetRestoredSize(b, 14, 14);
  }
  if (os::Window b = os::GetDlgItem(dialog, 10)) {
    ui::MakeWidget(b, ZoomInProc);
    os::SetRestoredSize(b, 14, 14);
  }
  const ParamTable& table = Params();
  const DialogDesc* desc = FindDialog(ThisPlugin().resources(), kParamDialogId);
  // Without a description nothing is bound and both counts are 0.
  d.sliderCount = desc ? BindSliders(table, *desc, d.sliders, kMaxSliders) : 0;
  d.choiceCount = desc ? BindChoices(table, *desc, d.choices, kMaxChoices) : 0;
  for (int32 k = 0; k < d.sliderCount; ++k) {
    SliderBinding& s = d.sliders[k];
    DescribeSlider(dialog, s);
    os::Window t = os::GetDlgItem(dialog, s.trackbar);
    // A slider whose trackbar is missing keeps its binding and description but gets no range or
    // value.
    if (!t) continue;
    SetupTrackbar(t, s.range);
    LoadSliderField(dialog, s);
  }
  for (int32 k = 0; k < d.choiceCount; ++k) {
    ChoiceBinding& c = d.choices[k];
    os::Window w = os::GetDlgItem(dialog, c.control);
    if (c.kind == ParamControl::List && w) {
      // The list items are the field's choice strings in order, so an item index equals the field
      // value.
      os::SendMessage(w, c.listBox ? os::LB_RESETCONTENT : os::CB_RESETCONTENT, 0, 0);
      for (const char* item : c.field->choices)
        os::SendMessage(w, c.listBox ? os::LB_ADDSTRING : os::CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(item));
    }
    if (c.kind == ParamControl::Menu) {
      // The popup flag is set before DescribeControl, so the host learns the control is a popup
      // menu.
      c.info.flags |= os::kShowsPopup;
      MakePopupList(dialog, c);
    }
    os::DescribeControl(w, &c.info);
  }
  if (desc) DescribeOthers(dialog, table, *desc);
  LoadAllChoices(dialog);
  // The first slider's edit box takes the focus with all its text selected.
  if (d.sliderCount > 0)
    if (os::Window e = os::GetDlgItem(dialog, d.sliders[0].edit)) {
      os::SetFocus(e);
      os::SendMessage(e, os::EM_SETSEL, 0, -1);
    }
  Preview().previewOn = true;
  // The preview starts on, and its check box (6) is set to match.
  os::CheckButton(dialog, 6, true);
  // The plug-in's init hook runs last, after every control is bound and loaded.
  if (const auto f = ThisPlugin().dialog.init) f(Context());
}

void FocusAndWarn(os::Window dialog, int32 id) {
  os::Window c = os::GetDlgItem(dialog, id);
  os::SetFocus(c);
  os::SendMessage(c, os::EM_SETSEL, 0, -1);
  os::MessageBeepWarning();
}

// The typed value, held to the trackbar's range, is the field's value. It is
// compared with the field, not with the trackbar, whose reading snaps to
// zero near the middle of a symmetric range.
void EditChanged(os::Window dialog, const SliderBinding& s) {
  // Unparseable text counts as the minimum. With a range of -100..100, typing 250 moves the thumb
  // to 100 and stores 100, while the text stays 250 until OK validates it. The sliders are not
  // reloaded here, so the box being typed in keeps its text.
  os::Window t = os::GetDlgItem(dialog, s.trackbar);
  if (!t) return;
  const int32 min = RangeMin(t), max = RangeMax(t);
  int64 v;
  bool inexact, negative;
  if (!ReadEdit(dialog, s.edit, s.field->decimals, &v, &inexact, &negative)) v = min;
  const int32 value = int32(v < min ? min : (v > max ? max : v));
  SetSliderPosition(t, value);
  if (value == LiveValue(s)) return;
  SetLiveValue(s, value);
  RefreshHook();
  RefreshPreview(dialog);
}

void Scrolled(os::Window dialog, uintptr_t wParam, intptr_t lParam) {
  const uint32 code = os::LoWord(wParam);
  // Only thumb drags and thumb releases count.
  if (code != os::TB_THUMBPOSITION && code != os::TB_THUMBTRACK) return;
  auto t = reinterpret_cast<os::Window>(lParam);
  const SliderBinding* s = t ? SliderOfTrackbar(os::GetDlgCtrlID(t)) : nullptr;
  if (!s) return;
  // The position is stored as read, after the vertical flip and the snap to the centre.
  const int32 p = ReadSliderPosition(t);
  SetLiveValue(*s, p);
  const int32 scale = s->field->decimals;
  if (scale == 0) {
    bool ok = false;
    // The integer text is rewritten only when it no longer reads as p.
    if (os::GetDlgItemInt(dialog, s->edit, &ok) != p || !ok) ShowValue(dialog, s->edit, p, 0);
  } else {
    ShowValue(dialog, s->edit, p, scale);
  }
  if (const auto f = ThisPlugin().dialog.dragged) f(Context(), *s->field);
  // The dragged hook runs before the synchronous render, so the render shows anything the hook
  // changed.
  RenderNow();
}

void Command(os::Window dialog, uintptr_t wParam, intptr_t lParam) {
  ParamDialog& d = gDialog;
  const int32 id = int32(os::LoWord(wParam));
  const uint32 code = os::HiWord(wParam);
  const bool click = code == os::BN_CLICKED || code == os::BN_DOUBLECLICKED;
  switch (id) {
    case 1: {
      // Every box is checked and corrected at once; the first wrong one
      // takes the focus, with one warning.
      int32 first = 0;
      for (int32 k = 0; k < d.sliderCount; ++k) {
        // ValidateSliderField returns the edit id for a corrected box, 0 when the value stood and
        // -1 when the trackbar is missing, so only values above 0 count.
        const int32 bad = ValidateSliderField(dialog, d.sliders[k]);
        if (bad > 0 && first == 0) first = bad;
      }
      // The values are already corrected, so the hook and preview see them before the warning.
      if (first) {
        RefreshHook();
        RefreshPreview(dialog);
        FocusAndWarn(dialog, first);
        return;
      }
      // The plug-in's check returns a control id to focus, or 0 to accept.
      if (const auto validate = ThisPlugin().dialog.validate)
        if (const int32 focus = validate(Context())) {
          FocusAndWarn(dialog, focus);
          return;
        }
      os::EndDialog(dialog, 1);
      return;
    }
    // Acts on the label UpdateCancelLabel set. Default writes the defaults into the live
    // parameters, Reset reloads them from the record, and plain Cancel ends the dialog with 2.
    case 2: {
      char label[32];
      os::GetWindowText(os::GetDlgItem(dialog, 2), label, sizeof label);
      if (!std::strcmp(label, "Default")) {
        SetDefaultParams(d.record, LiveParams());
        Refresh(dialog);
      } else if (!std::strcmp(label, "Reset")) {
        LoadLiveParams(d.record);
        Refresh(dialog);
      } else {
        os::EndDialog(dialog, 2);
      }
      return;
    }
    case 3:
      // Every control reloads only when the file loaded.
      if (LoadParamFile(d.record) == noErr) {
        RefreshHook();
        LoadAllSliderFields(dialog);
        LoadAllChoices(dialog);
        RefreshPreview(dialog);
      }
      return;
    case 4:
      SaveParamFile();
      return;
    case 6:
      if (click) {
        Preview().previewOn = os::IsButtonChecked(dialog, 6);
        Refresh(dialog);
      }
      return;
    // 8 zooms out and 10 zooms in; the preview refreshes only when Zoom reports a change.
    case 8:
    case 10:
      if (click && Zoom(d.record, id == 8 ? -1 : 1)) RefreshPreview(dialog);
      return;
    case 9:
      if (click) ToggleZoom(dialog);
      return;
    default:
      break;
  }
  if (const SliderBinding* s = SliderOfEdit(id)) {
    // EN_CHANGE counts only while the box has focus, so text set by LoadSliderField or Scrolled
    // does not loop back.
    if (code == os::EN_CHANGE && os::GetFocus() == os::GetDlgItem(dialog, id)) EditChanged(dialog, *s);
    return;
  }
  if (ChoiceBinding* c = ChoiceOf(id)) {
    ChoiceCommand(dialog, *c, code);
    return;
  }
  if (id == 5) {
    // For the preview's notification codes, lParam carries a PixelProbe. A probe hook that returns
    // true reloads every control.
    const auto probe = ThisPlugin().dialog.probe;
    if (probe && (code == kProbeMoved || code == kProbeClicked) &&
        probe(Context(), reinterpret_cast<const PixelProbe*>(lParam), code == kProbeClicked)) {
      LoadAllSliderFields(dialog);
      LoadAllChoices(dialog);
      RefreshPreview(dialog);
    }
    return;
  }
  // Every other command goes to the plug-in's command hook; true means it changed parameters.
  const auto command = ThisPlugin().dialog.command;
  if (command && command(Context(), wParam, lParam)) {
    LoadAllSliderFields(dialog);
    LoadAllChoices(dialog);
    RefreshPreview(dialog);
  }
}

intptr_t OS_CALLBACK ParamDialogProc(os::Window dialog, uint32 message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case os::WM_INITDIALOG:
      Initialise(dialog);
      return 0;  // the focus is set
    case os::WM_COMMAND:
      Command(dialog, wParam, lParam);
      return 1;
    case os::WM_HSCROLL:
    case os::WM_VSCROLL:
      Scrolled(dialog, wParam, lParam);
      return 1;
    case os::WM_PAINT: {
      // An empty paint validates the update region, and the zoom label is rewritten on every
      // paint.
      if (os::GetUpdateRect(dialog, nullptr)) {
        os::PaintInfo info;
        os::BeginPaint(dialog, &info);
        os::EndPaint(dialog, &info);
      }
      char label[16];
      std::snprintf(label, sizeof label, "%u%%", unsigned(ZoomPercent()));
      os::SetDlgItemText(dialog, 9, label);
      return 1;
    }
    case os::WM_LBUTTONUP: {
      os::Window label = os::GetDlgItem(dialog, 9);
      if (!label) return 0;
      // The label's screen rectangle is converted to client coordinates and hit-tested against the
      // point in lParam.
      const WinRect r = os::GetWindowRect(label);
      const WinPoint tl = os::ScreenToClient(dialog, WinPoint{r.left, r.top});
      const int32 x = os::PointX(lParam), y = os::PointY(lParam);
      if (x >= tl.x && x < tl.x + (r.right - r.left) && y >= tl.y && y < tl.y + (r.bottom - r.top))
        ToggleZoom(dialog);
      return 1;
    }
    case os::WM_DESTROY:
      return 0;
    case os::WM_ENTERIDLE:
      // A dialog this one owns (a plug-in's second dialog) waits for input:
      // the host that owns this one hears of it, as it does of this one.
      UpdateCancelLabel(dialog);
      if (os::Window owner = os::GetParent(dialog)) os::SendMessage(owner, os::WM_ENTERIDLE, wParam, lParam);
      return 0;
    default:
      // Every other message refreshes the Cancel label, so the Alt and Shift state shows whenever
      // the dialog gets one.
      UpdateCancelLabel(dialog);
      return 0;
  }
}

// The expanded controls of a description, in a buffer of the binders'.
int32 Expand(const DialogDesc& dialog, const ControlDesc** out) {
  // A single static buffer reused by each call; its contents hold only until the next Expand.
  static ControlDesc controls[kMaxDialogControls];
  const int32 n = ExpandDialogControls(dialog, controls, kMaxDialogControls);
  *out = controls;
  return n < kMaxDialogControls ? n : kMaxDialogControls;
}

const ParamField* FieldOf(const ParamTable& table, const ControlDesc& c, ParamControl kind) {
  if (!c.field) return nullptr;
  const ParamField* f = FindField(table, c.field);
  // Returns a field only when it exists, is declared for this kind of control, and the element
  // lies within its count.
  return f && f->control == kind && c.element >= 0 && c.element < f->count ? f : nullptr;
}

}  // namespace

ParamDialog& Dialog() { return gDialog; }

// Bundles the record, window, live parameters and widget memory for the plug-in's hooks.
DialogContext Context() { return DialogContext{gDialog.record, gDialog.window, LiveParams(), &gMemory}; }

// Pairs each trackbar that names a slider field with the first edit box naming the same field and
// element. A trackbar without such an edit box is not bound.
int32 BindSliders(const ParamTable& table, const DialogDesc& dialog, SliderBinding* out, int32 capacity) {
  const ControlDesc* controls;
  const int32 count = Expand(dialog, &controls);
  int32 n = 0;
  for (int32 i = 0; i < count && n < capacity; ++i) {
    const ControlDesc& t = controls[i];
    if (t.kind != CtlKind::Trackbar && t.kind != CtlKind::TrackbarVertical) continue;
    const ParamField* f = FieldOf(table, t, ParamControl::Slider);
    if (!f) continue;
    for (int32 j = 0; j < count; ++j) {
      const ControlDesc& e = controls[j];
      if (e.kind != CtlKind::Edit || !SameName(e.field, t.field) || e.element != t.element) continue;
      SliderBinding s;
      s.field = f;
      s.element = t.element;
      s.trackbar = t.id;
      s.edit = e.id;
      s.range = TrackRange(*f);
      s.vertical = t.kind == CtlKind::TrackbarVertical;
      // In row order: by trackbar id.
      int32 at = n++;
      // Insertion keeps out sorted. For example, trackbar ids met as 30, 10, 20 end up as 10, 20,
      // 30.
      for (; at > 0 && out[at - 1].trackbar > s.trackbar; --at) out[at] = out[at - 1];
      out[at] = s;
      break;
    }
  }
  return n;
}

int32 BindChoices(const ParamTable& table, const DialogDesc& dialog, ChoiceBinding* out, int32 capacity) {
  const ControlDesc* controls;
  const int32 count = Expand(dialog, &controls);
  int32 n = 0;
  for (int32 i = 0; i < count && n < capacity; ++i) {
    const ControlDesc& c = controls[i];
    ChoiceBinding b;
    switch (c.kind) {
      case CtlKind::ListBox:
      case CtlKind::DropList:
        b.kind = ParamControl::List;
        b.field = FieldOf(table, c, ParamControl::List);
        b.listBox = c.kind == CtlKind::ListBox;
        // A drop list whose field is not a List field is tried as a Menu field.
        if (!b.field && c.kind == CtlKind::DropList) {
          b.kind = ParamControl::Menu;
          b.field = FieldOf(table, c, ParamControl::Menu);
        }
        break;
      case CtlKind::AutoCheckBox:
        b.kind = ParamControl::Check;
        b.field = FieldOf(table, c, ParamControl::Check);
        break;
      case CtlKind::AutoRadio:
        b.kind = ParamControl::Radio;
        b.field = FieldOf(table, c, ParamControl::Radio);
        // The k-th button of a field stands for value k.
        for (int32 k = 0; k < n; ++k)
          if (out[k].kind == ParamControl::Radio && out[k].field == b.field && out[k].element == c.element) ++b.value;
        break;
      default:
        break;
    }
    // Control kinds not handled above, and controls whose field does not fit, are skipped.
    if (!b.field) continue;
    b.element = c.element;
    b.control = c.id;
    b.info = InfoOf(*b.field, c.element);
    out[n++] = b;
  }
  return n;
}

const SliderBinding* FindSlider(const char* field) {
  // Only element 0 matches; the first match in trackbar order wins.
  for (int32 k = 0; k < gDialog.sliderCount; ++k)
    if (SameName(gDialog.sliders[k].field->name, field) && gDialog.sliders[k].element == 0) return &gDialog.sliders[k];
  return nullptr;
}

const SliderBinding* SliderOfTrackbar(int32 trackbar) { return MutableSlider(trackbar); }

int32 RunParamDialog(FilterRecord* record) {
  ParamDialog& d = gDialog;
  // Every binding and described record is reset. The proxy window class stays registered only
  // around the modal loop.
  d = ParamDialog{};
  d.record = record;
  RegisterProxyWindowClass();
  const intptr_t r = os::DialogBoxParam(kParamDialogId, os::HostMainWindow(), ParamDialogProc,
                                        reinterpret_cast<intptr_t>(&d));
  UnregisterProxyWindowClass();
  d.window = nullptr;
  // When the dialog could not run, the system's error is returned, or memFullErr when there is
  // none. Otherwise the result is 1 for an end with id 2 (Cancel) and 0 for any other end.
  if (r == -1) {
    const int32 e = os::LastError();
    return e ? e : memFullErr;
  }
  return r == 2 ? 1 : 0;
}

int32 ReadSliderPosition(os::Window trackbar) {
  const int32 min = RangeMin(trackbar), max = RangeMax(trackbar);
  int32 p = int32(os::SendMessage(trackbar, os::TBM_GETPOS, 0, 0));
  // Vertical trackbars are flipped so the top end is the maximum: on 0..100, a native 30 reads as
  // 70.
  if (Vertical(trackbar)) p = min + max - p;
  // A symmetric range snaps to zero near its middle.
  if (min < 0 && min / 32 < p && p < max / 32) p = 0;
  return p;
}

void SetSliderPosition(os::Window trackbar, int32 value) {
  // The inverse of the flip in ReadSliderPosition.
  const int32 v = Vertical(trackbar) ? RangeMin(trackbar) + RangeMax(trackbar) - value : value;
  os::SendMessage(trackbar, os::TBM_SETPOS, 1, v);
}

void LoadSliderField(os::Window dialog, const SliderBinding& s) {
  os::Window t = os::GetDlgItem(dialog, s.trackbar);
  if (!t) return;
  const int32 v = LiveValue(s);
  SetSliderPosition(t, v);
  const int32 scale = s.field->decimals;
  char text[32];
  // The text is compared as an integer without decimals and as formatted text with them, so an
  // unchanged box is not rewritten.
  if (scale == 0) {
    bool ok = false;
    if (os::GetDlgItemInt(dialog, s.edit, &ok) == v && ok) return;
    ShowValue(dialog, s.edit, v, 0);
    return;
  }
  char current[64];
  FormatFixed(v, scale, text, sizeof text);
  os::GetDlgItemText(dialog, s.edit, current, sizeof current);
  if (std::strcmp(current, text) != 0) SetEditText(dialog, s.edit, text);
}

void LoadAllSliderFields(os::Window dialog) {
  for (int32 k = 0; k < gDialog.sliderCount; ++k) LoadSliderField(dialog, gDialog.sliders[k]);
}

void LoadAllChoices(os::Window dialog) {
  for (int32 k = 0; k < gDialog.choiceCount; ++k) LoadChoice(dialog, gDialog.choices[k]);
}

// The value is stored whether or not it needed correcting; a corrected box shows the stored value.
int32 ValidateSliderField(os::Window dialog, const SliderBinding& s) {
  os::Window t = os::GetDlgItem(dialog, s.trackbar);
  if (!t) return -1;
  const int32 scale = s.field->decimals;
  const int32 min = RangeMin(t), max = RangeMax(t);
  int64 v;
  bool inexact, negative;
  int32 corrected;
  bool bad = true;
  // Compared exactly: 100.05 lies above a maximum of 100.0 although it
  // truncates to it.
  if (!ReadEdit(dialog, s.edit, scale, &v, &inexact, &negative)) {
    corrected = min;
  } else if (v < min || (v == min && inexact && negative)) {
    // Also reached for text that equals the minimum after truncation but lies just below it, e.g.
    // -100.05 against -100.0.
    corrected = min;
  } else if (v > max || (v == max && inexact && !negative)) {
    corrected = max;
  } else {
    corrected = int32(v);
    bad = false;
  }
  SetLiveValue(s, corrected);
  if (bad) {
    ShowValue(dialog, s.edit, corrected, scale);
    return s.edit;
  }
  return 0;
}

void RefreshPreview(os::Window dialog) {
  // Only invalidates, so the preview renders in the next paint cycle; the zoom label is rewritten
  // as well.
  if (os::Window w = ProxyWindowHandle()) os::InvalidateRect(w, nullptr, false);
  char label[16];
  std::snprintf(label, sizeof label, "%u%%", unsigned(ZoomPercent()));
  os::SetDlgItemText(dialog, 9, label);
}

namespace ui {

// Rebinds a bound trackbar and its edit box to another field or element. A range set by
// SetSliderRange is kept; otherwise the field's range is used. Returns false when the trackbar is
// not bound, the field is unknown or the element is out of range.
bool ShowInSlider(const DialogContext& c, int32 trackbar, const char* field, int32 element) {
  SliderBinding* s = MutableSlider(trackbar);
  const ParamField* f = FindField(Params(), field);
  if (!s || !f || element < 0 || element >= f->count) return false;
  s->field = f;
  s->element = element;
  if (!s->ownRange) s->range = TrackRange(*f);
  DescribeSlider(c.dialog, *s);
  if (os::Window t = os::GetDlgItem(c.dialog, trackbar)) SetupTrackbar(t, s->range);
  LoadSliderField(c.dialog, *s);
  return true;
}

void SetSliderRange(const DialogContext& c, int32 trackbar, int32 lo, int32 hi) {
  SliderBinding* s = MutableSlider(trackbar);
  if (!s) return;
  s->range = ParamRange{lo, hi};
  // ownRange makes later ShowInSlider calls keep this range.
  s->ownRange = true;
  if (os::Window t = os::GetDlgItem(c.dialog, trackbar)) SetupTrackbar(t, s->range);
  LoadSliderField(c.dialog, *s);
}

namespace {
// Calls act(id, info) for every control that shows the field.
template <typename Act>
void ForField(const char* field, Act&& act) {
  // Matching is by name alone, so every element of an array field is included.
  for (int32 k = 0; k < gDialog.sliderCount; ++k) {
    SliderBinding& s = gDialog.sliders[k];
    if (!SameName(s.field->name, field)) continue;
    act(s.trackbar, s.info);
    act(s.edit, s.info);
  }
  for (int32 k = 0; k < gDialog.choiceCount; ++k) {
    ChoiceBinding& b = gDialog.choices[k];
    if (SameName(b.field->name, field)) act(b.control, b.info);
  }
  for (int32 k = 0; k < gDialog.describedCount; ++k)
    if (SameName(gDialog.described[k].field, field)) act(gDialog.describedIds[k], gDialog.described[k]);
}
}  // namespace

void EnableField(const DialogContext& c, const char* field, bool enabled, const char* whyNot) {
  ForField(field, [&](int32 id, os::ControlInfo& info) {
    // The stored record carries whyNot as its note while the control is disabled; enabling clears
    // the note.
    info.note = enabled ? nullptr : whyNot;
    os::EnableWindow(os::GetDlgItem(c.dialog, id), enabled);
  });
}

void ShowField(const DialogContext& c, const char* field, bool shown) {
  ForField(field, [&](int32 id, os::ControlInfo&) { os::ShowWindow(os::GetDlgItem(c.dialog, id), shown); });
}

void EnableControl(const DialogContext& c, int32 id, bool enabled) {
  os::EnableWindow(os::GetDlgItem(c.dialog, id), enabled);
}

void ShowControl(const DialogContext& c, int32 id, bool shown) { os::ShowWindow(os::GetDlgItem(c.dialog, id), shown); }

namespace {
// The record a driving host is told of control id, made when it has none.
os::ControlInfo* Described(int32 id) {
  // Finds the record for id or appends a blank one; returns null when the table is full.
  ParamDialog& d = gDialog;
  for (int32 k = 0; k < d.describedCount; ++k)
    if (d.describedIds[k] == id) return &d.described[k];
  if (d.describedCount == kMaxDescribed) return nullptr;
  const int32 k = d.describedCount++;
  d.describedIds[k] = id;
  d.described[k] = os::ControlInfo{};
  return &d.described[k];
}
}  // namespace

void DescribeSelector(const DialogContext& c, int32 id) {
  if (os::ControlInfo* info = Described(id)) {
    info->flags |= os::kShowsSelector;
    os::DescribeControl(os::GetDlgItem(c.dialog, id), info);
  }
}

void DescribeValue(const DialogContext& c, int32 id, const char* name) {
  if (os::ControlInfo* info = Described(id)) {
    info->field = name;
    os::DescribeControl(os::GetDlgItem(c.dialog, id), info);
  }
}

// ---- Second dialogs ---------------------------------------------------------

namespace {

// Controls of a second dialog beyond this count are not described.
constexpr int32 kMaxSecondControls = 16;

// One running second dialog: the plug-in's procedure and what its controls
// show, on the stack of RunDialog for as long as it runs.
struct SecondDialog {
  int32 id;
  os::WndProc procedure;
  intptr_t param;
  int32 ids[kMaxSecondControls];
  os::ControlInfo infos[kMaxSecondControls];
  int32 count;
};
SecondDialog* gOpening = nullptr;  // between DialogBoxParam and WM_INITDIALOG

intptr_t OS_CALLBACK SecondDialogProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  // On WM_INITDIALOG, the pending SecondDialog is attached to the window and taken off gOpening,
  // and then the dialog and its controls are described. Earlier messages use gOpening directly and
  // return 0 when there is none. The window data is cleared only after the procedure has handled
  // WM_DESTROY, so DialogParam still works inside it.
  auto* s = static_cast<SecondDialog*>(os::GetWindowData(w));
  if (!s && message == os::WM_INITDIALOG && gOpening) {
    s = gOpening;
    gOpening = nullptr;
    os::SetWindowData(w, s);
    os::DescribeDialog(w, s->id);
    for (int32 k = 0; k < s->count; ++k) os::DescribeControl(os::GetDlgItem(w, s->ids[k]), &s->infos[k]);
  }
  if (!s) s = gOpening;  // messages before WM_INITDIALOG
  if (!s) return 0;
  const intptr_t r = s->procedure(w, message, wParam, lParam);
  if (message == os::WM_DESTROY) os::SetWindowData(w, nullptr);
  return r;
}

}  // namespace

intptr_t DialogParam(os::Window dialog) {
  const auto* s = static_cast<const SecondDialog*>(os::GetWindowData(dialog));
  // Outside a second dialog the result is 0.
  return s ? s->param : 0;
}

intptr_t RunDialog(const DialogContext&, int32 id, os::WndProc procedure, intptr_t param) {
  const DialogDesc* desc = FindDialog(ThisPlugin().resources(), id);
  // -1 when there is no description or procedure. Controls naming a parameter field take that
  // field's description; others take the dialog's own named values, and a name found in neither is
  // not described.
  if (!desc || !procedure) return -1;
  SecondDialog s{id, procedure, param, {}, {}, 0};
  const ParamTable& table = Params();
  const ControlDesc* controls;
  const int32 n = Expand(*desc, &controls);
  for (int32 i = 0; i < n && s.count < kMaxSecondControls; ++i) {
    const ControlDesc& c = controls[i];
    if (!c.field || c.id <= 0) continue;
    os::ControlInfo info;
    if (const ParamField* f = FindField(table, c.field)) {
      info = InfoOf(*f, c.element);
    } else {
      // The loop does not stop, so the last matching value wins.
      for (const DialogValue& v : desc->values)
        if (SameName(v.name, c.field))
          info.field = v.name, info.unit = v.unit, info.decimals = v.decimals, info.lo = v.lo, info.hi = v.hi;
      if (!info.field) continue;
    }
    s.ids[s.count] = c.id;
    s.infos[s.count++] = info;
  }
  // The previous pending dialog is saved and restored, so a second dialog opened from within
  // another leaves the outer state intact.
  SecondDialog* outer = gOpening;
  gOpening = &s;
  const intptr_t r = os::DialogBoxParam(id, os::GetForegroundWindow(), SecondDialogProc, param);
  gOpening = outer;
  return r;
}

}  // namespace ui

}  // namespace vl
