// The host's pixel delivery on small images. Expectations are worked out
// here from what a delivered pixel means: explicit loops over the source
// pixels of each block, clamped or filled coordinates, and values by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/lib/pixel_delivery.h"

namespace vl::host {
namespace {

// Samples from a small generator, so that no averaging or offset slip can
// hide behind a regular pattern. 16-bit samples cover 0..32768.
Image Noise(int32_t w, int32_t h, int32_t planes, int32_t depth, uint32_t seed) {
  Image im;
  im.Allocate(w, h, planes, depth, ColourModel::Multichannel);
  uint32_t s = seed;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < w * planes; ++i) {
      s = s * 1664525u + 1013904223u;
      if (depth == 16) {
        im.Row16(y)[i] = uint16_t((s >> 8) % 32769u);
      } else {
        im.Row(y)[i] = uint8_t(s >> 24);
      }
    }
  return im;
}

int At(const Image& im, int x, int y, int p) {
  const size_t i = size_t(x) * size_t(im.planes) + size_t(p);
  return im.depth == 16 ? im.Row16(y)[i] : im.Row(y)[i];
}

// A delivered buffer. Rows carry a few bytes of slack beyond the layout's
// row, to show the row bytes given are the ones used and nothing is written
// past a row.
constexpr int32_t kSlack = 4;
constexpr uint8_t kUntouched = 0xA5;

struct Buffer {
  DeliveryLayout layout;
  int32_t bps = 1;
  int32_t rowBytes = 0;
  std::vector<uint8_t> bytes;

