// The pictures every plug-in carries, drawn in code: the about bitmap
// (425 x 250), the dialog's strip (20 x 800) and the icon's images. The
// build writes them into the Windows resources; the headless dialogs paint
// them from here, so that both show the same pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace vl::art {

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;     // top-down rows of r, g, b
  std::vector<uint8_t> opaque;  // 1 where the picture shows; empty: all of it
};

Picture About();
Picture Strip();
// The icon at size x size: a lens, transparent outside its disc.
Picture Icon(int32_t size);

// The picture of a bitmap or icon resource id (16000 the about bitmap,
// 16001 the strip, 16002 the icon at 16 x 16); empty for another id.
Picture OfResource(int32_t id);

}  // namespace vl::art
