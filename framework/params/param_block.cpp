#include "framework/params/param_block.h"

#include <cstring>

#include "framework/core/globals.h"
#include "framework/core/host_calls.h"
#include "framework/core/plugin.h"
#include "framework/params/param_files.h"

namespace vl {

namespace {

uint8* Body(void* block) { return static_cast<uint8*>(block) + kHeaderSize; }

uint32 Word(const void* block, int32 index) {
  uint32 v;
  std::memcpy(&v, static_cast<const uint8*>(block) + 4 * index, 4);
  return v;
}

void SetShowDialog(void* body, int32 v) { std::memcpy(body, &v, 4); }

// Locks the record's parameters handle; a handle the host reports as
// smaller than the block is not ours, whatever its first word says.
int32 LockParams(FilterRecord* record, void** block) {
  *block = nullptr;
  if (!record->parameters) return nilHandleErr;
  void* p = LockHandle(record, record->parameters, false);
  if (!p) return lockErr;
  *block = p;
  return noErr;
}

bool IsOurs(FilterRecord* record, const void* block) {
  if (Word(block, 0) != Identity().signature) return false;
  const int32 size = HandleSize(record, record->parameters);
  return size == 0 || size >= Identity().blockSize;
}

}  // namespace

int32 BodySize() { return Identity().blockSize - kHeaderSize; }

void InitParamBlock(FilterRecord* record, void* block) {
  const PluginIdentity& id = Identity();
  const uint32 header[6] = {id.signature,    kParamType, uint32(id.version), id.variantTag,
                            uint32(id.variantNumber), uint32(kReservedInMemory)};
  std::memcpy(block, header, sizeof header);
  SetDefaultParams(record, Body(block));
}

int32 CreateParams(FilterRecord* record) {
  Handle h = NewHandle(record, Identity().blockSize);
  if (!h) return memFullErr;
  void* block = LockHandle(record, h, false);
  if (!block) {
    DisposeHandle(record, h);
    return lockErr;
  }
  std::memset(block, 0, size_t(Identity().blockSize));
  InitParamBlock(record, block);
  if (ReadSettingsFile(block) == noErr) {
    ClampParams(Body(block));
    SetShowDialog(Body(block), 1);
  }
  UnlockHandle(record, h);
  record->parameters = h;
  return noErr;
}

int32 CheckParams(FilterRecord* record) {
  void* block;
  int32 r = LockParams(record, &block);
  if (r != noErr) return r;
  if (IsOurs(record, block)) {
    ClampParams(Body(block));
    SetShowDialog(Body(block), 1);
  } else {
    r = 2010;
  }
  UnlockHandle(record, record->parameters);
  return r;
}

int32 LoadLiveParams(FilterRecord* record) {
  SetDefaultParams(record, LiveParams());
  void* block;
  int32 r = LockParams(record, &block);
  if (r != noErr) return r;
  if (IsOurs(record, block)) {
    CopyParams(Body(block), LiveParams());
  } else {
    r = 2010;
  }
  UnlockHandle(record, record->parameters);
  return r;
}

int32 StoreLiveParams(FilterRecord* record) {
  void* block;
  int32 r = LockParams(record, &block);
  if (r != noErr) return r;
  if (IsOurs(record, block)) {
    CopyParams(LiveParams(), Body(block));
    r = WriteSettingsFile(block);
  } else {
    r = 2010;
  }
  UnlockHandle(record, record->parameters);
  return r;
}

// The table-driven parameter hooks.
void DefaultSetDefaultParams(FilterRecord*, void* body) { TableDefaults(*Identity().params, body); }
void DefaultCopyParams(const void* from, void* to) { TableCopy(*Identity().params, from, to); }
void DefaultSwapParams(const void* from, void* to) { TableSwap(*Identity().params, from, to); }
void DefaultClampParams(void* body) { TableClamp(*Identity().params, body); }

}  // namespace vl
