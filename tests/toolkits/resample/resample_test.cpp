// The resampler against its worked examples: the telling rows of the spline
// tables, the sampler on hand-made tiles (gate, border fallback, clamping,
// rounding of negative differences), the image rectangle at a rate and the
// input rectangle of a mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "toolkits/resample/resample.h"

namespace vl::resample {
namespace {

// A tile over an input rectangle whose samples the test chooses; its
// buffer rows are wider than the rectangle so that a stray read lands on a
// marker value.
template <typename Sample>
struct Source {
  Rect in;
  int32 planes;
  int32 stride;  // samples per row
  std::vector<Sample> data;
  Source(Rect r, int32 p) : in(r), planes(p), stride((r.right - r.left) * p + 3) {
    data.assign(size_t(stride) * size_t(r.bottom - r.top), Sample(77));
  }
  Sample& At(int32 x, int32 y, int32 c = 0) {
    return data[size_t(y - in.top) * size_t(stride) + size_t((x - in.left) * planes + c)];
  }
  Tile<Sample> View() const {
    Tile<Sample> t;
    t.in = in;
    t.out = in;
    t.inData = reinterpret_cast<const uint8*>(data.data());
    t.inRowBytes = stride * int32(sizeof(Sample));
    t.planes = planes;
    return t;
  }
};

TEST(Resample, SplineTablesHoldTheTellingRows) {
  struct Row {
    int32 f, w0, w1, w2;
  };
  const Row rows[] = {{0, 16384, 0, 0},        {1, 16383, 41, 0},        {64, 14231, 3817, -290},
                      {128, 9216, 9216, -1024}, {192, 3817, 14231, -1374}, {255, 41, 16383, -40},
                      {256, 0, 16384, 0}};
  const SplineWeights& w = Spline();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.f);
    EXPECT_EQ(w.w0[r.f], r.w0);
    EXPECT_EQ(w.w1[r.f], r.w1);
    EXPECT_EQ(w.w2[r.f], r.w2);
  }
  // The kernel is symmetric: p0's weight at f is p1's at 256 - f.
  for (int32 f = 0; f <= 256; ++f) ASSERT_EQ(w.w0[f], w.w1[256 - f]) << f;
}

// A 6 x 5 image at (10, 20) whose pixel (x, y), plane c holds a value
// depending on all three.
Source<uint8> Ramp8() {
  Source<uint8> s(Rect{20, 10, 25, 16}, 3);
  for (int32 y = 20; y < 25; ++y)
    for (int32 x = 10; x < 16; ++x)
      for (int32 c = 0; c < 3; ++c) s.At(x, y, c) = uint8((x - 10) * 30 + (y - 20) * 7 + c * 20);
  return s;
}

TEST(Resample, PositionsOnAPixelGiveItInEveryMode) {
  const Source<uint8> s = Ramp8();
  const Tile<uint8> t = s.View();
  for (int32 mode : {0, 1, 2, 7})
    for (int32 y = 20; y < 25; ++y)
      for (int32 x = 10; x < 16; ++x) {
        uint8 px[3];
        SamplePixel8(t, x, y, mode, false, px);
        for (int32 c = 0; c < 3; ++c) {
          ASSERT_EQ(px[c], (x - 10) * 30 + (y - 20) * 7 + c * 20) << mode << " " << x << "," << y;
          ASSERT_EQ(SampleChannel8(t, x, y, mode, true, c), px[c]);
        }
      }
}

