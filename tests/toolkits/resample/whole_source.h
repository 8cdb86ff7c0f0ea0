// What a geometric plug-in's render must give, computed without the host:
// the kernel's plain walk over the same 256 x 256 tiles, each reading the
// whole image as its input. A render through the host, whose tiles read only
// the input rectangles the kernel asked for, must give the same bytes: the
// rectangles hold every pixel the samplers reach.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "framework/core/render.h"
#include "host/image.h"

namespace vl::test {

inline ImageInfo InfoOf(const host::Image& im) {
  ImageInfo i;
  i.width = im.width, i.height = im.height;
  i.planes = im.planes, i.depth = im.depth, i.mode = im.Mode();
  i.filter = Rect{0, 0, int16(im.height), int16(im.width)};
  i.padding = true;
  i.hostSig = kHostSig8BIM;
  return i;
}

// The host hands CMYK to a plug-in with its colour planes inverted (255,
// or 32768, is no ink) and inverts what comes back.
inline void InvertInk(host::Image* im) {
  if (im->model != host::ColourModel::CMYK) return;
  for (int32 y = 0; y < im->height; ++y)
    for (int32 x = 0; x < im->width; ++x)
      for (int32 c = 0; c < 4; ++c) {
        const size_t at = size_t(x) * size_t(im->planes) + size_t(c);
        if (im->depth == 16) {
          im->Row16(y)[at] = uint16(32768 - im->Row16(y)[at]);
        } else {
          im->Row(y)[at] = uint8(255 - im->Row(y)[at]);
        }
      }
}

// Kernel::ProcessPlain over the image's tiles; planes a kernel does not
// write keep the source's values (as the host's output buffer holds them).
template <class Kernel>
host::Image RenderWholeSource(const typename Kernel::Params& p, host::Image in) {
  InvertInk(&in);
  typename Kernel::State state{};
  const ImageInfo info = InfoOf(in);
  EXPECT_EQ(Kernel::Prepare(p, info, state), noErr);
  host::Image out = in;
  const Rect whole{0, 0, int16(in.height), int16(in.width)};
  Rect tile{0, 0, 0, 0};
  while (TileWalk(&tile, whole)) {
    const int32 bytes = in.BytesPerSample() * in.planes;
    auto run = [&](auto sample) {
      using Sample = decltype(sample);
      Tile<Sample> t;
      t.in = whole;
      t.out = tile;
      t.inData = in.data.data();
      t.inRowBytes = in.RowBytes();
      t.outData = out.Row(tile.top) + size_t(tile.left) * size_t(bytes);
      t.outRowBytes = out.RowBytes();
      t.planes = in.planes;
      Kernel::ProcessPlain(state, t);
    };
    if (in.depth == 16) {
      run(uint16{});
    } else {
      run(uint8{});
    }
  }
  InvertInk(&out);
  return out;
}

// Same bytes, or the first pixel that differs.
inline ::testing::AssertionResult SameImage(const host::Image& got, const host::Image& want) {
  if (got.data.size() != want.data.size()) return ::testing::AssertionFailure() << "sizes differ";
  const size_t pixel = size_t(want.BytesPerSample() * want.planes);
  for (size_t i = 0; i < want.data.size(); ++i)
    if (got.data[i] != want.data[i]) {
      const size_t p = i / pixel;
      return ::testing::AssertionFailure() << "first difference at pixel " << p % size_t(want.width) << ","
                                           << p / size_t(want.width) << ", byte " << i % pixel << ": "
                                           << int(got.data[i]) << " instead of " << int(want.data[i]);
    }
  return ::testing::AssertionSuccess();
}

}  // namespace vl::test
