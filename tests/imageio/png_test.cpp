// PNG files as other programs write them, made here with libpng: palettes,
// transparency chunks, small depths, interlacing, physical size.
#include <gtest/gtest.h>

#if VELANTRA_HAVE_PNG

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "test_util.h"

namespace vl::host {
namespace {

// Describes one file for WritePngFile; optional chunks are left out when their fields keep their
// defaults.
struct PngFile {
  png_uint_32 width = 0, height = 0;
  int bitDepth = 8;
  int colourType = PNG_COLOR_TYPE_GRAY;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;  // tRNS for palette images
  // -1 writes no grey tRNS chunk.
  int transparentGrey = -1;            // tRNS for grey images
  // ppmX of 0 writes no pHYs chunk.
  png_uint_32 ppmX = 0, ppmY = 0;
  int physUnit = PNG_RESOLUTION_METER;
  std::vector<std::vector<png_byte>> rows;  // packed, high bytes first
};

// Plain data only between setjmp and the libpng calls.
bool WritePngFile(const char* path, PngFile* f) {
  FILE* fp = std::fopen(path, "wb");
  if (fp == nullptr) return false;
  // No error callbacks are given, so libpng's default error handler longjmps back to png_jmpbuf.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Any libpng error during writing lands here with a nonzero return from setjmp.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(fp);
    return false;
  }
  png_init_io(png, fp);
  png_set_IHDR(png, info, f->width, f->height, f->bitDepth, f->colourType,
               f->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f->palette.empty()) png_set_PLTE(png, info, f->palette.data(), int(f->palette.size()));
  if (!f->paletteAlpha.empty()) {
    // A tRNS list shorter than the palette leaves the remaining entries opaque.
    png_set_tRNS(png, info, f->paletteAlpha.data(), int(f->paletteAlpha.size()), nullptr);
  }
  if (f->transparentGrey >= 0) {
    png_color_16 c{};
    c.gray = png_uint_16(f->transparentGrey);
    png_set_tRNS(png, info, nullptr, 0, &c);
  }
  if (f->ppmX != 0) png_set_pHYs(png, info, f->ppmX, f->ppmY, f->physUnit);
  png_write_info(png, info);
  // png_set_interlace_handling returns 7 for Adam7 and 1 otherwise; each pass is handed every full
  // row, and libpng picks out the pixels that pass needs.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (auto& row : f->rows) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // fclose's result counts toward success, so an error when the data is flushed is reported.
  return std::fclose(fp) == 0;
}

// Rows of packed samples from values, any depth PNG has.
std::vector<std::vector<png_byte>> Pack(const std::vector<std::vector<uint32_t>>& values,
                                        int bits) {
  std::vector<std::vector<png_byte>> rows;
  for (const auto& v : values) {
    std::vector<png_byte> row((v.size() * size_t(bits) + 7) / 8);
    for (size_t i = 0; i < v.size(); ++i) {
      // 16-bit samples are stored big-endian, high byte first.
      if (bits == 16) {
        row[2 * i] = png_byte(v[i] >> 8);
        row[2 * i + 1] = png_byte(v[i]);
      } else {
        const size_t bit = i * size_t(bits);
        row[bit / 8] = png_byte(row[bit / 8] | (v[i] << (8 - size_t(bits) - bit % 8)));
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// Indices 0 and 1 get alpha 0 and 128, and indices 2 and 3 get 255, so the five pixels expand to
// red/0, green/128, blue/255, (10,20,30)/255 and green/128.
TEST(PngRead, PaletteWithTransparencyBecomesRgba) {
  test::TempDir dir;
  PngFile f;
  f.width = 5, f.height = 1, f.bitDepth = 2, f.colourType = PNG_COLOR_TYPE_PALETTE;
  f.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
  f.paletteAlpha = {0, 128};  // entries past the list are opaque
  f.rows = Pack({{0, 1, 2, 3, 1}}, 2);
  ASSERT_TRUE(WritePngFile(dir.Path("p.png").c_str(), &f));
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("p.png"), &im), "");
  EXPECT_EQ(im.model, ColourModel::RGB);
  EXPECT_EQ(im.planes, 4);
  EXPECT_EQ(im.depth, 8);
  EXPECT_EQ(im.data, std::vector<uint8_t>({255, 0,   0,  0,  0,  255, 0, 128, 0, 0,
                                           255, 255, 10, 20, 30, 255, 0, 255, 0, 128}));

  // Without tRNS there is no alpha plane.
  f.paletteAlpha.clear();
  // The same palette is rewritten at 8 bits with a new row, because Pack's values must suit the
  // depth.
  f.bitDepth = 8;
  f.rows = Pack({{3, 0, 2, 1, 3}}, 8);
  ASSERT_TRUE(WritePngFile(dir.Path("q.png").c_str(), &f));
  ASSERT_EQ(ReadImageFile(dir.Path("q.png"), &im), "");
  EXPECT_EQ(im.planes, 3);
  EXPECT_EQ(im.data,
            std::vector<uint8_t>({10, 20, 30, 255, 0, 0, 0, 0, 255, 0, 255, 0, 10, 20, 30}));
}

// The expected values replicate the bits across the byte: 2-bit v gives v × 85, 4-bit v gives v ×
// 17 (7 → 119, 8 → 136), and 1-bit gives 0 or 255.
TEST(PngRead, SmallGreyDepthsExpandToEightBits) {
  test::TempDir dir;
  const struct {
    int bits;
    std::vector<uint32_t> file;
    std::vector<uint8_t> image;
  } cases[] = {
      {1, {0, 1, 1, 0, 1}, {0, 255, 255, 0, 255}},
      {2, {0, 1, 2, 3, 2}, {0, 85, 170, 255, 170}},
      {4, {0, 15, 7, 8, 1}, {0, 255, 119, 136, 17}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    PngFile f;
    f.width = 5, f.height = 1, f.bitDepth = c.bits;
    f.rows = Pack({c.file}, c.bits);
    ASSERT_TRUE(WritePngFile(dir.Path("g.png").c_str(), &f));
    Image im;
    ASSERT_EQ(ReadImageFile(dir.Path("g.png"), &im), "");
    EXPECT_EQ(im.model, ColourModel::Gray);
    EXPECT_EQ(im.planes, 1);
    EXPECT_EQ(im.depth, 8);
    EXPECT_EQ(im.data, c.image);
  }
}

// Pixels equal to the tRNS grey of 7 get alpha 0, and all others get 255.
TEST(PngRead, GreyTransparencyBecomesAlphaAtBothDepths) {
  test::TempDir dir;
  PngFile f;
  f.width = 4, f.height = 1, f.transparentGrey = 7;
  f.rows = Pack({{7, 8, 0, 7}}, 8);
  ASSERT_TRUE(WritePngFile(dir.Path("t8.png").c_str(), &f));
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("t8.png"), &im), "");
  EXPECT_EQ(im.planes, 2);
  EXPECT_EQ(im.data, std::vector<uint8_t>({7, 0, 8, 255, 0, 255, 7, 0}));

  // At 16 bits the file values are moved onto the host scale: file 65535 becomes 32768, 2 becomes
  // 1 and 65534 becomes 32767; the first pixel matches the tRNS value, so its alpha is 0, and the
  // others' alpha is 32768.
  f.bitDepth = 16, f.transparentGrey = 65535;
  f.rows = Pack({{65535, 2, 65534, 0}}, 16);
  ASSERT_TRUE(WritePngFile(dir.Path("t16.png").c_str(), &f));
  ASSERT_EQ(ReadImageFile(dir.Path("t16.png"), &im), "");
  ASSERT_EQ(im.planes, 2);
  ASSERT_EQ(im.depth, 16);
  const uint16_t expected[] = {32768, 0, 1, 32768, 32767, 32768, 0, 32768};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(im.Row16(0)[i], expected[i]) << i;
}

// Host samples are converted with HostToFile16 before writing, so reading back must reproduce
// MakeImage's host values exactly.
TEST(PngRead, InterlacedSixteenBitRgb) {
  test::TempDir dir;
  const Image expected = test::MakeImage(11, 9, 3, 16, ColourModel::RGB);
  std::vector<std::vector<uint32_t>> values;
  for (int32_t y = 0; y < expected.height; ++y) {
    std::vector<uint32_t> row;
    for (int32_t i = 0; i < expected.width * 3; ++i)
      row.push_back(HostToFile16(expected.Row16(y)[i]));
    values.push_back(row);
  }
  PngFile f;
  // An 11 × 9 image is not a multiple of 8 in either direction, so the Adam7 passes cover partial
  // blocks.
  f.width = 11, f.height = 9, f.bitDepth = 16, f.colourType = PNG_COLOR_TYPE_RGB;
  f.interlaced = true;
  f.rows = Pack(values, 16);
  ASSERT_TRUE(WritePngFile(dir.Path("i.png").c_str(), &f));
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("i.png"), &im), "");
  EXPECT_TRUE(test::SameImage(expected, im));
}