TEST(Resample, TheGateAndTheBorder) {
  const Source<uint8> s = Ramp8();
  const Tile<uint8> t = s.View();
  uint8 px[3];
  // The last column is in, a thousandth past it is out (zero, all planes).
  SamplePixel8(t, 15.0, 22.0, kLinear, false, px);
  EXPECT_EQ(px[0], 5 * 30 + 2 * 7);
  SamplePixel8(t, 16 - 0.999, 22.0, kLinear, false, px);
  EXPECT_EQ(px[0] + px[1] + px[2], 0);
  EXPECT_EQ(SampleChannel8(t, 12.0, 19.5, kSpline, false, 1), 0);
  EXPECT_EQ(SampleChannel8(t, NAN, 22.0, kNearest, false, 1), 0);
  // With edge replication a far position takes the border column; spline
  // falls back to linear there.
  for (int32 mode : {kNearest, kLinear, kSpline}) {
    SamplePixel8(t, -100.0, 22.0, mode, true, px);
    EXPECT_EQ(px[2], 2 * 7 + 40) << mode;
    SamplePixel8(t, 1e9, 1e9, mode, true, px);
    EXPECT_EQ(px[0], 5 * 30 + 4 * 7) << mode;
  }
  // Spline inside the one-pixel ring gives the linear result: between 0
  // and 30 at 0.5 that is 15 (the spline would weigh the far taps too).
  Source<uint8> e(Rect{0, 0, 3, 6}, 1);
  const uint8 row[6] = {0, 30, 200, 0, 255, 9};
  for (int32 y = 0; y < 3; ++y)
    for (int32 x = 0; x < 6; ++x) e.At(x, y) = row[x];
  EXPECT_EQ(SampleChannel8(e.View(), 0.5, 1.0, kSpline, false, 0), 15);
  EXPECT_EQ(SampleChannel8(e.View(), 0.5, 1.0, kLinear, false, 0), 15);
  // Inside, with only fx non-zero, the spline differs from linear.
  EXPECT_NE(SampleChannel8(e.View(), 1.5, 1.0, kSpline, false, 0),
            SampleChannel8(e.View(), 1.5, 1.0, kLinear, false, 0));
  // Nearest rounds half up: 0.5 is column 1.
  EXPECT_EQ(SampleChannel8(e.View(), 0.5, 1.0, kNearest, false, 0), 30);
  EXPECT_EQ(SampleChannel8(e.View(), 0.49, 1.0, kNearest, false, 0), 0);
}

// One row of taps p-1, p0, p1, p2 at columns 0..3 (and copies above and
// below, so that only fx matters), sampled between p0 and p1.
int32 SplineRow8(std::initializer_list<int32> taps, int32 fx) {
  Source<uint8> s(Rect{0, 0, 3, 5}, 1);
  int32 x = 0;
  for (int32 v : taps) {
    for (int32 y = 0; y < 3; ++y) s.At(x, y) = uint8(v);
    ++x;
  }
  return SampleChannel8(s.View(), 1 + fx / 256.0, 1.0, kSpline, false, 0);
}

TEST(Resample, RoundingAndClampingAsWritten) {
  // Linear at one half: 0 -> 255 gives 128, and 255 -> 0 too (the negative
  // difference rounds toward minus infinity: 255 - 127).
  Source<uint8> s(Rect{0, 0, 1, 2}, 1);
  s.At(0, 0) = 0, s.At(1, 0) = 255;
  EXPECT_EQ(SampleChannel8(s.View(), 0.5, 0.0, kLinear, false, 0), 128);
  s.At(0, 0) = 255, s.At(1, 0) = 0;
  EXPECT_EQ(SampleChannel8(s.View(), 0.5, 0.0, kLinear, false, 0), 128);

  EXPECT_EQ(SplineRow8({0, 0, 255, 255, 0}, 128), 128);
  EXPECT_EQ(SplineRow8({255, 255, 0, 0, 0}, 64), 200);
  EXPECT_EQ(SplineRow8({0, 0, 0, 255, 0}, 128), 0);    // -16 before the clamp
  EXPECT_EQ(SplineRow8({0, 255, 255, 0, 0}, 128), 255);  // 287 before it

  // 16 bits: the overshoot is stored as 32768, the undershoot as 0; the two
  // passes keep their row results unclamped.
  Source<uint16> d(Rect{0, 0, 4, 4}, 1);
  const uint16 bump[4] = {0, 32768, 32768, 0};
  for (int32 y = 0; y < 4; ++y)
    for (int32 x = 0; x < 4; ++x) d.At(x, y) = uint16(bump[x] && bump[y] ? 32768 : 0);
  EXPECT_EQ(SampleChannel16(d.View(), 1.5, 1.5, kSpline, false, 0), 32768);
  uint16 px = 1;
  SamplePixel16(d.View(), 1.5, 1.0, kSpline, false, &px);
  EXPECT_EQ(px, 32768);
  for (int32 y = 0; y < 4; ++y)
    for (int32 x = 0; x < 4; ++x) d.At(x, y) = uint16(x == 3 ? 32768 : 0);
  EXPECT_EQ(SampleChannel16(d.View(), 1.5, 1.0, kSpline, false, 0), 0);
  // A 16-bit linear step uses the same 8-bit fractions: a quarter of 32768.
  EXPECT_EQ(SampleChannel16(d.View(), 2.25, 1.0, kLinear, false, 0), 8192);
  EXPECT_EQ(SampleChannel16(d.View(), 2.25, 1.25, kLinear, false, 0), 8192);
}

