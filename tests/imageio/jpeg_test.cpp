// JPEG's CMYK convention: Adobe's inverted values in the file, ink amounts
// in the image; checked against libjpeg directly on both sides.
#include <gtest/gtest.h>

#if VELANTRA_HAVE_JPEG

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// After the standard headers: jpeglib.h needs FILE and size_t.
#include <jpeglib.h>

#include "host/imageio/imageio.h"
#include "test_util.h"

namespace vl::host {
namespace {

// Left half one ink set, right half another: flat areas survive compression.
constexpr uint8_t kLeft[4] = {0, 40, 200, 255};
constexpr uint8_t kRight[4] = {255, 128, 0, 90};
// The split at x = 8 falls on an 8-pixel DCT block boundary, so each half is made of whole blocks
// of one flat colour and compresses almost losslessly.
constexpr int kSize = 16;

// Writes CMYK file values with libjpeg, which adds the Adobe marker.
void WriteRawCmyk(const std::string& path, bool invertLikeAdobe) {
  // Every row of the image is the same, so this single row is built once and passed for all 16
  // scanlines.
  std::vector<uint8_t> row(kSize * 4);
  for (int x = 0; x < kSize; ++x) {
    for (int c = 0; c < 4; ++c) {
      const uint8_t ink = x < kSize / 2 ? kLeft[c] : kRight[c];
      // With inversion, the ink 200 in the left half's third channel is stored as 55, and ink 0 is
      // stored as 255.
      row[size_t(x * 4 + c)] = invertLikeAdobe ? uint8_t(255 - ink) : ink;
    }
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // jpeg_std_error's default error_exit prints a message and exits the process, so a libjpeg
  // failure here ends the test binary instead of returning.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  FILE* fp = std::fopen(path.c_str(), "wb");
  // gtest's ASSERT macros only work in functions returning void, which is why this helper reports
  // nothing to its caller.
  ASSERT_NE(fp, nullptr);
  jpeg_stdio_dest(&cinfo, fp);
  cinfo.image_width = kSize;
  cinfo.image_height = kSize;
  // jpeg_set_defaults reads in_color_space to choose the file's colour space and markers, so both
  // fields must be set before the next call.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  // Quality 98 keeps the flat halves within ExpectInks' tolerance of 4, and TRUE forces baseline
  // quantisation tables.
  jpeg_set_quality(&cinfo, 98, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < kSize; ++y) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(fp);
}

// Returns the samples exactly as libjpeg decodes them, with no inversion undone, and sets *adobe
// from the marker; an unopenable file gives an empty vector, which ExpectInks' size check then
// rejects.
std::vector<uint8_t> ReadRawCmyk(const std::string& path, bool* adobe) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  FILE* fp = std::fopen(path.c_str(), "rb");
  if (fp == nullptr) return {};
  jpeg_stdio_src(&cinfo, fp);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> pixels(size_t(cinfo.output_width) * cinfo.output_height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is written at output_scanline × width × 4 bytes, so the rows land in order in
    // the single buffer.
    JSAMPROW p = pixels.data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  *adobe = cinfo.saw_Adobe_marker != 0;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(fp);
  return pixels;
}

// With inverted true, each sample is compared against 255 minus the ink amount instead of the ink
// itself.
void ExpectInks(const std::vector<uint8_t>& pixels, bool inverted) {
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize * 4));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 4; ++c) {
        const int ink = x < kSize / 2 ? kLeft[c] : kRight[c];
        const int want = inverted ? 255 - ink : ink;
        const int got = pixels[size_t((y * kSize + x) * 4 + c)];
        // Away from the edge between the halves, where ringing is allowed.
        if (x >= kSize / 2 - 2 && x < kSize / 2 + 2) continue;
        // The skipped columns are 6 through 9, two on each side of the split.
        ASSERT_NEAR(got, want, 4) << "x " << x << " ink " << c;
      }
    }
  }
}

// The file holds Adobe-inverted values, so the reader must flip them back for the image to equal
// the ink amounts.
TEST(JpegCmyk, AdobeFilesReadAsInkAmounts) {
  test::TempDir dir;
  WriteRawCmyk(dir.Path("adobe.jpg"), true);
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("adobe.jpg"), &im), "");
  EXPECT_EQ(im.model, ColourModel::CMYK);
  EXPECT_EQ(im.planes, 4);
  ExpectInks(std::vector<uint8_t>(im.data.begin(), im.data.end()), false);
}

// This is the reverse direction: the image holds ink amounts, and the bytes on disk must be
// inverted and carry the Adobe marker.
TEST(JpegCmyk, WrittenTheAdobeWay) {
  test::TempDir dir;
  Image im;
  im.Allocate(kSize, kSize, 4, 8, ColourModel::CMYK);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      for (int c = 0; c < 4; ++c)
        test::SetSample(&im, x, y, c, x < kSize / 2 ? kLeft[c] : kRight[c]);
    }
  }
  ASSERT_EQ(WriteImageFile(dir.Path("ours.jpg"), im), "");
  bool adobe = false;
  const std::vector<uint8_t> raw = ReadRawCmyk(dir.Path("ours.jpg"), &adobe);
  EXPECT_TRUE(adobe);
  ExpectInks(raw, true);
}

TEST(JpegRead, TruncatedOrDamagedFilesGiveAMessage) {
  test::TempDir dir;
  ASSERT_EQ(
      WriteImageFile(dir.Path("whole.jpg"), test::MakeSmoothImage(64, 48, 3, ColourModel::RGB)),
      "");
  const std::vector<uint8_t> whole = test::ReadBytes(dir.Path("whole.jpg"));
  // whole.size() - 2 drops exactly the two-byte end-of-image marker, and 3 leaves little more than
  // the start-of-image marker.
  for (size_t keep : {size_t(3), size_t(100), whole.size() / 2, whole.size() - 2}) {
    test::WriteBytes(dir.Path("cut.jpg"),
                     std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
    Image im;
    const std::string msg = ReadImageFile(dir.Path("cut.jpg"), &im);
    EXPECT_NE(msg, "") << keep;
    // Messages must fit on one line.
    EXPECT_EQ(msg.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace vl::host

#endif  // VELANTRA_HAVE_JPEG
