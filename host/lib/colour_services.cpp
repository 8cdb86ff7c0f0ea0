/*
 * Converts one colour's four int16 components between the RGB, HSB, CMYK, Lab and grey codes of
 * the colour services, in place. RGB and HSB meet directly; every other pair passes through Lab.
 * The Lab side comes from an Engine built once behind TheEngine. With Little CMS it runs
 * transforms between built-in profiles and a CMYK output profile sampled from the ideal-ink model.
 * Without it, the same models are computed by formula. ConvertColour scales the interface's 0..255
 * components into each model's range, converts, judges gamut before clipping, and rounds back with
 * Round.
 */
#include "host/lib/colour_services.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "interface/host_api.h"

#if VELANTRA_HAVE_LCMS2
#include <lcms2.h>
#include <lcms2_plugin.h>  // the 3 x 3 matrix inverse
#endif

namespace vl::host {

namespace {

struct Lab {
  double L = 0, a = 0, b = 0;
};
struct Rgb {
  double r = 0, g = 0, b = 0;  // 0..1, sRGB-encoded; may leave 0..1 out of gamut
};

// Rounds half up, then clamps to lo..hi before narrowing, so out-of-range values saturate instead
// of wrapping: 255.6 gives 256 and then 255, and -0.4 gives floor(0.1) = 0.
int16_t Round(double v, int32_t lo, int32_t hi) {
  const double r = std::floor(v + 0.5);
  return int16_t(r < lo ? lo : r > hi ? hi : r);
}

// The ideal-ink CMYK: ink = 1 - channel, black takes the part common to
// the three, the colour inks what is left (0..1 each, 1 full ink), and inks
// add: red = 1 - cyan - black. Linear both ways, so that tables sampled from
// it interpolate well even near black.
void RgbToInk(Rgb c, double ink[4]) {
  // Out-of-gamut channels are clamped first, so every ink stays in 0..1. Example: r=1, g=0.5, b=0
  // gives mx 1 and inks {0, 0.5, 1, 0}. A grey of 0.2 gives inks 0, 0, 0 and black 0.8.
  const double r = std::clamp(c.r, 0.0, 1.0), g = std::clamp(c.g, 0.0, 1.0), b = std::clamp(c.b, 0.0, 1.0);
  const double mx = std::max({r, g, b});
  ink[0] = mx - r, ink[1] = mx - g, ink[2] = mx - b, ink[3] = 1 - mx;
}
Rgb InkToRgb(const double ink[4]) {
  // Each level is what its colour ink and black leave uncovered. Inks not made by RgbToInk can sum
  // past 1, so the level floors at 0. Inks {0, 0.5, 1, 0} give back 1, 0.5, 0.
  auto level = [&](int i) { return std::max(0.0, 1 - ink[i] - ink[3]); };
  return Rgb{level(0), level(1), level(2)};
}

bool InGamut(const Rgb& c) {
  // Half a step of the 8-bit encoding: a channel that still rounds into 0..255 counts as in gamut.
  constexpr double e = 0.5 / 255;
  return c.r >= -e && c.r <= 1 + e && c.g >= -e && c.g <= 1 + e && c.b >= -e && c.b <= 1 + e;
}

#if VELANTRA_HAVE_LCMS2

// The built-in profiles and the transforms between each and Lab, made once.
class Engine {
 public:
  // All profiles and transforms share one lcms context. The transforms are made with caching and
  // pipeline optimisation turned off, so each call runs the full pipeline. A creation that fails
  // leaves its handle null, which ok() reports.
  Engine() {
    ctx_ = cmsCreateContext(nullptr, nullptr);
    lab_ = cmsCreateLab4ProfileTHR(ctx_, nullptr);  // D50
    srgb_ = cmsCreate_sRGBProfileTHR(ctx_);
    // The sRGB tone curve: the grey of a neutral sRGB colour keeps its level.
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(ctx_, 4, srgbCurve);
    grey_ = cmsCreateGrayProfileTHR(ctx_, cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    constexpr cmsUInt32Number intent = INTENT_RELATIVE_COLORIMETRIC;
    rgbToLab_ = cmsCreateTransformTHR(ctx_, srgb_, TYPE_RGB_DBL, lab_, TYPE_Lab_DBL, intent, flags);
    labToRgb_ = cmsCreateTransformTHR(ctx_, lab_, TYPE_Lab_DBL, srgb_, TYPE_RGB_DBL, intent, flags);
    greyToLab_ = cmsCreateTransformTHR(ctx_, grey_, TYPE_GRAY_DBL, lab_, TYPE_Lab_DBL, intent, flags);
    labToGrey_ = cmsCreateTransformTHR(ctx_, lab_, TYPE_Lab_DBL, grey_, TYPE_GRAY_DBL, intent, flags);
    cmyk_ = MakeCmykProfile();
    // Without the CMYK profile its two transforms stay null; ok() then fails for every space, not
    // just CMYK.
    if (cmyk_) {
      cmykToLab_ = cmsCreateTransformTHR(ctx_, cmyk_, TYPE_CMYK_DBL, lab_, TYPE_Lab_DBL, intent, flags);
      labToCmyk_ = cmsCreateTransformTHR(ctx_, lab_, TYPE_Lab_DBL, cmyk_, TYPE_CMYK_DBL, intent, flags);
    }
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // All six transforms must exist; ConvertColour refuses every conversion between different spaces
  // otherwise.
  bool ok() const {
    return rgbToLab_ && labToRgb_ && greyToLab_ && labToGrey_ && cmykToLab_ && labToCmyk_;
  }

  // One colour per call: sRGB doubles in 0..1 in, Lab with L in 0..100 out.
  Lab FromRgb(const Rgb& c) const {
    const double in[3] = {c.r, c.g, c.b};
    cmsCIELab out;
    cmsDoTransform(rgbToLab_, in, &out, 1);
    return Lab{out.L, out.a, out.b};
  }
  // The RGB is returned unclamped; ConvertColour tests it with InGamut, and Round clips it
  // afterwards.
  Rgb ToRgb(const Lab& c) const {
    const cmsCIELab in{c.L, c.a, c.b};
    double out[3];
    cmsDoTransform(labToRgb_, &in, out, 1);
    return Rgb{out[0], out[1], out[2]};
  }
  Lab FromGrey(double g) const {
    cmsCIELab out;
    cmsDoTransform(greyToLab_, &g, &out, 1);
    return Lab{out.L, out.a, out.b};
  }
  double ToGrey(const Lab& c) const {
    const cmsCIELab in{c.L, c.a, c.b};
    double out = 0;
    cmsDoTransform(labToGrey_, &in, &out, 1);
    return out;
  }
  // Ink 0..1 (1 full ink).
  Lab FromInk(const double ink[4]) const {
    // lcms takes double CMYK as percentages 0..100, hence the scaling from inks in 0..1.
    const double in[4] = {ink[0] * 100, ink[1] * 100, ink[2] * 100, ink[3] * 100};
    cmsCIELab out;
    cmsDoTransform(cmykToLab_, in, &out, 1);
    return Lab{out.L, out.a, out.b};
  }
  void ToInk(const Lab& c, double ink[4]) const {
    const cmsCIELab in{c.L, c.a, c.b};
    double out[4];
    cmsDoTransform(labToCmyk_, &in, out, 1);
    // Back from percentages, clamped into 0..1 so that the caller's 255 - ink arithmetic stays in
    // range.
    for (int i = 0; i < 4; ++i) ink[i] = std::clamp(out[i] / 100, 0.0, 1.0);
  }

 private:
  // The ideal-ink model as an output profile whose connection space is XYZ:
  // ink to sRGB levels (a table: the model is linear between the grid's
  // points but for its clipping), the sRGB tone curve, the sRGB-to-XYZ
  // matrix; and the way back. Pipelines hold XYZ divided by the largest
  // encodable value.
  static cmsInt32Number SampleInkToRgb(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    // A grid node's 16-bit coordinates become inks in 0..1. Returning nonzero tells lcms to keep
    // sampling.
    const double ink[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    const Rgb c = InkToRgb(ink);
    out[0] = cmsUInt16Number(std::floor(c.r * 65535 + 0.5));
    out[1] = cmsUInt16Number(std::floor(c.g * 65535 + 0.5));
    out[2] = cmsUInt16Number(std::floor(c.b * 65535 + 0.5));
    return 1;
  }
  // The inverse sampler: RGB node coordinates to four 16-bit inks, rounded half up.
  static cmsInt32Number SampleRgbToInk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    double ink[4];
    RgbToInk(Rgb{in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0}, ink);
    for (int i = 0; i < 4; ++i) out[i] = cmsUInt16Number(std::floor(ink[i] * 65535 + 0.5));
    return 1;
  }

  // Returns the finished profile, or nullptr when any step fails; everything it allocated is freed
  // on both paths.
  cmsHPROFILE MakeCmykProfile() {
    // sRGB (D65) adapted to D50 by Bradford, and its inverse.
    static const cmsFloat64Number kToXyz[9] = {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                                               0.0606169, 0.0139322, 0.0971045, 0.7141733};
    // About 1.99997, so an XYZ white Y of 1 is held as roughly 0.50001 inside the pipelines.
    constexpr double kEncodable = 1.0 + 32767.0 / 32768.0;
    cmsMAT3 m, inv;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m.v[i].n[j] = kToXyz[i * 3 + j];
    // A singular matrix fails the whole profile.
    if (!_cmsMAT3inverse(&m, &inv)) return nullptr;
    cmsFloat64Number forward[9], back[9];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Forward divides by the encodable maximum and back multiplies by it, so the two stages
        // remain exact inverses of each other.
        forward[i * 3 + j] = m.v[i].n[j] / kEncodable;
        back[i * 3 + j] = inv.v[i].n[j] * kEncodable;
      }
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* decode = cmsBuildParametricToneCurve(ctx_, 4, srgbCurve);
    // The encoding curve is the reverse of the decoding one. A failed decode skips the reversal,
    // and ok below catches either null.
    cmsToneCurve* encode = decode ? cmsReverseToneCurve(decode) : nullptr;
    // The same curve serves all three channels of each tone-curve stage.
    cmsToneCurve* decodes[3] = {decode, decode, decode};
    cmsToneCurve* encodes[3] = {encode, encode, encode};

    cmsHPROFILE p = cmsCreateProfilePlaceholder(ctx_);
    cmsPipeline* a2b = cmsPipelineAlloc(ctx_, 4, 3);
    cmsPipeline* b2a = cmsPipelineAlloc(ctx_, 3, 4);
    // ok gathers every step's success. The && chains below short-circuit, so after a failure no
    // further stage is built or written.
    bool ok = p && a2b && b2a && decode && encode;
    // A stage the pipeline refuses is freed here; a null stage from a failed allocation simply
    // fails the chain.
    auto add = [&](cmsPipeline* pipe, cmsStage* stage) {
      if (!stage) return false;
      if (!cmsPipelineInsertStage(pipe, cmsAT_END, stage)) {
        cmsStageFree(stage);
        return false;
      }
      return true;
    };
    // Allocates a 16-bit table of grid^ins nodes and fills it by calling the sampler at each node;
    // a failed sampling frees the stage. For grid 17 with 4 inputs that is 17^4 = 83521 nodes.
    auto clut = [&](int32_t grid, int32_t ins, int32_t outs, cmsSAMPLER16 sampler) {
      cmsStage* st = cmsStageAllocCLut16bit(ctx_, cmsUInt32Number(grid), cmsUInt32Number(ins),
                                            cmsUInt32Number(outs), nullptr);
      if (st && !cmsStageSampleCLut16bit(st, sampler, nullptr, 0)) {
        cmsStageFree(st);
        st = nullptr;
      }
      return st;
    };
    // Ink to encoded sRGB levels by table, decoded to linear by the tone curves, then to scaled
    // XYZ by the matrix.
    ok = ok && add(a2b, clut(17, 4, 3, SampleInkToRgb)) && add(a2b, cmsStageAllocToneCurves(ctx_, 3, decodes)) &&
         add(a2b, cmsStageAllocMatrix(ctx_, 3, 3, forward, nullptr));
    // Tetrahedral interpolation over the RGB cube is exact for the model
    // (each tetrahedron keeps one channel the largest): two points suffice,
    // a few more cost nothing.
    ok = ok && add(b2a, cmsStageAllocMatrix(ctx_, 3, 3, back, nullptr)) &&
         add(b2a, cmsStageAllocToneCurves(ctx_, 3, encodes)) && add(b2a, clut(9, 3, 4, SampleRgbToInk));
    // The header declares a CMYK output device with an XYZ connection space. Its intent matches
    // the relative colorimetric transforms the constructor makes.
    if (ok) {
      cmsSetProfileVersion(p, 4.3);
      cmsSetDeviceClass(p, cmsSigOutputClass);
      cmsSetColorSpace(p, cmsSigCmykData);
      cmsSetPCS(p, cmsSigXYZData);
      cmsSetHeaderRenderingIntent(p, INTENT_RELATIVE_COLORIMETRIC);
      ok = cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) && cmsWriteTag(p, cmsSigAToB0Tag, a2b) &&
           cmsWriteTag(p, cmsSigBToA0Tag, b2a);
    }
    // lcms keeps its own copies of written tags, so the pipelines and curves are released in every
    // case.
    if (a2b) cmsPipelineFree(a2b);
    if (b2a) cmsPipelineFree(b2a);
    if (encode) cmsFreeToneCurve(encode);
    if (decode) cmsFreeToneCurve(decode);
    if (!ok && p) {
      cmsCloseProfile(p);
      p = nullptr;
    }
    return p;
  }

