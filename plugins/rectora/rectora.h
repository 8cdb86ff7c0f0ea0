// Rectora: barrel distortion and lateral colour fringes corrected by an
// inverse radial mapping about the centre of the whole image. An output
// point at (u, v) from the centre (scaled by k) is looked up at
// (u, v) * R / sqrt(u^2 + v^2 + R^2): a lens of radius R whose focal
// distance follows from the correction angle. Red and blue may take radii
// of their own (Rp) on RGB images.
#pragma once

#include <cmath>
#include <cstddef>

#include "framework/params/param_table.h"
#include "toolkits/resample/resample.h"

namespace vl::rectora {

struct RectoraParams {
  CommonParams common;
  int32 correctionAngle;  // 0.1 degree
  int32 redScale;         // 0.001 pixel at the image edge
  int32 blueScale;
  int32 scaleToFit;       // 0 Off, 1 Auto, 2 Width, 3 Height, 4 Image
  int32 samplingType;     // resample::SamplingMode
  int32 edgeReplication;  // 0 or 1
};
static_assert(sizeof(RectoraParams) == 284);

// The block is 348 bytes; the body ends at 308, the rest stays zero.
constexpr int32 kBlockSize = 348;

inline constexpr const char* kFits[] = {"Off", "Auto", "Width", "Height", "Image"};
inline constexpr const char* kSamplings[] = {"Nearest Neighbor", "Linear", "Spline"};

inline constexpr ParamField kFields[] = {
    {.name = "correctionAngle", .offset = offsetof(RectoraParams, correctionAngle), .def = 330, .lo = 1,
     .hi = 1800, .control = ParamControl::Slider, .unit = "degrees", .decimals = 1, .track = {10, 1800}},
    {.name = "redScale", .offset = offsetof(RectoraParams, redScale), .def = 0, .lo = -10000, .hi = 10000,
     .control = ParamControl::Slider, .unit = "pixels", .decimals = 3},
    {.name = "blueScale", .offset = offsetof(RectoraParams, blueScale), .def = 0, .lo = -10000, .hi = 10000,
     .control = ParamControl::Slider, .unit = "pixels", .decimals = 3},
    {.name = "scaleToFit", .offset = offsetof(RectoraParams, scaleToFit), .def = 0, .lo = 0, .hi = 4,
     .control = ParamControl::List, .choices = kFits},
    {.name = "samplingType", .offset = offsetof(RectoraParams, samplingType), .def = 2, .lo = 0, .hi = 2,
     .control = ParamControl::List, .choices = kSamplings},
    {.name = "edgeReplication", .offset = offsetof(RectoraParams, edgeReplication), .def = 1, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
};
inline constexpr ParamTable kParams{.fields = kFields};

// The paths of the tile walk.
constexpr int32 kPerPlane = -2;  // red, green and blue each at their own radius
constexpr int32 kNoEdge = -1;    // one mapping, no edge replication

// What the setup computes for the image or preview about to be rendered.
struct Geometry {
  Rect image{};          // (0, 0, H, W) at the render's rate
  double cx = 0, cy = 0;  // centre of the image rectangle
  double R = 0;          // radius of the lens model
  double k = 1;          // scale of the output plane
  double Rp[3] = {};     // radii of red, green and blue
  int32 path = 0;        // kPerPlane, kNoEdge, or the sampling mode with edge replication
  int32 mode = 0;        // sampling mode
  bool edge = false;
};

Geometry ComputeGeometry(const RectoraParams& p, const ImageInfo& image);

// The source of an output point in pixel-corner coordinates.
inline void MapPoint(const Geometry& g, double x, double y, double* sx, double* sy) {
  const double u = (x - g.cx) * g.k, v = (y - g.cy) * g.k;
  const double s = std::sqrt(u * u + v * v + g.R * g.R);
  *sx = g.cx + u * g.R / s;
  *sy = g.cy + v * g.R / s;
}

struct Kernel {
  using Params = RectoraParams;
  using State = Geometry;
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s) {
    s = ComputeGeometry(p, image);
    return noErr;
  }

  static Rect InputRect(const State& g, const Rect& out, const ImageInfo&) {
    auto map = [&g](double x, double y, double* sx, double* sy) { MapPoint(g, x, y, sx, sy); };
    return resample::MappedInputRect(out, map, g.cx, g.cy, g.image, g.path == kPerPlane);
  }

  // The plain walk, pixel by pixel: u and v by repeated addition of k,
  // every pixel through the samplers.
  template <typename Sample>
  static void ProcessPlain(const State& g, const Tile<Sample>& t) {
    const double ox = g.cx - 0.5, oy = g.cy - 0.5, RR = g.R * g.R;
    double v = (t.out.top + 0.5 - g.cy) * g.k;
    for (int32 y = t.out.top; y < t.out.bottom; ++y, v += g.k) {
      Sample* d = t.Out(t.out.left, y);
      double u = (t.out.left + 0.5 - g.cx) * g.k;
      for (int32 x = t.out.left; x < t.out.right; ++x, u += g.k, d += t.planes) {
        const double s = std::sqrt(u * u + v * v + RR);
        if (g.path == kPerPlane) {
          for (int32 c = 0; c < 3; ++c) {
            const double r = g.Rp[c] / s;
            d[c] = Sample(resample::SampleChannel(t, u * r + ox, v * r + oy, g.mode, g.edge, c));
          }
        } else {
          const double r = g.R / s;
          resample::SamplePixel(t, u * r + ox, v * r + oy, g.mode, g.edge, d);
        }
      }
    }
  }

  // The render: the plain walk's steps, with the squares of u per column
  // (the same for every row of the tile) taken once, each row's source
  // positions worked out first and then sampled as a run by the sampler for
  // the mode, edge replication and plane count.
  template <typename Sample>
  static void Process(const State& g, const Tile<Sample>& t) {
    const resample::SourceView<Sample> src(t);
    const resample::SplineWeights& w = resample::Spline();
    const double ox = g.cx - 0.5, oy = g.cy - 0.5, RR = g.R * g.R;
    const int32 n = t.Width();
    if (n > kTileSize) return ProcessPlain(g, t);  // wider than the framework's tiles
    const bool perPlane = g.path == kPerPlane;
    const resample::SampleRunFn<Sample> run = resample::PickRun<Sample>(g.mode, g.edge, perPlane ? 1 : t.planes);
    double us[kTileSize], uu[kTileSize], ss[kTileSize], xs[kTileSize], ys[kTileSize];
    double u = (t.out.left + 0.5 - g.cx) * g.k;
    for (int32 i = 0; i < n; ++i, u += g.k) us[i] = u, uu[i] = u * u;
    double v = (t.out.top + 0.5 - g.cy) * g.k;
    for (int32 y = t.out.top; y < t.out.bottom; ++y, v += g.k) {
      Sample* d = t.Out(t.out.left, y);
      const double vv = v * v;
      for (int32 i = 0; i < n; ++i) ss[i] = std::sqrt(uu[i] + vv + RR);
      if (perPlane) {
        for (int32 c = 0; c < 3; ++c) {
          RowPositions(g.Rp[c], ss, us, v, ox, oy, n, xs, ys);
          run(src, w, xs, ys, n, c, 1, d + c, t.planes);
        }
      } else {
        RowPositions(g.R, ss, us, v, ox, oy, n, xs, ys);
        run(src, w, xs, ys, n, 0, t.planes, d, t.planes);
      }
    }
  }

  // A row's sources: r = R / s, then (u r + ox, v r + oy).
  static void RowPositions(double R, const double* ss, const double* us, double v, double ox, double oy, int32 n,
                           double* xs, double* ys) {
    for (int32 i = 0; i < n; ++i) {
      const double r = R / ss[i];
      xs[i] = us[i] * r + ox;
      ys[i] = v * r + oy;
    }
  }
};

}  // namespace vl::rectora
