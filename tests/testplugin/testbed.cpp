// The test plug-ins: a gain and offset on the first three planes, read
// through a table kept in the scratch block so that the scratch block's life
// shows in the output. Never shipped.
#include <cstdio>
#include <cstring>

#include "framework/core/globals.h"
#include "framework/core/plugin.h"
#include "framework/ui/param_dialog.h"
#include "framework/ui/proxy_window.h"

namespace vl {

namespace {

#ifdef VL_TESTBED_SCALED
constexpr int32 kScale = 1;  // parameters hold tenths
constexpr uint32 kSignature = FourCC("Tstp");
constexpr PreviewVariant kVariant = PreviewVariant::PanAndProbe;
#else
constexpr int32 kScale = 0;
constexpr uint32 kSignature = FourCC("Tstb");
constexpr PreviewVariant kVariant = PreviewVariant::PanOnly;
#endif
constexpr int32 kUnit = kScale ? 10 : 1;

struct Body {
  int32 showDialog;
  uint8 paramName[256];
  int32 gain;      // percent
  int32 offset;    // added in 8-bit units
  uint16 tag;      // copied, never swapped: kept as the machine wrote it
  uint16 padding;  // neither copied nor stored
  int32 reserved[2];
};
static_assert(sizeof(Body) == 280);

const ParamField kFields[] = {
    {"gain", offsetof(Body, gain), 4, kFieldStd | kFieldSigned, 100 * kUnit, 0, 100 * kUnit},
    {"offset", offsetof(Body, offset), 4, kFieldStd | kFieldSigned, 0, -180 * kUnit, 180 * kUnit},
    {"tag", offsetof(Body, tag), 2, kFieldCopy | kFieldFile, 0x1234, 0, 65535},
};
const ParamTable kTable{kFields, 3, true};

const PluginIdentity kIdentity{kSignature, 3, FourCC("std "), 201, 24 + int32(sizeof(Body)), &kTable, kVariant};

constexpr int32 kScratchBytes = 65536 * 2;

// Per render: the gain and offset as a table over every sample value, 8-bit
// entries first, then 16-bit ones (on 0..32768) at 256 steps.
uint16* Table() { return static_cast<uint16*>(Globals().scratch); }

}  // namespace

const PluginIdentity& Identity() { return kIdentity; }

int16 CheckImage(FilterRecord* record) { return CommonCheckImage(record, kScale ? 0u : uint32(kCheckRGBOnly)); }

void SetDefaultParams(FilterRecord* record, void* body) { DefaultSetDefaultParams(record, body); }
void CopyParams(const void* from, void* to) { DefaultCopyParams(from, to); }
void SwapParams(const void* from, void* to) { DefaultSwapParams(from, to); }
void ClampParams(void* body) { DefaultClampParams(body); }

int16 PrepareRender(FilterRecord*) {
  const Body& p = Live<Body>();
  uint16* t = Table();
  if (!t) return memFullErr;
  const int32 gain = p.gain / kUnit, offset = p.offset / kUnit;
  for (int32 v = 0; v < 256; ++v) {
    const int32 o = v * gain / 100 + offset;
    t[v] = uint16(o < 0 ? 0 : (o > 255 ? 255 : o));
  }
  for (int32 v = 0; v <= 32768; ++v) {
    const int32 o = v * gain / 100 + offset * 128;
    t[256 + v] = uint16(o < 0 ? 0 : (o > 32768 ? 32768 : o));
  }
  return noErr;
}

void AdjustInputRect(FilterRecord* record) { DefaultAdjustInputRect(record); }

void ProcessTile8(FilterRecord* r) {
  const uint16* t = Table();
  const int32 w = r->outRect.right - r->outRect.left, h = r->outRect.bottom - r->outRect.top;
  const int32 n = r->planes < 3 ? r->planes : 3;
  for (int32 y = 0; y < h; ++y) {
    const uint8* s = static_cast<const uint8*>(r->inData) + y * r->inRowBytes;
    uint8* d = static_cast<uint8*>(r->outData) + y * r->outRowBytes;
    for (int32 x = 0; x < w; ++x, s += r->planes, d += r->planes)
      for (int32 c = 0; c < n; ++c) d[c] = uint8(t[s[c]]);
  }
}

void ProcessTile16(FilterRecord* r) {
  const uint16* t = Table() + 256;
  const int32 w = r->outRect.right - r->outRect.left, h = r->outRect.bottom - r->outRect.top;
  const int32 n = r->planes < 3 ? r->planes : 3;
  for (int32 y = 0; y < h; ++y) {
    const auto* s = reinterpret_cast<const uint16*>(static_cast<const uint8*>(r->inData) + y * r->inRowBytes);
    auto* d = reinterpret_cast<uint16*>(static_cast<uint8*>(r->outData) + y * r->outRowBytes);
    for (int32 x = 0; x < w; ++x, s += r->planes, d += r->planes)
      for (int32 c = 0; c < n; ++c) d[c] = t[s[c] > 32768 ? 32768 : s[c]];
  }
}

int32 ScratchSize(FilterRecord*) { return kScratchBytes; }
int16 InitScratch(FilterRecord*, void* scratch) {
  std::memset(scratch, 0, kScratchBytes);
  return noErr;
}
void ReleaseScratch() {}

int16 RunDialog(FilterRecord* record) { return int16(RunParamDialog(record, 2, 101, 201, kScale)); }

int32 GetSliderValue(int32 row) { return row == 0 ? Live<Body>().gain : row == 1 ? Live<Body>().offset : 0; }
void SetSliderValue(int32 row, int32 value) {
  if (row == 0) Live<Body>().gain = value;
  if (row == 1) Live<Body>().offset = value;
}
void SetupSlider(os::Window trackbar) {
  if (os::GetDlgCtrlID(trackbar) == 101)
    os::SendMessage(trackbar, os::TBM_SETRANGE, 1, os::MakeLParam(0, 100 * kUnit));
  if (os::GetDlgCtrlID(trackbar) == 102)
    os::SendMessage(trackbar, os::TBM_SETRANGE, 1, os::MakeLParam(-180 * kUnit, 180 * kUnit));
}
void InitDialog(FilterRecord* record, os::Window dialog) { DefaultInitDialog(record, dialog); }
void RefreshDialog(os::Window dialog) { DefaultRefreshDialog(dialog); }
// The preview's probe notifications are shown in label 300: the code, then
// before/after per plane, or "none" off the image.
int32 HandleCommand(FilterRecord* record, os::Window dialog, uintptr_t wParam, intptr_t lParam) {
  if (os::LoWord(wParam) != 5) return DefaultHandleCommand(record, dialog, wParam, lParam);
  const auto* probe = reinterpret_cast<const PixelProbe*>(lParam);
  char text[512];
  int n = std::snprintf(text, sizeof text, "%x", unsigned(os::HiWord(wParam)));
  if (!probe) {
    std::snprintf(text + n, sizeof text - size_t(n), " none");
  } else {
    for (int32 c = 0; c < record->planes && c < 24 && n < 480; ++c)
      n += std::snprintf(text + n, sizeof text - size_t(n), " %d/%d", int(probe->before[c]), int(probe->after[c]));
  }
  os::SetDlgItemText(dialog, 300, text);
  return 0;
}
void SliderDragged(FilterRecord* record, os::Window dialog, int32 id) { DefaultSliderDragged(record, dialog, id); }
int32 ValidateDialog(os::Window dialog) { return DefaultValidateDialog(dialog); }

}  // namespace vl
