// Perspective: the photograph re-rendered as if the camera had turned. Each
// output pixel is a ray (x - cx, cy - y, f) from a lens of focal distance f,
// rotated about the viewing axis, turned horizontally and tilted; where it
// meets the source plane (z = f) the resampler takes the value. Rays that
// point away from that plane give 0.
#pragma once

#include <cstddef>

#include "framework/params/param_table.h"
#include "toolkits/resample/resample.h"

namespace vl::perspective {

struct PerspectiveParams {
  CommonParams common;
  int32 focalLength;      // 0.1 mm, 35 mm equivalent
  int32 horizontalAngle;  // 0.1 degree
  int32 verticalAngle;
  int32 rotationAngle;
  int32 positioning;      // 0 Off, 1 Centered; 2..4 act as Off
  int32 samplingType;     // resample::SamplingMode
  int32 edgeReplication;  // 0 or 1
};
static_assert(sizeof(PerspectiveParams) == 288);

constexpr int32 kBlockSize = 348;

// The longest lens the custom dialog accepts, 50000 mm: the presets (up to
// 2100, "Tele") and any custom value come back from the settings file as
// they were stored.
constexpr int32 kLongestFocalLength = 500000;

inline constexpr ParamPreset kLenses[] = {
    {"Custom...", kPresetCustom}, {"", kPresetSeparator}, {"Fish-eye", 80},  {"Ultra wide", 160},
    {"Wide angle", 350},          {"Normal", 500},        {"Portrait", 750}, {"Zoom", 1050},
    {"Tele", 2100},
};
inline constexpr const char* kPositionings[] = {"Off", "Centered"};
inline constexpr const char* kSamplings[] = {"Nearest Neighbor", "Linear", "Spline"};

inline constexpr ParamField kFields[] = {
    {.name = "focalLength", .offset = offsetof(PerspectiveParams, focalLength), .def = 350, .lo = 1,
     .hi = kLongestFocalLength, .control = ParamControl::Menu, .unit = "mm", .decimals = 1, .presets = kLenses},
    {.name = "horizontalAngle", .offset = offsetof(PerspectiveParams, horizontalAngle), .def = 0, .lo = -899,
     .hi = 899, .control = ParamControl::Slider, .unit = "degrees", .decimals = 1, .track = {-450, 450}},
    {.name = "verticalAngle", .offset = offsetof(PerspectiveParams, verticalAngle), .def = 0, .lo = -899,
     .hi = 899, .control = ParamControl::Slider, .unit = "degrees", .decimals = 1, .track = {-450, 450}},
    {.name = "rotationAngle", .offset = offsetof(PerspectiveParams, rotationAngle), .def = 0, .lo = -450,
     .hi = 450, .control = ParamControl::Slider, .unit = "degrees", .decimals = 1},
    {.name = "positioning", .offset = offsetof(PerspectiveParams, positioning), .def = 1, .lo = 0, .hi = 4,
     .control = ParamControl::List, .choices = kPositionings},
    {.name = "samplingType", .offset = offsetof(PerspectiveParams, samplingType), .def = 2, .lo = 0, .hi = 2,
     .control = ParamControl::List, .choices = kSamplings},
    {.name = "edgeReplication", .offset = offsetof(PerspectiveParams, edgeReplication), .def = 0, .lo = 0,
     .hi = 1, .control = ParamControl::Check},
};
inline constexpr ParamTable kParams{.fields = kFields};

// Controls of its own.
constexpr int32 kFocalList = 100, kFocalLabel = 101;
constexpr int32 kCustomDialog = 128;
constexpr int32 kCustomFocal = 3, kCustomView = 4;  // edits of the custom dialog

struct Ray {
  double x, y, z;
};

struct Geometry {
  Rect image{};             // (0, 0, H, W) at the render's rate
  double f = 1;             // focal distance in pixels: the width stands for 35 mm
  double cx0 = 0, cy0 = 0;  // source centre
  double cx = 0, cy = 0;    // output centre
  double ch = 1, sh = 0, cv = 1, sv = 0, cr = 1, sr = 0;
  int32 mode = 0;
  bool edge = false;
};

Geometry ComputeGeometry(const PerspectiveParams& p, const ImageInfo& image);

// The rotated ray of an output point (pixel-corner coordinates).
inline Ray RayOf(const Geometry& g, double x, double y) {
  const double X = x - g.cx, Y = -(y - g.cy), Z = g.f;
  const double X1 = X * g.cr - Y * g.sr, Y1 = Y * g.cr + X * g.sr;
  const double X2 = X1 * g.ch - Z * g.sh, Z1 = Z * g.ch + X1 * g.sh;
  const double Y2 = Z1 * g.sv + Y1 * g.cv, Z2 = Z1 * g.cv - Y1 * g.sv;
  return Ray{X2, Y2, Z2};
}

// Where a ray meets the source plane (pixel-corner coordinates); a ray
// pointing away from it is taken at the border it heads for.
inline void SourceOf(const Geometry& g, const Ray& r, double* sx, double* sy) {
  if (r.z > 0) {
    *sx = g.cx0 + (g.f / r.z) * r.x;
    *sy = g.cy0 - (g.f / r.z) * r.y;
  } else {
    *sx = r.x < 0 ? 0 : 2 * g.cx0;
    *sy = r.y < 0 ? 2 * g.cy0 : 0;
  }
}

// The input rectangle of an output tile: the corners' sources (straight
// lines stay straight) with a margin, clipped to the image; a source wholly
// off the image gives the image's nearer column or row.
Rect TileInputRect(const Geometry& g, const Rect& out);

struct Kernel {
  using Params = PerspectiveParams;
  using State = Geometry;
  static int16 Prepare(const Params& p, const ImageInfo& image, State& s) {
    s = ComputeGeometry(p, image);
    return noErr;
  }
  static Rect InputRect(const State& g, const Rect& out, const ImageInfo&) { return TileInputRect(g, out); }

