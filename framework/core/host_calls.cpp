/*
 * Wraps the host's handle, colour-services and property suites so that each call first checks the
 * suite is present and answers null, zero or an error instead of calling a missing routine.
 * AllocBlock and FreeBlock work as a pair: the block's handle is stored in a pointer-sized slot
 * just ahead of the returned pointer, so FreeBlock can recover it from the block alone. Both
 * colour calls go through one helper that copies components in and copies them back out only on
 * noErr.
 */
#include "framework/core/host_calls.h"

#include <cstring>

namespace vl {

bool HandleSuiteUsable(const FilterRecord* record) {
  const HandleProcs* p = record ? record->handleProcs : nullptr;
  return p && p->handleProcsVersion == 1 && p->numHandleProcs > 5 && p->newProc && p->disposeProc &&
         p->getSizeProc && p->setSizeProc && p->lockProc && p->unlockProc;
}

Handle NewHandle(const FilterRecord* record, int32 size) {
  if (!HandleSuiteUsable(record)) return nullptr;
  return record->handleProcs->newProc(size);
}

void* LockHandle(const FilterRecord* record, Handle h, bool moveHigh) {
  if (!h || !HandleSuiteUsable(record)) return nullptr;
  return record->handleProcs->lockProc(h, moveHigh ? 1 : 0);
}

void UnlockHandle(const FilterRecord* record, Handle h) {
  if (h && HandleSuiteUsable(record)) record->handleProcs->unlockProc(h);
}

void DisposeHandle(const FilterRecord* record, Handle h) {
  if (h && HandleSuiteUsable(record)) record->handleProcs->disposeProc(h);
}

int32 HandleSize(const FilterRecord* record, Handle h) {
  if (!h || !HandleSuiteUsable(record)) return 0;
  return record->handleProcs->getSizeProc(h);
}

// The handle is kept in front of the block. The slot is pointer-sized: a
// 64-bit handle does not fit in 4 bytes.
constexpr int32 kSlot = int32(sizeof(Handle)) < 4 ? 4 : int32(sizeof(Handle));

void* AllocBlock(const FilterRecord* record, int32 size, int16* error) {
  // The request is grown by kSlot so the caller still gets size usable bytes after the handle is
  // stored; on 64-bit a request for 100 bytes asks the host for 108.
  Handle h = NewHandle(record, size + kSlot);
  if (!h) {
    *error = memFullErr;
    return nullptr;
  }
  auto* p = static_cast<uint8*>(LockHandle(record, h, true));
  if (!p) {
    // The handle is no use without its memory; give it back.
    DisposeHandle(record, h);
    *error = memFullErr;
    return nullptr;
  }
  std::memcpy(p, &h, sizeof h);
  *error = noErr;
  return p + kSlot;
}

void FreeBlock(const FilterRecord* record, void* block) {
  if (!block) return;
  Handle h;
  // Reads back the handle that AllocBlock wrote kSlot bytes before the block, so block must be a
  // pointer AllocBlock returned; it is unlocked before it is disposed.
  std::memcpy(&h, static_cast<uint8*>(block) - kSlot, sizeof h);
  UnlockHandle(record, h);
  DisposeHandle(record, h);
}

namespace {

int16 CallColourServices(const FilterRecord* record, ColorServicesInfo* info, int16 components[4]) {
  if (!record || !record->colorServices) return errPlugInHostInsufficient;
  // infoSize is set on every call, so the host always sees this structure's size.
  info->infoSize = int32(sizeof *info);
  for (int32 i = 0; i < 4; ++i) info->colorComponents[i] = components[i];
  const int16 r = record->colorServices(info);
  // Components are copied back only on success, so a failing call leaves the caller's values as
  // they were.
  if (r == noErr)
    for (int32 i = 0; i < 4; ++i) components[i] = info->colorComponents[i];
  return r;
}

}  // namespace

int16 ChooseColour(const FilterRecord* record, int16 rgb[3]) {
  ColorServicesInfo info{};
  info.selector = plugIncolorServicesChooseColor;
  info.sourceSpace = plugIncolorServicesRGBSpace;
  info.resultSpace = plugIncolorServicesRGBSpace;
  info.selectorParameter.pickerPrompt = nullptr;
  // RGB uses three components; the fourth is zeroed.
  int16 c[4] = {rgb[0], rgb[1], rgb[2], 0};
  const int16 r = CallColourServices(record, &info, c);
  if (r == noErr)
    for (int32 i = 0; i < 3; ++i) rgb[i] = c[i];
  return r;
}

int16 ConvertColour(const FilterRecord* record, int16 from, int16 to, int16 components[4]) {
  // The chosen space, which ColourSpaceOfMode returns for modes with no colour space, is refused
  // before any host call.
  if (from == plugIncolorServicesChosenSpace || to == plugIncolorServicesChosenSpace) return errPlugInHostInsufficient;
  ColorServicesInfo info{};
  info.selector = plugIncolorServicesConvertColor;
  info.sourceSpace = from;
  info.resultSpace = to;
  return CallColourServices(record, &info, components);
}

int16 ColourSpaceOfMode(int32 mode) {
  switch (mode) {
    case plugInModeRGBColor:
    case plugInModeRGB48:
      return plugIncolorServicesRGBSpace;
    case plugInModeCMYKColor:
    case plugInModeCMYK64:
      return plugIncolorServicesCMYKSpace;
    case plugInModeLabColor:
    case plugInModeLab48:
      return plugIncolorServicesLabSpace;
    case plugInModeGrayScale:
    case plugInModeGray16:
      return plugIncolorServicesGraySpace;
    case plugInModeHSBColor:
      return plugIncolorServicesHSBSpace;
    default:
      return plugIncolorServicesChosenSpace;
  }
}

void SetWatchSuspension(const FilterRecord* record, int32 level) {
  const PropertyProcs* p = record ? record->propertyProcs : nullptr;
  // The call is made only when the suite has at least two routines and the setter is present;
  // otherwise nothing happens.
  if (p && p->numPropertyProcs >= 2 && p->setPropertyProc)
    p->setPropertyProc(record->hostSig, propWatchSuspension, 0, level, nullptr);
}

}  // namespace vl
