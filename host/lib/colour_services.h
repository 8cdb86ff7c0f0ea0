// The host's colour conversions: the colour services' convert selector.
//
// Components, as the interface passes them (int16 each):
//   RGB   red, green, blue 0..255 (sRGB)
//   HSB   hue 0..359 degrees, saturation and brightness 0..255
//   CMYK  cyan, magenta, yellow, black 0..255, 255 no ink (as image samples)
//   Lab   L 0..255 (100 at 255), a and b 0..255 (128 is neutral)
//   gray  0..255, 255 white (as image samples)
//
// With Little CMS the conversions go through its transforms between
// built-in profiles: sRGB, a D50 Lab, a grey with the sRGB tone curve and
// D50 white, and a CMYK of our own making (lcms2 ships no press profile):
// the sRGB primaries seen through ideal inks, ink = 1 - channel, with full
// grey-component replacement (black takes the common part), sampled into
// the profile's lookup tables. Without Little CMS (the Windows build) the
// same models are computed directly by formula; results then may differ by
// a unit from the native build's.
#pragma once

#include <cstdint>

namespace vl::host {

struct ColourResult {
  int16_t code = 0;        // noErr, or errPlugInHostInsufficient for a space we do not convert
  bool inGamut = true;     // the result needed no clipping
};

// Converts components[0..3] from one colour space code to another, in
// place. HSL, XYZ and unknown codes are not converted.
ColourResult ConvertColour(int16_t from, int16_t to, int16_t components[4]);

// Which engine converts: "lcms2 <version>" or "formulas".
const char* ColourEngine();

}  // namespace vl::host
