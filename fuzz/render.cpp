// The plug-in's render from an arbitrary parameter block, as a host repeats
// the last filter with the parameters it kept: no parameters selector (so no
// clamping), the dialog flag cleared, a small image in one of the modes the
// plug-in accepts. The first bytes choose the image and the area filtered:
//   [0] bit 0: 16 bits; bit 1: one extra plane (alpha); bit 2: a filter
//       rectangle; bits 3..5: the mode, among those the plug-in's property
//       list names (grey, RGB, CMYK, multichannel, Lab), counted round
//   [1], [2] width and height, 1 to 32
//   [3..6] the rectangle's top, left, bottom, right, within the image
// and the rest is the block, padded with zeros to the plug-in's size, with
// the plug-in's signature written over its first word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/core/plugin.h"
#include "fuzz/plugin_host.h"
#include "host/lib/host.h"

using namespace vl;

namespace {

constexpr size_t kPrefix = 7;
constexpr size_t kShowDialogAt = 24;

struct Mode {
  uint16 bit;  // the property list's supported-modes bit
  host::ColourModel model;
  int32_t planes;  // colour planes
};
constexpr Mode kModes[] = {
    {kModeRGB, host::ColourModel::RGB, 3},         {kModeGray, host::ColourModel::Gray, 1},
    {kModeCMYK, host::ColourModel::CMYK, 4},       {kModeLab, host::ColourModel::Lab, 3},
    {kModeMultichannel, host::ColourModel::Multichannel, 2},
};

// The choice-th of the modes the plug-in accepts, counted round.
Mode ModeOf(int choice) {
  const uint16 accepted = ThisPlugin().resources().pipl.modes;
  int n = 0;
  for (const Mode& m : kModes) n += (accepted & m.bit) ? 1 : 0;
  if (n == 0) return kModes[0];
  choice %= n;
  for (const Mode& m : kModes)
    if ((accepted & m.bit) && choice-- == 0) return m;
  return kModes[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefix) return 0;
  const bool deep = data[0] & 1, alpha = data[0] & 2, partial = data[0] & 4;
  const Mode mode = ModeOf((data[0] >> 3) & 7);
  const int32_t width = 1 + data[1] % 32, height = 1 + data[2] % 32;
  Rect rect{0, 0, int16(height), int16(width)};
  if (partial) {
    rect.top = int16(data[3] % height);
    rect.left = int16(data[4] % width);
    rect.bottom = int16(rect.top + 1 + data[5] % (height - rect.top));
    rect.right = int16(rect.left + 1 + data[6] % (width - rect.left));
  }

  const PluginDescriptor& plugin = ThisPlugin();
  std::vector<uint8_t> block(data + kPrefix, data + size);
  if (block.size() < size_t(plugin.blockSize)) block.resize(size_t(plugin.blockSize), 0);
  std::memcpy(block.data(), &plugin.signature, 4);
  const int32_t noDialog = 0;
  std::memcpy(block.data() + kShowDialogAt, &noDialog, 4);

  host::Host host(fuzz::Plugin());
  host.env.appDataFolder = (fuzz::Folder() / "appdata").string();
  host.SetParameters(host::Host::NewHandleWith(block));
  const host::Image in = fuzz::TestImage(width, height, mode.planes + (alpha ? 1 : 0), deep ? 16 : 8, mode.model);
  host::Image out;
  const host::RunResult r = host.Apply(in, &out, /*repeat=*/true, &rect);
  if (r.ok() && (out.width != width || out.height != height || out.planes != in.planes || out.model != in.model ||
                 out.depth != in.depth || out.data.size() != in.data.size())) {
    std::abort();
  }
  return 0;
}
