// A hue bar: a static control painted with the hue circle once across,
// inside a one-pixel sunken border, starting 30 degrees before red so that
// six controls spaced evenly above it sit over red, yellow, green, cyan,
// blue and magenta.
#pragma once

#include "interface/host_api.h"
#include "framework/platform/os.h"

namespace vl::ui {

// The colour of a hue (0..1529, 255 per 60 degrees) at full saturation and
// value, as 16-bit levels 0..32768: the colour toolkit's conversion, which
// the plug-in passes in.
using HueColour = void (*)(int32 hue, uint16 rgb[3]);

// The hue of column i of an inner width w.
constexpr int32 HueBarColumn(int32 i, int32 w) {
  const int32 hue = i * 1530 / w - 127;
  return hue < 0 ? hue + 1530 : hue;
}

// Makes control id of the dialog a hue bar; it paints itself from then on.
void AttachHueBar(os::Window dialog, int32 id, HueColour colour);

}  // namespace vl::ui
