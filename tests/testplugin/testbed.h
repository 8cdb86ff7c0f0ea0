// The test plug-ins: a gain and offset on the first three planes, read
// through a table kept in the scratch block so that the scratch block's life
// shows in the output. Never shipped. The same code builds "Testbed" (whole
// numbers, pan-only preview) and, with VL_TESTBED_SCALED, "Testprobe" (one
// decimal, pan-and-probe preview, every image mode).
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"

namespace vl::testbed {

#ifdef VL_TESTBED_SCALED
constexpr uint8 kDecimals = 1;  // parameters hold tenths
#else
constexpr uint8 kDecimals = 0;
#endif
constexpr int32 kUnit = kDecimals ? 10 : 1;

struct Body {
  CommonParams common;
  int32 gain;      // percent
  int32 offset;    // added in 8-bit units
  uint16 tag;      // copied, never swapped: kept as the machine wrote it
  uint16 padding;  // neither copied nor stored
  int32 reserved[2];
};
static_assert(sizeof(Body) == 280);

inline constexpr ParamField kFields[] = {
    {.name = "gain", .offset = offsetof(Body, gain), .def = 100 * kUnit, .lo = 0, .hi = 100 * kUnit,
     .control = ParamControl::Slider, .unit = "%", .decimals = kDecimals},
    {.name = "offset", .offset = offsetof(Body, offset), .def = 0, .lo = -180 * kUnit, .hi = 180 * kUnit,
     .control = ParamControl::Slider, .unit = "levels", .decimals = kDecimals},
    {.name = "tag", .offset = offsetof(Body, tag), .width = 2, .flags = kFieldCopy | kFieldFile, .def = 0x1234,
     .lo = 0, .hi = 65535},
};
inline constexpr ParamTable kParams{.fields = kFields};

}  // namespace vl::testbed
