// PAM headers as people and programs write them, and the byte order of the
// samples, checked against hand-written bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "test_util.h"

namespace vl::host {
namespace {

// The caller's lines must each end in a newline, because ENDHDR is appended directly after them.
std::string Header(const std::string& lines) { return "P7\n" + lines + "ENDHDR\n"; }

// 37 is odd, so the first 256 bytes are all distinct (0→5, 1→42, 2→79), and any dropped, repeated
// or reordered byte changes the result.
std::string Samples(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(i * 37 + 5);
  return s;
}

TEST(PamHeader, AcceptsTheWaysHeadersAreWritten) {
  // sampleBytes is width × height × depth at one byte per sample, for example 3 × 2 × 3 = 18 for
  // RGB.
  const struct {
    const char* what;
    std::string header;
    size_t sampleBytes;
    ColourModel model;
    int32_t planes;
  } cases[] = {
      {"comments and blank lines",
       "P7\n# written by hand\nWIDTH 3\n\n   HEIGHT 2\n#DEPTH 9\nDEPTH 3\nMAXVAL 255\n"
       "TUPLTYPE RGB\n# last comment\nENDHDR\n",
       18, ColourModel::RGB, 3},
      {"CRLF line ends", "P7\r\nWIDTH 3\r\nHEIGHT 2\r\nDEPTH 1\r\nMAXVAL 255\r\nENDHDR\r\n", 6,
       ColourModel::Gray, 1},
      {"no TUPLTYPE, depth 1", Header("WIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), 6,
       ColourModel::Gray, 1},
      {"no TUPLTYPE, depth 2", Header("WIDTH 3\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\n"), 12,
       ColourModel::Gray, 2},
      {"no TUPLTYPE, depth 3", Header("WIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\n"), 18,
       ColourModel::RGB, 3},
      {"no TUPLTYPE, depth 4", Header("WIDTH 3\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\n"), 24,
       ColourModel::RGB, 4},
      {"no TUPLTYPE, depth 6", Header("WIDTH 3\nHEIGHT 2\nDEPTH 6\nMAXVAL 255\n"), 36,
       ColourModel::Multichannel, 6},
      {"keywords in any order",
       Header("TUPLTYPE CMYK_ALPHA\nMAXVAL 255\nDEPTH 5\nHEIGHT 2\nWIDTH 3\n"), 30,
       ColourModel::CMYK, 5},
      {"LAB", Header("WIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE LAB\n"), 18,
       ColourModel::Lab, 3},
      {"MULTICHANNEL of three",
       Header("WIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE MULTICHANNEL\n"), 18,
       ColourModel::Multichannel, 3},
      {"data after the image is ignored", Header("WIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), 6,
       ColourModel::Gray, 1},
  };
  // The same in.pam is overwritten by every case.
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string samples = Samples(c.sampleBytes);
    const std::string path = dir.Path("in.pam");
    // Only the case whose description contains "after" gets an extra "P7\n" appended past its
    // samples, so the reader must stop at the image's end.
    test::WriteText(path,
                    c.header + samples +
                        (std::string(c.what).find("after") != std::string::npos ? "P7\n" : ""));
    Image im;
    ASSERT_EQ(ReadImageFile(path, &im), "");
    EXPECT_EQ(im.width, 3);
    EXPECT_EQ(im.height, 2);
    // MAXVAL 255 must give depth 8 in every case.
    EXPECT_EQ(im.depth, 8);
    EXPECT_EQ(im.model, c.model);
    EXPECT_EQ(im.planes, c.planes);
    // A byte-for-byte comparison, so 8-bit samples must be copied in file order with no scaling.
    EXPECT_EQ(std::string(im.data.begin(), im.data.end()), samples);
  }
}

// Each bad file must be refused with a message naming its problem, and the image must be left
// empty.
TEST(PamHeader, RefusesBadHeadersWithAReason) {
  const struct {
    std::string file;
    const char* says;
  } cases[] = {
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 1023\n") + std::string(8, 'x'), "MAXVAL 1023"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 1\n") + std::string(4, 'x'), "MAXVAL 1"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 0\nMAXVAL 255\n"), "0 channels"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 25\nMAXVAL 255\n") + std::string(100, 'x'), "25 channels"},
      {Header("WIDTH 0\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), "no pixels"},
      {Header("WIDTH 30001\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n") + std::string(30001, 'x'), "30000"},
      {Header("WIDTH 99999999999999999999999\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n"), "30000"},
      // Would be 43 GB: refused before anything is allocated.
      {Header("WIDTH 30000\nHEIGHT 30000\nDEPTH 24\nMAXVAL 65535\n"), "too large"},
      {Header("WIDTH 7x\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), "bad WIDTH"},
      {Header("WIDTH -3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n"), "bad WIDTH"},
      {Header("WIDTH 2\nDEPTH 1\nMAXVAL 255\n"), "lacks HEIGHT"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 1\n"), "lacks MAXVAL"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\n"), "needs DEPTH 3"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"), "needs DEPTH 4"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nCOLOUR blue\n"), "unknown line"},
      {"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n" + std::string(4, 'x'), "ENDHDR"},
      {"P7 332\nWIDTH 2\n", "not a PAM file"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n") + "abc", "truncated"},
      {Header("WIDTH 2\nHEIGHT 2\nDEPTH 2\nMAXVAL 65535\n") + std::string(15, 'x'), "truncated"},
      {"P7\n" + std::string(70000, '#'), "too long"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.Path("bad.pam");
    test::WriteText(path, c.file);
    Image im;
    const std::string msg = ReadImageFile(path, &im);
    // Matching a substring lets the wording around the key phrase change; the first 80 bytes of
    // the file are printed to identify a failing case.
    EXPECT_NE(msg.find(c.says), std::string::npos) << c.file.substr(0, 80) << " -> " << msg;
    // The image stays empty even when the header was partly parsed before the refusal.
    EXPECT_TRUE(im.data.empty());
  }
}

TEST(PamSamples, SixteenBitIsBigEndianOnTheFileScale) {
  // Host 0, 1, 16384, 32767, 32768 against their file values, high byte first.
  const std::string fileSamples(
      "\x00\x00"
      "\x00\x02"
      "\x80\x00"
      "\xFF\xFD"
      "\xFF\xFF",
      10);
  // These are written through Row16, so the file must carry exactly these five host values
  // converted to the file scale.
  const uint16_t host[] = {0, 1, 16384, 32767, 32768};
  test::TempDir dir;

  Image im;
  im.Allocate(5, 1, 1, 16, ColourModel::Gray);
  for (int i = 0; i < 5; ++i) im.Row16(0)[i] = host[i];
  ASSERT_EQ(WriteImageFile(dir.Path("out.pam"), im), "");
  // The whole file is compared, so the header must keep this keyword order and end with TUPLTYPE
  // GRAYSCALE before ENDHDR; reordering those lines fails this test.
  const std::string expectedFile =
      "P7\nWIDTH 5\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n" + fileSamples;
  const std::vector<uint8_t> written = test::ReadBytes(dir.Path("out.pam"));
  EXPECT_EQ(std::string(written.begin(), written.end()), expectedFile);

  // Reading: file 1 and 2 both come to host 1, 65534 to 32767.
  test::WriteText(dir.Path("in.pam"),
                  Header("WIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\n") + std::string("\x00\x01"
                                                                                     "\x00\x02"
                                                                                     "\xFF\xFE"
                                                                                     "\xFF\xFF",
                                                                                     8));
  Image back;
  ASSERT_EQ(ReadImageFile(dir.Path("in.pam"), &back), "");
  // Asserted first, so that Row16 is never used on an image of another depth.
  ASSERT_EQ(back.depth, 16);
  EXPECT_EQ(back.Row16(0)[0], 1);
  EXPECT_EQ(back.Row16(0)[1], 1);
  EXPECT_EQ(back.Row16(0)[2], 32767);
  // The last sample checks the top of the file scale.
  EXPECT_EQ(back.Row16(0)[3], 32768);
}

// GRAYSCALE_ALPHA reads as the Gray model with its alpha kept as a second interleaved plane, and
// both are copied byte for byte.
TEST(PamSamples, EightBitAreTheFileBytes) {
  test::TempDir dir;
  test::WriteText(dir.Path("in.pam"),
                  Header("WIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n") +
                      std::string("\x00\xFF\x80\x01", 4));
  Image im;
  ASSERT_EQ(ReadImageFile(dir.Path("in.pam"), &im), "");
  EXPECT_EQ(im.model, ColourModel::Gray);
  EXPECT_EQ(im.data, std::vector<uint8_t>({0x00, 0xFF, 0x80, 0x01}));
}

// When the plane count matches no alpha form, as for Lab with 5 planes or RGB with 5, the plain
// tuple type must be written without the _ALPHA suffix.
TEST(PamWrite, NamesTheTupleTypeOfModelAndPlanes) {
  const struct {
    ColourModel model;
    int32_t planes;
    const char* type;
  } cases[] = {
      {ColourModel::Gray, 1, "GRAYSCALE"},   {ColourModel::Gray, 2, "GRAYSCALE_ALPHA"},
      {ColourModel::RGB, 3, "RGB"},          {ColourModel::RGB, 4, "RGB_ALPHA"},
      {ColourModel::CMYK, 4, "CMYK"},        {ColourModel::CMYK, 5, "CMYK_ALPHA"},
      {ColourModel::Lab, 3, "LAB"},          {ColourModel::Lab, 4, "LAB_ALPHA"},
      {ColourModel::Lab, 5, "LAB"},          {ColourModel::RGB, 5, "RGB"},
      {ColourModel::Multichannel, 2, "MULTICHANNEL"},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    // One pixel is enough, because only the header text is checked.
    ASSERT_EQ(WriteImageFile(dir.Path("t.pam"), test::MakeImage(1, 1, c.planes, 8, c.model)), "");
    const std::vector<uint8_t> bytes = test::ReadBytes(dir.Path("t.pam"));
    const std::string text(bytes.begin(), bytes.end());
    // The surrounding newlines keep "DEPTH 5" from matching a longer number, and require TUPLTYPE
    // to be the last line before ENDHDR.
    EXPECT_NE(text.find("\nDEPTH " + std::to_string(c.planes) + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("\nTUPLTYPE ") + c.type + "\nENDHDR\n"), std::string::npos)
        << ModelName(c.model) << c.planes << ": " << text;
  }
}

}  // namespace
}  // namespace vl::host
