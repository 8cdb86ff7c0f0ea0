// TIFF files as other programs write them, made here with libtiff: the
// layouts, colour spaces and sample conventions the reader must undo, and
// the tags of the files we write.
#include <gtest/gtest.h>

#if VELANTRA_HAVE_TIFF

#include <tiffio.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "test_util.h"

namespace vl::host {
namespace {

// Describes one TIFF to generate. The defaults are a single-sample, 8-bit, unsigned, min-is-black
// image, uncompressed and contiguous, in strips of two rows; tests set only the fields that
// differ.
struct TiffLayout {
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t compression = COMPRESSION_NONE;
  // ExtraSamples types, one per sample beyond the colour samples. The tag is written only when
  // this list is non-empty.
  std::vector<uint16_t> extras;
  bool tiled = false;
  // Ignored when tiled is set, since tiles are always 16 by 16.
  uint32_t rowsPerStrip = 2;
  // Runs after every standard tag and before any pixel data, while libtiff still accepts fields
  // such as a colour map.
  std::function<void(TIFF*)> more;  // further tags
};

// Packs samples of 1 to 32 bits, machine order for 16 and 32.
void Put(std::vector<uint8_t>* row, size_t index, uint16_t bits, uint32_t v) {
  // Whole-byte depths are copied in machine order, the order libtiff's scanline and tile writers
  // take in their buffers.
  if (bits == 8) {
    (*row)[index] = uint8_t(v);
  } else if (bits == 16) {
    const uint16_t s = uint16_t(v);
    std::memcpy(row->data() + 2 * index, &s, 2);
  } else if (bits == 32) {
    std::memcpy(row->data() + 4 * index, &v, 4);
  } else {
    // Smaller depths are packed most significant bit first by ORing into the byte, so the row must
    // start zeroed. At 2 bits, index 5 lands at bit 10, in byte 1, shifted left by 8 - 2 - 2 = 4.
    const size_t bit = index * bits;
    (*row)[bit / 8] = uint8_t((*row)[bit / 8] | (v << (8 - bits - bit % 8)));
  }
}

// Writes interleaved file values in the layout asked for.
void WriteTiff(const std::string& path, const TiffLayout& l, const std::vector<uint32_t>& values) {
  // values is interleaved pixel by pixel. A size mismatch ends the function through ASSERT before
  // the file is created.
  ASSERT_EQ(values.size(), size_t(l.width) * l.height * l.samples);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, l.planar);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, l.format);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, l.compression);
  if (!l.extras.empty()) {
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, int(l.extras.size()), l.extras.data());
  }
  // TIFF tile sides must be multiples of 16, and 16 is the smallest.
  const uint32_t tileSize = 16;
  if (l.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSize);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSize);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
  }
  if (l.more) l.more(tif);

  // With separate planes each sample is its own group, written as plane g with one sample per
  // pixel. Contiguous data is a single group holding all samples.
  const bool separate = l.planar == PLANARCONFIG_SEPARATE;
  const uint16_t groups = separate ? l.samples : 1;
  const uint16_t perGroup = separate ? 1 : l.samples;
  // Picks sample s of pixel (x, y) from the interleaved input.
  const auto value = [&](uint32_t x, uint32_t y, uint32_t s) {
    return values[(size_t(y) * l.width + x) * l.samples + s];
  };
  for (uint16_t g = 0; g < groups; ++g) {
    if (!l.tiled) {
      for (uint32_t y = 0; y < l.height; ++y) {
        // Bytes per row round up: 5 pixels take 1 byte at 1 bit and 3 bytes at 4 bits. A fresh
        // zeroed row each time is what Put's ORing needs.
        std::vector<uint8_t> row((size_t(l.width) * perGroup * l.bits + 7) / 8);
        for (uint32_t x = 0; x < l.width; ++x) {
          for (uint16_t s = 0; s < perGroup; ++s) {
            Put(&row, size_t(x) * perGroup + s, l.bits, value(x, y, g + s));
          }
        }
        // Rows go in increasing order, which compressed strips require; g selects the plane for
        // separate data.
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, g), 0);
      }
      // The strips are finished, so the tile code below runs only for tiled layouts.
      continue;
    }
    for (uint32_t ty = 0; ty < l.height; ty += tileSize) {
      for (uint32_t tx = 0; tx < l.width; tx += tileSize) {
        // Every tile row spans the full tile width, even at the right edge.
        const size_t tileRow = (size_t(tileSize) * perGroup * l.bits + 7) / 8;
        std::vector<uint8_t> tile(tileRow * tileSize);
        // Partial tiles at the right and bottom keep zeros outside the image: with width 21, the
        // tile at tx 16 holds 5 real columns.
        for (uint32_t y = ty; y < std::min(ty + tileSize, l.height); ++y) {
          std::vector<uint8_t> row(tileRow);
          for (uint32_t x = tx; x < std::min(tx + tileSize, l.width); ++x) {
            for (uint16_t s = 0; s < perGroup; ++s) {
              Put(&row, size_t(x - tx) * perGroup + s, l.bits, value(x, y, g + s));
            }
          }
          std::memcpy(tile.data() + (y - ty) * tileRow, row.data(), tileRow);
        }
        // z is 0; g is the sample plane and matters only for separate data.
        ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, g), 0);
      }
    }
  }
  // The file is complete only after TIFFClose writes out its directory.
  TIFFClose(tif);
}

