// The Image members against the plug-in interface's own mode numbers, and
// the 16-bit scale conversion at its ends.
#include "host/image.h"

#include <gtest/gtest.h>

#include "interface/host_api.h"

namespace vl::host {
namespace {

// Each model is given its colour planes plus any extra ones (Gray 2 and 1, RGB 4 and 3), so Mode
// follows model and depth, not the plane count. The sample bytes are width × height × planes ×
// bytes per sample: for RGB, 3×2×4 = 24 at 8-bit and 48 at 16-bit.
TEST(Image, ModeIsTheInterfaceModeOfModelAndDepth) {
  const struct {
    ColourModel model;
    int32_t planes;
    int32_t colourPlanes;
    int16_t mode8, mode16;
  } cases[] = {
      {ColourModel::Gray, 2, 1, plugInModeGrayScale, plugInModeGray16},
      {ColourModel::RGB, 4, 3, plugInModeRGBColor, plugInModeRGB48},
      {ColourModel::CMYK, 5, 4, plugInModeCMYKColor, plugInModeCMYK64},
      {ColourModel::Lab, 3, 3, plugInModeLabColor, plugInModeLab48},
      {ColourModel::Multichannel, 6, 6, plugInModeMultichannel, plugInModeDeepMultichannel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ModelName(c.model));
    Image im;
    im.Allocate(3, 2, c.planes, 8, c.model);
    EXPECT_EQ(im.Mode(), c.mode8);
    EXPECT_EQ(im.ColourPlanes(), c.colourPlanes);
    EXPECT_EQ(im.data.size(), size_t(3 * 2 * c.planes));
    im.Allocate(3, 2, c.planes, 16, c.model);
    EXPECT_EQ(im.Mode(), c.mode16);
    EXPECT_EQ(im.data.size(), size_t(3 * 2 * c.planes * 2));
  }
}

// A second Allocate resets every field and zero-fills the samples. Here 2×3×1 samples at 2 bytes
// give 12 zero bytes, and the earlier 7s are gone.
TEST(Image, AllocateZeroesAndReplacesTheSamples) {
  Image im;
  im.Allocate(4, 4, 3, 8, ColourModel::RGB);
  im.data.assign(im.data.size(), 7);
  im.Allocate(2, 3, 1, 16, ColourModel::Gray);
  EXPECT_EQ(im.width, 2);
  EXPECT_EQ(im.height, 3);
  EXPECT_EQ(im.depth, 16);
  EXPECT_EQ(im.model, ColourModel::Gray);
  EXPECT_EQ(im.data, std::vector<uint8_t>(12, 0));
}

// The host scale runs 0..32768 and the file scale 0..65535. Both ends map exactly: 32768 becomes
// 65535, and 32767 becomes 65533. Going back, file values 1 and 2 both give 1.
TEST(SixteenBitScale, EndsAndMiddleConvertExactly) {
  const struct {
    uint32_t host, file;
  } toFile[] = {{0, 0}, {1, 2}, {16384, 32768}, {32767, 65533}, {32768, 65535}};
  for (const auto& c : toFile) EXPECT_EQ(HostToFile16(c.host), c.file) << c.host;
  const struct {
    uint32_t file, host;
  } toHost[] = {{0, 0}, {1, 1}, {2, 1}, {32768, 16384}, {65534, 32767}, {65535, 32768}};
  for (const auto& c : toHost) EXPECT_EQ(FileToHost16(c.file), c.host) << c.file;
  // Every one of the 32769 host values must survive a round trip through the file scale unchanged.
  for (uint32_t h = 0; h <= 32768; ++h) ASSERT_EQ(FileToHost16(HostToFile16(h)), h);
}

}  // namespace
}  // namespace vl::host