  cmsContext ctx_ = nullptr;
  cmsHPROFILE lab_ = nullptr, srgb_ = nullptr, grey_ = nullptr, cmyk_ = nullptr;
  cmsHTRANSFORM rgbToLab_ = nullptr, labToRgb_ = nullptr, greyToLab_ = nullptr, labToGrey_ = nullptr;
  cmsHTRANSFORM cmykToLab_ = nullptr, labToCmyk_ = nullptr;
};

#else  // formulas

// sRGB (D65) adapted to D50 by Bradford, as colour management does, and
// back; the D50 white.
constexpr double kToXyz[3][3] = {{0.4360747, 0.3850649, 0.1430804},
                                 {0.2225045, 0.7168786, 0.0606169},
                                 {0.0139322, 0.0971045, 0.7141733}};
constexpr double kWhite[3] = {0.9642, 1.0, 0.8249};

// The sRGB decoding and encoding curves, each with its linear segment near black.
double Linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double Encoded(double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; }
// The CIE Lab function and its inverse, using the standard epsilon 216/24389 and kappa 24389/27.
// The inverse compares f cubed against the same epsilon.
double LabF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double LabFInverse(double f) { return f * f * f > 216.0 / 24389 ? f * f * f : (116 * f - 16) * 27 / 24389; }
// Keeps the sign of negative linear values from colours outside sRGB. They stay negative after
// encoding and fail InGamut, where pow of a negative would give NaN.
double SignedEncoded(double c) { return c < 0 ? -Encoded(-c) : Encoded(c); }

class Engine {
 public:
  // In the cyclic index form, each 2 x 2 minor already carries its cofactor sign. Swapping i and j
  // in the indices gives the transpose, so inverse_[i][j] is cofactor j,i over det.
  Engine() {
    // The inverse of the matrix, by cofactors.
    const auto& m = kToXyz;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
        inverse_[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
      }
  }
  // The formulas cannot fail.
  bool ok() const { return true; }

