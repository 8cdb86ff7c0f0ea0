// The parameter block in the host's parameters handle: a 24-byte header
// (signature, "Prms", version, variant tag, variant number, reserved word)
// and the plug-in's body, every integer in machine order. The body the
// dialog edits and the render reads is LiveParams.
#pragma once

#include "interface/host_api.h"
#include "framework/params/param_table.h"

namespace vl {

constexpr uint32 kParamType = FourCC("Prms");
constexpr int32 kReservedInMemory = 1684;
constexpr int32 kReservedInFile = 1685;

struct BlockHeader {
  uint32 signature;
  uint32 type;
  int32 version;
  uint32 variantTag;
  int32 variantNumber;
  int32 reserved;
};
static_assert(sizeof(BlockHeader) == kHeaderSize);

// Largest parameter body of any plug-in.
constexpr int32 kMaxParamBody = 1024;

// The plug-in's parameter table and body size.
const ParamTable& Params();
int32 BodySize();

// The live body, and its common fields. It holds what the dialog shows,
// which may lie outside the table's ranges until OK corrects it.
void* LiveParams();
inline CommonParams& LiveCommon() { return *static_cast<CommonParams*>(LiveParams()); }
// A copy of the live body with every field held inside its range: what the
// render, the preview and the swatches read. Valid until the next call.
const void* RenderParams();

// The body operations, from the table (and the plug-in's own defaults).
void SetDefaultParams(const FilterRecord* record, void* body);
void CopyParams(const void* from, void* to);
void SwapParams(const void* from, void* to);
void ClampParams(void* body);

void InitParamBlock(const FilterRecord* record, void* block);
int32 CreateParams(FilterRecord* record);
int32 CheckParams(FilterRecord* record);
int32 LoadLiveParams(FilterRecord* record);
// The live body into the handle, clamped, under this plug-in's current
// header, and into the settings file.
int32 StoreLiveParams(FilterRecord* record);

}  // namespace vl
