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
  std::memcpy(&h, static_cast<uint8*>(block) - kSlot, sizeof h);
  UnlockHandle(record, h);
  DisposeHandle(record, h);
}

void SetWatchSuspension(const FilterRecord* record, int32 level) {
  const PropertyProcs* p = record ? record->propertyProcs : nullptr;
  if (p && p->numPropertyProcs >= 2 && p->setPropertyProc)
    p->setPropertyProc(record->hostSig, propWatchSuspension, 0, level, nullptr);
}

}  // namespace vl
