/*
 * Holds the tables every plug-in shares and answers lookups and serialisation over a plug-in's
 * ResourceDesc. FindDialog and FindString check the fixed 16000 ids first, then the plug-in's own
 * tables, and FindString falls back to the common messages last. ExpandDialogControls flattens a
 * dialog into one control list. BuildPiplFor writes the property-list bytes through PiplWriter.
 * Both writers keep counting once the buffer is full, so a call with capacity 0 measures the size
 * needed.
 */
#include "framework/platform/resources.h"

#include <cstdio>
#include <cstring>

namespace vl {

// Nine entries; FindString searches them after the plug-in's strings, so a plug-in string with the
// same id wins.
const StringDesc kCommonStrings[] = {
    {1011,
     "This plug-in is incompatible with this operating system. \rIt will only run with Windows 98, "
     "Windows 2000, or Windows NT 5.0."},
    {1201,
     "This application is incompatible with this plugin. \rThe host application does not support "
     "unbound data requests."},
    {1202,
     "This application is incompatible with this plugin. \rThe host application does not support "
     "advanceState."},
    {1204,
     "This application is incompatible with this plugin. \rThe host application does not support "
     "color services."},
    {1303,
     "The plugin encountered an invalid image mode. \rPlease make sure the image mode is set to RGB, "
     "\rand the R, G, and B channels are selected in \rthe channel palette."},
    {2010, "This plug-in encountered unknown parameters."},
    {2011,
     "This plug-in encountered incompatible parameters. \rThese parameters were created by a "
     "different plug-in."},
    {2012,
     "This plug-in encountered incompatible parameters. \rThe filetype of these parameters is "
     "unknown."},
    {2013,
     "This plug-in encountered incompatible parameters. \rThis version of parameters can not be "
     "read."},
};
const int32 kCommonStringCount = int32(sizeof(kCommonStrings) / sizeof(kCommonStrings[0]));

namespace {
// A single bitmap control showing the about bitmap over the whole dialog.
const ControlDesc kAboutControls[] = {
    {100, CtlKind::Bitmap, "", 0, 0, 284, 154, kAboutBitmapId, true},
};
}  // namespace

// 427 x 252 pixels: the bitmap plus a one-pixel border; the dialog sizes
// itself on initialisation, these units only give the resource a sensible
// size.
const DialogDesc kAboutDialog{.id = kAboutDialogId, .caption = "", .w = 285, .h = 155,
                              .style = kDialogBorderOnly, .controls = kAboutControls};

const DialogDesc* FindDialog(const ResourceDesc& res, int32 id) {
  // Checked before the plug-in's dialogs, so a plug-in dialog numbered 16000 is never returned.
  if (id == kAboutDialogId) return &kAboutDialog;
  for (const DialogDesc& d : res.dialogs)
    if (d.id == id) return &d;
  return nullptr;
}

const char* FindString(const ResourceDesc& res, int32 id) {
  // The display name shadows any plug-in or common string with id 16000.
  if (id == kDisplayNameId) return res.displayName;
  for (const StringDesc& s : res.strings)
    if (s.id == id) return s.text;
  for (int32 i = 0; i < kCommonStringCount; ++i)
    if (kCommonStrings[i].id == id) return kCommonStrings[i].text;
  return nullptr;
}

int32 ExpandDialogControls(const DialogDesc& dialog, ControlDesc* out, int32 capacity) {
  int32 n = 0;
  // Counts every control, written or not. The return value can therefore exceed capacity and gives
  // the room needed; with capacity 0, out is never touched.
  auto add = [&](const ControlDesc& c) {
    if (n < capacity) out[n] = c;
    ++n;
  };
  // Only a dialog with a layout gets the common controls: ids 1 to 6 and 8 to 10, then the strip
  // bitmap and the icon.
  if (const ParamLayout* l = dialog.common) {
    const int16 bx = l->buttonX;
    add({1, CtlKind::DefPushButton, "OK", bx, 10, 38, 14, 0, false});
    add({2, CtlKind::PushButton, "Cancel", bx, 30, 38, 14, 0, false});
    add({3, CtlKind::PushButton, "Load...", bx, 60, 38, 14, 0, false});
    add({4, CtlKind::PushButton, "Save...", bx, 80, 38, 14, 0, false});
    add({5, CtlKind::Placeholder, "", l->previewX, l->previewY, l->previewW, l->previewH, 0, false});
    add({6, CtlKind::AutoCheckBox, "Preview", l->checkX, l->checkY, 41, 11, 0, false});
    add({8, CtlKind::PushButton, "", l->zoomOutX, l->zoomY, 10, 10, 0, false});
    add({9, CtlKind::LabelCentre, "", l->zoomLabelX, l->zoomY, l->zoomLabelW, 10, 0, false});
    add({10, CtlKind::PushButton, "", l->zoomInX, l->zoomY, 10, 10, 0, false});
    add({-1, CtlKind::Bitmap, "", 0, 0, 0, 0, kStripBitmapId, false});
    // Any negative iconY means ten units above the bottom; for example, h 180 gives y 170.
    const int16 iconY = l->iconY >= 0 ? l->iconY : int16(dialog.h - 10);
    add({-1, CtlKind::Icon, "", l->iconX, iconY, 0, 0, kIconId, false});
  }
  for (const SliderRow& r : dialog.rows) {
    const RowShape& s = *r.shape;
    auto at = [&r](const Box& b, int16 id, CtlKind kind, const char* text) {
      return ControlDesc{id, kind, text, int16(r.x + b.x), int16(r.y + b.y), b.w, b.h, 0, false, nullptr, 0};
    };
    // An edit id of 0 means the default; for example, trackbar 20 gets edit 120.
    const int16 edit = r.edit ? r.edit : int16(r.trackbar + 100);
    // The label is added only when the shape gives it a width and the row gives it text; the unit
    // follows the same rule.
    if (s.label.w > 0 && r.label) add(at(s.label, -1, CtlKind::Label, r.label));
    ControlDesc t = at(s.trackbar, r.trackbar, s.vertical ? CtlKind::TrackbarVertical : CtlKind::Trackbar, "");
    // The trackbar and the edit box both carry the field and element, so the dialog binds both to
    // one value.
    t.field = r.field, t.element = r.element;
    add(t);
    ControlDesc e = at(s.edit, edit, CtlKind::Edit, "");
    e.field = r.field, e.element = r.element;
    add(e);
    if (s.unit.w > 0 && r.unit) add(at(s.unit, -1, CtlKind::Label, r.unit));
  }
  // The dialog's own controls come after the common controls and the rows.
  for (const ControlDesc& c : dialog.controls) add(c);
  return n;
}

namespace {

// Like the control expansion, it writes a chunk only if it fits whole, but size always grows, so
// size ends as the bytes needed.
struct PiplWriter {
  uint8* out;
  int32 capacity;
  int32 size = 0;