// In two dimensions the spline is the column step over four row steps, each
// as the formula writes it.
TEST(Resample, SplineInTwoDimensionsIsRowsThenAColumn) {
  Source<uint16> s(Rect{5, 3, 11, 10}, 2);
  uint32 seed = 12345;
  for (int32 y = 5; y < 11; ++y)
    for (int32 x = 3; x < 10; ++x)
      for (int32 c = 0; c < 2; ++c) {
        seed = seed * 1103515245u + 12345u;
        s.At(x, y, c) = uint16((seed >> 8) % 32769);
      }
  const SplineWeights& w = Spline();
  const Tile<uint16> t = s.View();
  for (double x : {4.0, 4.3, 6.77, 7.999})
    for (double y : {6.0, 6.5, 8.9}) {
      const auto X = int32(256 * x), Y = int32(256 * y);
      const int32 xi = X >> 8, fx = X & 255, yi = Y >> 8, fy = Y & 255;
      uint16 px[2];
      SamplePixel16(t, x, y, kSpline, false, px);
      for (int32 c = 0; c < 2; ++c) {
        auto p = [&](int32 i, int32 j) { return int32(s.At(i, j, c)); };
        int32 want;
        if (fx == 0 && fy == 0) {
          want = p(xi, yi);
        } else if (fy == 0) {
          want = SplineStep(w, p(xi - 1, yi), p(xi, yi), p(xi + 1, yi), p(xi + 2, yi), fx);
        } else {
          int32 r[4];
          for (int32 k = 0; k < 4; ++k) {
            const int32 j = yi - 1 + k;
            r[k] = fx ? SplineStep(w, p(xi - 1, j), p(xi, j), p(xi + 1, j), p(xi + 2, j), fx) : p(xi, j);
          }
          want = SplineStep(w, r[0], r[1], r[2], r[3], fy);
        }
        want = want < 0 ? 0 : (want > 32767 ? 32768 : want);
        EXPECT_EQ(px[c], want) << x << "," << y << " plane " << c;
        EXPECT_EQ(SampleChannel16(t, x, y, kSpline, true, c), want);
      }
    }
}

// The fast sampler gives the general one's bytes everywhere: inside, in the
// border ring, beyond it, on the pixels and between them, every mode, with
// and without edge replication, whole pixels and single planes.
template <typename Sample>
void ExpectFastEqualsGeneral(uint32 seed) {
  Source<Sample> s(Rect{3, 7, 14, 20}, 3);
  std::mt19937 rng(seed);
  for (Sample& v : s.data) v = Sample(sizeof(Sample) == 1 ? rng() % 256 : rng() % 32769);
  const Tile<Sample> t = s.View();
  const SourceView<Sample> view(t);
  std::uniform_real_distribution<double> xs(3.0, 23.0), ys(-1.0, 17.0);
  for (int32 i = 0; i < 20000; ++i) {
    double x = xs(rng), y = ys(rng);
    if (i % 4 == 0) x = std::floor(x);
    if (i % 6 == 0) y = std::floor(y);
    for (int32 mode : {0, 1, 2})
      for (bool edge : {false, true}) {
        Sample a[3], b[3];
        SampleInto(t, x, y, mode, edge, 0, 3, a);
        SampleFast(view, Spline(), x, y, mode, edge, 0, 3, b);
        ASSERT_TRUE(a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) << x << "," << y << " mode " << mode;
        SampleInto(t, x, y, mode, edge, 2, 1, a);
        SampleFast(view, Spline(), x, y, mode, edge, 2, 1, b);
        ASSERT_EQ(a[0], b[0]) << x << "," << y << " mode " << mode << " plane 2";
      }
  }
}