  // The walk over the tile, pixel by pixel through sample(d, x, y).
  template <typename Sample, typename SampleAt>
  static void Walk(const State& g, const Tile<Sample>& t, const SampleAt& sample) {
    const Rect& o = t.out;
    const Ray c1 = RayOf(g, o.left + 0.5, o.top + 0.5), c2 = RayOf(g, o.right - 0.5, o.top + 0.5);
    const Ray c3 = RayOf(g, o.left + 0.5, o.bottom - 0.5), c4 = RayOf(g, o.right - 0.5, o.bottom - 0.5);
    const int32 n = o.right - o.left, m = o.bottom - o.top;
    const double perRow = m > 1 ? 1.0 / (m - 1) : 0.0, perColumn = n > 1 ? 1.0 / (n - 1) : 0.0;
    const Ray downLeft{(c3.x - c1.x) * perRow, (c3.y - c1.y) * perRow, (c3.z - c1.z) * perRow};
    const Ray downRight{(c4.x - c2.x) * perRow, (c4.y - c2.y) * perRow, (c4.z - c2.z) * perRow};
    const double ox = g.cx0 - 0.5, oy = g.cy0 - 0.5;
    Ray left = c1, right = c2;
    for (int32 y = o.top; y < o.bottom; ++y) {
      const Ray across{(right.x - left.x) * perColumn, (right.y - left.y) * perColumn,
                       (right.z - left.z) * perColumn};
      Ray r = left;
      Sample* d = t.Out(o.left, y);
      for (int32 x = o.left; x < o.right; ++x, d += t.planes) {
        if (r.z <= 0) {
          for (int32 c = 0; c < t.planes; ++c) d[c] = 0;
        } else {
          const double q = g.f / r.z;
          sample(d, q * r.x + ox, oy - q * r.y);
        }
        r.x += across.x, r.y += across.y, r.z += across.z;
      }
      left.x += downLeft.x, left.y += downLeft.y, left.z += downLeft.z;
      right.x += downRight.x, right.y += downRight.y, right.z += downRight.z;
    }
  }

