#include "framework/ui/param_dialog.h"

#include <cstdio>
#include <cstring>

#include "interface/fixed_text.h"
#include "framework/params/param_block.h"
#include "framework/params/param_files.h"
#include "framework/ui/proxy_preview.h"
#include "framework/ui/proxy_window.h"

namespace vl {

namespace {

ParamDialog gDialog;

os::WndProc gCancelProc = nullptr;
os::WndProc gZoomOutProc = nullptr;
os::WndProc gZoomInProc = nullptr;

bool NamesField(const ControlDesc& c, const ParamField& f) {
  if (!c.field) return false;
  const char* a = c.field;
  const char* b = f.name;
  while (*a && *a == *b) ++a, ++b;
  return !*a && !*b;
}

int32 LiveValue(const SliderBinding& s) { return GetField(LiveParams(), *s.field); }
void SetLiveValue(const SliderBinding& s, int32 v) { SetField(LiveParams(), *s.field, v); }

const SliderBinding* SliderOfTrackbar(int32 id) {
  for (int32 k = 0; k < gDialog.sliderCount; ++k)
    if (gDialog.sliders[k].trackbar == id) return &gDialog.sliders[k];
  return nullptr;
}

const SliderBinding* SliderOfEdit(int32 id) {
  for (int32 k = 0; k < gDialog.sliderCount; ++k)
    if (gDialog.sliders[k].edit == id) return &gDialog.sliders[k];
  return nullptr;
}

int32 RangeMin(os::Window t) { return int32(os::SendMessage(t, os::TBM_GETRANGEMIN, 0, 0)); }
int32 RangeMax(os::Window t) { return int32(os::SendMessage(t, os::TBM_GETRANGEMAX, 0, 0)); }

bool Vertical(os::Window t) {
  const WinRect r = os::GetWindowRect(t);
  return r.bottom - r.top > r.right - r.left;
}

void SetEditText(os::Window dialog, int32 edit, const char* text) {
  os::SetDlgItemText(dialog, edit, text);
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
  if (message != os::WM_SETTEXT && message != os::WM_GETTEXT && message != os::WM_PAINT)
    UpdateCancelLabel(os::GetParent(w));
  return os::CallWindowProc(gCancelProc, w, message, wParam, lParam);
}

// The zoom buttons draw their sign over the face after every message: a
// horizontal bar, and on the zoom-in button a vertical one as well.
void DrawSign(os::Window button, bool plus) {
  os::Dc dc = os::GetDC(button);
  if (!dc) return;
  const WinRect r = os::GetClientRect(button);
  const int32 y = (r.top + r.bottom - 1) / 2;
  os::FillRect(dc, WinRect{r.left + 3, y, r.right - 4, y + 1}, os::Rgb(0, 0, 0));
  if (plus) {
    const int32 x = (r.left + r.right - 1) / 2;
    os::FillRect(dc, WinRect{x, r.top + 3, x + 1, r.bottom - 4}, os::Rgb(0, 0, 0));
  }
  os::ReleaseDC(button, dc);
}

intptr_t OS_CALLBACK ZoomOutProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const intptr_t r = os::CallWindowProc(gZoomOutProc, w, message, wParam, lParam);
  if (message != os::WM_CREATE) DrawSign(w, false);
  return r;
}

intptr_t OS_CALLBACK ZoomInProc(os::Window w, uint32 message, uintptr_t wParam, intptr_t lParam) {
  const intptr_t r = os::CallWindowProc(gZoomInProc, w, message, wParam, lParam);
  if (message != os::WM_CREATE) DrawSign(w, true);
  return r;
}

// The plug-in's hooks, when it has them.
void RefreshHook() {
  if (const auto f = ThisPlugin().dialog.refresh) f(Context());
}

void Refresh(os::Window dialog) {
  LoadAllSliderFields(dialog);
  RefreshHook();
  RefreshPreview(dialog);
}

// Re-renders the preview at once through a device context of its window.
void RenderNow() {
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
  Zoom(gDialog.record, ZoomPercent() != 100 ? 100 : 0);
  RefreshPreview(dialog);
}

// The trackbar's range from the table; the control's own default range
// is left alone where it already is the one wanted.
void SetupTrackbar(os::Window t, const ParamField& f) {
  const ParamRange range = TrackRange(f);
  if (os::SendMessage(t, os::TBM_GETRANGEMIN, 0, 0) != range.lo ||
      os::SendMessage(t, os::TBM_GETRANGEMAX, 0, 0) != range.hi)
    os::SendMessage(t, os::TBM_SETRANGE, 1, os::MakeLParam(range.lo, range.hi));
}

// Tells a host that drives the dialog what each parameter control shows.
void DescribeControls(os::Window dialog, const ParamTable& table, const DialogDesc& desc) {
  for (const ControlDesc& c : desc.controls) {
    if (!c.field) continue;
    if (const ParamField* f = FindField(table, c.field))
      os::DescribeControl(os::GetDlgItem(dialog, c.id), f->unit, f->decimals);
  }
}

void Initialise(os::Window dialog) {
  ParamDialog& d = gDialog;
  d.window = dialog;
  CreateProxyWindow(dialog, d.record);
  gCancelProc = os::SubclassWindow(os::GetDlgItem(dialog, 2), CancelButtonProc);
  if (os::Window b = os::GetDlgItem(dialog, 8)) {
    gZoomOutProc = os::SubclassWindow(b, ZoomOutProc);
    os::SetRestoredSize(b, 14, 14);
  }
  if (os::Window b = os::GetDlgItem(dialog, 10)) {
    gZoomInProc = os::SubclassWindow(b, ZoomInProc);
    os::SetRestoredSize(b, 14, 14);
  }
  const ParamTable& table = Params();
  const DialogDesc* desc = FindDialog(ThisPlugin().resources(), kParamDialogId);
  d.sliderCount = desc ? BindSliders(table, *desc, d.sliders, kMaxSliders) : 0;
  if (desc) DescribeControls(dialog, table, *desc);
  for (int32 k = 0; k < d.sliderCount; ++k) {
    os::Window t = os::GetDlgItem(dialog, d.sliders[k].trackbar);
    if (!t) continue;
    SetupTrackbar(t, *d.sliders[k].field);
    LoadSliderField(dialog, d.sliders[k]);
  }
  if (d.sliderCount > 0)
    if (os::Window e = os::GetDlgItem(dialog, d.sliders[0].edit)) {
      os::SetFocus(e);
      os::SendMessage(e, os::EM_SETSEL, 0, -1);
    }
  Preview().previewOn = true;
  os::CheckButton(dialog, 6, true);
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
  if (code != os::TB_THUMBPOSITION && code != os::TB_THUMBTRACK) return;
  auto t = reinterpret_cast<os::Window>(lParam);
  const SliderBinding* s = t ? SliderOfTrackbar(os::GetDlgCtrlID(t)) : nullptr;
  if (!s) return;
  const int32 p = ReadSliderPosition(t);
  SetLiveValue(*s, p);
  const int32 scale = s->field->decimals;
  if (scale == 0) {
    bool ok = false;
    if (os::GetDlgItemInt(dialog, s->edit, &ok) != p || !ok) ShowValue(dialog, s->edit, p, 0);
  } else {
    ShowValue(dialog, s->edit, p, scale);
  }
  if (const auto f = ThisPlugin().dialog.dragged) f(Context(), *s->field);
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
        const int32 bad = ValidateSliderField(dialog, d.sliders[k]);
        if (bad > 0 && first == 0) first = bad;
      }
      if (first) {
        RefreshHook();
        RefreshPreview(dialog);
        FocusAndWarn(dialog, first);
        return;
      }
      if (const auto validate = ThisPlugin().dialog.validate)
        if (const int32 focus = validate(Context())) {
          FocusAndWarn(dialog, focus);
          return;
        }
      os::EndDialog(dialog, 1);
      return;
    }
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
      if (LoadParamFile() == noErr) {
        RefreshHook();
        LoadAllSliderFields(dialog);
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
    if (code == os::EN_CHANGE && os::GetFocus() == os::GetDlgItem(dialog, id)) EditChanged(dialog, *s);
    return;
  }
  if (id == 5) {
    const auto probe = ThisPlugin().dialog.probe;
    if (probe && (code == kProbeMoved || code == kProbeClicked) &&
        probe(Context(), reinterpret_cast<const PixelProbe*>(lParam), code == kProbeClicked)) {
      LoadAllSliderFields(dialog);
      RefreshPreview(dialog);
    }
    return;
  }
  const auto command = ThisPlugin().dialog.command;
  if (command && command(Context(), wParam, lParam)) {
    LoadAllSliderFields(dialog);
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
      const WinRect r = os::GetWindowRect(label);
      const WinPoint tl = os::ScreenToClient(dialog, WinPoint{r.left, r.top});
      const int32 x = os::PointX(lParam), y = os::PointY(lParam);
      if (x >= tl.x && x < tl.x + (r.right - r.left) && y >= tl.y && y < tl.y + (r.bottom - r.top))
        ToggleZoom(dialog);
      return 1;
    }
    case os::WM_DESTROY:
      return 0;
    default:
      UpdateCancelLabel(dialog);
      return 0;
  }
}

}  // namespace

