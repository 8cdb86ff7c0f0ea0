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

// The host's colour services. A host without them, or one that cannot do
// what is asked, answers errPlugInHostInsufficient.
// The colour picker, starting at rgb (8-bit terms), no prompt: noErr with
// the choice in rgb; a cancel or a failure leaves rgb as it was.
int16 ChooseColour(const FilterRecord* record, int16 rgb[3]);
// Converts components (the interface's terms: 8-bit RGB, CMYK with 255 for
// no ink, grey, Lab with L 0..255 and a, b 0..255 around 128, HSB with hue
// in degrees) from one colour space code to another, in place; on failure
// the components are left as they were.
int16 ConvertColour(const FilterRecord* record, int16 from, int16 to, int16 components[4]);
// The colour space of an image mode (8 or 16 bits), or
// plugIncolorServicesChosenSpace when the services have none (multichannel,
// duotone, indexed, bitmap).
int16 ColourSpaceOfMode(int32 mode);

// The host's watch cursor: level 1 suspends it, 0 resumes it.
void SetWatchSuspension(const FilterRecord* record, int32 level);

}  // namespace vl