// File values for a host image: what a correct writer would have stored.
std::vector<uint32_t> FileValues(const Image& im) {
  std::vector<uint32_t> v;
  for (int32_t y = 0; y < im.height; ++y) {
    for (int32_t x = 0; x < im.width; ++x) {
      for (int32_t p = 0; p < im.planes; ++p) {
        const uint32_t s = test::SampleAt(im, x, y, p);
        // 16-bit host samples on the 0..32768 scale go through HostToFile16, while 8-bit samples
        // are the same in the file and on the host. The y, x, plane order matches what WriteTiff
        // expects.
        v.push_back(im.depth == 16 ? HostToFile16(s) : s);
      }
    }
  }
  return v;
}

TEST(TiffRead, LabSignedABBecomeUnsignedAroundTheMiddle) {
  test::TempDir dir;
  // (L, a, b) in the file, a and b signed, against the host's unsigned values.
  TiffLayout l8;
  // Three pixels: black, extreme a and b, and a and b just around zero.
  l8.width = 3, l8.height = 1, l8.samples = 3, l8.photometric = PHOTOMETRIC_CIELAB;
  WriteTiff(dir.Path("lab8.tif"), l8,
            {0, 0, 0, /**/ 255, uint8_t(int8_t(-128)), 127, /**/ 100, uint8_t(int8_t(-1)), 1});
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("lab8.tif"), &im), "");
  EXPECT_EQ(im.model, ColourModel::Lab);
  // 8-bit a and b gain 128: -128 becomes 0 and 127 becomes 255, while -1, 0 and 1 become 127, 128
  // and 129. L is unchanged.
  EXPECT_EQ(im.data, std::vector<uint8_t>({0, 128, 128, 255, 0, 255, 100, 127, 129}));

  TiffLayout l16 = l8;
  l16.bits = 16;
  // Gives the unsigned bit pattern of a signed 16-bit value, which Put stores as it is.
  const auto s16 = [](int v) { return uint32_t(uint16_t(int16_t(v))); };
  WriteTiff(dir.Path("lab16.tif"), l16,
            {65535, s16(-32768), s16(32767), /**/ 0, s16(0), s16(-1), /**/ 32768, s16(1), s16(2)});
  ASSERT_EQ(ReadImageFile(dir.Path("lab16.tif"), &im), "");
  ASSERT_EQ(im.depth, 16);
  // Unsigned file values 0, 32767, 32768, 32769, 32770, 65535 on the host
  // scale: 0, 16384, 16384, 16385, 16385, 32768.
  const uint16_t expected[] = {32768, 0, 32768, 0, 16384, 16384, 16384, 16385, 16385};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(im.Row16(0)[i], expected[i]) << i;
}