  Lab FromRgb(const Rgb& c) const {
    const double lin[3] = {Linear(c.r), Linear(c.g), Linear(c.b)};
    double f[3];
    for (int i = 0; i < 3; ++i)
      f[i] = LabF((kToXyz[i][0] * lin[0] + kToXyz[i][1] * lin[1] + kToXyz[i][2] * lin[2]) / kWhite[i]);
    return Lab{116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
  }
  Rgb ToRgb(const Lab& c) const {
    const double fy = (c.L + 16) / 116;
    const double xyz[3] = {LabFInverse(fy + c.a / 500) * kWhite[0], LabFInverse(fy) * kWhite[1],
                           LabFInverse(fy - c.b / 200) * kWhite[2]};
    double out[3];
    for (int i = 0; i < 3; ++i)
      out[i] = SignedEncoded(inverse_[i][0] * xyz[0] + inverse_[i][1] * xyz[1] + inverse_[i][2] * xyz[2]);
    return Rgb{out[0], out[1], out[2]};
  }
  // Grey is neutral: the level is decoded to luminance relative to the white, and only L is set.
  // Level 1 gives L 100 and level 0 gives L 0. ToGrey ignores a and b.
  Lab FromGrey(double g) const { return Lab{116 * LabF(Linear(g)) - 16, 0, 0}; }
  double ToGrey(const Lab& c) const { return Encoded(LabFInverse((c.L + 16) / 116)); }
  // Ink converts by way of sRGB in both directions, so the CMYK gamut is exactly sRGB's.
  Lab FromInk(const double ink[4]) const { return FromRgb(InkToRgb(ink)); }
  void ToInk(const Lab& c, double ink[4]) const { RgbToInk(ToRgb(c), ink); }

 private:
  double inverse_[3][3];
};

#endif

// Built on first use, under C++ thread-safe static initialisation, and kept for the rest of the
// program.
const Engine& TheEngine() {
  static const Engine engine;
  return engine;
}

Rgb FromHsb(const int16_t c[4]) {
  // Wraps any int16 hue into 0..360, negatives included. For -30: fmod gives -30, adding 360 gives
  // 330, and 330/60 = 5.5. That is sector 5 with f 0.5, which takes the default branch.
  const double h = std::fmod(std::fmod(double(c[0]), 360.0) + 360.0, 360.0) / 60;
  const double s = std::clamp(c[1] / 255.0, 0.0, 1.0), v = std::clamp(c[2] / 255.0, 0.0, 1.0);
  const int sector = int(h) % 6;
  const double f = h - std::floor(h), p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

// The hue rounds into 0..360, and 360 folds to 0. Saturation is chroma over the maximum, and 0 for
// black. The fourth component is cleared.
void ToHsb(Rgb c, int16_t out[4]) {
  const double r = std::clamp(c.r, 0.0, 1.0), g = std::clamp(c.g, 0.0, 1.0), b = std::clamp(c.b, 0.0, 1.0);
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), chroma = mx - mn;
  double h = 0;
  if (chroma > 0) {
    // The added 6 keeps red-dominant hues positive. For r 1, g 0, b 0.5 the ratio is -0.5, which
    // becomes 5.5 and so 330 degrees.
    if (mx == r) h = std::fmod((g - b) / chroma + 6, 6.0);
    else if (mx == g) h = (b - r) / chroma + 2;
    else h = (r - g) / chroma + 4;
  }
  int16_t hue = Round(h * 60, 0, 360);
  out[0] = hue == 360 ? 0 : hue;
  out[1] = mx > 0 ? Round(chroma / mx * 255, 0, 255) : 0;
  out[2] = Round(mx * 255, 0, 255);
  out[3] = 0;
}

// Only these five codes are converted; HSL, XYZ and anything else are refused.
bool Known(int16_t space) {
  return space == plugIncolorServicesRGBSpace || space == plugIncolorServicesHSBSpace ||
         space == plugIncolorServicesCMYKSpace || space == plugIncolorServicesLabSpace ||
         space == plugIncolorServicesGraySpace;
}

}  // namespace

// The name is built once into a static buffer. An encoded version of 2160 gives 2160/1000 = 2 and
// 216 % 100 = 16, so "lcms2 2.16".
const char* ColourEngine() {
#if VELANTRA_HAVE_LCMS2
  static char name[32];
  if (!name[0]) {
    const int v = cmsGetEncodedCMMversion();
    std::snprintf(name, sizeof name, "lcms2 %d.%d", v / 1000, v / 10 % 100);
  }
  return name;
#else
  return "formulas";
#endif
}

// Unknown codes and a failed engine both give errPlugInHostInsufficient. A space converted to
// itself returns before the engine is built, with components untouched and in gamut.
ColourResult ConvertColour(int16_t from, int16_t to, int16_t c[4]) {
  ColourResult res;
  if (!Known(from) || !Known(to)) {
    res.code = errPlugInHostInsufficient;
    return res;
  }
  if (from == to) return res;
  const Engine& e = TheEngine();
  if (!e.ok()) {
    res.code = errPlugInHostInsufficient;
    return res;
  }
  // RGB and HSB meet without colour management; everything else meets in Lab.
  auto rgbOf = [&](const int16_t* v) {
    return from == plugIncolorServicesHSBSpace ? FromHsb(v) : Rgb{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
  };
  const bool rgbLike = [](int16_t s) {
    return s == plugIncolorServicesRGBSpace || s == plugIncolorServicesHSBSpace;
  }(from);
  Lab lab;
  Rgb rgb{};
  bool haveRgb = false;
  if (rgbLike) {
    rgb = rgbOf(c);
    haveRgb = true;
  }
  const bool toRgbLike = to == plugIncolorServicesRGBSpace || to == plugIncolorServicesHSBSpace;
  // RGB to HSB and back skip Lab, since rgb already holds the source. The switch's default branch
  // handles RGB and HSB sources bound elsewhere.
  if (!(haveRgb && toRgbLike)) {
    switch (from) {
      case plugIncolorServicesCMYKSpace: {
        // 255 is no ink.
        double ink[4];
        // The interface's 255 means no ink, so component 200 becomes ink 1 - 200/255, about 0.216.
        for (int i = 0; i < 4; ++i) ink[i] = 1 - std::clamp<int>(c[i], 0, 255) / 255.0;
        lab = e.FromInk(ink);
        break;
      }
      case plugIncolorServicesLabSpace:
        // L 255 maps to 100. Subtracting 128 from a and b makes 128 neutral and gives the range
        // -128..127.
        lab = Lab{std::clamp<int>(c[0], 0, 255) * 100.0 / 255, std::clamp<int>(c[1], 0, 255) - 128.0,
                  std::clamp<int>(c[2], 0, 255) - 128.0};
        break;
      case plugIncolorServicesGraySpace:
        lab = e.FromGrey(std::clamp<int>(c[0], 0, 255) / 255.0);
        break;
      default:
        lab = e.FromRgb(rgb);
        break;
    }
    // Lab is taken back to RGB only when the target needs RGB.
    if (toRgbLike) rgb = e.ToRgb(lab);
  }
  switch (to) {
    case plugIncolorServicesRGBSpace:
      // Gamut is judged on the unclamped values, before Round clips them.
      res.inGamut = InGamut(rgb);
      c[0] = Round(rgb.r * 255, 0, 255), c[1] = Round(rgb.g * 255, 0, 255), c[2] = Round(rgb.b * 255, 0, 255);
      c[3] = 0;
      break;
    case plugIncolorServicesHSBSpace:
      res.inGamut = InGamut(rgb);
      ToHsb(rgb, c);
      break;
    case plugIncolorServicesCMYKSpace: {
      // The ink model's gamut is sRGB's.
      res.inGamut = InGamut(e.ToRgb(lab));
      double ink[4];
      // ToInk clamps the inks, so gamut has to come from the RGB above instead.
      e.ToInk(lab, ink);
      // Back to the interface's convention: ink 0 becomes 255 and full ink becomes 0.
      for (int i = 0; i < 4; ++i) c[i] = Round((1 - ink[i]) * 255, 0, 255);
      break;
    }
    case plugIncolorServicesLabSpace:
      c[0] = Round(lab.L * 255 / 100, 0, 255), c[1] = Round(lab.a + 128, 0, 255), c[2] = Round(lab.b + 128, 0, 255);
      c[3] = 0;
      // The a and b bounds are the half-step edges of the 0..255 encoding around 128.
      res.inGamut = lab.L >= 0 && lab.L <= 100 && lab.a >= -128.5 && lab.a <= 127.5 && lab.b >= -128.5 && lab.b <= 127.5;
      break;
    case plugIncolorServicesGraySpace: {
      const double g = e.ToGrey(lab);
      res.inGamut = g >= -0.5 / 255 && g <= 1 + 0.5 / 255;
      c[0] = Round(g * 255, 0, 255), c[1] = c[2] = c[3] = 0;
      break;
    }
    // Known has already excluded every other code.
    default:
      break;
  }
  return res;
}

}  // namespace vl::host