ParamDialog& Dialog() { return gDialog; }

DialogContext Context() { return DialogContext{gDialog.record, gDialog.window, LiveParams()}; }

int32 BindSliders(const ParamTable& table, const DialogDesc& dialog, SliderBinding* out, int32 capacity) {
  int32 n = 0;
  for (const ParamField& f : table.fields) {
    if (n == capacity) break;
    if (f.control != ParamControl::Slider) continue;
    SliderBinding s{&f, 0, 0};
    for (const ControlDesc& c : dialog.controls) {
      if (!NamesField(c, f)) continue;
      if (c.kind == CtlKind::Trackbar) s.trackbar = c.id;
      if (c.kind == CtlKind::Edit) s.edit = c.id;
    }
    if (s.trackbar && s.edit) out[n++] = s;
  }
  return n;
}

const SliderBinding* FindSlider(const char* field) {
  for (int32 k = 0; k < gDialog.sliderCount; ++k) {
    const char* a = gDialog.sliders[k].field->name;
    const char* b = field;
    while (*a && *a == *b) ++a, ++b;
    if (!*a && !*b) return &gDialog.sliders[k];
  }
  return nullptr;
}

int32 RunParamDialog(FilterRecord* record) {
  ParamDialog& d = gDialog;
  d = ParamDialog{};
  d.record = record;
  RegisterProxyWindowClass();
  const intptr_t r = os::DialogBoxParam(kParamDialogId, os::HostMainWindow(), ParamDialogProc,
                                        reinterpret_cast<intptr_t>(&d));
  UnregisterProxyWindowClass();
  d.window = nullptr;
  if (r == -1) {
    const int32 e = os::LastError();
    return e ? e : memFullErr;
  }
  return r == 2 ? 1 : 0;
}

int32 ReadSliderPosition(os::Window trackbar) {
  const int32 min = RangeMin(trackbar), max = RangeMax(trackbar);
  int32 p = int32(os::SendMessage(trackbar, os::TBM_GETPOS, 0, 0));
  if (Vertical(trackbar)) p = min + max - p;
  // A symmetric range snaps to zero near its middle.
  if (min < 0 && min / 32 < p && p < max / 32) p = 0;
  return p;
}

void SetSliderPosition(os::Window trackbar, int32 value) {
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
  if (os::Window w = ProxyWindowHandle()) os::InvalidateRect(w, nullptr, false);
  char label[16];
  std::snprintf(label, sizeof label, "%u%%", unsigned(ZoomPercent()));
  os::SetDlgItemText(dialog, 9, label);
}

}  // namespace vl