TEST(TiffWrite, LabIsWrittenSigned) {
  test::TempDir dir;
  Image im;
  im.Allocate(3, 1, 3, 16, ColourModel::Lab);
  // Three host Lab pixels; 12345 in the L position checks L's own scaling apart from a and b.
  const uint16_t host[] = {32768, 0, 32768, 0, 16384, 16383, 12345, 16385, 1};
  // 18 bytes, exactly the 3 × 1 × 3 two-byte samples that Allocate made.
  std::memcpy(im.data.data(), host, sizeof host);
  ASSERT_EQ(WriteImageFile(dir.Path("lab.tif"), im), "");

  TIFF* tif = TIFFOpen(dir.Path("lab.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t photometric = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_CIELAB);
  // Read as signed so that a and b compare directly, which means L's 65535 shows up as -1.
  int16_t row[9];
  // All nine samples sit in the first scanline, and TIFFReadScanline returns 1 on success.
  ASSERT_EQ(TIFFReadScanline(tif, row, 0), 1);
  TIFFClose(tif);
  // L (unsigned) 32768 -> 65535, 12345 -> 24690; a and b: 0 -> -32768,
  // 32768 -> 32767, 16384 -> 0, 16383 -> -2, 16385 -> 1, 1 -> 2 - 32768.
  const int16_t expected[] = {-1, -32768, 32767, 0, 0, -2, 24690, 1, -32766};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(row[i], expected[i]) << i;
}

TEST(TiffRead, SeparatePlanesStripsAndTiles) {
  test::TempDir dir;
  const struct {
    const char* what;
    uint16_t planar;
    bool tiled;
    int32_t depth;
    int32_t planes;
    uint16_t photometric;
    ColourModel model;
  } cases[] = {
      {"separate strips 16-bit RGB", PLANARCONFIG_SEPARATE, false, 16, 3, PHOTOMETRIC_RGB,
       ColourModel::RGB},
      {"separate strips 8-bit CMYK+alpha", PLANARCONFIG_SEPARATE, false, 8, 5,
       PHOTOMETRIC_SEPARATED, ColourModel::CMYK},
      {"contiguous tiles 8-bit RGBA", PLANARCONFIG_CONTIG, true, 8, 4, PHOTOMETRIC_RGB,
       ColourModel::RGB},
      {"separate tiles 16-bit grey+alpha", PLANARCONFIG_SEPARATE, true, 16, 2,
       PHOTOMETRIC_MINISBLACK, ColourModel::Gray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Partial tiles at the right and bottom; strips of 3 rows with a short last one.
    const Image expected = test::MakeImage(21, 19, c.planes, c.depth, c.model);
    TiffLayout l;
    l.width = 21, l.height = 19, l.samples = uint16_t(c.planes), l.bits = uint16_t(c.depth);
    l.photometric = c.photometric, l.planar = c.planar, l.tiled = c.tiled, l.rowsPerStrip = 3;
    // LZW makes the reader decode compressed strips and tiles.
    l.compression = COMPRESSION_LZW;
    // Colour planes per model; any planes beyond them become unassociated alpha. That is one extra
    // for 5-plane CMYK, 4-plane RGB and 2-plane grey, and none for 3-plane RGB.
    const int32_t colour = c.model == ColourModel::Gray ? 1 : c.model == ColourModel::RGB ? 3 : 4;
    if (c.planes > colour) l.extras.assign(size_t(c.planes - colour), EXTRASAMPLE_UNASSALPHA);
    // FileValues puts 16-bit samples on the file scale, so the reader must undo that for SameImage
    // to pass.
    WriteTiff(dir.Path("in.tif"), l, FileValues(expected));
    Image im;
    ASSERT_EQ(ReadImageFile(dir.Path("in.tif"), &im), "");
    EXPECT_TRUE(test::SameImage(expected, im));
  }
}

TEST(TiffRead, GreyConventionsAndSmallDepths) {
  test::TempDir dir;
  const struct {
    const char* what;
    uint16_t bits, photometric;
    std::vector<uint32_t> file;
    std::vector<uint8_t> image;
  } cases[] = {
      {"min-is-white 8-bit",
       8,
       PHOTOMETRIC_MINISWHITE,
       {0, 255, 1, 200, 128},
       {255, 0, 254, 55, 127}},
      {"min-is-white 1-bit", 1, PHOTOMETRIC_MINISWHITE, {0, 1, 1, 0, 1}, {255, 0, 0, 255, 0}},
      {"min-is-black 1-bit", 1, PHOTOMETRIC_MINISBLACK, {0, 1, 1, 0, 1}, {0, 255, 255, 0, 255}},
      {"min-is-black 2-bit", 2, PHOTOMETRIC_MINISBLACK, {0, 1, 2, 3, 1}, {0, 85, 170, 255, 85}},
      {"min-is-black 4-bit", 4, PHOTOMETRIC_MINISBLACK, {0, 15, 7, 8, 1}, {0, 255, 119, 136, 17}},
  };
  // Min-is-white reads as 255 - v, so 200 becomes 55. Smaller depths scale to 8 bits: 1-bit values
  // times 255, 2-bit times 85 and 4-bit times 17, so 7 becomes 119.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Five pixels a row, so that packed rows end mid-byte.
    TiffLayout l;
    l.width = 5, l.height = 2, l.bits = c.bits, l.photometric = c.photometric;
    std::vector<uint32_t> file = c.file;
    // The second row is the first reversed, so each position holds two different values and
    // mixed-up rows show.
    file.insert(file.end(), c.file.rbegin(), c.file.rend());
    WriteTiff(dir.Path("grey.tif"), l, file);
    Image im;
    ASSERT_EQ(ReadImageFile(dir.Path("grey.tif"), &im), "");
    EXPECT_EQ(im.model, ColourModel::Gray);
    // Every small depth comes back as 8-bit samples.
    EXPECT_EQ(im.depth, 8);
    std::vector<uint8_t> expected = c.image;
    expected.insert(expected.end(), c.image.rbegin(), c.image.rend());
    EXPECT_EQ(im.data, expected);
  }
}

TEST(TiffRead, AssociatedAlphaIsUnpremultiplied) {
  test::TempDir dir;
  TiffLayout l;
  l.width = 4, l.height = 1, l.samples = 4, l.photometric = PHOTOMETRIC_RGB;
  l.extras = {EXTRASAMPLE_ASSOCALPHA};
  // Associated alpha means the colour was premultiplied; under alpha 0 the colour stays 0.
  WriteTiff(dir.Path("assoc.tif"), l,
            {64, 32, 0, 128, /**/ 255, 255, 255, 255, /**/ 0, 0, 0, 0, /**/ 1, 2, 3, 3});
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("assoc.tif"), &im), "");
  // Colour is divided by alpha and scaled: 64 × 255 / 128 = 127.5 reads as 128 and 32 reads as 64.
  // Over alpha 3, the values 1, 2 and 3 give 85, 170 and 255. Alpha itself is kept.
  EXPECT_EQ(im.data, std::vector<uint8_t>(
                         {128, 64, 0, 128, 255, 255, 255, 255, 0, 0, 0, 0, 85, 170, 255, 3}));

  // Unassociated alpha is left alone.
  l.extras = {EXTRASAMPLE_UNASSALPHA};
  // Every value, including colour 9 under alpha 0, must come back unchanged.
  WriteTiff(dir.Path("unassoc.tif"), l, {64, 32, 0, 128, 0, 0, 0, 0, 9, 9, 9, 0, 1, 2, 3, 3});
  ASSERT_EQ(ReadImageFile(dir.Path("unassoc.tif"), &im), "");
  EXPECT_EQ(im.data, std::vector<uint8_t>({64, 32, 0, 128, 0, 0, 0, 0, 9, 9, 9, 0, 1, 2, 3, 3}));
}

