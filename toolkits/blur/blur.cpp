#include "toolkits/blur/blur.h"

#include <cstdint>
#include <cstring>

#include "framework/core/pmath.h"

namespace vl::blur {

namespace {

template <typename Sample>
ptrdiff_t OutStep(const Tile<Sample>& t) {
  return t.outRowBytes / ptrdiff_t(sizeof(Sample));
}

// ---- Three channels of a pixel in one walk -------------------------------------
// The passes of BoxPass and BoxPassVar for red, green and blue at once:
// channel c of position i is at src[i * step + c] and dst[i * dstStep + c].
// The same sums in the same order per channel, so the same bytes.

template <typename Sample>
inline void Box3(const Sample* src, ptrdiff_t step, Sample* dst, ptrdiff_t dstStep, int32 n, int32 r) {
  constexpr int32 kShift = Box<Sample>::kShift;
  const uint32 a = Box<Sample>::kTable[r];
  uint32 s0 = uint32(r), s1 = uint32(r), s2 = uint32(r);
  for (int32 k = -r; k <= r; ++k) {
    const Sample* p = src + k * step;
    s0 += p[0], s1 += p[1], s2 += p[2];
  }
  dst[0] = Sample((a * s0) >> kShift), dst[1] = Sample((a * s1) >> kShift), dst[2] = Sample((a * s2) >> kShift);
  const Sample* o = src - (r + 1) * step;
  const Sample* e = src + r * step;
  for (int32 i = 1; i < n; ++i) {
    o += step, e += step, dst += dstStep;
    s0 = s0 - o[0] + e[0];
    s1 = s1 - o[1] + e[1];
    s2 = s2 - o[2] + e[2];
    dst[0] = Sample((a * s0) >> kShift);
    dst[1] = Sample((a * s1) >> kShift);
    dst[2] = Sample((a * s2) >> kShift);
  }
}

template <typename Sample>
inline void Box3Var(const Sample* src, ptrdiff_t step, Sample* dst, ptrdiff_t dstStep, const uint8* map,
                    ptrdiff_t mapStep, int32 n) {
  constexpr int32 kShift = Box<Sample>::kShift;
  int32 r = map[0] >> 1;
  uint32 a = Box<Sample>::kTable[r];
  uint32 s0 = uint32(r), s1 = uint32(r), s2 = uint32(r);
  for (int32 k = -r; k <= r; ++k) {
    const Sample* p = src + k * step;
    s0 += p[0], s1 += p[1], s2 += p[2];
  }
  dst[0] = Sample((a * s0) >> kShift), dst[1] = Sample((a * s1) >> kShift), dst[2] = Sample((a * s2) >> kShift);
  for (int32 i = 1; i < n; ++i) {
    const Sample* c = src + i * step;
    const Sample* o = c - (r + 1) * step;
    const Sample* e = c + r * step;
    s0 = s0 - o[0] + e[0];
    s1 = s1 - o[1] + e[1];
    s2 = s2 - o[2] + e[2];
    const int32 r2 = map[i * mapStep] >> 1;
    if (r2 != r) {
      const uint32 term = uint32(r2 - r);
      s0 += term, s1 += term, s2 += term;
      for (int32 k = r; k > r2; --k) {
        const Sample *lo = c - k * step, *hi = c + k * step;
        s0 -= uint32(lo[0]) + hi[0];
        s1 -= uint32(lo[1]) + hi[1];
        s2 -= uint32(lo[2]) + hi[2];
      }
      for (int32 k = r + 1; k <= r2; ++k) {
        const Sample *lo = c - k * step, *hi = c + k * step;
        s0 += uint32(lo[0]) + hi[0];
        s1 += uint32(lo[1]) + hi[1];
        s2 += uint32(lo[2]) + hi[2];
      }
      r = r2;
      a = Box<Sample>::kTable[r];
    }
    Sample* d = dst + i * dstStep;
    d[0] = Sample((a * s0) >> kShift);
    d[1] = Sample((a * s1) >> kShift);
    d[2] = Sample((a * s2) >> kShift);
  }
}

template <typename Sample>
inline void Tent3(const Sample* src, ptrdiff_t step, Sample* dst, ptrdiff_t dstStep, int32 n, int32 d) {
  Sample line[kLineSamples * 3];
  const int32 h = d / 2;
  Box3(src - h * step, step, line, 3, n + 2 * h, d - h);
  Box3(line + 3 * h, 3, dst, dstStep, n, h);
}

template <typename Sample>
inline void Tent3Var(const Sample* src, ptrdiff_t step, Sample* dst, ptrdiff_t dstStep, const uint8* map,
                     ptrdiff_t mapStep, int32 n, int32 margin) {
  Sample line[kLineSamples * 3];
  const int32 h = margin / 2;
  Box3Var(src - h * step, step, line, 3, map - h * mapStep, mapStep, n + 2 * h);
  Box3Var(line + 3 * h, 3, dst, dstStep, map, mapStep, n);
}

// ---- Whole rows of the streaming tent ----------------------------------------------
// One row of every column of a tile: the first vertical window's sums take
// the row h entering (and o1 leaving), the first pass's row p enters the
// second window (o2 leaving), whose result is the output row. Distinct
// rows, so that the loops run as vectors; where the system picks among
// clones of a function at load time, wider vectors where the processor
// has them (the same integer arithmetic, so the same bytes).
#if defined(__linux__) && defined(__x86_64__) && !defined(__clang__)
#define VL_WIDE_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define VL_WIDE_VECTORS
#endif

template <typename Sample>
VL_WIDE_VECTORS void EnterFirst(uint32* __restrict s1, const Sample* __restrict h, int32 L) {
  for (int32 l = 0; l < L; ++l) s1[l] += h[l];
}

template <typename Sample>
VL_WIDE_VECTORS void SlideFirst(uint32* __restrict s1, uint32* __restrict s2, const Sample* __restrict h,
                const Sample* __restrict o1, Sample* __restrict p, int32 L, uint32 a1) {
  constexpr int32 kShift = Box<Sample>::kShift;
  for (int32 l = 0; l < L; ++l) {
    const uint32 v = s1[l] - o1[l] + h[l];
    s1[l] = v;
    const auto q = Sample((a1 * v) >> kShift);
    p[l] = q;
    s2[l] += q;
  }
}

template <typename Sample>
VL_WIDE_VECTORS void SlideBoth(uint32* __restrict s1, uint32* __restrict s2, const Sample* __restrict h,
               const Sample* __restrict o1, Sample* __restrict p, const Sample* __restrict o2,
               Sample* __restrict dst, int32 L, uint32 a1, uint32 a2) {
  constexpr int32 kShift = Box<Sample>::kShift;
  for (int32 l = 0; l < L; ++l) {
    const uint32 v = s1[l] - o1[l] + h[l];
    s1[l] = v;
    const auto q = Sample((a1 * v) >> kShift);
    p[l] = q;
    const uint32 w = s2[l] - o2[l] + q;
    s2[l] = w;
    dst[l] = Sample((a2 * w) >> kShift);
  }
}

// ---- Rows side by side ------------------------------------------------------------
// The horizontal pass of G rows at once: position x holds red, green and
// blue of x in each row in turn (N = 3G samples), so that a box along the
// rows slides N lanes at a time, each lane adding and removing exactly what
// BoxPass would along its own row.

// A pixel's red, green and blue moved as one word of four samples where
// the fourth may be overwritten (it is the next slot's and written after)
// and may be read (it lies inside the buffer): all but a row's last pixel.
template <typename Sample>
inline void Copy3(const Sample* from, Sample* to, bool whole) {
  if (whole) {
    std::memcpy(to, from, 4 * sizeof(Sample));
  } else {
    to[0] = from[0], to[1] = from[1], to[2] = from[2];
  }
}

template <typename Sample, int32 G>
void SideBySideN(const Sample* const* src, int32 planes, Sample* __restrict out, int32 n) {
  for (int32 x = 0; x < n; ++x, out += 3 * G) {
    const bool whole = x + 1 < n;
    for (int32 g = 0; g < G - 1; ++g) Copy3(src[g] + ptrdiff_t(x) * planes, out + 3 * g, whole);
    Copy3(src[G - 1] + ptrdiff_t(x) * planes, out + 3 * (G - 1), false);  // the next position's first slot is written next
  }
}
template <typename Sample>
void SideBySide(const Sample* const* src, int32 planes, Sample* out, int32 n) {
  SideBySideN<Sample, kTentRows>(src, planes, out, n);
}

// One row's samples back in a row of their own.
template <typename Sample>
void Apart(const Sample* __restrict from, Sample* __restrict to, int32 n, int32 step) {
  for (int32 x = 0; x + 1 < n; ++x, from += step, to += 3) Copy3(from, to, true);
  if (n > 0) Copy3(from, to, false);
}

// Box of radius r over n positions of N lanes, from src (valid r positions
// before the first and after the last) to dst.
template <typename Sample, int32 N>
VL_WIDE_VECTORS void BoxLanesN(const Sample* __restrict src, Sample* __restrict dst, int32 n, int32 r) {
  constexpr int32 kShift = Box<Sample>::kShift;
  const uint32 a = Box<Sample>::kTable[r];
  uint32 sum[N];
  for (int32 l = 0; l < N; ++l) sum[l] = uint32(r);
  for (int32 k = -r; k <= r; ++k)
    for (int32 l = 0; l < N; ++l) sum[l] += src[k * N + l];
  for (int32 l = 0; l < N; ++l) dst[l] = Sample((a * sum[l]) >> kShift);
  for (int32 i = 1; i < n; ++i) {
    const Sample* o = src + (i - 1 - r) * N;
    const Sample* e = src + (i + r) * N;
    Sample* d = dst + i * N;
    for (int32 l = 0; l < N; ++l) {
      sum[l] = sum[l] - o[l] + e[l];
      d[l] = Sample((a * sum[l]) >> kShift);
    }
  }
}

// ---- Many columns of a row at once ----------------------------------------------
// Vertical passes over a strip of the scratch image: lane l of row i is at
// src[i * step + l]; every lane has the same radius at a row, so each lane
// adds and removes exactly what BoxPass or BoxPassVar would for its column.

constexpr int32 kLanes = 48;  // 16 pixels of red, green and blue

// Writes one row of lanes to the output: straight for three planes, spread
// to the pixels' first three samples otherwise.
struct LaneOut {
  int32 planes;
  template <typename Sample>
  void Put(Sample* dst, const uint32* sum, uint32 a, int32 lanes) const {
    constexpr int32 kShift = Box<Sample>::kShift;
    if (planes == 3) {
      for (int32 l = 0; l < lanes; ++l) dst[l] = Sample((a * sum[l]) >> kShift);
    } else {
      for (int32 p = 0, l = 0; l < lanes; ++p, l += 3) {
        Sample* d = dst + p * planes;
        d[0] = Sample((a * sum[l]) >> kShift);
        d[1] = Sample((a * sum[l + 1]) >> kShift);
        d[2] = Sample((a * sum[l + 2]) >> kShift);
      }
    }
  }
};

template <typename Sample>
void BoxLanes(const Sample* src, ptrdiff_t step, Sample* dst, ptrdiff_t dstStep, LaneOut out, int32 lanes, int32 n,
              int32 r) {
  const uint32 a = Box<Sample>::kTable[r];
  uint32 sum[kLanes];
  for (int32 l = 0; l < lanes; ++l) sum[l] = uint32(r);
  for (int32 k = -r; k <= r; ++k) {
    const Sample* p = src + k * step;
    for (int32 l = 0; l < lanes; ++l) sum[l] += p[l];
  }
  out.Put(dst, sum, a, lanes);
  const Sample* o = src - (r + 1) * step;
  const Sample* e = src + r * step;
  for (int32 i = 1; i < n; ++i) {
    o += step, e += step, dst += dstStep;
    for (int32 l = 0; l < lanes; ++l) sum[l] = sum[l] - o[l] + e[l];
    out.Put(dst, sum, a, lanes);
  }
}

template <typename Sample>
void BoxLanesVar(const Sample* src, ptrdiff_t step, Sample* dst, ptrdiff_t dstStep, LaneOut out, int32 lanes,
                 const uint8* map, ptrdiff_t mapStep, int32 n) {
  int32 r = map[0] >> 1;
  uint32 a = Box<Sample>::kTable[r];
  uint32 sum[kLanes];
  for (int32 l = 0; l < lanes; ++l) sum[l] = uint32(r);
  for (int32 k = -r; k <= r; ++k) {
    const Sample* p = src + k * step;
    for (int32 l = 0; l < lanes; ++l) sum[l] += p[l];
  }
  out.Put(dst, sum, a, lanes);
  for (int32 i = 1; i < n; ++i) {
    const Sample* c = src + i * step;
    const Sample* o = c - (r + 1) * step;
    const Sample* e = c + r * step;
    for (int32 l = 0; l < lanes; ++l) sum[l] = sum[l] - o[l] + e[l];
    const int32 r2 = map[i * mapStep] >> 1;
    if (r2 != r) {
      const uint32 term = uint32(r2 - r);
      for (int32 l = 0; l < lanes; ++l) sum[l] += term;
      for (int32 k = r; k > r2; --k) {
        const Sample *lo = c - k * step, *hi = c + k * step;
        for (int32 l = 0; l < lanes; ++l) sum[l] -= uint32(lo[l]) + hi[l];
      }
      for (int32 k = r + 1; k <= r2; ++k) {
        const Sample *lo = c - k * step, *hi = c + k * step;
        for (int32 l = 0; l < lanes; ++l) sum[l] += uint32(lo[l]) + hi[l];
      }
      r = r2;
      a = Box<Sample>::kTable[r];
    }
    out.Put(dst + i * dstStep, sum, a, lanes);
  }
}

// The vertical tent of the fast tiles, strip by strip: the first pass into
// rows of lanes on the stack (the tile's height and half the radius each
// side), the second into the output. map is null for a fixed radius.
template <typename Sample>
void VerticalLanes(const Tile<Sample>& t, int32 margin, int32 radius, const uint8* map, const Sample* scratch) {
  Sample mid[kLineSamples * kLanes];
  const int32 W = t.Width(), H = t.Height();
  const ptrdiff_t stride = ptrdiff_t(kTileSize) * 3;
  const LaneOut dense{3}, out{t.planes};  // mid holds the lanes straight
  for (int32 x = 0; x < W; x += kLanes / 3) {
    const int32 lanes = (W - x < kLanes / 3 ? W - x : kLanes / 3) * 3;
    const Sample* top = scratch + margin * stride + x * 3;  // the strip at the output's first row
    Sample* dst = t.Out(t.out.left + x, t.out.top);
    if (map) {
      const int32 h = margin / 2;
      BoxLanesVar(top - h * stride, stride, mid, kLanes, dense, lanes, map - h, 1, H + 2 * h);
      BoxLanesVar(mid + h * kLanes, kLanes, dst, OutStep(t), out, lanes, map, 1, H);
    } else {
      const int32 h = radius / 2;
      BoxLanes(top - h * stride, stride, mid, kLanes, dense, lanes, H + 2 * h, radius - h);
      BoxLanes(mid + h * kLanes, kLanes, dst, OutStep(t), out, lanes, H, h);
    }
  }
}

// ---- A vertical box of a radius per row, a row at a time ----------------------------
// The same sums as BoxPassVar down every column at once: every lane has the
// row's radius. Source position i is ring row i % rows; sums[] holds the
// window of the previous position and radius its radius.

template <typename Sample>
VL_WIDE_VECTORS void SlidePut(uint32* __restrict s, const Sample* __restrict o, const Sample* __restrict e,
                              Sample* __restrict dst, int32 L, uint32 a) {
  constexpr int32 kShift = Box<Sample>::kShift;
  for (int32 l = 0; l < L; ++l) {
    const uint32 v = s[l] - o[l] + e[l];
    s[l] = v;
    dst[l] = Sample((a * v) >> kShift);
  }
}
template <typename Sample>
VL_WIDE_VECTORS void SlideRow(uint32* __restrict s, const Sample* __restrict o, const Sample* __restrict e, int32 L) {
  for (int32 l = 0; l < L; ++l) s[l] = s[l] - o[l] + e[l];
}
// The pair of rows added (add) or taken away.
template <typename Sample>
VL_WIDE_VECTORS void PairRow(uint32* __restrict s, const Sample* __restrict lo, const Sample* __restrict hi, int32 L,
                             bool add) {
  if (add) {
    for (int32 l = 0; l < L; ++l) s[l] += uint32(lo[l]) + hi[l];
  } else {
    for (int32 l = 0; l < L; ++l) s[l] -= uint32(lo[l]) + hi[l];
  }
}
template <typename Sample>
VL_WIDE_VECTORS void PutRow(const uint32* __restrict s, Sample* __restrict dst, int32 L, uint32 a) {
  constexpr int32 kShift = Box<Sample>::kShift;
  for (int32 l = 0; l < L; ++l) dst[l] = Sample((a * s[l]) >> kShift);
}
template <typename Sample>
VL_WIDE_VECTORS void AddRow(uint32* __restrict s, const Sample* __restrict e, int32 L) {
  for (int32 l = 0; l < L; ++l) s[l] += e[l];
}
VL_WIDE_VECTORS inline void AddTerm(uint32* __restrict s, uint32 term, int32 L) {
  for (int32 l = 0; l < L; ++l) s[l] += term;
}

template <typename Sample>
struct VarRows {
  uint32* sums;
  const Sample* ring;
  int32 rows, lanes;
  int32 radius;
  const Sample* At(int32 i) const { return ring + ptrdiff_t(i % rows) * lanes; }
  // Position i (0 first), centred on source position c, of radius r.
  void Step(int32 i, int32 c, int32 r, Sample* dst) {
    const int32 L = lanes;
    if (i == 0) {
      for (int32 l = 0; l < L; ++l) sums[l] = uint32(r);
      for (int32 k = -r; k <= r; ++k) AddRow(sums, At(c + k), L);
      radius = r;
      PutRow(sums, dst, L, Box<Sample>::kTable[r]);
      return;
    }
    const int32 q = radius;
    if (r == q) {
      SlidePut(sums, At(c - 1 - q), At(c + q), dst, L, Box<Sample>::kTable[r]);
      return;
    }
    SlideRow(sums, At(c - 1 - q), At(c + q), L);
    AddTerm(sums, uint32(r - q), L);
    for (int32 k = q; k > r; --k) PairRow(sums, At(c - k), At(c + k), L, false);
    for (int32 k = q + 1; k <= r; ++k) PairRow(sums, At(c - k), At(c + k), L, true);
    radius = r;
    PutRow(sums, dst, L, Box<Sample>::kTable[r]);
  }
};

}  // namespace

// ---- The plain walks ---------------------------------------------------------------

template <typename Sample>
void TileTentPlain(const Tile<Sample>& t, int32 margin, Sample* scratch) {
  const int32 P = t.planes, W = t.Width(), H = t.Height();
  const ptrdiff_t stride = ptrdiff_t(kTileSize) * P;
  for (int32 j = 0; j < H + 2 * margin; ++j) {
    const Sample* s = t.In(t.out.left, t.out.top - margin + j);
    for (int32 c = 0; c < 3; ++c) TentLine(s + c, P, scratch + j * stride + c, P, W, margin);
  }
  for (int32 x = 0; x < W; ++x) {
    Sample* d = t.Out(t.out.left + x, t.out.top);
    for (int32 c = 0; c < 3; ++c) TentLine(scratch + margin * stride + x * P + c, stride, d + c, OutStep(t), H, margin);
  }
}

template <typename Sample>
void TileRowsPlain(const Tile<Sample>& t, int32 margin, const uint8* rowRadius, Sample* scratch) {
  const int32 P = t.planes, W = t.Width(), H = t.Height();
  const ptrdiff_t stride = ptrdiff_t(kTileSize) * P;
  for (int32 j = 0; j < H + 2 * margin; ++j) {
    const int32 y = t.out.top - margin + j;
    const Sample* s = t.In(t.out.left, y);
    for (int32 c = 0; c < 3; ++c) TentLine(s + c, P, scratch + j * stride + c, P, W, int32(rowRadius[y]));
  }
  for (int32 x = 0; x < W; ++x) {
    Sample* d = t.Out(t.out.left + x, t.out.top);
    for (int32 c = 0; c < 3; ++c)
      TentLineVar(scratch + margin * stride + x * P + c, stride, d + c, OutStep(t), rowRadius + t.out.top, 1, H,
                  margin);
  }
}

template <typename Sample>
void TileMapPlain(const Tile<Sample>& t, int32 margin, const uint8* map, Sample* scratch) {
  const int32 P = t.planes, W = t.Width(), H = t.Height();
  const ptrdiff_t stride = ptrdiff_t(kTileSize) * P;
  for (int32 j = 0; j < H + 2 * margin; ++j) {
    const Sample* s = t.In(t.out.left, t.out.top - margin + j);
    const uint8* m = map + j * kMapStride + margin;
    for (int32 c = 0; c < 3; ++c) TentLineVar(s + c, P, scratch + j * stride + c, P, m, 1, W, margin);
  }
  for (int32 x = 0; x < W; ++x) {
    Sample* d = t.Out(t.out.left + x, t.out.top);
    const uint8* m = map + margin * kMapStride + margin + x;
    for (int32 c = 0; c < 3; ++c)
      TentLineVar(scratch + margin * stride + x * P + c, stride, d + c, OutStep(t), m, kMapStride, H, margin);
  }
}

// ---- The fast walks -------------------------------------------------------------------
// The scratch rows hold red, green and blue only (kTileSize * 3 samples a
// row), which the block's size allows for any number of planes.

template <typename Sample>
void TileTent(const Tile<Sample>& t, int32 margin, Sample* scratch, RowDone done) {
  constexpr int32 G = kTentRows, N = 3 * kTentRows;
  const int32 P = t.planes, W = t.Width(), H = t.Height(), L = 3 * W;
  const int32 d1 = margin - margin / 2, d2 = margin / 2;  // the two box radii of the tent
  // Ring rows: a window, the row leaving it and, in the first, the rows
  // blurred ahead of it.
  const int32 R1 = 2 * d1 + 1 + G, R2 = 2 * d2 + 2;
  const uint32 a1 = Box<Sample>::kTable[d1], a2 = Box<Sample>::kTable[d2];
  auto* base = reinterpret_cast<uint8*>(scratch);
  base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
  uint32* s1 = reinterpret_cast<uint32*>(base);
  uint32* s2 = s1 + L;
  Sample* side = reinterpret_cast<Sample*>(s2 + L);       // G rows side by side: W + 2M positions of N samples
  Sample* line = side + ptrdiff_t(N) * (W + 2 * margin);  // their first pass: W + 2 d2 positions
  Sample* ring1 = line + ptrdiff_t(N) * (W + 2 * d2);
  Sample* ring2 = ring1 + ptrdiff_t(R1) * L;
  Sample* zero = ring2 + ptrdiff_t(R2) * L;
  Sample* row = zero + L;  // the output row of a tile whose pixels have more than three planes
  for (int32 l = 0; l < L; ++l) s1[l] = uint32(d1), s2[l] = uint32(d2), zero[l] = 0;

  // Row j of the input (image row out.top - margin + j) enters the first
  // vertical window at j; the first pass's row i = j - 2 d1 enters the
  // second window, whose row k = i - 2 d2 is the output's. The rows that
  // leave are the zero row before the first full window.
  const int32 rows = H + 2 * margin;
  for (int32 j = 0, at2 = 0; j < rows; ++j) {
    if (j % G == 0) {
      // The next G rows horizontally: side by side, a box of d1 over the
      // tile's width and d2 more each side, a box of d2, back to the ring.
      const int32 count = rows - j < G ? rows - j : G;
      // Rows the same as the one before them (the margins beyond the
      // image's top and bottom, where the host repeats its edge row) blur
      // the same: a batch of them copies that row's result.
      const size_t rowBytes = size_t(W + 2 * margin) * size_t(P) * sizeof(Sample);
      const Sample* before = j > 0 ? t.In(t.out.left - margin, t.out.top - margin + j - 1) : nullptr;
      bool same = before != nullptr;
      for (int32 g = 0; same && g < count; ++g)
        same = std::memcmp(t.In(t.out.left - margin, t.out.top - margin + j + g), before, rowBytes) == 0;
      if (same) {
        const Sample* done1 = ring1 + ptrdiff_t((j - 1) % R1) * L;
        for (int32 g = 0; g < count; ++g)
          std::memcpy(ring1 + ptrdiff_t((j + g) % R1) * L, done1, size_t(L) * sizeof(Sample));
      } else {
        const Sample* src[G];
        for (int32 g = 0; g < G; ++g) src[g] = t.In(t.out.left - margin, t.out.top - margin + j + (g < count ? g : 0));
        SideBySide(src, P, side, W + 2 * margin);
        BoxLanesN<Sample, N>(side + ptrdiff_t(N) * (margin - d2), line, W + 2 * d2, d1);
        BoxLanesN<Sample, N>(line + ptrdiff_t(N) * d2, side, W, d2);
        for (int32 g = 0; g < count; ++g) Apart(side + 3 * g, ring1 + ptrdiff_t((j + g) % R1) * L, W, N);
      }
    }
    const Sample* h = ring1 + ptrdiff_t(j % R1) * L;
    const int32 i = j - 2 * d1;
    if (i < 0) {
      EnterFirst(s1, h, L);
      continue;
    }
    const Sample* o1 = i == 0 ? zero : ring1 + ptrdiff_t((j - 2 * d1 - 1) % R1) * L;
    Sample* p = ring2 + ptrdiff_t(at2) * L;
    at2 = at2 + 1 == R2 ? 0 : at2 + 1;  // now the slot of row i - 2 d2 - 1
    const int32 k = i - 2 * d2;
    if (k < 0) {
      SlideFirst(s1, s2, h, o1, p, L, a1);
      continue;
    }
    const Sample* o2 = k == 0 ? zero : ring2 + ptrdiff_t(at2) * L;
    Sample* dst = P == 3 ? t.Out(t.out.left, t.out.top + k) : row;
    SlideBoth(s1, s2, h, o1, p, o2, dst, L, a1, a2);
    if (P != 3) {
      Sample* d = t.Out(t.out.left, t.out.top + k);
      for (int32 x = 0; x < W; ++x, d += P) d[0] = row[3 * x], d[1] = row[3 * x + 1], d[2] = row[3 * x + 2];
    }
    if (done.fn) done.fn(done.context, t.out.top + k);
  }
}

TileExtent TentTiles(int32 margin, const ImageInfo& image, int64 bytes) {
  const int32 fw = image.filter.right - image.filter.left, fh = image.filter.bottom - image.filter.top;
  const int64 bps = image.depth == 16 ? 2 : 1;
  int32 w = TentWidth(margin, image.depth, bytes);
  // Wider than 2048 pixels saves little and leaves the cache: the sixteen
  // rows side by side take 96 bytes a pixel.
  if (w > kTentWide) w = kTentWide;
  if (w > fw) w = fw;
  if (w < kTileSize) w = kTileSize;
  // The input buffer, (w + 2M) x (h + 2M) pixels, within a quarter of what
  // the host offers and 64 MB.
  int64 budget = image.maxSpace > 0 ? int64(image.maxSpace) / 4 : 0;
  if (budget > (int64(64) << 20)) budget = int64(64) << 20;
  const int64 m2 = 2 * int64(margin), row = image.planes * bps;
  int64 h = budget / ((w + m2) * row) - m2;
  // Where the whole height does not fit, narrower tiles of the whole height
  // may take fewer input pixels than a second row of tiles with its own
  // margins (16 bits at the largest margin): the cheaper tiling wins.
  if (h < fh && h >= kTileSize) {
    const int64 w2 = budget / ((fh + m2) * row) - m2;
    auto pixels = [&](int64 tw, int64 th) {
      return (fw + (fw + tw - 1) / tw * m2) * (fh + (fh + th - 1) / th * m2);
    };
    if (w2 >= kTileSize && w2 < w && pixels(w2, fh) < pixels(w, h)) w = int32(w2), h = fh;
  }
  if (h > fh) h = fh;
  if (h > 32767) h = 32767;
  if (h < kTileSize) h = kTileSize;
  return TileExtent{w, int32(h)};
}

int32 TentScratch(const ImageInfo& image, int32 least) {
  const int32 fw = image.filter.right - image.filter.left;
  const int64 want = TentBytes(fw < kTentWide ? (fw < kTileSize ? kTileSize : fw) : kTentWide, kMaxRadius, image.depth);
  return want > least && want <= int64(image.maxSpace) / 8 ? int32(want) : least;
}

namespace {

// count (at most G) input rows of one radius d from input row j along the
// row, side by side as TileTent's horizontal pass goes, into their ring rows.
template <typename Sample, int32 G>
void RowsAcross(const Tile<Sample>& t, int32 margin, int32 j, int32 count, int32 d, Sample* side, Sample* line,
                Sample* ring, int32 ringRows) {
  constexpr int32 N = 3 * G;
  const int32 W = t.Width(), L = 3 * W, dh = d / 2;
  const Sample* src[G];
  for (int32 g = 0; g < G; ++g) src[g] = t.In(t.out.left - d, t.out.top - margin + j + (g < count ? g : 0));
  SideBySideN<Sample, G>(src, t.planes, side, W + 2 * d);
  BoxLanesN<Sample, N>(side + ptrdiff_t(N) * (d - dh), line, W + 2 * dh, d - dh);
  BoxLanesN<Sample, N>(line + ptrdiff_t(N) * dh, side, W, dh);
  for (int32 g = 0; g < count; ++g) Apart(side + 3 * g, ring + ptrdiff_t((j + g) % ringRows) * L, W, N);
}

}  // namespace

template <typename Sample>
void TileRows(const Tile<Sample>& t, int32 margin, const uint8* rowRadius, Sample* scratch) {
  constexpr int32 G = kTentRows, N = 3 * G;
  const int32 P = t.planes, W = t.Width(), H = t.Height(), L = 3 * W;
  const int32 h = margin / 2;  // both vertical passes take half a row's radius, at most h
  // Ring rows: a widest window and the row leaving it, and in the first the
  // rows blurred ahead of it.
  const int32 R1 = 2 * h + 1 + G, R2 = 2 * h + 2;
  auto* base = reinterpret_cast<uint8*>(scratch);
  base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
  uint32* s1 = reinterpret_cast<uint32*>(base);
  uint32* s2 = s1 + L;
  Sample* side = reinterpret_cast<Sample*>(s2 + L);           // G rows side by side: W + 2M positions
  Sample* lineN = side + ptrdiff_t(N) * (W + 2 * margin);      // their first pass: W + 2 (M/2) positions
  Sample* line = lineN + ptrdiff_t(N) * (W + 2 * h);           // one row's first pass: W + 2 (M/2) pixels
  Sample* ring1 = line + ptrdiff_t(3) * (W + 2 * h);
  Sample* ring2 = ring1 + ptrdiff_t(R1) * L;
  Sample* row = ring2 + ptrdiff_t(R2) * L;  // the output row of pixels of more than three planes
  const uint8* radius = rowRadius + t.out.top;  // by output row; valid margin rows either side

  // Input row j (image row out.top - M + j) is blurred along the row by its
  // own radius into ring1, with the rows after it of the same radius (up to
  // G) side by side. The first vertical pass's position p is centred on
  // input row M - h + p and reaches h rows at most, so it is taken as soon
  // as row M + p is in; the second pass's position k is centred on the
  // first's h + k, taken when the first's 2h + k is in. The last input row
  // of an odd margin reaches no output.
  VarRows<Sample> first{s1, ring1, R1, L, 0};
  VarRows<Sample> second{s2, ring2, R2, L, 0};
  const int32 rows = H + margin + 2 * h;
  for (int32 j = 0, ready = 0; j < rows; ++j) {
    if (j == ready) {
      const int32 d = radius[j - margin];
      int32 count = 1;
      while (count < G && j + count < rows && radius[j + count - margin] == d) ++count;
      if (count > G / 2) {
        RowsAcross<Sample, G>(t, margin, j, count, d, side, lineN, ring1, R1);
      } else if (count > 2) {
        RowsAcross<Sample, G / 2>(t, margin, j, count, d, side, lineN, ring1, R1);
      } else {
        count = 1;
        const int32 dh = d / 2;
        Box3(t.In(t.out.left - dh, t.out.top - margin + j), P, line, 3, W + 2 * dh, d - dh);
        Box3(line + 3 * dh, 3, ring1 + ptrdiff_t(j % R1) * L, 3, W, dh);
      }
      ready = j + count;
    }
    const int32 p = j - margin;
    if (p < 0) continue;
    first.Step(p, margin - h + p, radius[p - h] >> 1, ring2 + ptrdiff_t(p % R2) * L);
    const int32 k = p - 2 * h;
    if (k < 0) continue;
    Sample* dst = P == 3 ? t.Out(t.out.left, t.out.top + k) : row;
    second.Step(k, h + k, radius[k] >> 1, dst);
    if (P != 3) {
      Sample* o = t.Out(t.out.left, t.out.top + k);
      for (int32 x = 0; x < W; ++x, o += P) o[0] = row[3 * x], o[1] = row[3 * x + 1], o[2] = row[3 * x + 2];
    }
  }
}

TileExtent RowsTiles(int32 margin, const ImageInfo& image, int64 bytes) {
  TileExtent e = TentTiles(margin, image, bytes);
  // RowsBytes grows by the same bytes with every pixel of width.
  const int64 fixed = RowsBytes(0, margin, image.depth), perPixel = RowsBytes(1, margin, image.depth) - fixed;
  int64 w = (bytes - fixed) / perPixel;
  if (w < kTileSize) w = kTileSize;
  if (w < e.width) e.width = int32(w);
  return e;
}

template <typename Sample>
void TileMap(const Tile<Sample>& t, int32 margin, const uint8* map, Sample* scratch) {
  const int32 P = t.planes, W = t.Width(), H = t.Height();
  const ptrdiff_t stride = ptrdiff_t(kTileSize) * 3;
  for (int32 j = 0; j < H + 2 * margin; ++j)
    Tent3Var(t.In(t.out.left, t.out.top - margin + j), P, scratch + j * stride, 3, map + j * kMapStride + margin, 1,
             W, margin);
  for (int32 x = 0; x < W; ++x)
    Tent3Var(scratch + margin * stride + x * 3, stride, t.Out(t.out.left + x, t.out.top), OutStep(t),
             map + margin * kMapStride + margin + x, kMapStride, H, margin);
}

// ---- By the alpha plane, streaming ------------------------------------------------------

namespace {

// One position of a vertical box whose radius is half the map's value at
// each column: BoxPassVar's sums down every column at once, each lane with
// its own radius. at[k] is the source row k positions from the centre
// (-h - 1..h), map the radii's row, radius[] each column's last radius.
template <typename Sample>
void VarColumns(uint32* __restrict sums, uint8* __restrict radius, const Sample* const* at, const uint8* map,
                Sample* __restrict dst, int32 W, bool first) {
  constexpr int32 kShift = Box<Sample>::kShift;
  for (int32 x = 0; x < W;) {
    const int32 r = map[x] >> 1, l = 3 * x;
    uint32* s = sums + l;
    if (!first && r == radius[x]) {
      // Columns that keep this radius slide as one row of lanes.
      int32 end = x + 1;
      while (end < W && radius[end] == r && map[end] >> 1 == r) ++end;
      SlidePut(s, at[-1 - r] + l, at[r] + l, dst + l, 3 * (end - x), Box<Sample>::kTable[r]);
      x = end;
      continue;
    }
    if (first) {
      s[0] = s[1] = s[2] = uint32(r);
      for (int32 k = -r; k <= r; ++k) s[0] += at[k][l], s[1] += at[k][l + 1], s[2] += at[k][l + 2];
    } else {
      const int32 q = radius[x];
      const Sample *o = at[-1 - q] + l, *e = at[q] + l;
      s[0] = s[0] - o[0] + e[0], s[1] = s[1] - o[1] + e[1], s[2] = s[2] - o[2] + e[2];
      const uint32 term = uint32(r - q);
      s[0] += term, s[1] += term, s[2] += term;
      for (int32 k = q; k > r; --k) {
        const Sample *lo = at[-k] + l, *hi = at[k] + l;
        s[0] -= uint32(lo[0]) + hi[0], s[1] -= uint32(lo[1]) + hi[1], s[2] -= uint32(lo[2]) + hi[2];
      }
      for (int32 k = q + 1; k <= r; ++k) {
        const Sample *lo = at[-k] + l, *hi = at[k] + l;
        s[0] += uint32(lo[0]) + hi[0], s[1] += uint32(lo[1]) + hi[1], s[2] += uint32(lo[2]) + hi[2];
      }
    }
    radius[x] = uint8(r);
    const uint32 a = Box<Sample>::kTable[r];
    dst[l] = Sample((a * s[0]) >> kShift), dst[l + 1] = Sample((a * s[1]) >> kShift),
    dst[l + 2] = Sample((a * s[2]) >> kShift);
    ++x;
  }
}

}  // namespace

template <typename Sample>
void TileAlpha(const Tile<Sample>& t, int32 margin, const RadiusTable& table, Sample* scratch) {
  const int32 P = t.planes, W = t.Width(), H = t.Height(), L = 3 * W;
  const int32 h = margin / 2, R = 2 * h + 2, Rm = 2 * h + 1, mw = W + 2 * h;
  auto* base = reinterpret_cast<uint8*>(scratch);
  base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
  uint32* s1 = reinterpret_cast<uint32*>(base);
  uint32* s2 = s1 + L;
  Sample* line = reinterpret_cast<Sample*>(s2 + L);  // a row's first horizontal pass: W + 2h pixels
  Sample* ring1 = line + ptrdiff_t(3) * mw;
  Sample* ring2 = ring1 + ptrdiff_t(R) * L;
  Sample* row = ring2 + ptrdiff_t(R) * L;  // the output row of pixels of more than three planes
  uint8* maps = reinterpret_cast<uint8*>(row + L);  // the last 2h + 1 map rows, W + 2h columns from -h
  uint8* r1 = maps + ptrdiff_t(Rm) * mw;
  uint8* r2 = r1 + W;
  const Sample* at[kMaxRadius + 2];
  const Sample** centre = at + h + 1;  // centre[k] for k = -h - 1..h

  // As TileRows: input row j (image row out.top - M + j) along the row by
  // its map row; the first vertical pass's position p (centred on input
  // row j - h, by that row's map) once row j = M + p is in; the second's k
  // (centred on the first's h + k, by the map of input row M + k) once the
  // first's 2h + k is.
  const int32 rows = H + margin + 2 * h;
  for (int32 j = 0; j < rows; ++j) {
    const int32 y = t.out.top - margin + j;
    uint8* m = maps + ptrdiff_t(j % Rm) * mw;
    const Sample* a = t.In(t.out.left - h, y) + (P - 1);
    for (int32 x = 0; x < mw; ++x, a += P) {
      const uint32 v = *a;
      m[x] = table.entries[sizeof(Sample) == 2 && v > 32768 ? 32768 : v];
    }
    Box3Var(t.In(t.out.left - h, y), P, line, 3, m, 1, mw);
    Box3Var(line + 3 * h, 3, ring1 + ptrdiff_t(j % R) * L, 3, m + h, 1, W);
    const int32 p = j - margin;
    if (p < 0) continue;
    for (int32 k = -h - 1; k <= h; ++k) centre[k] = ring1 + ptrdiff_t((j - h + k + R) % R) * L;
    VarColumns(s1, r1, centre, maps + ptrdiff_t((j - h) % Rm) * mw + h, ring2 + ptrdiff_t(p % R) * L, W, p == 0);
    const int32 k = p - 2 * h;
    if (k < 0) continue;
    for (int32 i = -h - 1; i <= h; ++i) centre[i] = ring2 + ptrdiff_t((p - h + i + R) % R) * L;
    Sample* dst = P == 3 ? t.Out(t.out.left, t.out.top + k) : row;
    VarColumns(s2, r2, centre, maps + ptrdiff_t((j - 2 * h) % Rm) * mw + h, dst, W, k == 0);
    if (P != 3) {
      Sample* o = t.Out(t.out.left, t.out.top + k);
      for (int32 x = 0; x < W; ++x, o += P) o[0] = row[3 * x], o[1] = row[3 * x + 1], o[2] = row[3 * x + 2];
    }
  }
}

TileExtent AlphaTiles(int32 margin, const ImageInfo& image, int64 bytes) {
  TileExtent e = TentTiles(margin, image, bytes);
  const int64 fixed = AlphaBytes(0, margin, image.depth), perPixel = AlphaBytes(1, margin, image.depth) - fixed;
  int64 w = (bytes - fixed) / perPixel;
  if (w < kTileSize) w = kTileSize;
  if (w < e.width) e.width = int32(w);
  return e;
}

// ---- Radius map ---------------------------------------------------------------------

void BuildRadiusTable(double exponent, int32 margin, bool invert, int32 depth, RadiusTable* out) {
  const int32 top = depth == 16 ? 32768 : 255;
  for (int32 i = 0; i <= top; ++i) {
    const double x = double(invert ? top - i : i) / top;
    out->entries[i] = uint8(int32(pm::Pow(x, exponent) * margin + 0.5));
  }
}

template <typename Sample>
void FillRadiusMap(const Tile<Sample>& t, const RadiusTable& table, uint8* map) {
  const int32 P = t.planes, w = t.in.right - t.in.left;
  for (int32 y = t.in.top; y < t.in.bottom; ++y, map += kMapStride) {
    const Sample* s = t.In(t.in.left, y) + (P - 1);
    for (int32 x = 0; x < w; ++x, s += P) {
      const uint32 v = *s;
      map[x] = table.entries[sizeof(Sample) == 2 && v > 32768 ? 32768 : v];
    }
  }
}

template <typename Sample>
int32 OneRadius(const Tile<Sample>& t, const Rect& rect, const RadiusTable& table) {
  const int32 P = t.planes, w = rect.right - rect.left;
  if (w <= 0 || rect.bottom <= rect.top) return -1;
  auto entry = [&table](uint32 v) { return table.entries[sizeof(Sample) == 2 && v > 32768 ? 32768 : v]; };
  const uint8 first = entry(t.In(rect.left, rect.top)[P - 1]);
  for (int32 y = rect.top; y < rect.bottom; ++y) {
    const Sample* s = t.In(rect.left, y) + (P - 1);
    // Equal alpha gives an equal entry: look up only where the alpha moves.
    uint32 last = *s;
    if (entry(last) != first) return -1;
    for (int32 x = 1; x < w; ++x) {
      s += P;
      if (*s != last) {
        last = *s;
        if (entry(last) != first) return -1;
      }
    }
  }
  return first;
}

#define VL_BLUR_INSTANTIATE(Sample)                                                             \
  template void TileTentPlain(const Tile<Sample>&, int32, Sample*);                             \
  template void TileRowsPlain(const Tile<Sample>&, int32, const uint8*, Sample*);               \
  template void TileMapPlain(const Tile<Sample>&, int32, const uint8*, Sample*);                \
  template void TileTent(const Tile<Sample>&, int32, Sample*, RowDone);                         \
  template void TileRows(const Tile<Sample>&, int32, const uint8*, Sample*);                    \
  template void TileMap(const Tile<Sample>&, int32, const uint8*, Sample*);                     \
  template void FillRadiusMap(const Tile<Sample>&, const RadiusTable&, uint8*);                 \
  template int32 OneRadius(const Tile<Sample>&, const Rect&, const RadiusTable&);              \
  template void TileAlpha(const Tile<Sample>&, int32, const RadiusTable&, Sample*);
VL_BLUR_INSTANTIATE(uint8)
VL_BLUR_INSTANTIATE(uint16)
#undef VL_BLUR_INSTANTIATE

}  // namespace vl::blur