  Buffer(const DeliveryLayout& l, int32_t bytesPerSample)
      : layout(l),
        bps(bytesPerSample),
        rowBytes(l.rowBytes + kSlack),
        bytes(size_t(rowBytes) * size_t(l.height), kUntouched) {}
  int Sample(int i, int j, int p) const {
    const uint8_t* s = bytes.data() + size_t(j) * size_t(rowBytes) +
                       (size_t(i) * size_t(layout.planes) + size_t(p)) * size_t(bps);
    if (bps == 1) return *s;
    uint16_t v;
    std::memcpy(&v, s, 2);
    return v;
  }
  void Set(int i, int j, int p, int v) {
    uint8_t* s = bytes.data() + size_t(j) * size_t(rowBytes) +
                 (size_t(i) * size_t(layout.planes) + size_t(p)) * size_t(bps);
    if (bps == 1) {
      *s = uint8_t(v);
    } else {
      const uint16_t v16 = uint16_t(v);
      std::memcpy(s, &v16, 2);
    }
  }
  bool SlackUntouched() const {
    for (int32_t j = 0; j < layout.height; ++j)
      for (int32_t k = layout.rowBytes; k < rowBytes; ++k)
        if (bytes[size_t(j) * size_t(rowBytes) + size_t(k)] != kUntouched) return false;
    return true;
  }
};

using DeliverFn = void (*)(const Image&, const DeliveryRequest&, uint8_t*, int32_t);

struct Path {
  const char* name;
  DeliverFn fn;
};
// Every path of the input must give the same bytes.
const Path kInputPaths[] = {{"DeliverInput", DeliverInput}, {"DeliverInputGeneral", DeliverInputGeneral}};

Buffer Deliver(DeliverFn fn, const Image& src, const DeliveryRequest& q, bool input = true) {
  DeliveryLayout layout;
  const int16_t e = input ? PlanInput(src, q, &layout) : PlanOutput(src, q, &layout);
  const int32_t w = q.rect.right - q.rect.left, h = q.rect.bottom - q.rect.top, n = q.hiPlane - q.loPlane + 1;
  const DeliveryLayout want{w, h, n, w * n * src.BytesPerSample()};
  EXPECT_EQ(e, noErr);
  EXPECT_EQ(layout.width, want.width);
  EXPECT_EQ(layout.height, want.height);
  EXPECT_EQ(layout.planes, want.planes);
  EXPECT_EQ(layout.rowBytes, want.rowBytes);
  // A refused request delivers nothing: its buffer holds only the marker.
  Buffer b(want, src.BytesPerSample());
  if (e == noErr) fn(src, q, b.bytes.data(), b.rowBytes);
  EXPECT_TRUE(b.SlackUntouched());
  return b;
}

// Source pixel s belongs to delivered pixel k at rate r when it lies in
// [floor(k r), floor((k + 1) r)); a block narrower than a pixel (r < 1)
// still holds the pixel at floor(k r).
bool InBlock(int s, int k, double r) {
  const int a = int(std::floor(k * r)), b = int(std::floor((k + 1) * r));
  return s == a || (s > a && s < b);
}

// The delivered sample at (i, j) of the request's plane p: the average,
// rounded half up, of the source pixels of its block. The reduced image is
// ceil(size / rate) a side; beyond it the edge pixel repeats, or fill stands
// when the request pads with a constant.
int ExpectedInput(const Image& src, const DeliveryRequest& q, int i, int j, int p, int fill = -1) {
  const double r = (q.rate > 0 ? q.rate : 0x10000) / 65536.0;
  const int reducedW = int(std::ceil(src.width / r)), reducedH = int(std::ceil(src.height / r));
  int x = q.rect.left + i, y = q.rect.top + j;
  if (x < 0 || y < 0 || x >= reducedW || y >= reducedH) {
    if (q.padding >= 0) return fill;
    x = std::clamp(x, 0, reducedW - 1);
    y = std::clamp(y, 0, reducedH - 1);
  }
  int64_t sum = 0, count = 0;
  for (int sy = 0; sy < src.height; ++sy)
    for (int sx = 0; sx < src.width; ++sx)
      if (InBlock(sx, x, r) && InBlock(sy, y, r)) sum += At(src, sx, sy, q.loPlane + p), ++count;
  return int((2 * sum + count) / (2 * count));
}

void ExpectInput(const Buffer& b, const Image& src, const DeliveryRequest& q, int fill = -1) {
  for (int j = 0; j < b.layout.height; ++j)
    for (int i = 0; i < b.layout.width; ++i)
      for (int p = 0; p < b.layout.planes; ++p)
        ASSERT_EQ(b.Sample(i, j, p), ExpectedInput(src, q, i, j, p, fill))
            << "pixel " << i << "," << j << " plane " << p;
}

Rect R(int top, int left, int bottom, int right) {
  return Rect{int16(top), int16(left), int16(bottom), int16(right)};
}

// ---- Reduced input -------------------------------------------------------------

// Small rows worked out by hand: half up rounding, blocks of 2, 3 and 1.5
// pixels, and the image's last block cut short.
TEST(DeliveryRate, AveragesBlocksRoundingHalfUpByHand) {
  struct Case {
    const char* what;
    int32_t depth, width, height, rate;
    std::vector<int> source;  // row by row, one plane
    std::vector<int> expected;
  };
  const Case cases[] = {
      // {0,1} is 0.5 -> 1, {2,3} 2.5 -> 3, and the cut block {7} stands alone.
      {"rate 2", 8, 5, 1, 2 << 16, {0, 1, 2, 3, 7}, {1, 3, 7}},
      // {0,0,1} 0.33 -> 0, {2,2,1} 1.67 -> 2, {9} alone.
      {"rate 3", 8, 7, 1, 3 << 16, {0, 0, 1, 2, 2, 1, 9}, {0, 2, 9}},
      // Blocks [0,1) [1,3) [3,4) [4,6): the last holds x = 4 only.
      {"rate 1.5", 8, 5, 1, 0x18000, {10, 3, 4, 250, 99}, {10, 4, 250, 99}},
      // Two rows: {0,1,1,1} 0.75 -> 1; the cut column {5,6} 5.5 -> 6.
      {"rate 2, two rows", 8, 3, 2, 2 << 16, {0, 1, 5, 1, 1, 6}, {1, 6}},
      // Three rows: four 250 and five 251 average 250.56 -> 251; the cut
      // column {4, 5, 4} 4.33 -> 4.
      {"rate 3, three rows", 8, 4, 3, 3 << 16, {250, 250, 250, 4, 250, 251, 251, 5, 251, 251, 251, 4}, {251, 4}},
      // The top of the 16-bit scale: 32767.5 -> 32768.
      {"16-bit rate 2", 16, 5, 1, 2 << 16, {32767, 32768, 1, 2, 5}, {32768, 2, 5}},
      {"16-bit rate 1.5", 16, 5, 1, 0x18000, {32768, 0, 1, 20000, 7}, {32768, 1, 20000, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image src;
    src.Allocate(c.width, c.height, 1, c.depth, ColourModel::Gray);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const int v = c.source[size_t(y * c.width + x)];
        if (c.depth == 16) {
          src.Row16(y)[x] = uint16_t(v);
        } else {
          src.Row(y)[x] = uint8_t(v);
        }
      }
    const int outW = int(c.expected.size());
    const DeliveryRequest q{R(0, 0, 1, outW), 0, 0, c.rate, plugInWantsErrorOnBoundsException};
    for (const Path& path : kInputPaths) {
      SCOPED_TRACE(path.name);
      const Buffer b = Deliver(path.fn, src, q);
      for (int i = 0; i < outW; ++i) EXPECT_EQ(b.Sample(i, 0, 0), c.expected[size_t(i)]) << "pixel " << i;
    }
  }
}

// The whole reduced image and one pixel beyond each side, on images whose
// sides are no multiple of the block, on both depths and for plane subsets:
// every delivered sample against the block average worked out here.
TEST(DeliveryRate, MatchesTheBlockAveragesOfTheSource) {
  const int32_t rates[] = {0, 0x10000, 2 << 16, 3 << 16, 0x18000, 0x2A000, 0x8000};
  const int16_t planeRanges[][2] = {{0, 3}, {1, 2}, {3, 3}};
  for (int32_t depth : {8, 16}) {
    const Image src = Noise(7, 5, 4, depth, 11u + uint32_t(depth));
    for (int32_t rate : rates) {
      const double r = (rate > 0 ? rate : 0x10000) / 65536.0;
      const int reducedW = int(std::ceil(7 / r)), reducedH = int(std::ceil(5 / r));
      for (const auto& planes : planeRanges) {
        const DeliveryRequest q{R(-1, -1, reducedH + 1, reducedW + 1), planes[0], planes[1], rate,
                                plugInWantsEdgeReplication};
        for (const Path& path : kInputPaths) {
          SCOPED_TRACE(testing::Message() << path.name << " depth " << depth << " rate " << rate << " planes "
                                          << planes[0] << ".." << planes[1]);
          ExpectInput(Deliver(path.fn, src, q), src, q);
        }
      }
    }
  }
}

// Where a request lies inside the image at full size with every plane, each
// buffer row is one copy of a source row: the bytes must be the general
// loop's, for the input and for the output's starting pixels, and the
// cases just outside that (an edge crossed, a plane left out, a rate) too.
TEST(DeliveryRows, CopiesGiveTheBytesOfTheGeneralLoop) {
  const struct {
    Rect rect;
    int16_t lo, hi;
    int32_t rate;
  } cases[] = {
      {R(0, 0, 5, 7), 0, 3, 0x10000},    // the whole image
      {R(1, 2, 4, 6), 0, 3, 0x10000},    // inside
      {R(0, 6, 1, 7), 0, 3, 0x10000},    // the last pixel
      {R(2, 3, 6, 7), 0, 3, 0x10000},    // past the bottom
      {R(-1, 0, 2, 7), 0, 3, 0x10000},   // above the top
      {R(1, -2, 3, 3), 0, 3, 0x10000},   // left of the image
      {R(-2, -3, 8, 10), 0, 3, 0x10000},  // beyond every side
      {R(1, 8, 3, 10), 0, 3, 0x10000},    // wholly right of the image
      {R(1, -4, 3, -1), 0, 3, 0x10000},   // wholly left of it
      {R(1, 2, 4, 6), 0, 2, 0x10000},    // a plane left out
      {R(1, 2, 4, 6), 1, 3, 0x10000},
      {R(1, 1, 3, 3), 0, 3, 2 << 16},    // reduced
  };
  using Fn = void (*)(const Image&, const DeliveryRequest&, uint8_t*, int32_t);
  const struct {
    const char* name;
    Fn fast, general;
    bool input;
  } kinds[] = {{"input", DeliverInput, DeliverInputGeneral, true},
               {"output", DeliverOutput, DeliverOutputGeneral, false}};
  for (int32_t depth : {8, 16}) {
    const Image src = Noise(7, 5, 4, depth, 29u + uint32_t(depth));
    for (const auto& c : cases)
      for (const auto& k : kinds) {
        if (!k.input && c.rate != 0x10000) continue;  // the output is always at full size
        const DeliveryRequest q{c.rect, c.lo, c.hi, c.rate, plugInWantsEdgeReplication};
        SCOPED_TRACE(testing::Message() << k.name << " depth " << depth << " rect " << c.rect.top << ","
                                        << c.rect.left << "," << c.rect.bottom << "," << c.rect.right << " planes "
                                        << c.lo << ".." << c.hi << " rate " << c.rate);
        const Buffer fast = Deliver(k.fast, src, q, k.input), general = Deliver(k.general, src, q, k.input);
        EXPECT_TRUE(fast.bytes == general.bytes);
      }
  }
}

// ---- Padding -------------------------------------------------------------------

// At full size the edge pixel of the image repeats beyond every side, for
// the input (with either padding that is no fill) and for the output
// buffer's starting pixels.
TEST(DeliveryPadding, RepeatsTheEdgeBeyondEverySide) {
  const Rect rects[] = {
      R(-2, -3, 6, 8),  // around the whole 5 x 4 image
      R(-3, 1, -1, 4),  // above it only
      R(5, 2, 7, 4),    // below it only
      R(1, -4, 3, -1),  // left of it only
      R(0, 4, 4, 9),    // the last column and beyond
  };
  for (int32_t depth : {8, 16}) {
    const Image src = Noise(5, 4, 3, depth, 5u);
    for (const Rect& rect : rects) {
      for (int16_t padding : {int16_t(plugInWantsEdgeReplication), int16_t(plugInDoesNotWantPadding)}) {
        const DeliveryRequest q{rect, 1, 2, 0x10000, padding};
        const Path paths[] = {kInputPaths[0], kInputPaths[1], {"DeliverOutput", DeliverOutput}};
        for (const Path& path : paths) {
          SCOPED_TRACE(testing::Message()
                       << path.name << " depth " << depth << " rect " << rect.top << "," << rect.left << ","
                       << rect.bottom << "," << rect.right << " padding " << padding);
          const Buffer b = Deliver(path.fn, src, q, path.fn != DeliverOutput);
          for (int j = 0; j < b.layout.height; ++j)
            for (int i = 0; i < b.layout.width; ++i)
              for (int p = 0; p < 2; ++p) {
                const int x = std::clamp(rect.left + i, 0, 4), y = std::clamp(rect.top + j, 0, 3);
                ASSERT_EQ(b.Sample(i, j, p), At(src, x, y, 1 + p)) << i << "," << j << " plane " << p;
              }
        }
      }
    }
  }
}

// A constant fill stands outside the reduced image; 16-bit fills are scaled
// to 0..32768 and truncated (77 is 9894.65 on that scale: 9894).
TEST(DeliveryPadding, FillsOutsideTheReducedImageWithTheConstant) {
  struct Case {
    int32_t depth;
    int16_t padding;
    int fill;
  };
  const Case cases[] = {{8, 0, 0},      {8, 77, 77},      {8, 255, 255},   {16, 0, 0},
                        {16, 77, 9894}, {16, 128, 16448}, {16, 255, 32768}};
  for (const Case& c : cases) {
    const Image src = Noise(5, 3, 2, c.depth, 7u);
    for (int32_t rate : {0x10000, 2 << 16}) {
      // The reduced image is 5 x 3 at full size, 3 x 2 at rate 2.
      const int reducedW = rate == 0x10000 ? 5 : 3, reducedH = rate == 0x10000 ? 3 : 2;
      const DeliveryRequest q{R(-1, -2, reducedH + 2, reducedW + 1), 0, 1, rate, c.padding};
      for (const Path& path : kInputPaths) {
        SCOPED_TRACE(testing::Message()
                     << path.name << " depth " << c.depth << " padding " << c.padding << " rate " << rate);
        const Buffer b = Deliver(path.fn, src, q);
        EXPECT_EQ(b.Sample(0, 0, 0), c.fill);                   // the corner outside
        EXPECT_EQ(b.Sample(b.layout.width - 1, 3, 1), c.fill);  // beyond the right edge
        ExpectInput(b, src, q, c.fill);
      }
    }
  }
}

// A blur asks for its tiles grown by a margin: at every corner and edge of
// the image, at full and reduced rates, the margin reaching beyond the
// reduced image on one side or several (even past its far side), the edge
// block repeats outward.
TEST(DeliveryPadding, TilesGrownByAMarginAtEveryCornerAndEdge) {
  for (int32_t depth : {8, 16}) {
    const Image src = Noise(23, 17, 4, depth, 31u + uint32_t(depth));
    for (int32_t rate : {0x10000, 2 << 16, 3 << 16, 0x18000}) {
      const double r = rate / 65536.0;
      const int w = int(std::ceil(23 / r)), h = int(std::ceil(17 / r));
      const int tw = std::min(w, 6), th = std::min(h, 5);  // a tile
      for (int margin : {1, 4, 30}) {
        for (int ty : {0, (h - th) / 2, h - th})
          for (int tx : {0, (w - tw) / 2, w - tw}) {
            const DeliveryRequest q{R(ty - margin, tx - margin, ty + th + margin, tx + tw + margin), 0, 3, rate,
                                    plugInWantsEdgeReplication};
            for (const Path& path : kInputPaths) {
              SCOPED_TRACE(testing::Message() << path.name << " depth " << depth << " rate " << rate << " margin "
                                              << margin << " tile at " << tx << "," << ty);
              ExpectInput(Deliver(path.fn, src, q), src, q);
            }
          }
      }
    }
  }
}

// ---- Requests the host refuses or sizes ----------------------------------------

TEST(DeliveryPlan, ChecksPlanesLimitsAndBoundsInOrder) {
  constexpr int16_t kError = plugInWantsErrorOnBoundsException;
  constexpr int16_t kRepeat = plugInWantsEdgeReplication;
  struct Case {
    const char* what;
    int32_t depth;
    Rect rect;
    int16_t lo, hi;
    int32_t rate;
    int16_t padding;
    int16_t input, output;  // the codes of PlanInput and PlanOutput
  };
  // The image is 7 x 5 with 3 planes; at rate 2 it is 4 x 3.
  const Case cases[] = {
      {"last plane alone", 8, R(0, 0, 5, 7), 2, 2, 0x10000, kRepeat, noErr, noErr},
      {"negative plane", 8, R(0, 0, 5, 7), -1, 1, 0x10000, kRepeat, filterBadParameters, filterBadParameters},
      {"reversed planes", 8, R(0, 0, 5, 7), 2, 1, 0x10000, kRepeat, filterBadParameters, filterBadParameters},
      {"plane beyond the image", 8, R(0, 0, 5, 7), 0, 3, 0x10000, kRepeat, filterBadParameters,
       filterBadParameters},
      {"bad planes, empty rect", 8, R(2, 2, 2, 5), 0, 3, 0x10000, kRepeat, noErr, noErr},
      // 32768 x 32768 samples of one byte are exactly the limit.
      {"1 GiB", 8, R(-16384, -16384, 16384, 16384), 0, 0, 0x10000, kRepeat, noErr, noErr},
      {"1 GiB of 16-bit", 16, R(-16384, -16384, 16384, 16384), 0, 0, 0x10000, kRepeat, memFullErr, memFullErr},
      {"1 GiB of two planes", 8, R(-16384, -16384, 16384, 16384), 0, 1, 0x10000, kRepeat, memFullErr, memFullErr},
      {"limit before bounds", 8, R(-16384, -16384, 16384, 16385), 0, 0, 0x10000, kError, memFullErr, memFullErr},
      {"planes before limit", 8, R(-16384, -16384, 16384, 16385), 0, 3, 0x10000, kError, filterBadParameters,
       filterBadParameters},
      // Bounds errors are the input's alone: the output may reach beyond.
      {"whole image", 8, R(0, 0, 5, 7), 0, 2, 0x10000, kError, noErr, noErr},
      {"beyond the top", 8, R(-1, 0, 5, 7), 0, 2, 0x10000, kError, filterBadParameters, noErr},
      {"beyond the left", 8, R(0, -1, 5, 7), 0, 2, 0x10000, kError, filterBadParameters, noErr},
      {"beyond the bottom", 8, R(0, 0, 6, 7), 0, 2, 0x10000, kError, filterBadParameters, noErr},
      {"beyond the right", 16, R(0, 0, 5, 8), 0, 2, 0x10000, kError, filterBadParameters, noErr},
      {"beyond, repeating", 8, R(-1, -1, 6, 8), 0, 2, 0x10000, kRepeat, noErr, noErr},
      {"beyond, filling", 8, R(-1, -1, 6, 8), 0, 2, 0x10000, 255, noErr, noErr},
      {"reduced image", 8, R(0, 0, 3, 4), 0, 2, 2 << 16, kError, noErr, noErr},
      {"beyond the reduced right", 8, R(0, 0, 3, 5), 0, 2, 2 << 16, kError, filterBadParameters, noErr},
      {"beyond the reduced bottom", 8, R(0, 0, 4, 4), 0, 2, 2 << 16, kError, filterBadParameters, noErr},
      {"reduced image at 1.5", 8, R(0, 0, 4, 5), 0, 2, 0x18000, kError, noErr, noErr},
      {"beyond it at 1.5", 8, R(0, 0, 4, 6), 0, 2, 0x18000, kError, filterBadParameters, noErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image src;
    src.Allocate(7, 5, 3, c.depth, ColourModel::RGB);
    const DeliveryRequest q{c.rect, c.lo, c.hi, c.rate, c.padding};
    DeliveryLayout in, out;
    EXPECT_EQ(PlanInput(src, q, &in), c.input);
    EXPECT_EQ(PlanOutput(src, q, &out), c.output);
    // Each accepted request is sized as delivered; anything else is empty.
    const bool empty = c.rect.top >= c.rect.bottom || c.rect.left >= c.rect.right;
    const int32_t rowBytes = (c.rect.right - c.rect.left) * (c.hi - c.lo + 1) * src.BytesPerSample();
    const size_t bytes = size_t(rowBytes) * size_t(c.rect.bottom - c.rect.top);
    EXPECT_EQ(in.ByteSize(), c.input == noErr && !empty ? bytes : 0);
    EXPECT_EQ(out.ByteSize(), c.output == noErr && !empty ? bytes : 0);
    if (!empty) {
      EXPECT_EQ(in.rowBytes, c.input == noErr ? rowBytes : 0);
      EXPECT_EQ(out.rowBytes, c.output == noErr ? rowBytes : 0);
    }
  }
}

// ---- Write-back ----------------------------------------------------------------

// The output buffer goes into the image where its rectangle meets the image
// and the filter rectangle, and into its own planes only.
TEST(DeliveryWriteBack, WritesOnlyTheFilterRectangleAndThePlanesOfTheRequest) {
  struct Case {
    const char* what;
    Rect rect, filter;
    int16_t lo, hi;
  };
  // The image is 6 x 4 with 3 planes.
  const Case cases[] = {
      {"whole image, all planes", R(0, 0, 4, 6), R(0, 0, 4, 6), 0, 2},
      {"beyond every side", R(-2, -1, 6, 9), R(0, 0, 4, 6), 0, 2},
      {"beyond every side, one plane", R(-2, -1, 6, 9), R(0, 0, 4, 6), 1, 1},
      {"inner filter, two planes", R(0, 0, 4, 6), R(1, 1, 3, 4), 1, 2},
      {"inner filter, all planes", R(-1, -1, 5, 7), R(1, 2, 3, 5), 0, 2},
      {"rect across the filter's corner", R(2, 3, 6, 8), R(1, 1, 3, 5), 0, 1},
      {"filter beyond the image", R(1, 1, 3, 5), R(-5, -5, 100, 100), 2, 2},
      {"above the filter", R(0, 0, 2, 6), R(2, 0, 4, 6), 0, 2},
      {"beside the filter", R(0, 0, 4, 2), R(0, 3, 4, 6), 0, 2},
      {"outside the image", R(4, 0, 6, 6), R(0, 0, 4, 6), 0, 2},
  };
  for (int32_t depth : {8, 16}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " depth " << depth);
      const Image before = Noise(6, 4, 3, depth, 3u);
      const Image results = Noise(16, 16, 3, depth, 99u);  // what the plug-in wrote
      const DeliveryRequest q{c.rect, c.lo, c.hi};
      DeliveryLayout layout;
      ASSERT_EQ(PlanOutput(before, q, &layout), noErr);
      Buffer b(layout, before.BytesPerSample());
      for (int j = 0; j < layout.height; ++j)
        for (int i = 0; i < layout.width; ++i)
          for (int p = 0; p < layout.planes; ++p) b.Set(i, j, p, At(results, i, j, p));
      Image after = before;
      WriteBackOutput(&after, q, c.filter, b.bytes.data(), b.rowBytes);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
          for (int p = 0; p < 3; ++p) {
            const bool written = y >= c.rect.top && y < c.rect.bottom && x >= c.rect.left && x < c.rect.right &&
                                 y >= c.filter.top && y < c.filter.bottom && x >= c.filter.left &&
                                 x < c.filter.right && p >= c.lo && p <= c.hi;
            const int want =
                written ? At(results, x - c.rect.left, y - c.rect.top, p - c.lo) : At(before, x, y, p);
            ASSERT_EQ(At(after, x, y, p), want) << x << "," << y << " plane " << p;
          }
    }
  }
}

}  // namespace
}  // namespace vl::host