TEST(Resample, FastSamplerGivesTheGeneralOnesBytes) {
  ExpectFastEqualsGeneral<uint8>(1);
  ExpectFastEqualsGeneral<uint16>(2);
}

TEST(Resample, ImageRectangleAtTheHostsRate) {
  ImageInfo image;
  image.width = 100, image.height = 50;
  struct Case {
    Fixed rate;
    uint32 host;
    int32 bottom, right;
  };
  const Case cases[] = {
      {3 << 16, kHostSig8BIM, 18, 34}, {3 << 16, FourCC("vlnt"), 17, 34}, {0x18000, kHostSig8BIM, 50, 100},
      {0x10000, FourCC("vlnt"), 50, 100}, {4 << 16, kHostSig8BIM, 14, 26}, {4 << 16, 0, 13, 25},
  };
  for (const Case& c : cases) {
    image.inputRate = c.rate, image.hostSig = c.host;
    const Rect r = ScaledImageRect(image);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, c.bottom) << c.rate << " " << c.host;
    EXPECT_EQ(r.right, c.right) << c.rate << " " << c.host;
  }
}

TEST(Resample, InputRectangleOfAMapping) {
  const Rect image{0, 0, 100, 100};
  auto identity = [](double x, double y, double* sx, double* sy) { *sx = x, *sy = y; };
  auto expect = [](const Rect& r, int32 top, int32 left, int32 bottom, int32 right) {
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.bottom, bottom);
    EXPECT_EQ(r.right, right);
  };
  expect(MappedInputRect(Rect{10, 20, 74, 84}, identity, 0, 0, image, false), 8, 18, 77, 87);
  expect(MappedInputRect(Rect{10, 20, 74, 84}, identity, 0, 0, image, true), 0, 0, 100, 100);
  // All of the source right of the image: one column is asked for.
  auto right = [](double x, double y, double* sx, double* sy) { *sx = x + 500, *sy = y; };
  expect(MappedInputRect(Rect{10, 20, 74, 84}, right, 0, 0, image, false), 8, 99, 77, 100);
  auto above = [](double x, double y, double* sx, double* sy) { *sx = x, *sy = y - 1e12; };
  expect(MappedInputRect(Rect{10, 20, 74, 84}, above, 0, 0, image, false), 0, 18, 1, 87);
  // A radial pull toward the centre (50, 50): on a tile across the
  // vertical axis the top row's extreme lies on the axis, not at a corner.
  auto pinch = [](double x, double y, double* sx, double* sy) {
    const double u = x - 50, v = y - 50, s = std::sqrt(u * u + v * v + 2500.0);
    *sx = 50 + u * 50 / s, *sy = 50 + v * 50 / s;
  };
  const Rect across{0, 40, 20, 60};
  const Rect r = MappedInputRect(across, pinch, 50, 50, image, false);
  double sx, sy;
  pinch(50, 0.5, &sx, &sy);
  EXPECT_EQ(r.top, int32(sy) - 2);
  pinch(40.5, 0.5, &sx, &sy);
  EXPECT_LT(r.top, int32(sy) - 2);
  // Off the axes only the corners count.
  const Rect r2 = MappedInputRect(Rect{0, 0, 20, 20}, pinch, 50, 50, image, false);
  int32 minX = 1000, minY = 1000;
  for (double x : {0.5, 19.5})
    for (double y : {0.5, 19.5}) {
      pinch(x, y, &sx, &sy);
      minX = std::min(minX, int32(sx)), minY = std::min(minY, int32(sy));
    }
  EXPECT_EQ(r2.top, minY - 2);
  EXPECT_EQ(r2.left, minX - 2);
}

}  // namespace
}  // namespace vl::resample
