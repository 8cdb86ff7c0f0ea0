// A plug-in's own parameter fields, declared once in a table. The plug-in's
// SetDefaultParams, CopyParams, SwapParams and ClampParams hooks are built on
// the helpers below, so each field's treatment is one flag in one place.
#pragma once

#include "interface/host_api.h"

namespace vl {

// Offsets of the common fields in every body.
constexpr int32 kShowDialogOffset = 0;
constexpr int32 kParamNameOffset = 4;
constexpr int32 kOwnFieldsOffset = 260;
constexpr int32 kHeaderSize = 24;

enum ParamFieldFlags : uint8 {
  kFieldSigned = 1,  // the value is signed (otherwise unsigned)
  kFieldCopy = 2,    // copied by CopyParams
  kFieldSwap = 4,    // byte-swapped by SwapParams (otherwise copied as it stands)
  kFieldClamp = 8,   // forced into lo..hi by ClampParams
  kFieldFile = 16,   // written to and read from files by SwapParams
};
// The usual field: copied, swapped, clamped and stored.
constexpr uint8 kFieldStd = kFieldCopy | kFieldSwap | kFieldClamp | kFieldFile;

struct ParamField {
  const char* name;  // lowerCamelCase, as the parameter is known to users
  uint16 offset;     // in the body
  uint8 width;       // bytes of one element: 1, 2 or 4
  uint8 flags;
  int32 def;
  int32 lo;
  int32 hi;
  uint16 count = 1;  // elements of an array field
};

struct ParamTable {
  const ParamField* fields;
  int32 count;
  // Most plug-ins convert showDialog in files like any 32-bit field; some
  // store it in machine order, and files already written depend on it.
  bool swapShowDialog;
};

int32 GetField(const void* body, const ParamField& f, int32 index = 0);
void SetField(void* body, const ParamField& f, int32 value, int32 index = 0);
const ParamField* FindField(const ParamTable& table, const char* name);

// showDialog = 1, paramName = "Untitled parameters", every field its default.
void TableDefaults(const ParamTable& table, void* body);
// showDialog, paramName and the fields flagged kFieldCopy.
void TableCopy(const ParamTable& table, const void* from, void* to);
// showDialog (converted or not), paramName byte for byte, and each field
// flagged kFieldFile, byte-swapped when flagged kFieldSwap. Serves both
// directions.
void TableSwap(const ParamTable& table, const void* from, void* to);
void TableClamp(const ParamTable& table, void* body);

}  // namespace vl
