#include "framework/params/param_block.h"

#include <cstring>

#include "framework/core/host_calls.h"
#include "framework/core/plugin.h"
#include "framework/params/param_files.h"

namespace vl {

namespace {

alignas(8) uint8 gLive[kMaxParamBody];
alignas(8) uint8 gRender[kMaxParamBody];

// The parameters handles this library made in this process, the latest
// last: they have the block's size whatever the host's size query says.
constexpr int32 kKeptHandles = 8;
Handle gMade[kKeptHandles] = {};
int32 gMadeNext = 0;

void NoteMade(Handle h) {
  gMade[gMadeNext] = h;
  gMadeNext = (gMadeNext + 1) % kKeptHandles;
}

bool MadeHere(Handle h) {
  for (Handle m : gMade)
    if (m && m == h) return true;
  return false;
}

uint8* Body(void* block) { return static_cast<uint8*>(block) + kHeaderSize; }

uint32 Signature(const void* block) {
  uint32 v;
  std::memcpy(&v, block, 4);
  return v;
}

void SetShowDialog(void* body, int32 v) { static_cast<CommonParams*>(body)->showDialog = v; }

// Runs use(block) on the record's parameters handle, locked, when it holds
// this plug-in's block; 2010 when it holds another's. A handle smaller than
// the block is not ours, whatever its first word, and neither is one whose
// size the host does not tell, unless this library made it: no byte past a
// handle's end is ever touched.
template <typename Use>
int32 WithOurBlock(FilterRecord* record, Use&& use) {
  Handle h = record->parameters;
  if (!h) return nilHandleErr;
  const int32 size = HandleSize(record, h);
  const bool fits = size == 0 ? MadeHere(h) : size >= ThisPlugin().blockSize;
  void* block = LockHandle(record, h, false);
  if (!block) return lockErr;
  int32 r = 2010;
  if (fits && Signature(block) == ThisPlugin().signature) r = use(block);
  UnlockHandle(record, h);
  return r;
}

// This plug-in's header, current whatever the block held; the reserved word
// is the block's own.
void StampHeader(void* block) {
  const PluginDescriptor& p = ThisPlugin();
  BlockHeader header;
  std::memcpy(&header, block, sizeof header);
  header = BlockHeader{p.signature, kParamType, p.version, p.variantTag, p.variantNumber, header.reserved};
  std::memcpy(block, &header, sizeof header);
}

}  // namespace

const ParamTable& Params() { return *ThisPlugin().resources().params; }
int32 BodySize() { return ThisPlugin().blockSize - kHeaderSize; }
void* LiveParams() { return gLive; }

const void* RenderParams() {
  const int32 n = BodySize() < kMaxParamBody ? BodySize() : kMaxParamBody;
  std::memcpy(gRender, gLive, size_t(n));
  ClampParams(gRender);
  return gRender;
}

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
  if (ReadSettingsFile(block, record) == noErr) {
    ClampParams(Body(block));
    SetShowDialog(Body(block), 1);
  }
  UnlockHandle(record, h);
  NoteMade(h);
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
  return WithOurBlock(record, [record](void* block) {
    CopyParams(Body(block), LiveParams());
    // Refused by the plug-in: the defaults stand.
    if (ThisPlugin().adopt && !ThisPlugin().adopt(record, ParamSource::Handle, LiveParams()))
      SetDefaultParams(record, LiveParams());
    return int32(noErr);
  });
}

int32 StoreLiveParams(FilterRecord* record) {
  return WithOurBlock(record, [](void* block) {
    CopyParams(LiveParams(), Body(block));
    ClampParams(Body(block));
    StampHeader(block);
    return WriteSettingsFile(block);
  });
}

}  // namespace vl
