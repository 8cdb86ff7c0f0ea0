// Squeeze: the source is a strip whose horizontal distance from the centre
// is proportional to the viewing angle (the width spanning the field of
// view); the output is the view whose horizontal distance follows the sine
// of that angle. Each output column takes one source column, at
// cx + cx * asin(u / d) / theta; rows are only scaled.
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"
#include "toolkits/resample/resample.h"

namespace vl::squeeze {

struct SqueezeParams {
  CommonParams common;
  int32 fieldOfView;      // 0.1 degree across the image width
  int32 scaleToFit;       // 0 Off, 1 Width
  int32 samplingType;     // resample::SamplingMode
  int32 edgeReplication;  // 0 or 1
};
static_assert(sizeof(SqueezeParams) == 276);

constexpr int32 kBlockSize = 300;

inline constexpr const char* kFits[] = {"Off", "Width"};
inline constexpr const char* kSamplings[] = {"Point (1x1)", "Linear (2x2)", "Spline (4x4)"};

inline constexpr ParamField kFields[] = {
    {.name = "fieldOfView", .offset = offsetof(SqueezeParams, fieldOfView), .def = 550, .lo = 10, .hi = 1800,
     .control = ParamControl::Slider, .unit = "degrees", .decimals = 1},
    {.name = "scaleToFit", .offset = offsetof(SqueezeParams, scaleToFit), .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::List, .choices = kFits},
    {.name = "samplingType", .offset = offsetof(SqueezeParams, samplingType), .def = 2, .lo = 0, .hi = 2,
     .control = ParamControl::List, .choices = kSamplings},
    {.name = "edgeReplication", .offset = offsetof(SqueezeParams, edgeReplication), .def = 0, .lo = 0, .hi = 1,
     .control = ParamControl::Check},
};
inline constexpr ParamTable kParams{.fields = kFields};

constexpr double kHalfPi = 1.5707963267949;

struct Geometry {
  Rect image{};           // (0, 0, H, W) at the render's rate
  double cx = 0, cy = 0;  // centre
  double theta = 0;       // half the field of view, radians
  double d = 1;           // pixels per radian of the source strip
  double s = 1;           // scale of the output plane
  int32 mode = 0;
  bool edge = false;
};

Geometry ComputeGeometry(const SqueezeParams& p, const ImageInfo& image);

// The source of an output point in pixel-corner coordinates.
void MapPoint(const Geometry& g, double x, double y, double* sx, double* sy);

// The source column of output column x's centre, with u its offset from
// the centre on the output plane (by repeated addition in the walk).
double SourceColumn(const Geometry& g, double u);

struct Kernel {
  using Params = SqueezeParams;
  using State = Geometry;
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s) {
    s = ComputeGeometry(p, image);
    return noErr;
  }

  static Rect InputRect(const State& g, const Rect& out, const ImageInfo&) {
    auto map = [&g](double x, double y, double* sx, double* sy) { MapPoint(g, x, y, sx, sy); };
    return resample::MappedInputRect(out, map, g.cx, g.cy, g.image, false);
  }

  // The plain walk, column by column: one source column per output column,
  // the rows' offsets by repeated addition of s.
  template <typename Sample>
  static void ProcessPlain(const State& g, const Tile<Sample>& t) {
    double u = (t.out.left + 0.5 - g.cx) * g.s;
    for (int32 x = t.out.left; x < t.out.right; ++x, u += g.s) {
      const double sx = SourceColumn(g, u);
      double v = (t.out.top + 0.5 - g.cy) * g.s;
      for (int32 y = t.out.top; y < t.out.bottom; ++y, v += g.s)
        resample::SamplePixel(t, sx, (g.cy - 0.5) + v, g.mode, g.edge, t.Out(x, y));
    }
  }

  // The render: the plain walk's positions, each column's source x and each
  // row's source y worked out once per tile (the mapping separates), then
  // row by row through the run sampler for the mode, edge replication and
  // plane count.
  template <typename Sample>
  static void Process(const State& g, const Tile<Sample>& t) {
    const resample::SourceView<Sample> src(t);
    const resample::SplineWeights& w = resample::Spline();
    const int32 n = t.Width(), m = t.Height();
    if (n > kTileSize || m > kTileSize) return ProcessPlain(g, t);  // larger than the framework's tiles
    const resample::SampleRunFn<Sample> run = resample::PickRun<Sample>(g.mode, g.edge, t.planes);
    double xs[kTileSize], ys[kTileSize];
    double u = (t.out.left + 0.5 - g.cx) * g.s;
    for (int32 i = 0; i < n; ++i, u += g.s) xs[i] = SourceColumn(g, u);
    double v = (t.out.top + 0.5 - g.cy) * g.s;
    for (int32 y = t.out.top; y < t.out.bottom; ++y, v += g.s) {
      const double sy = (g.cy - 0.5) + v;
      for (int32 i = 0; i < n; ++i) ys[i] = sy;
      run(src, w, xs, ys, n, 0, t.planes, t.Out(t.out.left, y), t.planes);
    }
  }
};

}  // namespace vl::squeeze
