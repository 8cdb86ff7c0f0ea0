// Tintara through our host, as a user runs it: the render in every image
// mode it takes, colours stored for another mode arriving converted (or
// cleared without colour services), and its rows by mode.
#include <memory>

#include "plugins/tintara/tintara.h"
#include "tests/e2e/plugin_blocks.h"
#include "tests/e2e/testbed_fixture.h"

namespace vl::test {
namespace {

using tintara::Body;
using View = const VlDialogView&;

class TintaraTest : public TestbedTest {
 protected:
  const char* LibraryPath() const override { return VELANTRA_TINTARA; }
  // The host keeps a block of these colours for an image mode.
  void Use(int32_t mode, int32_t range, std::array<int32_t, 4> source, std::array<int32_t, 4> destination,
           bool dialog = false) {
    std::vector<FieldValue> v{{"colourMode", mode}, {"range", range}};
    for (int32_t c = 0; c < 4; ++c) v.push_back({"source", source[size_t(c)], c});
    for (int32_t c = 0; c < 4; ++c) v.push_back({"destination", destination[size_t(c)], c});
    std::vector<uint8_t> block = BlockWith({}, dialog);
    for (const FieldValue& f : v) SetField(block.data() + kHeaderSize, *FieldNamed(f.name), f.value, f.element);
    KeepBlock(*host, block);
  }
  int32_t Stored(const char* name, int32_t element = 0) {
    return FieldOf(host::Host::HandleBytes(host->Parameters()), name, element);
  }
};

// The image as the plug-in sees it corrected by the plain walk (CMYK's
// colour planes count 255 as no ink there).
host::Image Expected(host::Image in, const Body& p) {
  auto invert = [](host::Image* im) {
    if (im->model != host::ColourModel::CMYK) return;
    for (int32_t y = 0; y < im->height; ++y)
      for (int32_t x = 0; x < im->width; ++x)
        for (int32_t c = 0; c < 4; ++c) {
          const size_t at = size_t(x * im->planes + c);
          if (im->depth == 16) im->Row16(y)[at] = uint16_t(32768 - im->Row16(y)[at]);
          else im->Row(y)[at] = uint8_t(255 - im->Row(y)[at]);
        }
  };
  invert(&in);
  host::Image out = in;
  auto state = std::make_unique<tintara::Kernel::State>();
  ImageInfo image;
  image.width = in.width, image.height = in.height, image.planes = in.planes, image.depth = in.depth;
  image.mode = in.Mode();
  EXPECT_EQ(tintara::Kernel::Prepare(p, image, *state), noErr);
  const Rect all{0, 0, int16_t(in.height), int16_t(in.width)};
  if (in.depth == 16) {
    tintara::Kernel::ProcessPlain(*state, Tile<uint16>{all, all, in.Row(0), in.RowBytes(), out.Row(0), out.RowBytes(),
                                                       in.planes});
  } else {
    tintara::Kernel::ProcessPlain(*state, Tile<uint8>{all, all, in.Row(0), in.RowBytes(), out.Row(0), out.RowBytes(),
                                                      in.planes});
  }
  invert(&out);
  return out;
}

TEST_F(TintaraTest, RendersEveryModeItTakes) {
  const struct {
    host::ColourModel model;
    int32_t planes;
  } images[] = {{host::ColourModel::Gray, 1},         {host::ColourModel::Gray, 2},
                {host::ColourModel::RGB, 3},          {host::ColourModel::RGB, 4},
                {host::ColourModel::CMYK, 4},         {host::ColourModel::CMYK, 5},
                {host::ColourModel::Multichannel, 2}, {host::ColourModel::Multichannel, 5},
                {host::ColourModel::Lab, 3},          {host::ColourModel::Lab, 4}};
  for (const auto& im : images)
    for (int32_t depth : {8, 16}) {
      const host::Image in = Pattern(300, 270, im.planes, depth, im.model);
      SCOPED_TRACE("mode " + std::to_string(in.Mode()) + ", planes " + std::to_string(im.planes));
      NewHost();
      Use(in.Mode(), 900, {500, 400, 600, 300}, {800, 100, 200, 700});
      host::Image out;
      ASSERT_TRUE(host->Apply(in, &out, /*repeat=*/true).ok());
      Body p{};
      TableDefaults(tintara::kParams, &p);
      p.range = 900;
      const int32_t s[4] = {500, 400, 600, 300}, d[4] = {800, 100, 200, 700};
      for (int32_t c = 0; c < 4; ++c) p.channel[c].source = s[c], p.channel[c].destination = d[c];
      const host::Image want = Expected(in, p);
      ASSERT_TRUE(out.data == want.data);
      EXPECT_FALSE(out.data == in.data);
    }
}

TEST_F(TintaraTest, ColoursOfAnotherModeArriveConverted) {
  // Red and white stored for an RGB image, met in CMYK and Lab images:
  // after OK the handle holds them in the new mode's units.
  struct Case {
    host::ColourModel model;
    int32_t planes;
    std::array<int32_t, 4> source, destination;
    int32_t tolerance;
  } cases[] = {
      {host::ColourModel::CMYK, 4, {0, 1000, 1000, 0}, {0, 0, 0, 0}, 0},
      // sRGB red under D50: L 54.3, a 80.8, b 69.9.
      {host::ColourModel::Lab, 3, {541, 810, 700, 0}, {1000, 0, 0, 0}, 10},
      // The grey of red (its luminance on the sRGB curve), as ink.
      {host::ColourModel::Gray, 1, {490, 0, 0, 0}, {0, 0, 0, 0}, 5},
      // The same units at another depth.
      {host::ColourModel::RGB, 3, {1000, 0, 0, 0}, {1000, 1000, 1000, 0}, 0},
  };
  for (const Case& c : cases) {
    const host::Image in = Pattern(20, 10, c.planes, 16, c.model);
    SCOPED_TRACE("mode " + std::to_string(in.Mode()));
    NewHost();
    Use(plugInModeRGBColor, 500, {1000, 0, 0, 0}, {1000, 1000, 1000, 0}, /*dialog=*/true);
    host::Image out;
    ASSERT_TRUE(host->Apply(in, &out).ok());
    EXPECT_EQ(Stored("colourMode"), in.Mode());
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(Stored("source", k), c.source[size_t(k)], c.tolerance) << k;
      EXPECT_NEAR(Stored("destination", k), c.destination[size_t(k)], c.tolerance) << k;
    }
  }
  // Without the host's colour services the colours cannot come over: they
  // start cleared, and the filter still runs.
  NewHost();
  host->env.offerColorServices = false;
  Use(plugInModeRGBColor, 500, {1000, 0, 0, 0}, {1000, 1000, 1000, 0}, /*dialog=*/true);
  host::Image out;
  ASSERT_TRUE(host->Apply(Pattern(20, 10, 3, 8, host::ColourModel::Lab), &out).ok());
  EXPECT_EQ(Stored("colourMode"), plugInModeLabColor);
  EXPECT_EQ(Stored("source", 0), 0);
  EXPECT_EQ(Stored("destination", 2), 0);
  EXPECT_EQ(Stored("range"), 500);
}

TEST_F(TintaraTest, RowsFollowTheImageMode) {
  struct Case {
    host::ColourModel model;
    int32_t planes;
    const char* labels[4];
    int32_t shown;
    int32_t lo[4], hi[4];
  } cases[] = {
      {host::ColourModel::RGB, 4, {"R", "G", "B", ""}, 3, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
      {host::ColourModel::CMYK, 4, {"C", "M", "Y", "K"}, 4, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
      {host::ColourModel::Lab, 3, {"L", "a", "b", ""}, 3, {0, -1280, -1280, 0}, {1000, 1270, 1270, 1000}},
      // Grey and multichannel: their own planes, unlabelled, held to 0..1000.
      {host::ColourModel::Gray, 1, {"", "", "", ""}, 1, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
      {host::ColourModel::Multichannel, 2, {"", "", "", ""}, 2, {0, 0, 0, 0}, {1000, 1000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    const host::Image in = Pattern(20, 10, c.planes, 8, c.model);
    SCOPED_TRACE("mode " + std::to_string(in.Mode()));
    NewHost();
    Use(in.Mode(), 500, {0, 0, 0, 0}, {0, 0, 0, 0}, /*dialog=*/true);
    bool seen = false;
    user.steps.push_back([&](View v) {
      seen = true;
      for (int32_t k = 0; k < 4; ++k) {
        const VlControlState t = State(v, 101 + k);
        EXPECT_EQ(t.visible != 0, k < c.shown) << k;
        EXPECT_EQ(State(v, 201 + k).visible != 0, k < c.shown) << k;
        if (k < c.shown) {
          EXPECT_EQ(Text(v, 91 + k), c.labels[k]) << k;
          EXPECT_EQ(t.rangeMin, c.lo[k]) << k;
          EXPECT_EQ(t.rangeMax, c.hi[k]) << k;
        }
      }
      EXPECT_EQ(State(v, 105).rangeMax, 1000);
      return Event(VL_EV_DONE);
    });
    ASSERT_TRUE(host->Apply(in, nullptr).ok());
    EXPECT_TRUE(seen);
  }
}

}  // namespace
}  // namespace vl::test
