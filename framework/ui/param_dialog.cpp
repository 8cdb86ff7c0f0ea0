#include "framework/ui/param_dialog.h"

#include <cstdio>
#include <cstring>

#include "framework/core/globals.h"
#include "framework/core/plugin.h"
#include "framework/params/param_block.h"
#include "framework/params/param_files.h"
#include "framework/ui/proxy_preview.h"
#include "framework/ui/proxy_window.h"

namespace vl {

ParamDialog& Dialog() { return Globals().dialog; }

namespace {

constexpr int32 kPow10[] = {1, 10, 100, 1000};

os::WndProc gCancelProc = nullptr;
os::WndProc gZoomOutProc = nullptr;
os::WndProc gZoomInProc = nullptr;

struct Binding {
  int32 scale, row, edit;
};

Binding BindingOf(os::Window trackbar) {
  const uint32 b = uint32(os::GetUserData(trackbar));
  return {int32(b >> 24), int32((b >> 16) & 0xFF), int32(b & 0xFFFF)};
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

// The value of a slider's edit box: the system's integer reading for scale
// 0, the lenient fixed-point reading otherwise. inexact reports a value
// between two steps, for the range check.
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

void Refresh(os::Window dialog) {
  LoadAllSliderFields(dialog);
  RefreshDialog(dialog);
  RefreshPreview(dialog);
}

// Re-renders the preview at once through a device context of its window.
void RenderNow() {
  os::Window w = ProxyWindowHandle();
  FilterRecord* r = Dialog().record;
  if (!w || !r) return;
  os::Dc dc = os::GetDC(w);
  if (!dc) return;
  void* saved = r->platformData;
  r->platformData = dc;
  RenderPreview(r);
  r->platformData = saved;
  os::ReleaseDC(w, dc);
}

void ToggleZoom(os::Window dialog) {
  Zoom(Dialog().record, ZoomPercent() != 100 ? 100 : 0);
  RefreshPreview(dialog);
}

void Initialise(os::Window dialog) {
  ParamDialog& d = Dialog();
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
  for (int32 k = 0; k < d.sliders; ++k) {
    os::Window t = os::GetDlgItem(dialog, d.firstTrackbar + k);
    if (!t) continue;
    os::SetUserData(t, intptr_t(SliderBinding(d.scale, k, d.firstEdit + k)));
    SetupSlider(t);
    LoadSliderField(dialog, d.firstTrackbar + k);
  }
  if (os::Window e = os::GetDlgItem(dialog, d.firstEdit)) {
    os::SetFocus(e);
    os::SendMessage(e, os::EM_SETSEL, 0, -1);
  }
  Preview().previewOn = true;
  os::CheckButton(dialog, 6, true);
  InitDialog(d.record, dialog);
}

void FocusAndWarn(os::Window dialog, int32 id) {
  os::Window c = os::GetDlgItem(dialog, id);
  os::SetFocus(c);
  os::SendMessage(c, os::EM_SETSEL, 0, -1);
  os::MessageBeepWarning();
}

void EditChanged(os::Window dialog, int32 row) {
  ParamDialog& d = Dialog();
  os::Window t = os::GetDlgItem(dialog, d.firstTrackbar + row);
  if (!t) return;
  const int32 min = RangeMin(t), max = RangeMax(t);
  const int32 current = ReadSliderPosition(t);
  int64 v;
  bool inexact, negative;
  if (!ReadEdit(dialog, d.firstEdit + row, d.scale, &v, &inexact, &negative)) v = min;
  const int32 value = int32(v < min ? min : (v > max ? max : v));
  if (value == current) return;
  SetSliderValue(row, value);
  SetSliderPosition(t, value);
  RefreshDialog(dialog);
  RefreshPreview(dialog);
}

void Scrolled(os::Window dialog, uintptr_t wParam, intptr_t lParam) {
  ParamDialog& d = Dialog();
  const uint32 code = os::LoWord(wParam);
  if (code != os::TB_THUMBPOSITION && code != os::TB_THUMBTRACK) return;
  auto t = reinterpret_cast<os::Window>(lParam);
  const int32 id = os::GetDlgCtrlID(t);
  if (!t || id < d.firstTrackbar || id >= d.firstTrackbar + d.sliders) return;
  const Binding b = BindingOf(t);
  const int32 p = ReadSliderPosition(t);
  SetSliderValue(b.row, p);
  if (b.scale == 0) {
    bool ok = false;
    if (os::GetDlgItemInt(dialog, b.edit, &ok) != p || !ok) ShowValue(dialog, b.edit, p, 0);
  } else {
    ShowValue(dialog, b.edit, p, b.scale);
  }
  SliderDragged(d.record, dialog, id);
  RenderNow();
}

void Command(os::Window dialog, uintptr_t wParam, intptr_t lParam) {
  ParamDialog& d = Dialog();
  const int32 id = int32(os::LoWord(wParam));
  const uint32 code = os::HiWord(wParam);
  const bool click = code == os::BN_CLICKED || code == os::BN_DOUBLECLICKED;
  switch (id) {
    case 1: {
      for (int32 k = 0; k < d.sliders; ++k) {
        const int32 bad = ValidateSliderField(dialog, d.firstTrackbar + k);
        if (bad > 0) {
          FocusAndWarn(dialog, bad);
          return;
        }
      }
      if (const int32 focus = ValidateDialog(dialog)) {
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
        RefreshDialog(dialog);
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
  if (id >= d.firstEdit && id < d.firstEdit + d.sliders) {
    if (code == os::EN_CHANGE && os::GetFocus() == os::GetDlgItem(dialog, id)) EditChanged(dialog, id - d.firstEdit);
    return;
  }
  if (HandleCommand(d.record, dialog, wParam, lParam)) {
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

int32 RunParamDialog(FilterRecord* record, int32 sliders, int32 firstTrackbar, int32 firstEdit, int32 scale) {
  ParamDialog& d = Dialog();
  d = ParamDialog{record, nullptr, firstTrackbar, firstEdit, sliders, scale < 0 ? 0 : (scale > 3 ? 3 : scale)};
  RegisterProxyWindowClass();
  const intptr_t r = os::DialogBoxParam(os::kParamDialog, os::HostMainWindow(), ParamDialogProc,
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

void LoadSliderField(os::Window dialog, int32 trackbarId) {
  os::Window t = os::GetDlgItem(dialog, trackbarId);
  if (!t) return;
  const Binding b = BindingOf(t);
  const int32 v = GetSliderValue(b.row);
  SetSliderPosition(t, v);
  char text[32];
  if (b.scale == 0) {
    bool ok = false;
    if (os::GetDlgItemInt(dialog, b.edit, &ok) == v && ok) return;
    ShowValue(dialog, b.edit, v, 0);
    return;
  }
  char current[64];
  FormatFixed(v, b.scale, text, sizeof text);
  os::GetDlgItemText(dialog, b.edit, current, sizeof current);
  if (std::strcmp(current, text) != 0) SetEditText(dialog, b.edit, text);
}

void LoadAllSliderFields(os::Window dialog) {
  const ParamDialog& d = Dialog();
  for (int32 k = 0; k < d.sliders; ++k) LoadSliderField(dialog, d.firstTrackbar + k);
}

int32 ValidateSliderField(os::Window dialog, int32 trackbarId) {
  os::Window t = os::GetDlgItem(dialog, trackbarId);
  if (!t) return -1;
  const Binding b = BindingOf(t);
  const int32 min = RangeMin(t), max = RangeMax(t);
  int64 v;
  bool inexact, negative;
  int32 corrected;
  bool bad = true;
  // Compared exactly: 100.05 lies above a maximum of 100.0 although it
  // truncates to it.
  if (!ReadEdit(dialog, b.edit, b.scale, &v, &inexact, &negative)) {
    corrected = min;
  } else if (v < min || (v == min && inexact && negative)) {
    corrected = min;
  } else if (v > max || (v == max && inexact && !negative)) {
    corrected = max;
  } else {
    corrected = int32(v);
    bad = false;
  }
  if (bad) {
    ShowValue(dialog, b.edit, corrected, b.scale);
    return b.edit;
  }
  SetSliderValue(b.row, corrected);
  return 0;
}

void RefreshPreview(os::Window dialog) {
  if (os::Window w = ProxyWindowHandle()) os::InvalidateRect(w, nullptr, false);
  char label[16];
  std::snprintf(label, sizeof label, "%u%%", unsigned(ZoomPercent()));
  os::SetDlgItemText(dialog, 9, label);
}

void FormatFixed(int32 value, int32 scale, char* text, int32 capacity) {
  if (capacity <= 0) return;
  if (scale <= 0) {
    std::snprintf(text, size_t(capacity), "%d", int(value));
    return;
  }
  const int64 magnitude = value < 0 ? -int64(value) : int64(value);
  // Single precision, as the edit boxes have always shown it.
  const float step = 1.0f / float(kPow10[scale]);
  float m = float(magnitude) / float(kPow10[scale]) + 0.5f * step;
  const uint32 whole = uint32(m);
  float fraction = m - float(whole);
  char digits[4];
  for (int32 i = 0; i < scale; ++i) {
    fraction *= 10.0f;
    const int32 d = int32(fraction);
    digits[i] = char('0' + (d > 9 ? 9 : d));
    fraction -= float(d);
  }
  std::snprintf(text, size_t(capacity), "%s%u.%.*s", value < 0 ? "-" : "", unsigned(whole), int(scale), digits);
}

FixedValue ParseFixed(const char* text, int32 scale) {
  FixedValue r{false, 0, false, false};
  if (!text || !*text) return r;
  r.valid = true;
  int32 n = 0;
  const auto* p = reinterpret_cast<const uint8*>(text);
  auto next = [&]() -> int { return n < 29 && p[n] ? p[n] : 0; };
  while (next() == ' ' || next() == 0xCA) ++n;
  bool negative = false;
  if (next() == '+' || next() == '-') negative = next() == '-', ++n;
  while (next() == ' ') ++n;
  // Digits beyond what 64 bits hold change nothing that matters: the value
  // is then far outside every range and is clamped.
  int64 digits = 0;
  int32 decimals = -1;  // none seen yet
  for (int c; (c = next()) != 0; ++n) {
    if (c >= '0' && c <= '9') {
      if (digits < int64(100000000000000000)) {
        digits = digits * 10 + (c - '0');
        if (decimals >= 0) ++decimals;
      }
    } else if (c == '.' || c == ',') {
      decimals = 0;
    }
  }
  if (decimals < 0) decimals = 0;
  // value = digits / 10^decimals; scaled = value x 10^scale, truncated.
  int64 scaled = digits;
  bool inexact = false;
  for (int32 i = 0; i < scale; ++i) {
    if (decimals > 0) {
      --decimals;
    } else if (scaled < int64(100000000000000000)) {
      scaled *= 10;
    }
  }
  for (; decimals > 0; --decimals) {
    inexact = inexact || scaled % 10 != 0;
    scaled /= 10;
  }
  r.scaled = negative ? -scaled : scaled;
  r.inexact = inexact;
  r.negative = negative && (digits != 0);
  return r;
}

}  // namespace vl
