#include "framework/params/param_block.h"

#include <cstring>

#include "framework/core/host_calls.h"
#include "framework/core/plugin.h"
#include "framework/params/param_files.h"

namespace vl {

namespace {

alignas(8) uint8 gLive[kMaxParamBody];

uint8* Body(void* block) { return static_cast<uint8*>(block) + kHeaderSize; }

uint32 Signature(const void* block) {
  uint32 v;
  std::memcpy(&v, block, 4);
  return v;
}

void SetShowDialog(void* body, int32 v) { static_cast<CommonParams*>(body)->showDialog = v; }

// Runs use(block) on the record's parameters handle, locked, when it holds
// this plug-in's block; 2010 when it holds another's. A handle the host
// reports as smaller than the block is not ours, whatever its first word.
template <typename Use>
int32 WithOurBlock(FilterRecord* record, Use&& use) {
  if (!record->parameters) return nilHandleErr;
  void* block = LockHandle(record, record->parameters, false);
  if (!block) return lockErr;
  const int32 size = HandleSize(record, record->parameters);
  int32 r = 2010;
  if (Signature(block) == ThisPlugin().signature && (size == 0 || size >= ThisPlugin().blockSize)) r = use(block);
  UnlockHandle(record, record->parameters);
  return r;
}

}  // namespace

const ParamTable& Params() { return *ThisPlugin().resources().params; }
int32 BodySize() { return ThisPlugin().blockSize - kHeaderSize; }
void* LiveParams() { return gLive; }

void SetDefaultParams(const FilterRecord* record, void* body) {
  TableDefaults(Params(), body);
  if (ThisPlugin().defaults) ThisPlugin().defaults(record, body);
}
void CopyParams(const void* from, void* to) { TableCopy(Params(), from, to); }
void SwapParams(const void* from, void* to) { TableSwap(Params(), from, to); }
void ClampParams(void* body) { TableClamp(Params(), body); }

void InitParamBlock(const FilterRecord* record, void* block) {
  const PluginDescriptor& p = ThisPlugin();
  const BlockHeader header{p.signature,     kParamType,       p.version, p.variantTag,
                           p.variantNumber, kReservedInMemory};
  std::memcpy(block, &header, sizeof header);
  SetDefaultParams(record, Body(block));
}

int32 CreateParams(FilterRecord* record) {
  Handle h = NewHandle(record, ThisPlugin().blockSize);
  if (!h) return memFullErr;
  void* block = LockHandle(record, h, false);
  if (!block) {
    DisposeHandle(record, h);
    return lockErr;
  }
  std::memset(block, 0, size_t(ThisPlugin().blockSize));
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
  return WithOurBlock(record, [](void* block) {
    ClampParams(Body(block));
    SetShowDialog(Body(block), 1);
    return int32(noErr);
  });
}

int32 LoadLiveParams(FilterRecord* record) {
  SetDefaultParams(record, LiveParams());
  return WithOurBlock(record, [](void* block) {
    // A repeat renders without the parameters selector, whatever the
    // handle holds: the kernels see only values in range.
    CopyParams(Body(block), LiveParams());
    ClampParams(LiveParams());
    return int32(noErr);
  });
}

int32 StoreLiveParams(FilterRecord* record) {
  return WithOurBlock(record, [](void* block) {
    CopyParams(LiveParams(), Body(block));
    return WriteSettingsFile(block);
  });
}

}  // namespace vl
