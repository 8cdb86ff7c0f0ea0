// Sizes a file declares, checked before anything is decoded: the pixel
// limit, and sizes the file is too short to hold in any compressed form.
// The files are crafted by hand: a header that claims much, little data.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "test_util.h"

#if VELANTRA_HAVE_PNG
#include <zlib.h>
#endif

namespace vl::host {
namespace {

void Put32BE(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b->push_back(uint8_t(v >> (8 * i)));
}

#if VELANTRA_HAVE_PNG
void Chunk(std::vector<uint8_t>* png, const char type[5], const std::vector<uint8_t>& data) {
  Put32BE(png, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png->insert(png->end(), body.begin(), body.end());
  Put32BE(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A PNG of the declared size whose image data holds `rows` rows of zeros,
// deflated as tightly as zlib can, a row at a time.
std::vector<uint8_t> ZeroPng(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t colourType,
                             uint32_t rows) {
  const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
  const std::vector<uint8_t> row(1 + (size_t(width) * size_t(channels) * bitDepth + 7) / 8, 0);
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  std::vector<uint8_t> idat;
  uint8_t out[65536];
  for (uint32_t y = 0; y <= rows; ++y) {
    const bool last = y == rows;
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : uInt(row.size());
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      idat.insert(idat.end(), out, out + (sizeof out - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Put32BE(&ihdr, width);
  Put32BE(&ihdr, height);
  ihdr.insert(ihdr.end(), {bitDepth, colourType, 0, 0, 0});
  Chunk(&png, "IHDR", ihdr);
  Chunk(&png, "IDAT", idat);
  Chunk(&png, "IEND", {});
  return png;
}
#endif

// A little-endian TIFF of one 8-bit grey strip: what the directory says,
// then `data` bytes of zeros.
std::vector<uint8_t> OneStripTiff(uint32_t width, uint32_t height, uint16_t compression,
                                  uint32_t stripOffset, uint32_t stripBytes, size_t data) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  const Entry entries[] = {{256, 4, width},       {257, 4, height},       {258, 3, 8},
                           {259, 3, compression}, {262, 3, 1},            {273, 4, stripOffset},
                           {277, 3, 1},           {278, 4, height},       {279, 4, stripBytes}};
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto le = [&b](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  le(sizeof entries / sizeof entries[0], 2);
  for (const Entry& e : entries) {
    le(e.tag, 2);
    le(e.type, 2);
    le(1, 4);
    le(e.value, 4);
  }
  le(0, 4);
  b.resize(b.size() + data, 0);
  return b;
}

// A JPEG of ours with its frame header saying another size.
std::vector<uint8_t> Resized(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = uint8_t(height >> 8), jpeg[i + 6] = uint8_t(height);
      jpeg[i + 7] = uint8_t(width >> 8), jpeg[i + 8] = uint8_t(width);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

TEST(DeclaredSize, FilesTooShortForTheirPixelsAreRefusedBeforeDecoding) {
  test::TempDir dir;
  const std::string tooShort = "the file is too short for the 20000 x 20000 pixels it declares";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string says;
  };
  std::vector<Case> cases = {
      {"big.pam", [] {
         const std::string h = "P7\nWIDTH 20000\nHEIGHT 20000\nDEPTH 3\nMAXVAL 255\nENDHDR\n";
         return std::vector<uint8_t>(h.begin(), h.end());
       }(), "the PAM file is truncated (0 of 1200000000 bytes of samples)"},
  };
  if (FormatAvailable(FileFormat::PNG)) {
#if VELANTRA_HAVE_PNG
    cases.push_back({"rgb-one-row.png", ZeroPng(20000, 20000, 8, 2, 1), tooShort});
    // Just short of what the rows need even at deflate's best.
    cases.push_back({"grey-most-rows.png", ZeroPng(20000, 20000, 1, 0, 19000), tooShort});
#endif
  }
  if (FormatAvailable(FileFormat::TIFF)) {
    cases.push_back({"lzw-ten-bytes.tif", OneStripTiff(20000, 20000, 5, 200, 10, 200), tooShort});
    cases.push_back({"raw-short.tif", OneStripTiff(20000, 20000, 1, 200, 400000000, 4000), tooShort});
    cases.push_back({"strip-past-end.tif", OneStripTiff(20000, 20000, 8, 90000, 10, 200),
                     "the TIFF file is truncated (strip 1 of 1 starts past its end)"});
  }
  if (FormatAvailable(FileFormat::JPEG)) {
    Image small;
    small.Allocate(16, 16, 1, 8, ColourModel::Gray);
    ASSERT_EQ(WriteImageFile(dir.Path("small.jpg"), small), "");
    cases.push_back({"sequential.jpg", Resized(test::ReadBytes(dir.Path("small.jpg")), 20000, 20000),
                     tooShort});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path(c.name);
    test::WriteBytes(path, c.bytes);
    Image im;
    bool overLimit = true;
    // No pixel limit: the file's length alone refuses it.
    EXPECT_EQ(ReadImageFile(path, &im, 0, &overLimit), "cannot read '" + path + "': " + c.says);
    EXPECT_FALSE(overLimit);
    EXPECT_TRUE(im.data.empty());
  }
}

#if VELANTRA_HAVE_PNG
// Runs f in a child process: its exit status, and its peak resident memory.
int InChild(const std::function<bool()>& f, long* peakMiB) {
  const pid_t pid = fork();
  if (pid == 0) _exit(f() ? 0 : 1);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  *peakMiB = usage.ru_maxrss / 1024;
  return WEXITSTATUS(status);
}

// 20000 x 20000 zeros in 49 KB: nothing but the pixel limit stops a read
// that would take 400 MB of samples.
TEST(DeclaredSize, ThePixelLimitRefusesALargeImageWithLittleMemory) {
  test::TempDir dir;
  const std::string path = dir.Path("big.png");
  test::WriteBytes(path, ZeroPng(20000, 20000, 1, 0, 20000));
  EXPECT_LT(test::ReadBytes(path).size(), 60000u);
  long before = 0, after = 0;
  ASSERT_EQ(InChild([] { return true; }, &before), 0);
  ASSERT_EQ(InChild([&] {
              Image im;
              bool overLimit = false;
              return ReadImageFile(path, &im, kDefaultMaxMegapixels, &overLimit) ==
                         "'" + path + "' is 20000 x 20000 pixels (400.0 megapixels); " +
                             "the limit is 400 megapixels" &&
                     overLimit && im.data.empty();
            }, &after),
            0);
  EXPECT_LT(after - before, 64) << "MiB for a refused read";
}
#endif

// Every format counts the pixels its header declares: the limit refuses
// that many or more, and anything less is read.
TEST(DeclaredSize, ThePixelLimitCountsThePixelsInEveryFormat) {
  test::TempDir dir;
  for (const char* ext : {"pam", "png", "tif", "jpg"}) {
    if (!FormatAvailable(FormatFromName(std::string("x.") + ext))) continue;
    SCOPED_TRACE(ext);
    const struct {
      int32_t width, height;
      uint64_t limit;
      const char* says;  // nullptr: read
    } cases[] = {
        {1000, 1000, 1, "is 1000 x 1000 pixels (1.0 megapixels); the limit is 1 megapixel"},
        {2000, 1250, 2, "is 2000 x 1250 pixels (2.5 megapixels); the limit is 2 megapixels"},
        {999, 1001, 1, nullptr},
        {1000, 1000, 2, nullptr},
        {2000, 1250, 0, nullptr},
    };
    for (const auto& c : cases) {
      const std::string path = dir.Path(std::to_string(c.width) + "x" + std::to_string(c.height) + "." + ext);
      Image im;
      im.Allocate(c.width, c.height, 1, 8, ColourModel::Gray);
      if (!test::Exists(path)) {
        ASSERT_EQ(WriteImageFile(path, im), "");
      }
      Image back;
      bool overLimit = c.says == nullptr;
      const std::string msg = ReadImageFile(path, &back, c.limit, &overLimit);
      if (c.says) {
        EXPECT_EQ(msg, "'" + path + "' " + c.says);
        EXPECT_TRUE(back.data.empty());
      } else {
        EXPECT_EQ(msg, "");
        EXPECT_EQ(back.width, c.width);
      }
      EXPECT_EQ(overLimit, c.says != nullptr);
    }
  }
}

// Progressive JPEG has no bound from the file's length: its declared size
// meets the limit before any scan is decoded.
TEST(DeclaredSize, AProgressiveJpegMeetsThePixelLimit) {
  if (!FormatAvailable(FileFormat::JPEG)) GTEST_SKIP() << "no JPEG";
  const std::vector<uint8_t> progressive = test::ReadBytes(std::string(VELANTRA_FUZZ_CORPUS_DIR) + "/jpeg/progressive.jpg");
  ASSERT_FALSE(progressive.empty());
  test::TempDir dir;
  const std::string path = dir.Path("wide.jpg");
  test::WriteBytes(path, Resized(progressive, 25000, 16000));
  Image im;
  bool overLimit = false;
  EXPECT_EQ(ReadImageFile(path, &im, kDefaultMaxMegapixels, &overLimit),
            "'" + path + "' is 25000 x 16000 pixels (400.0 megapixels); the limit is 400 megapixels");
  EXPECT_TRUE(overLimit);
}

}  // namespace
}  // namespace vl::host
