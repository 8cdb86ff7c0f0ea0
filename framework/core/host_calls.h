// The host's suites as the framework uses them.
#pragma once

#include "interface/host_api.h"

namespace vl {

// The handle suite is usable when its version is 1, it has more than five
// routines and new, dispose, get-size, set-size, lock and unlock are present.
bool HandleSuiteUsable(const FilterRecord* record);
Handle NewHandle(const FilterRecord* record, int32 size);  // null when unusable or out of memory
void* LockHandle(const FilterRecord* record, Handle h, bool moveHigh);
void UnlockHandle(const FilterRecord* record, Handle h);
void DisposeHandle(const FilterRecord* record, Handle h);
// The host's size of h; 0 when the host does not tell.
int32 HandleSize(const FilterRecord* record, Handle h);

// A block from the handle suite whose handle sits in the 4 (8 on 64-bit)
// bytes in front of the returned pointer, as the scratch and display buffers
// keep it. Null on failure; *error receives -108 or -114.
void* AllocBlock(const FilterRecord* record, int32 size, int16* error);
void FreeBlock(const FilterRecord* record, void* block);

// The host's watch cursor: level 1 suspends it, 0 resumes it.
void SetWatchSuspension(const FilterRecord* record, int32 level);

}  // namespace vl