TEST(TiffRead, PaletteAndMultiInkImages) {
  test::TempDir dir;
  TiffLayout l;
  // 4-bit indices, so the colour map has 16 entries per channel.
  l.width = 3, l.height = 1, l.bits = 4, l.photometric = PHOTOMETRIC_PALETTE;
  l.more = [](TIFF* tif) {
    std::vector<uint16_t> r(16, 0), g(16, 0), b(16, 0);
    // Map entries are 16-bit and the expected samples are their high bytes: 0xFFFF, 0x8080 and
    // 0x0101 give 255, 128 and 1, entry 15 gives 0x12, 0xFE and 0, and entry 0 is black.
    r[1] = 0xFFFF, g[1] = 0x8080, b[1] = 0x0101;
    r[15] = 0x1234, g[15] = 0xFEFF, b[15] = 0x0000;
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  };
  WriteTiff(dir.Path("palette.tif"), l, {1, 15, 0});
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("palette.tif"), &im), "");
  // A palette image is read as 8-bit, three-plane RGB.
  EXPECT_EQ(im.model, ColourModel::RGB);
  EXPECT_EQ(im.planes, 3);
  EXPECT_EQ(im.data, std::vector<uint8_t>({255, 128, 1, 0x12, 0xFE, 0, 0, 0, 0}));

  TiffLayout inks;
  inks.width = 2, inks.height = 1, inks.samples = 3, inks.photometric = PHOTOMETRIC_SEPARATED;
  // Separated data with three samples and the multi-ink set is read as Multichannel, with its
  // samples unchanged.
  inks.more = [](TIFF* tif) { TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK); };
  WriteTiff(dir.Path("inks.tif"), inks, {1, 2, 3, 4, 5, 6});
  ASSERT_EQ(ReadImageFile(dir.Path("inks.tif"), &im), "");
  EXPECT_EQ(im.model, ColourModel::Multichannel);
  EXPECT_EQ(im.data, std::vector<uint8_t>({1, 2, 3, 4, 5, 6}));
}

