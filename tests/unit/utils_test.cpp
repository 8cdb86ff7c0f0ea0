/*
 * Checks the small helpers of the framework: one-byte-length strings, byte swapping, conversions
 * between the Windows, host and preview rectangle layouts, preview rectangle geometry, and sample
 * scaling between 8 and 16 bits. Make and Text move between std::string and those length-prefixed
 * strings, so each test can state its cases as plain text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "framework/core/render.h"
#include "framework/core/utils.h"

using namespace vl;

namespace {

void Make(uint8* s, const std::string& text) { PStrFromC(text.c_str(), s); }
// Text reads the length byte s[0] and then that many bytes, so it needs no terminator.
std::string Text(const uint8* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

}  // namespace

TEST(PStr, AppendRespectsTheLengthLimit) {
  PStr dst, src;
  Make(src, "abc");
  Make(dst, std::string(253, 'x'));
  // 253 + 3 = 256 is over the 255 limit, so the append fails and dst keeps its old length and
  // text.
  EXPECT_EQ(PStrAppend(src, dst), stringTooLong);
  EXPECT_EQ(dst[0], 253);
  EXPECT_EQ(Text(dst), std::string(253, 'x'));

  Make(dst, std::string(252, 'x'));
  // 252 + 3 = 255 is exactly the limit and succeeds.
  EXPECT_EQ(PStrAppend(src, dst), noErr);
  EXPECT_EQ(dst[0], 255);
  EXPECT_EQ(Text(dst), std::string(252, 'x') + "abc");

  PStr empty;
  Make(empty, "");
  Make(dst, "a");
  // An empty source is refused with paramErr, just as a null one is.
  EXPECT_EQ(PStrAppend(empty, dst), paramErr);
  EXPECT_EQ(PStrAppend(nullptr, dst), paramErr);
  EXPECT_EQ(PStrAppend(src, nullptr), paramErr);
}

TEST(PStr, CopyCompareAndConvert) {
  PStr a, b;
  Make(a, "sunset.prm");
  EXPECT_EQ(PStrCopy(a, b), noErr);
  EXPECT_TRUE(PStrEqual(a, b));
  EXPECT_TRUE(PStrEqual(a, a));
  EXPECT_FALSE(PStrEqual(a, nullptr));
  Make(b, "sunset.prn");
  EXPECT_FALSE(PStrEqual(a, b));
  Make(b, "sunset");  // same start, other length
  EXPECT_FALSE(PStrEqual(a, b));
  EXPECT_EQ(PStrCopy(nullptr, b), paramErr);

  char text[256];
  EXPECT_EQ(PStrToC(a, text), noErr);
  EXPECT_STREQ(text, "sunset.prm");
  EXPECT_EQ(PStrToC(nullptr, text), paramErr);
  EXPECT_EQ(PStrFromC(nullptr, a), paramErr);
  Make(a, std::string(300, 'y'));  // at most 255 characters are taken
  EXPECT_EQ(a[0], 255);
}

TEST(PStr, FromInteger) {
  const struct {
    int32 value;
    const char* text;
  } cases[] = {{-120, "-120"}, {0, "0"}, {7, "7"}, {2147483647, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    PStr s;
    PStrFromInt(c.value, s);
    EXPECT_EQ(Text(s), c.text) << c.value;
  }
}

TEST(ByteOrder, SwapsAndHeader) {
  const uint8 in[4] = {1, 2, 3, 4};
  uint8 out[4];
  EXPECT_EQ(Swap32To(in, out), noErr);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(Swap32To(nullptr, out), paramErr);
  EXPECT_EQ(Swap16(0x1234), 0x3412);

  uint8 header[24];
  for (int i = 0; i < 24; ++i) header[i] = uint8(i);
  // In place, each of the six 32-bit words is reversed: byte 4w + k becomes 4w + 3 - k, so bytes 0
  // to 3 read 3, 2, 1, 0.
  SwapHeader(header, header);
  for (int w = 0; w < 6; ++w)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(header[4 * w + k], 4 * w + 3 - k);
}

TEST(Rects, Conversions) {
  Rect h;
  // Coordinates of -40000 or 40000 are refused with paramErr; small ones convert field by field.
  WinRect w{-40000, 0, 10, 10};
  EXPECT_EQ(WinToHostRect(&w, &h), paramErr);
  w = {1, 2, 3, 40000};
  EXPECT_EQ(WinToHostRect(&w, &h), paramErr);
  w = {1, 2, 3, 4};
  ASSERT_EQ(WinToHostRect(&w, &h), noErr);
  EXPECT_EQ(h.left, 1);
  EXPECT_EQ(h.top, 2);
  EXPECT_EQ(h.right, 3);
  EXPECT_EQ(h.bottom, 4);
  EXPECT_EQ(WinToHostRect(nullptr, &h), paramErr);

  PreviewRect p;
  HostToPreviewRect(h, &p);
  EXPECT_EQ(p.top, 2);
  EXPECT_EQ(p.left, 1);
  EXPECT_EQ(p.right, 3);
  EXPECT_EQ(p.bottom, 4);
  Rect back;
  PreviewToHostRect(p, &back);
  EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);

  // The first offset moves vertically and the second horizontally: top 2 + 10 = 12 and left 1 - 1
  // = 0.
  OffsetHostRect(&h, 10, -1);
  EXPECT_EQ(h.top, 12);
  EXPECT_EQ(h.bottom, 14);
  EXPECT_EQ(h.left, 0);
  EXPECT_EQ(h.right, 2);

  const Point pt = WinToHostPoint(WinPoint{5, 9});
  EXPECT_EQ(pt.v, 9);
  EXPECT_EQ(pt.h, 5);

  WinRect in{0, 0, 10, 10};
  // Both horizontal edges move in by 2 and both vertical edges by 3.
  InsetWinRect(&in, 2, 3);
  EXPECT_EQ(in.left, 2);
  EXPECT_EQ(in.top, 3);
  EXPECT_EQ(in.right, 8);
  EXPECT_EQ(in.bottom, 7);
}

TEST(Rects, PreviewGeometry) {
  const PreviewRect a{0, 0, 10, 10}, b{5, 5, 20, 20};
  PreviewRect r;
  EXPECT_TRUE(IntersectPreviewRects(&a, &b, &r));
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 10);
  const PreviewRect far{20, 20, 30, 30};
  EXPECT_FALSE(IntersectPreviewRects(&a, &far, &r));
  EXPECT_FALSE(IntersectPreviewRects(&a, nullptr, &r));

  // Containment includes the top and left edges but not the right and bottom ones.
  EXPECT_TRUE(PreviewRectContains(a, 0, 0));
  EXPECT_FALSE(PreviewRectContains(a, 10, 5));
  EXPECT_FALSE(PreviewRectContains(a, 5, 10));

  // The 3000 x 2000 image at a tenth in a 330 x 244 window: 15 and 22 in.
  PreviewRect image{0, 0, 300, 200};
  CentrePreviewRect(&image, PreviewRect{0, 0, 330, 244});
  EXPECT_EQ(image.left, 15);
  EXPECT_EQ(image.top, 22);
  EXPECT_EQ(image.Width(), 300);
  // Larger than the window: the odd offset rounds toward minus infinity.
  PreviewRect big{0, 0, 335, 100};
  CentrePreviewRect(&big, PreviewRect{0, 0, 330, 100});
  // (330 - 335) / 2 = -2.5, which becomes -3.
  EXPECT_EQ(big.left, -3);
}

TEST(Samples, ConversionsBetweenDepths) {
  // 16-bit samples run from 0 to 32768; half of that, 16384, is 127.5 on the 8-bit scale and gives
  // 127.
  EXPECT_EQ(Sample16To8(32768), 255);
  EXPECT_EQ(Sample16To8(16384), 127);
  EXPECT_EQ(Sample16To8(0), 0);
  EXPECT_EQ(Sample8To16(255), 32768u);
  // Upward the factor is 32768 / 255 = 128.5, so 1 gives 129 and 200 gives exactly 25700.
  EXPECT_EQ(Sample8To16(1), 129u);
  EXPECT_EQ(Sample8To16(200), 25700u);
  EXPECT_EQ(Sample8To16(100), 12850u);
  EXPECT_EQ(Sample8To16(50), 6425u);
  EXPECT_EQ(Sample8To16(0), 0u);
}
