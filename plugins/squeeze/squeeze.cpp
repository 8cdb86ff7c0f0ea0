// Squeeze's setup, mapping and descriptor. Its controls are all declared in
// the table: no dialog hooks.
#include "plugins/squeeze/squeeze.h"

#include "framework/core/plugin.h"
#include "framework/core/pmath.h"

namespace vl::squeeze {

Geometry ComputeGeometry(const SqueezeParams& p, const ImageInfo& image) {
  Geometry g;
  g.image = resample::ScaledImageRect(image);
  const double W = g.image.right, H = g.image.bottom;
  const double hw = W * 0.5;
  g.theta = p.fieldOfView * 0.05 * 0.017453292519943278;
  g.d = hw / g.theta;
  g.s = p.scaleToFit == 1 ? (pm::Sin(g.theta) * g.d) / hw : 1.0;
  g.cx = W * 0.5, g.cy = H * 0.5;
  g.mode = p.samplingType;
  g.edge = p.edgeReplication != 0;
  return g;
}

void MapPoint(const Geometry& g, double x, double y, double* sx, double* sy) {
  const double e = (x - g.cx) * g.s;
  const double E = e <= -g.d ? -1.0 : (e >= g.d ? 1.0 : e / g.d);
  *sx = g.cx + g.cx * pm::Asin(E) / g.theta;
  *sy = g.cy + (y - g.cy) * g.s;
}

double SourceColumn(const Geometry& g, double u) {
  double A;
  if (u >= g.d) {
    A = kHalfPi;
  } else if (u <= -g.d) {
    A = -kHalfPi;
  } else {
    // u / d rounded may pass 1 by an ulp where u is just short of d: held
    // to the sine's range, so the angle stays a number.
    double r = u * (1 / g.d);
    r = r > 1 ? 1 : (r < -1 ? -1 : r);
    A = pm::Asin(r);
  }
  return g.cx * A * (1 / g.theta) + (g.cx - 0.5);
}

namespace {

constexpr PluginDescriptor kSqueeze{
    .signature = FourCC("SQZ "),
    .version = 1,
    .blockSize = kBlockSize,
    .resources = PluginResources,
    .render = RenderOf<Kernel>(),
};

}  // namespace

}  // namespace vl::squeeze

VL_PLUGIN(vl::squeeze::kSqueeze)
