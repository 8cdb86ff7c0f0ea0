// A kernel's render of a whole image over tiles of a given size, each
// tile's input rectangle filled by repeating the image's edge (as our host
// pads input): the same image over 256 x 256 tiles by the plain walk is what
// any tiling by the fast one must give.
#pragma once

#include <algorithm>
#include <random>
#include <vector>

#include "framework/core/render.h"

namespace vl::blur::test {

template <typename Sample>
std::vector<Sample> NoiseImage(int32 width, int32 height, int32 planes, uint32 seed) {
  std::mt19937 rng(seed);
  std::vector<Sample> image(size_t(width) * size_t(height) * size_t(planes));
  // Smooth enough that a blur keeps some of it, with noise on top.
  for (size_t i = 0; i < image.size(); ++i) {
    const uint32 top = sizeof(Sample) == 1 ? 255 : 32768;
    const uint32 base = uint32((i / size_t(planes) % size_t(width)) * 3 + i / (size_t(width) * planes)) % 200;
    image[i] = Sample((base + rng() % 56) * top / 255);
  }
  return image;
}

// Runs process(tile) over image (width x height, planes samples a pixel)
// tile by tile; out starts as a copy of image.
template <typename Sample, typename Kernel, typename Process>
std::vector<Sample> RenderByTiles(const std::vector<Sample>& image, int32 width, int32 height, int32 planes,
                                  const typename Kernel::State& s, const ImageInfo& info, TileExtent extent,
                                  std::vector<uint8>& scratch, Process process) {
  std::vector<Sample> out = image, in;
  const Rect area{0, 0, int16(height), int16(width)};
  Rect o{0, 0, 0, 0};
  while (TileWalk(&o, area, extent)) {
    const Rect r = Kernel::InputRect(s, o, info);
    const int32 iw = r.right - r.left, ih = r.bottom - r.top;
    in.resize(size_t(iw) * size_t(ih) * size_t(planes));
    for (int32 y = 0; y < ih; ++y)
      for (int32 x = 0; x < iw; ++x) {
        const int32 sx = std::clamp(r.left + x, 0, width - 1), sy = std::clamp(r.top + y, 0, height - 1);
        std::copy_n(&image[size_t(sy * width + sx) * size_t(planes)], planes, &in[size_t(y * iw + x) * size_t(planes)]);
      }
    const Tile<Sample> t{r,
                         o,
                         reinterpret_cast<const uint8*>(in.data()),
                         int32(size_t(iw) * size_t(planes) * sizeof(Sample)),
                         reinterpret_cast<uint8*>(&out[size_t(o.top * width + o.left) * size_t(planes)]),
                         int32(size_t(width) * size_t(planes) * sizeof(Sample)),
                         planes,
                         scratch.data()};
    process(t);
  }
  return out;
}

}  // namespace vl::blur::test