  // The plain walk: the corner rays of the tile, the edges' rays stepped
  // down the rows and each row's rays across, by repeated addition of steps
  // computed once; every pixel through the sampler.
  template <typename Sample>
  static void ProcessPlain(const State& g, const Tile<Sample>& t) {
    Walk(g, t, [&](Sample* d, double x, double y) { resample::SamplePixel(t, x, y, g.mode, g.edge, d); });
  }

  // The render: the same rays, stepped alike; each row's sources worked out
  // first, then its runs of rays that meet the source plane through the run
  // sampler for the mode, edge replication and plane count, the rest 0.
  template <typename Sample>
  static void Process(const State& g, const Tile<Sample>& t) {
    const resample::SourceView<Sample> src(t);
    const resample::SplineWeights& w = resample::Spline();
    const Rect& o = t.out;
    const int32 n = o.right - o.left, m = o.bottom - o.top;
    if (n > kTileSize) return ProcessPlain(g, t);  // wider than the framework's tiles
    const resample::SampleRunFn<Sample> run = resample::PickRun<Sample>(g.mode, g.edge, t.planes);
    const Ray c1 = RayOf(g, o.left + 0.5, o.top + 0.5), c2 = RayOf(g, o.right - 0.5, o.top + 0.5);
    const Ray c3 = RayOf(g, o.left + 0.5, o.bottom - 0.5), c4 = RayOf(g, o.right - 0.5, o.bottom - 0.5);
    const double perRow = m > 1 ? 1.0 / (m - 1) : 0.0, perColumn = n > 1 ? 1.0 / (n - 1) : 0.0;
    const Ray downLeft{(c3.x - c1.x) * perRow, (c3.y - c1.y) * perRow, (c3.z - c1.z) * perRow};
    const Ray downRight{(c4.x - c2.x) * perRow, (c4.y - c2.y) * perRow, (c4.z - c2.z) * perRow};
    const double ox = g.cx0 - 0.5, oy = g.cy0 - 0.5;
    double rx[kTileSize], ry[kTileSize], rz[kTileSize], xs[kTileSize], ys[kTileSize];
    Ray left = c1, right = c2;
    for (int32 y = o.top; y < o.bottom; ++y) {
      const Ray across{(right.x - left.x) * perColumn, (right.y - left.y) * perColumn,
                       (right.z - left.z) * perColumn};
      Ray r = left;
      for (int32 i = 0; i < n; ++i) {
        rx[i] = r.x, ry[i] = r.y, rz[i] = r.z;
        r.x += across.x, r.y += across.y, r.z += across.z;
      }
      RowPositions(g.f, rx, ry, rz, ox, oy, n, xs, ys);
      Sample* d = t.Out(o.left, y);
      for (int32 i = 0; i < n;) {
        int32 e = i;
        if (rz[i] <= 0) {
          while (e < n && rz[e] <= 0) ++e;
          for (Sample* p = d + int64(i) * t.planes; p < d + int64(e) * t.planes; ++p) *p = 0;
        } else {
          while (e < n && rz[e] > 0) ++e;
          run(src, w, xs + i, ys + i, e - i, 0, t.planes, d + int64(i) * t.planes, t.planes);
        }
        i = e;
      }
      left.x += downLeft.x, left.y += downLeft.y, left.z += downLeft.z;
      right.x += downRight.x, right.y += downRight.y, right.z += downRight.z;
    }
  }

  // A row's sources where its rays meet the source plane: q = f / z, then
  // (q x + ox, oy - q y); rays with z <= 0 are not sampled.
  static void RowPositions(double f, const double* rx, const double* ry, const double* rz, double ox, double oy,
                           int32 n, double* xs, double* ys) {
    for (int32 i = 0; i < n; ++i) {
      const double q = f / rz[i];
      xs[i] = q * rx[i] + ox;
      ys[i] = oy - q * ry[i];
    }
  }
};

// The custom dialog's conversions with a 36 mm frame: the horizontal field
// of view in degrees of a focal length in mm, and back.
double FieldOfView(double focal);
double FocalLengthOf(double view);

}  // namespace vl::perspective
