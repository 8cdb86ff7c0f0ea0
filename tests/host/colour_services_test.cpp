// The host's colour conversions: known colours in every space, round trips,
// and the spaces it does not convert.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "host/lib/colour_services.h"
#include "interface/host_api.h"

namespace vl::host {
namespace {

using C4 = std::array<int16_t, 4>;

// Takes the colour by value, so ConvertColour writes into this copy and the converted copy is
// returned; with code given, the result code is handed back instead of being expected to be noErr,
// so refusals can be tested.
C4 Convert(int16_t from, int16_t to, C4 c, int16_t* code = nullptr) {
  const ColourResult r = ConvertColour(from, to, c.data());
  if (code) *code = r.code;
  else EXPECT_EQ(r.code, noErr) << from << " -> " << to;
  return c;
}

// Checks all four components, the unused fourth too, against an absolute tolerance.
void ExpectNear(const C4& got, const C4& want, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << what << " component " << i;
}

constexpr int16_t kRgb = plugIncolorServicesRGBSpace, kHsb = plugIncolorServicesHSBSpace,
                  kCmyk = plugIncolorServicesCMYKSpace, kLab = plugIncolorServicesLabSpace,
                  kGrey = plugIncolorServicesGraySpace;

TEST(ColourServices, KnownColours) {
  struct Case {
    const char* what;
    int16_t from, to;
    C4 in, want;
    int tolerance;
  };
  // The Lab rows read as L scaled to 0..255 with a and b offset by 128: red's L 54.3 times 2.55 is
  // 138.5, giving 138, and a 80.8 plus 128 is 208.8, giving 209.
  const Case cases[] = {
      {"white to Lab", kRgb, kLab, {255, 255, 255, 0}, {255, 128, 128, 0}, 0},
      {"black to Lab", kRgb, kLab, {0, 0, 0, 0}, {0, 128, 128, 0}, 0},
      // sRGB red under D50: L 54.3, a 80.8, b 69.9.
      {"red to Lab", kRgb, kLab, {255, 0, 0, 0}, {138, 209, 198, 0}, 1},
      {"neutral Lab to RGB", kLab, kRgb, {128, 128, 128, 0}, {119, 119, 119, 0}, 1},
      // The grey keeps the sRGB level of a neutral colour.
      {"grey from RGB", kRgb, kGrey, {128, 128, 128, 0}, {128, 0, 0, 0}, 0},
      {"grey to RGB", kGrey, kRgb, {200, 0, 0, 0}, {200, 200, 200, 0}, 0},
      // CMYK counts 255 as no ink; black takes the common part.
      {"white to CMYK", kRgb, kCmyk, {255, 255, 255, 0}, {255, 255, 255, 255}, 0},
      {"black to CMYK", kRgb, kCmyk, {0, 0, 0, 0}, {255, 255, 255, 0}, 0},
      {"red to CMYK", kRgb, kCmyk, {255, 0, 0, 0}, {255, 0, 0, 255}, 1},
      {"dark cyan to CMYK", kRgb, kCmyk, {0, 128, 128, 0}, {127, 255, 255, 127}, 1},
      {"no ink to RGB", kCmyk, kRgb, {255, 255, 255, 255}, {255, 255, 255, 0}, 0},
      {"full magenta to RGB", kCmyk, kRgb, {255, 0, 255, 255}, {255, 0, 255, 0}, 1},
      {"red to HSB", kRgb, kHsb, {255, 0, 0, 0}, {0, 255, 255, 0}, 0},
      {"cyan to HSB", kRgb, kHsb, {0, 255, 255, 0}, {180, 255, 255, 0}, 0},
      {"HSB to RGB", kHsb, kRgb, {240, 255, 128, 0}, {0, 0, 128, 0}, 0},
      {"HSB to Lab", kHsb, kLab, {0, 0, 255, 0}, {255, 128, 128, 0}, 0},
  };
  // Convert also expects noErr, so a refused case fails here as well as a wrong colour.
  for (const Case& c : cases) ExpectNear(Convert(c.from, c.to, c.in), c.want, c.tolerance, c.what);
}

// The colours include a near-black grey, strong primaries and a yellow close to the gamut's edge.
TEST(ColourServices, RoundTripsReturnTheColour) {
  const C4 colours[] = {{12, 200, 90, 0}, {250, 250, 10, 0}, {30, 40, 220, 0}, {128, 64, 32, 0}, {7, 7, 7, 0}};
  for (const C4& rgb : colours) {
    // 8-bit Lab steps are coarse next to the gamut's edge.
    ExpectNear(Convert(kLab, kRgb, Convert(kRgb, kLab, rgb)), rgb, 6, "RGB-Lab-RGB");
    ExpectNear(Convert(kCmyk, kRgb, Convert(kRgb, kCmyk, rgb)), rgb, 2, "RGB-CMYK-RGB");
    ExpectNear(Convert(kHsb, kRgb, Convert(kRgb, kHsb, rgb)), rgb, 2, "RGB-HSB-RGB");
    // Through Lab without RGB in between.
    const C4 lab = Convert(kRgb, kLab, rgb);
    // Lab to CMYK and back is held to the same 2 steps as RGB to CMYK and back.
    ExpectNear(Convert(kCmyk, kLab, Convert(kLab, kCmyk, lab)), lab, 2, "Lab-CMYK-Lab");
  }
  // The grey round trip through Lab must be exact at every level, the ends 0 and 255 included.
  for (int16_t g : {0, 1, 64, 128, 254, 255}) {
    const C4 grey{g, 0, 0, 0};
    ExpectNear(Convert(kLab, kGrey, Convert(kGrey, kLab, grey)), grey, 0, "grey-Lab-grey");
  }
}

TEST(ColourServices, GamutIsReported) {
  // An a of 255 and a b of 0 are the ends of their ranges, past anything sRGB can show.
  C4 lab{200, 255, 0, 0};  // far out of sRGB
  const ColourResult out = ConvertColour(kLab, kRgb, lab.data());
  // Leaving the gamut is not an error: the code stays noErr and only inGamut reports it.
  EXPECT_EQ(out.code, noErr);
  EXPECT_FALSE(out.inGamut);
  C4 rgb{10, 20, 30, 0};
  EXPECT_TRUE(ConvertColour(kRgb, kLab, rgb.data()).inGamut);
}

TEST(ColourServices, SpacesWithoutConversionAreRefused) {
  // HSL and XYZ are known spaces without a conversion here; -1 and 42 name no space at all.
  for (int16_t other : {int16_t(plugIncolorServicesHSLSpace), int16_t(plugIncolorServicesXYZSpace), int16_t(-1),
                        int16_t(42)}) {
    int16_t code = 0;
    const C4 c = Convert(other, kRgb, {1, 2, 3, 4}, &code);
    EXPECT_EQ(code, errPlugInHostInsufficient);
    EXPECT_EQ(c, (C4{1, 2, 3, 4}));  // untouched
    // The refusal holds in the other direction too; only the code is checked.
    Convert(kRgb, other, {1, 2, 3, 4}, &code);
    EXPECT_EQ(code, errPlugInHostInsufficient);
  }
}

}  // namespace
}  // namespace vl::host
