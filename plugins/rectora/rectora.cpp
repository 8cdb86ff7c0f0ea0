// Rectora's setup and descriptor. Its controls are all declared in the
// table (sliders, the two lists, the check box): no dialog hooks.
#include "plugins/rectora/rectora.h"

#include "framework/core/plugin.h"
#include "framework/core/pmath.h"

namespace vl::rectora {

Geometry ComputeGeometry(const RectoraParams& p, const ImageInfo& image) {
  Geometry g;
  g.image = resample::ScaledImageRect(image);
  const double W = g.image.right, H = g.image.bottom;
  const double hw = W * 0.5, hh = H * 0.5;
  g.cx = W * 0.5, g.cy = H * 0.5;

  // The lens: half the correction angle spans half the width at focal
  // distance f; at 180 degrees the focal distance is 0.
  const double a = p.correctionAngle * 0.05;
  const double f = a < 90 ? hw / pm::Tan(a * 0.017453292519943278) : 0.0;
  g.R = std::sqrt(hw * hw + f * f);
  const double Rw = std::sqrt(f * f + (hw - 0.5) * (hw - 0.5));

  // Fitting keeps a source point at radius B at radius B of the output;
  // a B the lens cannot reach falls back to Rw, so k stays finite.
  double B = 0;
  switch (p.scaleToFit) {
    case 1: B = (hw < hh ? hw : hh) - 0.5; break;
    case 2: B = hw - 0.5; break;
    case 3: B = hh - 0.5; break;
    case 4: B = std::sqrt((hh - 0.5) * (hh - 0.5) + (hw - 0.5) * (hw - 0.5)); break;
    default: break;
  }
  if (p.scaleToFit >= 1 && p.scaleToFit <= 4) {
    if (g.R <= B) B = Rw;
    g.k = g.R / std::sqrt(g.R * g.R - B * B);
  } else {
    g.k = 1.0;
  }

  // Red and blue radii: the shift in thousandths of a pixel at the image
  // edge, divided by the preview's rate, as a factor of the radius; the
  // largest factor is 1.
  const double M = hw > hh ? hw : hh;
  const double D = (M - 0.5) * 1000;
  const int32 er = p.redScale * 65536 / image.inputRate;
  const int32 eb = p.blueScale * 65536 / image.inputRate;
  const double sr = D + er > 0 ? D / (D + er) : D;
  const double sb = D + eb > 0 ? D / (D + eb) : D;
  double T = 1;
  if (sr > T) T = sr;
  if (sb > T) T = sb;
  g.Rp[0] = g.R * (sr / T);
  g.Rp[1] = g.R * (1 / T);
  g.Rp[2] = g.R * (sb / T);

  g.mode = p.samplingType;
  g.edge = p.edgeReplication != 0;
  g.path = g.edge ? p.samplingType : kNoEdge;
  const bool rgb = image.mode == plugInModeRGBColor || image.mode == plugInModeRGB48;
  if (image.planes >= 3 && rgb && (p.redScale != 0 || p.blueScale != 0)) g.path = kPerPlane;
  return g;
}

namespace {

constexpr PluginDescriptor kRectora{
    .signature = FourCC("Rcta"),
    .version = 4,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .render = RenderOf<Kernel>(),
};

}  // namespace

}  // namespace vl::rectora

VL_PLUGIN(vl::rectora::kRectora)