namespace vl::host {
namespace {

// The destination made lazily, written directly where it can, must end as a
// copy of the source written over by each output in turn: random runs of
// requests (inside and beyond the image and the filter rectangle, every
// plane or some, repeated places) against that plain reference.
TEST(DeliveryDestination, EndsAsTheSourceWrittenOverByEachOutput) {
  uint32_t seed = 3;
  auto next = [&](int32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return int32_t((seed >> 8) % uint32_t(n));
  };
  for (int32_t depth : {8, 16})
    for (int32_t run = 0; run < 60; ++run) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << " run " << run);
      const Image src = Noise(9 + next(5), 6 + next(4), 1 + next(4), depth, uint32_t(run + 1));
      const Rect filter = run % 3 == 0 ? R(0, 0, int16_t(src.height), int16_t(src.width))
                                       : R(int16_t(next(3)), int16_t(next(3)), int16_t(src.height - next(3)),
                                           int16_t(src.width - next(3)));
      Image reference = src;
      Destination dest;
      Image storage;
      storage.data.assign(7, 0xEE);  // a buffer to reuse, too small
      dest.Start(src, std::move(storage));
      for (int32_t k = 0; k < 12; ++k) {
        const int16_t top = int16_t(next(src.height + 2) - 1), left = int16_t(next(src.width + 2) - 1);
        const Rect rect = R(top, left, int16_t(top + 1 + next(4)), int16_t(left + 1 + next(5)));
        const bool all = next(3) != 0;
        const int16_t lo = all ? 0 : int16_t(next(src.planes)), hi = all ? int16_t(src.planes - 1) : lo;
        const DeliveryRequest q{rect, lo, hi};
        DeliveryLayout layout;
        ASSERT_EQ(PlanOutput(src, q, &layout), noErr);
        // What the plug-in writes: something of its own in every sample.
        auto fill = [&](uint8_t* at, int32_t rowBytes) {
          for (int32_t j = 0; j < layout.height; ++j)
            for (int32_t i = 0; i < layout.rowBytes; ++i) at[size_t(j) * size_t(rowBytes) + size_t(i)] = uint8_t(next(256));
        };
        Buffer b(layout, src.BytesPerSample());
        uint8_t* at = nullptr;
        int32_t rowBytes = 0;
        // Sometimes with an input buffer of the same pixels to fill from.
        Buffer same(layout, src.BytesPerSample());
        const bool hint = all && next(2) == 0;
        if (hint) DeliverInputGeneral(src, q, same.bytes.data(), same.rowBytes);
        if (dest.Direct(q, filter, &at, &rowBytes, hint ? same.bytes.data() : nullptr, same.rowBytes)) {
          // Handed out in place: it must hold the source, as a buffer would.
          DeliverOutputGeneral(src, q, b.bytes.data(), b.rowBytes);
          for (int32_t j = 0; j < layout.height; ++j)
            ASSERT_EQ(std::memcmp(at + size_t(j) * size_t(rowBytes), b.bytes.data() + size_t(j) * size_t(b.rowBytes),
                                  size_t(layout.rowBytes)),
                      0);
          fill(at, rowBytes);
          for (int32_t j = 0; j < layout.height; ++j)
            std::memcpy(b.bytes.data() + size_t(j) * size_t(b.rowBytes), at + size_t(j) * size_t(rowBytes),
                        size_t(layout.rowBytes));
        } else {
          DeliverOutput(src, q, b.bytes.data(), b.rowBytes);
          fill(b.bytes.data(), b.rowBytes);
          dest.WriteBack(q, filter, b.bytes.data(), b.rowBytes);
        }
        WriteBackOutput(&reference, q, filter, b.bytes.data(), b.rowBytes);
      }
      const Image result = dest.Take();
      ASSERT_TRUE(result.data == std::vector<uint8_t>(reference.data.begin(), reference.data.end()));
      EXPECT_EQ(result.width, src.width);
      EXPECT_EQ(result.planes, src.planes);
    }
}

}  // namespace
}  // namespace vl::host
