// The plug-in's render from an arbitrary parameter block, as a host repeats
// the last filter with the parameters it kept: no parameters selector (so no
// clamping), the dialog flag cleared, a small image. The first bytes choose
// the image and the area filtered:
//   [0] bit 0: 16 bits; bit 1: four planes; bit 2: a filter rectangle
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefix) return 0;
  const bool deep = data[0] & 1, alpha = data[0] & 2, partial = data[0] & 4;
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
  const host::Image in = fuzz::TestImage(width, height, alpha ? 4 : 3, deep ? 16 : 8);
  host::Image out;
  const host::RunResult r = host.Apply(in, &out, /*repeat=*/true, &rect);
  if (r.ok() && (out.width != width || out.height != height || out.planes != in.planes ||
                 out.depth != in.depth || out.data.size() != in.data.size())) {
    std::abort();
  }
  return 0;
}
