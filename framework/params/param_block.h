// The parameter block in the host's parameters handle: a 24-byte header
// (signature, "Prms", version, variant tag, variant number, reserved word)
// and the plug-in's body, every integer in machine order.
#pragma once

#include "interface/host_api.h"

namespace vl {

constexpr uint32 kParamType = FourCC("Prms");
constexpr int32 kReservedInMemory = 1684;
constexpr int32 kReservedInFile = 1685;

int32 BodySize();  // the plug-in's block size less the header

void InitParamBlock(FilterRecord* record, void* block);
int32 CreateParams(FilterRecord* record);
int32 CheckParams(FilterRecord* record);
int32 LoadLiveParams(FilterRecord* record);
int32 StoreLiveParams(FilterRecord* record);

}  // namespace vl
