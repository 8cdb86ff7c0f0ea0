// A blur worked out on the whole image, for the plug-ins' tests: the image
// padded by repeating its edge, then tent lines along every row and every
// column of it in pieces of at most a tile. What rendering tile by tile
// through a host that pads input must give.
#pragma once

#include <algorithm>
#include <vector>

#include "toolkits/blur/blur.h"

namespace vl::blur::test {

// Red, green and blue of a width x height image of planes samples a pixel
// (sample(x, y, c) reads it, clamping is done here), blurred by a tent of
// radius margin; three samples a pixel.
template <typename Sample, typename Read>
std::vector<Sample> WholeImageTent(int32 width, int32 height, int32 margin, Read sample) {
  auto at = [&](int32 x, int32 y, int32 c) {
    return Sample(sample(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1), c));
  };
  const int32 pw = width + 2 * margin, ph = height + 2 * margin;
  std::vector<Sample> rows(size_t(pw) * size_t(ph) * 3), out(size_t(width) * size_t(height) * 3);
  std::vector<Sample> line(size_t(pw + 2 * margin)), col(size_t(ph + 2 * margin)), res(static_cast<size_t>(height));
  for (int32 y = 0; y < ph; ++y)
    for (int32 c = 0; c < 3; ++c) {
      for (int32 x = 0; x < pw + 2 * margin; ++x) line[size_t(x)] = at(x - 2 * margin, y - margin, c);
      for (int32 x0 = 0; x0 < width; x0 += kTileSize)
        TentLine(line.data() + 2 * margin + x0, 1, &rows[size_t((y * pw + margin + x0) * 3 + c)], 3,
                 std::min(kTileSize, width - x0), margin);
    }
  for (int32 x = 0; x < width; ++x)
    for (int32 c = 0; c < 3; ++c) {
      for (int32 y = 0; y < ph; ++y) col[size_t(y)] = rows[size_t((y * pw + margin + x) * 3 + c)];
      for (int32 y0 = 0; y0 < height; y0 += kTileSize)
        TentLine(col.data() + margin + y0, 1, res.data() + y0, 1, std::min(kTileSize, height - y0), margin);
      for (int32 y = 0; y < height; ++y) out[size_t((y * width + x) * 3 + c)] = res[size_t(y)];
    }
  return out;
}

// The same with a radius per image row (rowRadius[y] for rows -margin ..
// height + margin - 1): each padded row blurred by its own radius, then the
// columns by the row radii as a map.
template <typename Sample, typename Read>
std::vector<Sample> WholeImageRows(int32 width, int32 height, int32 margin, const uint8* rowRadius, Read sample) {
  auto at = [&](int32 x, int32 y, int32 c) {
    return Sample(sample(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1), c));
  };
  const int32 pw = width + 2 * margin, ph = height + 2 * margin;
  std::vector<Sample> rows(size_t(pw) * size_t(ph) * 3), out(size_t(width) * size_t(height) * 3);
  std::vector<Sample> line(size_t(pw + 2 * margin)), col(size_t(ph + 2 * margin)), res(static_cast<size_t>(height));
  for (int32 y = 0; y < ph; ++y)
    for (int32 c = 0; c < 3; ++c) {
      for (int32 x = 0; x < pw + 2 * margin; ++x) line[size_t(x)] = at(x - 2 * margin, y - margin, c);
      for (int32 x0 = 0; x0 < width; x0 += kTileSize)
        TentLine(line.data() + 2 * margin + x0, 1, &rows[size_t((y * pw + margin + x0) * 3 + c)], 3,
                 std::min(kTileSize, width - x0), int32(rowRadius[y - margin]));
    }
  for (int32 x = 0; x < width; ++x)
    for (int32 c = 0; c < 3; ++c) {
      for (int32 y = 0; y < ph; ++y) col[size_t(y)] = rows[size_t((y * pw + margin + x) * 3 + c)];
      for (int32 y0 = 0; y0 < height; y0 += kTileSize)
        TentLineVar(col.data() + margin + y0, 1, res.data() + y0, 1, rowRadius + y0, 1,
                    std::min(kTileSize, height - y0), margin);
      for (int32 y = 0; y < height; ++y) out[size_t((y * width + x) * 3 + c)] = res[size_t(y)];
    }
  return out;
}

}  // namespace vl::blur::test