TEST(TiffRead, ResolutionInCentimetres) {
  test::TempDir dir;
  TiffLayout l;
  l.width = 1, l.height = 1;
  l.more = [](TIFF* tif) {
    // 100 pixels per centimetre is 254 per inch, and 40 is 101.6.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 100.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 40.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
  };
  WriteTiff(dir.Path("cm.tif"), l, {7});
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("cm.tif"), &im), "");
  EXPECT_DOUBLE_EQ(im.xResolution, 254.0);
  EXPECT_DOUBLE_EQ(im.yResolution, 101.6);
}

TEST(TiffRead, RefusesSampleKindsItCannotHold) {
  test::TempDir dir;
  const struct {
    const char* what;
    uint16_t bits, format, samples, photometric;
    const char* says;
  } cases[] = {
      {"float", 32, SAMPLEFORMAT_IEEEFP, 1, PHOTOMETRIC_MINISBLACK, "floating-point"},
      {"32-bit", 32, SAMPLEFORMAT_UINT, 1, PHOTOMETRIC_MINISBLACK, "32-bit"},
      {"signed", 16, SAMPLEFORMAT_INT, 1, PHOTOMETRIC_MINISBLACK, "signed"},
      {"4-bit RGB", 4, SAMPLEFORMAT_UINT, 3, PHOTOMETRIC_RGB, "4-bit"},
      {"too many channels", 8, SAMPLEFORMAT_UINT, 25, PHOTOMETRIC_MINISBLACK, "25 channels"},
  };
  for (const auto& c : cases) {
    TiffLayout l;
    l.width = 2, l.height = 2, l.bits = c.bits, l.format = c.format, l.samples = c.samples;
    l.photometric = c.photometric;
    // 25 samples under min-is-black need 24 declared extra samples to make a consistent file.
    if (c.samples == 25) l.extras.assign(24, EXTRASAMPLE_UNSPECIFIED);
    // Each case has 2 × 2 = 4 pixels of zeros; only the kind of sample differs.
    WriteTiff(dir.Path("odd.tif"), l, std::vector<uint32_t>(size_t(4) * c.samples, 0));
    Image im;
    const std::string msg = ReadImageFile(dir.Path("odd.tif"), &im);
    // The message has to name the kind of sample that was refused.
    EXPECT_NE(msg.find(c.says), std::string::npos) << c.what << ": " << msg;
  }
}

TEST(TiffRead, DamagedFilesGiveAMessage) {
  test::TempDir dir;
  const Image im = test::MakeImage(40, 30, 3, 16, ColourModel::RGB);
  ASSERT_EQ(WriteImageFile(dir.Path("whole.tif"), im), "");
  const std::vector<uint8_t> whole = test::ReadBytes(dir.Path("whole.tif"));
  // The file is cut after 8 bytes, after 200, halfway through, and 300 bytes short of the end.
  for (size_t keep : {size_t(8), size_t(200), whole.size() / 2, whole.size() - 300}) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
    test::WriteBytes(dir.Path("cut.tif"), cut);
    Image back;
    const std::string msg = ReadImageFile(dir.Path("cut.tif"), &back);
    EXPECT_NE(msg, "") << keep;
    // The message must also fit on a single line.
    EXPECT_EQ(msg.find('\n'), std::string::npos);
  }
}

