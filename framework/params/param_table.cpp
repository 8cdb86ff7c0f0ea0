/*
 * Reads, writes, defaults, copies, converts and clamps a parameter body as a ParamTable describes
 * it. Element k of a field sits at its offset plus k times its stride and is 1, 2 or 4 bytes wide.
 * All single-value access goes through GetField and SetField, which TableDefaults and TableClamp
 * use, while TableCopy and TableSwap move raw bytes. Each body begins with CommonParams, which the
 * copy and swap routines handle before they walk the table.
 */
#include "framework/params/param_table.h"

#include <cstring>

#include "framework/core/utils.h"

namespace vl {

namespace {

// Length-prefixed like paramName: the leading escape byte is the length prefix, and sizeof minus
// one leaves out the terminating zero the literal adds.
const uint8 kUntitled[] = "\023Untitled parameters";

// Example: offset 300, width 2, stride 8 and index 2 give byte 316, which lets two arrays
// interleave.
uint8* At(void* body, const ParamField& f, int32 index) {
  return static_cast<uint8*>(body) + f.offset + index * FieldStride(f);
}
const uint8* At(const void* body, const ParamField& f, int32 index) {
  return static_cast<const uint8*>(body) + f.offset + index * FieldStride(f);
}

}  // namespace

// memcpy means no alignment is needed. kFieldSigned decides how 1- and 2-byte values widen: a
// 2-byte 0xFFFF reads -1 signed and 65535 unsigned. Every other width is read as 4 bytes.
int32 GetField(const void* body, const ParamField& f, int32 index) {
  const uint8* p = At(body, f, index);
  const bool s = f.flags & kFieldSigned;
  switch (f.width) {
    case 1:
      return s ? int32(int8(*p)) : int32(*p);
    case 2: {
      uint16 v;
      std::memcpy(&v, p, 2);
      return s ? int32(int16(v)) : int32(v);
    }
    default: {
      int32 v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Narrow fields keep only the low bytes of value, so 300 in a 1-byte field stores 44; TableClamp,
// not this, enforces lo..hi.
void SetField(void* body, const ParamField& f, int32 value, int32 index) {
  uint8* p = At(body, f, index);
  switch (f.width) {
    case 1:
      *p = uint8(value);
      break;
    case 2: {
      const uint16 v = uint16(value);
      std::memcpy(p, &v, 2);
      break;
    }
    default:
      std::memcpy(p, &value, 4);
      break;
  }
}

// Both characters are ORed with 0x20, which folds ASCII capitals to lower case. Both strings must
// end together, so a prefix never matches. The first match in table order wins.
const ParamField* FindField(const ParamTable& table, const char* name) {
  for (const ParamField& f : table.fields) {
    const char* a = f.name;
    const char* b = name;
    while (*a && *b && (*a | 0x20) == (*b | 0x20)) ++a, ++b;
    if (!*a && !*b) return &f;
  }
  return nullptr;
}

void TableDefaults(const ParamTable& table, void* body) {
  auto* common = static_cast<CommonParams*>(body);
  common->showDialog = 1;
  std::memcpy(common->paramName, kUntitled, sizeof kUntitled - 1);
  for (const ParamField& f : table.fields) {
    for (int32 k = 0; k < f.count; ++k) SetField(body, f, f.defaults ? f.defaults[k] : f.def, k);
  }
}

void TableCopy(const ParamTable& table, const void* from, void* to) {
  const uint8* s = static_cast<const uint8*>(from);
  uint8* d = static_cast<uint8*>(to);
  std::memmove(d, s, sizeof(CommonParams));
  for (const ParamField& f : table.fields) {
    if (!(f.flags & kFieldCopy)) continue;
    for (int32 k = 0; k < f.count; ++k)
      std::memmove(d + f.offset + k * FieldStride(f), s + f.offset + k * FieldStride(f), f.width);
  }
}

// Swapping is its own inverse, so one routine serves both directions. Fields without kFieldFile
// keep what to already held.
void TableSwap(const ParamTable& table, const void* from, void* to) {
  const uint8* s = static_cast<const uint8*>(from);
  uint8* d = static_cast<uint8*>(to);
  constexpr size_t kShow = offsetof(CommonParams, showDialog), kName = offsetof(CommonParams, paramName);
  if (table.showDialogInMachineOrder) {
    std::memmove(d + kShow, s + kShow, 4);
  } else {
    Swap32To(s + kShow, d + kShow);
  }
  std::memmove(d + kName, s + kName, 256);
  for (const ParamField& f : table.fields) {
    if (!(f.flags & kFieldFile)) continue;
    for (int32 k = 0; k < f.count; ++k) {
      const uint8* p = s + f.offset + k * FieldStride(f);
      uint8* q = d + f.offset + k * FieldStride(f);
      if (!(f.flags & kFieldSwap) || f.width == 1) {
        std::memmove(q, p, f.width);
      } else if (f.width == 2) {
        uint16 v;
        std::memcpy(&v, p, 2);
        v = Swap16(v);
        std::memcpy(q, &v, 2);
      } else {
        Swap32To(p, q);
      }
    }
  }
}

// Each element of a kFieldClamp field is read, clamped and written back: with lo 0 and hi 100, -5
// becomes 0 and 140 becomes 100.
void TableClamp(const ParamTable& table, void* body) {
  for (const ParamField& f : table.fields) {
    if (!(f.flags & kFieldClamp)) continue;
    for (int32 k = 0; k < f.count; ++k) SetField(body, f, Clamp(GetField(body, f, k), f.lo, f.hi), k);
  }
}

}  // namespace vl
