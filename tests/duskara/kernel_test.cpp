// Duskara's fast render against the plain walk, pixel by pixel: the ramp
// lookup and walker, the row blend with the tables in locals, and the vector
// row blends where this processor has them must give every byte of the
// plain loop, in both depths, with 3 and 4 samples a pixel, on tiles of any
// width and place.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "plugins/duskara/duskara.h"

namespace vl::duskara {
namespace {

GradientParams Params(int32 rotation, int32 start, int32 end, int32 maximum, int32 minimum, int32 highlight,
                      std::array<uint16, 3> colour) {
  GradientParams p{};
  TableDefaults(kParams, &p);
  p.rotation = rotation, p.start = start, p.end = end;
  p.maximum = maximum, p.minimum = minimum, p.highlight = highlight;
  for (int c = 0; c < 3; ++c) p.colour[c] = colour[c];
  return p;
}

// Samples of every value, with runs of equal pixels so that the vector
// paths see uniform ramps as well as changing ones; 16-bit ones now and
// then beyond the host's scale.
template <typename Sample>
std::vector<Sample> Pixels(size_t count, uint32 seed) {
  std::mt19937 rng(seed);
  std::vector<Sample> v(count);
  for (size_t i = 0; i < count; ++i) {
    if (i > 8 && rng() % 5 == 0) {
      v[i] = v[i - 3];
    } else if constexpr (sizeof(Sample) == 1) {
      v[i] = Sample(rng());
    } else {
      v[i] = Sample(rng() % 16 == 0 ? rng() : rng() % 32769);
    }
  }
  return v;
}

template <typename Sample>
void ExpectSameBytes(const Kernel::State& s, int32 planes, const Rect& out, int32 margin, uint32 seed) {
  const Rect in{int16(out.top - margin), int16(out.left - margin), int16(out.bottom + margin),
                int16(out.right + margin)};
  const int32 inWidth = in.right - in.left, inHeight = in.bottom - in.top;
  const int32 outWidth = out.right - out.left, outHeight = out.bottom - out.top;
  // Rows with room to spare: nothing may be written past a row.
  const int32 inRow = inWidth * planes + 5, outRow = outWidth * planes + 7;
  const std::vector<Sample> source = Pixels<Sample>(size_t(inRow) * size_t(inHeight), seed);
  const std::vector<Sample> before = Pixels<Sample>(size_t(outRow) * size_t(outHeight), seed + 1);
  auto render = [&](bool plain, bool vector, bool wordPermutes = true) {
    std::vector<Sample> result = before;
    const Tile<Sample> t{in, out, reinterpret_cast<const uint8*>(source.data()), int32(inRow * sizeof(Sample)),
                         reinterpret_cast<uint8*>(result.data()), int32(outRow * sizeof(Sample)), planes};
    Kernel::State state = s;
    if (!vector) state.row8 = nullptr, state.row16 = nullptr;
    if (vector && !wordPermutes) state.row16 = FastRow16(planes, false);
    if (plain) {
      Kernel::ProcessPlain(state, t);
    } else {
      Kernel::Process(state, t);
    }
    return result;
  };
  const std::vector<Sample> want = render(true, false);
  EXPECT_TRUE(render(false, false) == want) << "scalar rows";
  EXPECT_TRUE(render(false, true) == want) << "vector rows";
  if constexpr (sizeof(Sample) == 2) {
    EXPECT_TRUE(render(false, true, false) == want) << "vector rows, AVX2 only";
  }
}

TEST(DuskaraKernel, FastPathsGiveThePlainWalksBytes) {
  const GradientParams cases[] = {
      Params(0, 25, 67, 60, 0, 3, {65535, 43690, 0}),
      Params(45, 25, 67, 80, 0, 3, {10280, 28270, 65535}),
      Params(-90, 10, 90, 100, 20, 0, {0, 0, 0}),
      Params(180, 50, 50, 90, 10, 100, {20000, 50000, 65535}),  // a hard edge
      Params(37, 70, 30, 33, 66, 40, {65535, 65535, 65535}),    // start beyond end
      Params(-123, 0, 100, 100, 100, 57, {1, 2, 3}),
  };
  const struct {
    Rect out;
    int32 margin;
  } tiles[] = {
      {{0, 0, 256, 256}, 0},     {{17, 260, 19, 261}, 0},  {{300, 5, 331, 14}, 0},
      {{40, 70, 77, 70 + 37}, 3}, {{1, 1, 6, 250}, 0},       {{90, 512, 95, 512 + 255}, 1},
  };
  uint32 seed = 1;
  for (const GradientParams& p : cases)
    for (int32 rate : {1, 3}) {
      ImageInfo image;
      image.width = 1000, image.height = 700, image.rate = rate;
      for (int32 planes : {3, 4}) {
        image.planes = planes;
        Kernel::State s;
        ASSERT_EQ(Kernel::Prepare(p, image, s), 0);
        for (const auto& t : tiles) {
          SCOPED_TRACE(testing::Message() << "rotation " << p.rotation << " rate " << rate << " planes " << planes
                                          << " tile " << t.out.left << "," << t.out.top);
          ExpectSameBytes<uint8>(s, planes, t.out, t.margin, ++seed);
          ExpectSameBytes<uint16>(s, planes, t.out, t.margin, ++seed);
        }
      }
    }
}

}  // namespace
}  // namespace vl::duskara
