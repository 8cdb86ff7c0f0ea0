// Every format with every geometry it takes, at both depths: what is written
// reads back the same. Geometries a format cannot hold are refused and leave
// no file.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "host/imageio/imageio.h"
#include "test_util.h"

namespace vl::host {
namespace {

using test::MakeImage;
using test::SameImage;

// One entry of the round-trip table: the bare extension that picks the format, the colour model,
// and the total plane count, colour planes and extra planes together.
struct Geometry {
  const char* ext;
  ColourModel model;
  int32_t planes;
};

// Plane counts above a model's colour planes are extra planes. Multichannel runs from a single
// plane up to 24, the largest count any table here accepts.
const Geometry kLossless[] = {
    {"pam", ColourModel::Gray, 1},
    {"pam", ColourModel::Gray, 2},
    {"pam", ColourModel::RGB, 3},
    {"pam", ColourModel::RGB, 4},
    {"pam", ColourModel::CMYK, 4},
    {"pam", ColourModel::CMYK, 5},
    {"pam", ColourModel::Lab, 3},
    {"pam", ColourModel::Lab, 4},
    {"pam", ColourModel::Multichannel, 1},
    {"pam", ColourModel::Multichannel, 24},
    // Several extra planes: the colour type with the planes in DEPTH.
    {"pam", ColourModel::RGB, 6},
    {"pam", ColourModel::Gray, 3},
    {"pam", ColourModel::Lab, 5},
    {"pam", ColourModel::CMYK, 7},
    {"png", ColourModel::Gray, 1},
    {"png", ColourModel::Gray, 2},
    {"png", ColourModel::RGB, 3},
    {"png", ColourModel::RGB, 4},
    {"tif", ColourModel::Gray, 1},
    {"tif", ColourModel::Gray, 2},
    {"tif", ColourModel::Gray, 5},
    {"tif", ColourModel::RGB, 3},
    {"tif", ColourModel::RGB, 4},
    {"tif", ColourModel::RGB, 24},
    {"tif", ColourModel::CMYK, 4},
    {"tif", ColourModel::CMYK, 6},
    {"tif", ColourModel::Lab, 3},
    {"tif", ColourModel::Lab, 4},
    {"tif", ColourModel::Multichannel, 2},
    {"tif", ColourModel::Multichannel, 7},
    {"tif", ColourModel::Multichannel, 24},
    {"tif", ColourModel::Multichannel, 1},
};

// Gives FormatFromName a file name built from a bare extension, so "tif" is looked up as "x.tif".
FileFormat Format(const char* ext) { return FormatFromName(std::string("x.") + ext); }

// Each case pairs a geometry with a depth of 8 or 16, so a single test body covers both depths.
class LosslessRoundTrip : public ::testing::TestWithParam<std::tuple<Geometry, int>> {};

TEST_P(LosslessRoundTrip, ReadsBackWhatWasWritten) {
  const auto [g, depth] = GetParam();
  // A format left out of the build skips the case rather than failing it.
  if (!FormatAvailable(Format(g.ext))) GTEST_SKIP() << g.ext << " not in this build";
  test::TempDir dir;
  // 7 by 5 is 35 pixels, enough for MakeImage to put every extreme value into each plane within
  // its first ten pixels.
  Image im = MakeImage(7, 5, g.planes, depth, g.model);
  // Only pam is treated as carrying no profile or resolution; png and tif must give back both.
  const bool carriesMetadata = std::string(g.ext) != "pam";
  im.iccProfile = test::TestIccFor(g.model);
  // Different x and y values catch a reader that swaps the two axes or copies one into the other.
  im.xResolution = 300;
  im.yResolution = 150;
  const std::string path = dir.Path(std::string("image.") + g.ext);
  // Both calls report success as an empty string and failure as a message, so comparing with ""
  // checks success and prints the message otherwise.
  ASSERT_EQ(WriteImageFile(path, im), "");

  Image back;
  ASSERT_EQ(ReadImageFile(path, &back), "");
  // The same mode and planes: what the tool reads it can write back.
  EXPECT_TRUE(SameImage(im, back));
  if (carriesMetadata) {
    EXPECT_EQ(back.iccProfile, im.iccProfile);
    EXPECT_EQ(back.xResolution, 300);
    EXPECT_EQ(back.yResolution, 150);
  } else {
    // For pam, stray metadata on read fails here; only the x resolution is checked for zero.
    EXPECT_TRUE(back.iccProfile.empty());
    EXPECT_EQ(back.xResolution, 0);
  }
}

// Builds each case name from the extension, model name, plane count and depth, so a failure names
// its geometry instead of an index.
std::string LosslessName(const ::testing::TestParamInfo<std::tuple<Geometry, int>>& info) {
  const auto& [g, depth] = info.param;
  return std::string(g.ext) + "_" + ModelName(g.model) + std::to_string(g.planes) + "_" +
         std::to_string(depth) + "bit";
}

// Combine crosses all 32 geometries with both depths, giving 64 cases.
INSTANTIATE_TEST_SUITE_P(Formats, LosslessRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kLossless),
                                            ::testing::Values(8, 16)),
                         LosslessName);