  void Bytes(const void* p, int32 n) {
    if (size + n <= capacity) std::memcpy(out + size, p, size_t(n));
    size += n;
  }
  void U8(uint8 v) { Bytes(&v, 1); }
  void LE16(uint16 v) {
    const uint8 b[2] = {uint8(v), uint8(v >> 8)};
    Bytes(b, 2);
  }
  void LE32(uint32 v) {
    const uint8 b[4] = {uint8(v), uint8(v >> 8), uint8(v >> 16), uint8(v >> 24)};
    Bytes(b, 4);
  }
  // One property; data is padded to a multiple of 4 and the stored length is
  // the padded one, which hosts that round and hosts that do not both accept.
  void Property(const char (&key)[5], const uint8* data, int32 n) {
    // Rounds up to four; for example, n 5 gives 8 and three zero bytes.
    const int32 padded = (n + 3) & ~3;
    // Each property is the signature, its key, a zero word, the padded length, then the data.
    LE32(FourCC("8BIM"));
    LE32(FourCC(key));
    LE32(0);
    LE32(uint32(padded));
    Bytes(data, n);
    for (int32 i = n; i < padded; ++i) U8(0);
  }
  void Int(const char (&key)[5], uint32 v) {
    const uint8 b[4] = {uint8(v), uint8(v >> 8), uint8(v >> 16), uint8(v >> 24)};
    Property(key, b, 4);
  }
  void PascalString(const char (&key)[5], const char* s) {
    uint8 b[256];
    // The length byte caps the text at 255 characters.
    const size_t n = std::strlen(s) > 255 ? 255 : std::strlen(s);
    b[0] = uint8(n);
    std::memcpy(b + 1, s, n);
    Property(key, b, int32(n) + 1);
  }
  void CString(const char (&key)[5], const char* s) {
    // The stored length includes the terminating zero; "ENTRYPOINT" takes 11 bytes, padded to 12.
    Property(key, reinterpret_cast<const uint8*>(s), int32(std::strlen(s)) + 1);
  }
};

}  // namespace

int32 BuildPipl(const ResourceDesc& res, uint8* out, int32 capacity) {
  // The pointer size of this build selects the entry-point key.
  return BuildPiplFor(res, sizeof(void*) == 8, out, capacity);
}

int32 BuildPiplFor(const ResourceDesc& res, bool x86_64, uint8* out, int32 capacity) {
  PiplWriter w{out, capacity};
  w.LE16(1);
  w.LE32(0);
  // The property count. Exactly nine properties follow, so adding or removing one means changing
  // this number.
  w.LE32(9);
  w.Int("kind", FourCC("8BFM"));
  w.Int("vers", 0x00040000u);
  w.Int("prty", 0);
  w.PascalString("catg", "velantra");
  // Either name source is truncated to 259 characters here, and the Pascal string then cuts it to
  // 255.
  char menu[260];
  if (res.menuName) {
    std::snprintf(menu, sizeof menu, "%s", res.menuName);
  } else {
    std::snprintf(menu, sizeof menu, "%s...", res.displayName);
  }
  w.PascalString("name", menu);
  if (x86_64) {
    w.CString("8664", "ENTRYPOINT");
  } else {
    w.CString("wx86", "ENTRYPOINT");
  }
  // High byte first; for example, kModeRGB 0x1000 gives 0x10 then 0x00.
  const uint8 modes[2] = {uint8(res.pipl.modes >> 8), uint8(res.pipl.modes)};
  w.Property("mode", modes, 2);
  w.CString("enbl", res.pipl.enableExpression);
  uint8 fici[28];
  // Seven four-byte entries. The third byte is set only in the first two, the flat cases, and only
  // when flatCasesNoCopy is on.
  for (int i = 0; i < 7; ++i) {
    fici[4 * i + 0] = 1;  // input: no special handling
    fici[4 * i + 1] = 1;  // output: no special handling
    fici[4 * i + 2] = (res.pipl.flatCasesNoCopy && i < 2) ? 1 : 0;
    fici[4 * i + 3] = 0;
  }
  w.Property("fici", fici, 28);
  // This may be larger than capacity, in which case out holds only a prefix.
  return w.size;
}

}  // namespace vl