// The cases require a whole ppi when that whole number converts back to the stored ppm (72 /
// 0.0254 = 2834.6, which rounds to 2835), and the plain product otherwise (1000 × 0.0254 = 25.4);
// an unknown unit gives 0.
TEST(PngRead, PixelsPerMetreBecomePixelsPerInch) {
  test::TempDir dir;
  const struct {
    png_uint_32 ppm;
    int unit;
    double ppi;
  } cases[] = {
      {11811, PNG_RESOLUTION_METER, 300},  // 299.9994, which is what 300 was written as
      {2835, PNG_RESOLUTION_METER, 72},
      {1000, PNG_RESOLUTION_METER, 25.4},  // no whole number writes as 1000
      {2835, PNG_RESOLUTION_UNKNOWN, 0},   // an aspect ratio only
  };
  for (const auto& c : cases) {
    PngFile f;
    f.width = 1, f.height = 1, f.ppmX = c.ppm, f.ppmY = c.ppm, f.physUnit = c.unit;
    f.rows = Pack({{9}}, 8);
    ASSERT_TRUE(WritePngFile(dir.Path("r.png").c_str(), &f));
    Image im;
    ASSERT_EQ(ReadImageFile(dir.Path("r.png"), &im), "");
    EXPECT_NEAR(im.xResolution, c.ppi, 1e-9) << c.ppm;
    EXPECT_NEAR(im.yResolution, c.ppi, 1e-9) << c.ppm;
  }
}