TEST(TiffRead, JpegCompressedYCbCr) {
  if (!TIFFIsCODECConfigured(COMPRESSION_JPEG)) GTEST_SKIP() << "libtiff has no JPEG";
  test::TempDir dir;
  const Image source = test::MakeSmoothImage(32, 24, 3, ColourModel::RGB);
  TiffLayout l;
  l.width = 32, l.height = 24, l.samples = 3, l.photometric = PHOTOMETRIC_YCBCR;
  // 16 rows is a whole number of JPEG blocks at 2 by 2 chroma subsampling, so the 24 rows make one
  // strip of 16 and one of 8.
  l.compression = COMPRESSION_JPEG, l.rowsPerStrip = 16;
  l.more = [](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    // RGB colour mode has libtiff take RGB rows and do the YCbCr conversion itself.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  };
  WriteTiff(dir.Path("jpeg.tif"), l, FileValues(source));
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("jpeg.tif"), &im), "");

  // Chroma is subsampled, so compare with libtiff's own RGB rendering.
  TIFF* tif = TIFFOpen(dir.Path("jpeg.tif").c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::vector<uint32_t> rgba(32 * 24);
  // The last argument 1 stops at the first error, and TOPLEFT gives rows from the top down, as in
  // the host image.
  ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, 32, 24, rgba.data(), ORIENTATION_TOPLEFT, 1));
  TIFFClose(tif);
  Image reference;
  reference.Allocate(32, 24, 3, 8, ColourModel::RGB);
  for (size_t i = 0; i < rgba.size(); ++i) {
    reference.data[3 * i] = uint8_t(TIFFGetR(rgba[i]));
    reference.data[3 * i + 1] = uint8_t(TIFFGetG(rgba[i]));
    reference.data[3 * i + 2] = uint8_t(TIFFGetB(rgba[i]));
  }
  // Against libtiff's own decoding, the reader may be off by 1 at most and 0.5 on average.
  EXPECT_TRUE(test::CloseImage(reference, im, 1, 0.5));
  // Against the source, the lossy round trip may be off by up to 24, with a mean of 4.
  EXPECT_TRUE(test::CloseImage(source, im, 24, 4));
}

TEST(TiffWrite, TagsSayWhatTheImageHolds) {
  test::TempDir dir;
  // Expected tags per model. For RGB the first extra plane is unassociated alpha and any further
  // ones are unspecified. Multichannel is stored as min-is-black, with every plane after the first
  // unspecified.
  const struct {
    ColourModel model;
    int32_t planes;
    uint16_t photometric;
    std::vector<uint16_t> extras;
  } cases[] = {
      {ColourModel::Gray, 1, PHOTOMETRIC_MINISBLACK, {}},
      {ColourModel::RGB, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
      {ColourModel::RGB, 5, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}},
      {ColourModel::CMYK, 4, PHOTOMETRIC_SEPARATED, {}},
      {ColourModel::Lab, 3, PHOTOMETRIC_CIELAB, {}},
      {ColourModel::Multichannel,
       3,
       PHOTOMETRIC_MINISBLACK,
       {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ModelName(c.model)) + std::to_string(c.planes));
    ASSERT_EQ(WriteImageFile(dir.Path("out.tif"), test::MakeImage(3, 2, c.planes, 8, c.model)), "");
    TIFF* tif = TIFFOpen(dir.Path("out.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint16_t photometric = 0, planar = 0, compression = 0, inkset = 0, count = 0;
    uint16_t* types = nullptr;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    // The defaulted call gives a count of 0 when the tag is absent, which compares equal to an
    // empty list.
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &count, &types);
    EXPECT_EQ(photometric, c.photometric);
    EXPECT_EQ(planar, PLANARCONFIG_CONTIG);
    // Either deflate or LZW is accepted as the compression.
    EXPECT_TRUE(compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_LZW);
    EXPECT_EQ(std::vector<uint16_t>(types, types + count), c.extras);
    if (c.model == ColourModel::CMYK) {
      // CMYK files must state the ink set explicitly.
      ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_INKSET, &inkset));
      EXPECT_EQ(inkset, INKSET_CMYK);
    }
    TIFFClose(tif);
  }
}

}  // namespace
}  // namespace vl::host

#endif  // VELANTRA_HAVE_TIFF
