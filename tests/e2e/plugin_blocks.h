// Parameter blocks of the plug-in linked into a test, written and read by
// field name from its own table: no test spells a byte offset. Include it in
// a test executable that links one plug-in's code library.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/core/utils.h"
#include "framework/params/param_block.h"
#include "host/lib/host.h"

namespace vl::test {

struct FieldValue {
  const char* name;
  int32_t value;
  int32_t element = 0;  // of an array field
};

inline const ParamField* FieldNamed(const char* name) {
  const ParamField* f = FindField(Params(), name);
  if (!f) ADD_FAILURE() << "the parameter table has no field '" << name << "'";
  return f;
}

// The plug-in's defaults (those of its table) with the given fields set, in
// the handle's machine order under the plug-in's header; the dialog flag as
// given (off: a repeat renders with them).
inline std::vector<uint8_t> BlockWith(std::initializer_list<FieldValue> values, bool showDialog = false) {
  const PluginDescriptor& p = ThisPlugin();
  std::vector<uint8_t> block(size_t(p.blockSize), 0);
  InitParamBlock(nullptr, block.data());
  void* body = block.data() + kHeaderSize;
  static_cast<CommonParams*>(body)->showDialog = showDialog ? 1 : 0;
  for (const FieldValue& v : values)
    if (const ParamField* f = FieldNamed(v.name)) SetField(body, *f, v.value, v.element);
  return block;
}

// A field's value in a block in machine order.
inline int32_t FieldOf(const std::vector<uint8_t>& block, const char* name, int32_t element = 0) {
  const ParamField* f = FieldNamed(name);
  if (!f || block.size() < size_t(ThisPlugin().blockSize)) return INT32_MIN;
  return GetField(block.data() + kHeaderSize, *f, element);
}

// The block as a parameter file or the settings file holds it: big-endian,
// each field as the table says, with the reserved word files carry.
inline std::vector<uint8_t> FileBlock(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> file(block.size(), 0);
  BlockHeader header;
  std::memcpy(&header, block.data(), sizeof header);
  header.reserved = kReservedInFile;
  SwapHeader(&header, file.data());
  TableSwap(Params(), block.data() + kHeaderSize, file.data() + kHeaderSize);
  return file;
}

// The host keeps block as its parameters handle (the one a repeat uses).
inline void KeepBlock(host::Host& host, const std::vector<uint8_t>& block) {
  if (host.Parameters()) host::Host::FreeHandle(host.Parameters());
  host.SetParameters(host::Host::NewHandleWith(block));
}

}  // namespace vl::test