TEST(PngRead, DamagedFilesGiveAMessage) {
  test::TempDir dir;
  ASSERT_EQ(WriteImageFile(dir.Path("whole.png"), test::MakeImage(40, 30, 4, 16, ColourModel::RGB)),
            "");
  const std::vector<uint8_t> whole = test::ReadBytes(dir.Path("whole.png"));
  // Eight bytes is the signature alone, 20 stops inside the 25-byte IHDR chunk that ends at byte
  // 33, and 40 is just past it.
  for (size_t keep : {size_t(8), size_t(20), size_t(40), whole.size() / 2}) {
    test::WriteBytes(dir.Path("cut.png"),
                     std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
    Image im;
    const std::string msg = ReadImageFile(dir.Path("cut.png"), &im);
    EXPECT_NE(msg, "") << keep;
    EXPECT_EQ(msg.find('\n'), std::string::npos);
  }
  std::vector<uint8_t> corrupt = whole;
  corrupt[whole.size() / 2] ^= 0xFF;  // inside the image data: a CRC error
  test::WriteBytes(dir.Path("crc.png"), corrupt);
  Image im;
  // Only a non-empty message is required for the CRC damage, not any particular wording.
  EXPECT_NE(ReadImageFile(dir.Path("crc.png"), &im), "");
}

}  // namespace
}  // namespace vl::host

#endif  // VELANTRA_HAVE_PNG
