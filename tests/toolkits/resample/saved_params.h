// The values a parameter file holds, read by field name from the linked
// plug-in's table: what the tool's --set left there after OK.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/params/param_block.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {

inline int32 SavedValue(const fs::path& file, const char* name) {
  const std::string bytes = Slurp(file);
  if (bytes.size() != size_t(ThisPlugin().blockSize)) return INT32_MIN;
  std::vector<uint8_t> body(bytes.size() - kHeaderSize);
  TableSwap(Params(), bytes.data() + kHeaderSize, body.data());
  const ParamField* f = FindField(Params(), name);
  return f ? GetField(body.data(), *f) : INT32_MIN;
}

}  // namespace vl::test