// Every 16-bit host value survives each lossless format unchanged.
TEST(SixteenBit, EveryHostValueSurvivesEachFormat) {
  Image im;
  // 183 × 180 = 32940 samples, more than the 32769 host values 0..32768 that i % 32769 cycles
  // through, so every value occurs at least once.
  im.Allocate(183, 180, 1, 16, ColourModel::Gray);
  // i runs over every sample of the one-plane image; writing through Row16(0) relies on all rows
  // lying back to back in a single buffer.
  for (size_t i = 0; i < size_t(im.width) * size_t(im.height); ++i) {
    im.Row16(0)[i] = uint16_t(i % 32769);
  }
  test::TempDir dir;
  // The same image passes through each format in turn. A format not built in is passed over with
  // continue rather than skipping the whole test.
  for (const char* ext : {"pam", "png", "tif"}) {
    if (!FormatAvailable(Format(ext))) continue;
    const std::string path = dir.Path(std::string("all.") + ext);
    ASSERT_EQ(WriteImageFile(path, im), "") << ext;
    Image back;
    ASSERT_EQ(ReadImageFile(path, &back), "") << ext;
    EXPECT_TRUE(SameImage(im, back)) << ext;
  }
}

TEST(JpegRoundTrip, KeepsGeometryAndStaysClose) {
  if (!FormatAvailable(FileFormat::JPEG)) GTEST_SKIP() << "no JPEG in this build";
  test::TempDir dir;
  const struct {
    ColourModel model;
    int32_t planes;
  } cases[] = {{ColourModel::Gray, 1}, {ColourModel::RGB, 3}, {ColourModel::CMYK, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ModelName(c.model));
    // MakeSmoothImage is always 8-bit, the only depth JPEG takes in these tests, and its gentle
    // gradients keep the lossy error within the bounds below.
    Image im = test::MakeSmoothImage(37, 23, c.planes, c.model);
    im.iccProfile = test::TestIccFor(c.model);
    im.xResolution = 300;
    im.yResolution = 72;
    // All three cases write to the same file, each write replacing the one before.
    const std::string path = dir.Path("image.JPG");
    ASSERT_EQ(WriteImageFile(path, im), "");
    Image back;
    ASSERT_EQ(ReadImageFile(path, &back), "");
    // No sample may be more than 6 levels off, and the mean difference over all samples must stay
    // within 1.5.
    EXPECT_TRUE(test::CloseImage(im, back, 6, 1.5));
    // The profile must come back byte for byte for all three models, CMYK included.
    EXPECT_EQ(back.iccProfile, im.iccProfile);
    if (c.model != ColourModel::CMYK) {  // JFIF, where the density lives, is not for CMYK
      EXPECT_EQ(back.xResolution, 300);
      EXPECT_EQ(back.yResolution, 72);
    }
  }
}

// A geometry at a given depth that the named format is expected to refuse.
struct Refusal {
  const char* ext;
  ColourModel model;
  int32_t planes;
  int32_t depth;
};

// png is given models it lacks, extra planes beyond alpha, and Multichannel. jpg and jpeg are
// given 16-bit data, any alpha or extra plane, Lab and Multichannel.
const Refusal kRefused[] = {
    {"png", ColourModel::CMYK, 4, 8},         {"png", ColourModel::Lab, 3, 16},
    {"png", ColourModel::RGB, 5, 8},          {"png", ColourModel::Gray, 3, 16},
    {"png", ColourModel::Multichannel, 1, 8}, {"jpg", ColourModel::RGB, 3, 16},
    {"jpg", ColourModel::RGB, 4, 8},          {"jpeg", ColourModel::Gray, 2, 8},
    {"jpg", ColourModel::Lab, 3, 8},          {"jpg", ColourModel::Multichannel, 3, 8},
    {"jpg", ColourModel::CMYK, 5, 8},
};

class RefusedGeometry : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedGeometry, SaysSoAndLeavesNoFile) {
  const Refusal& r = GetParam();
  if (!FormatAvailable(Format(r.ext))) GTEST_SKIP();
  test::TempDir dir;
  const std::string path = dir.Path(std::string("out.") + r.ext);
  const std::string msg = WriteImageFile(path, MakeImage(4, 3, r.planes, r.depth, r.model));
  // The message has to name the refused path in quotes, right after "cannot write".
  EXPECT_NE(msg.find("cannot write '" + path + "'"), std::string::npos) << msg;
  // A refused write must not leave even an empty or partial file.
  EXPECT_FALSE(test::Exists(path));

  // A file already there stays as it was.
  test::WriteText(path, "previous");
  // Here only a non-empty message is required. The byte check below proves the old file was
  // neither truncated nor replaced.
  EXPECT_NE(WriteImageFile(path, MakeImage(4, 3, r.planes, r.depth, r.model)), "");
  EXPECT_EQ(test::ReadBytes(path), std::vector<uint8_t>({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusedGeometry, ::testing::ValuesIn(kRefused));

TEST(WriteChecks, InconsistentImagesAreRefusedForEveryFormat) {
  test::TempDir dir;
  Image shortData = MakeImage(4, 3, 3, 8, ColourModel::RGB);
  // One byte short of the 4 × 3 × 3 = 36 bytes the geometry needs.
  shortData.data.pop_back();
  Image tooFewPlanes = MakeImage(4, 3, 2, 8, ColourModel::RGB);
  // Two planes are fewer than CMYK's four colour planes.
  tooFewPlanes.model = ColourModel::CMYK;
  Image badDepth = MakeImage(4, 3, 1, 8, ColourModel::Gray);
  // 12 is neither 8 nor 16, the only depths the other tests write.
  badDepth.depth = 12;
  // All four formats are tried whether or not they are built in, and each must refuse all three
  // images.
  for (const char* ext : {"pam", "png", "tif", "jpg"}) {
    for (const Image* im : {&shortData, &tooFewPlanes, &badDepth}) {
      // One path per format is shared by the three images, so a file left by any refusal would
      // also fail the checks that follow.
      const std::string path = dir.Path(std::string("bad.") + ext);
      EXPECT_NE(WriteImageFile(path, *im), "") << ext;
      EXPECT_FALSE(test::Exists(path)) << ext;
    }
  }
}

}  // namespace
}  // namespace vl::host
