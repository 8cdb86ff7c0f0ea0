/*
 * Checks the pixel requests a plug-in makes, fills their buffers, and writes its output back. The
 * Plan functions validate a request and size its buffer. The Deliver functions then take the
 * fastest path that fits: whole-row copies, per-pixel copies at full rate, or block averages a row
 * at a time. Each path must give the same bytes as the General per-pixel loops. InputGeometry maps
 * each delivered column and row to the block of source pixels behind it, once per request.
 * Destination builds its copy of the source lazily, tracking per row how far it has been made, so
 * Direct, WriteBack and Complete copy only what they must.
 */
#include "host/lib/pixel_delivery.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vl::host {

namespace {

bool Empty(const Rect& r) { return r.top >= r.bottom || r.left >= r.right; }

bool PlanesOk(const Image& image, int16_t lo, int16_t hi) { return lo >= 0 && lo <= hi && hi < image.planes; }

// Sizes the buffer of a non-empty request; memFullErr above the limit.
int16_t Layout(const Image& image, const DeliveryRequest& q, DeliveryLayout* layout) {
  const Rect& r = q.rect;
  const int32_t w = r.right - r.left, h = r.bottom - r.top, n = q.hiPlane - q.loPlane + 1;
  const int32_t bps = image.BytesPerSample();
  // The product is taken in 64 bits so a huge rectangle cannot overflow before the check. 32768 x
  // 32768 with one 1-byte plane is exactly the limit and passes.
  if (int64_t(w) * h * n * bps > kMaxDeliveryBytes) return memFullErr;
  *layout = DeliveryLayout{w, h, n, w * n * bps};
  return noErr;
}

// 16.16 source pixels per delivered pixel.
int64_t RateOf(const DeliveryRequest& q) { return q.rate > 0 ? q.rate : 0x10000; }

// The last delivered index of an image side at the rate: the reduced side
// is ceil(size / rate) pixels.
int32_t LastAtRate(int32_t size, int64_t rate) { return ScaledSide(size, rate) - 1; }

// Source pixels a..b-1 that one delivered column (or row) stands for.
struct Span {
  int32_t a, b;
};

// What every input path shares: the blocks of the delivered columns and rows,
// those beyond the reduced image clamped to its edge.
struct InputGeometry {
  int64_t rate;
  int32_t w, h, n, bps;
  int32_t lastX, lastY;
  bool fill;  // constant padding outside the reduced image
  std::vector<Span> xs, ys;

  InputGeometry(const Image& src, const DeliveryRequest& q)
      : rate(RateOf(q)),
        w(q.rect.right - q.rect.left),
        h(q.rect.bottom - q.rect.top),
        n(q.hiPlane - q.loPlane + 1),
        bps(src.BytesPerSample()),
        lastX(LastAtRate(src.width, rate)),
        lastY(LastAtRate(src.height, rate)),
        fill(q.padding >= 0),
        xs(static_cast<size_t>(w)),
        ys(static_cast<size_t>(h)) {
    auto span = [&](int32_t i, int32_t last, int32_t size) {
      // Delivered indices outside 0..last are clamped to the edge block, which is how the edge
      // repeats. max(last, 0) keeps the clamp range valid when the image side is empty.
      const int32_t k = std::clamp(i, 0, std::max(last, 0));
      // At rate 0x20000, index 2 covers source columns 4..5.
      int32_t a = int32_t((int64_t(k) * rate) >> 16), b = int32_t((int64_t(k + 1) * rate) >> 16);
      // At rate 0x8000, index 0 gives a = b = 0 and is widened to 0..1. Index 1 also gives 0..1,
      // so both deliver source pixel 0.
      if (b <= a) b = a + 1;  // rates below 1 repeat a source pixel
      // Width 5 at rate 0x20000: index 2's block 4..6 is cut to 4..5, a single column.
      return Span{std::min(a, size - 1), std::min(b, size)};
    };
    for (int32_t i = 0; i < w; ++i) xs[size_t(i)] = span(q.rect.left + i, lastX, src.width);
    for (int32_t i = 0; i < h; ++i) ys[size_t(i)] = span(q.rect.top + i, lastY, src.height);
  }
};

// Full rate with the edge repeated: each block is one source pixel, copied.
void CopyAtFullRate(const Image& src, const DeliveryRequest& q, const InputGeometry& g, uint8_t* buffer,
                    int32_t rowBytes) {
  const int32_t n = g.n, bps = g.bps;
  // With every plane, the columns inside the image are one copy a row.
  int32_t i0 = g.w, i1 = g.w;
  // i0..i1 are the delivered columns lying inside the image. With every plane, their source pixels
  // are contiguous, so one memcpy covers them. With fewer planes, i0 = i1 = w and every column
  // goes through pixel.
  if (n == src.planes) i0 = std::clamp(-q.rect.left, 0, g.w), i1 = std::clamp(src.width - q.rect.left, i0, g.w);
  for (int32_t j = 0; j < g.h; ++j) {
    uint8_t* d = buffer + size_t(j) * size_t(rowBytes);
    // At full rate each block is one source row, already clamped to the top or bottom edge.
    const uint8_t* s = src.Row(g.ys[size_t(j)].a);
    auto pixel = [&](int32_t i) {
      std::memcpy(d + size_t(i) * n * bps, s + (size_t(g.xs[size_t(i)].a) * src.planes + q.loPlane) * bps,
                  size_t(n) * bps);
    };
    for (int32_t i = 0; i < i0; ++i) pixel(i);
    if (i1 > i0)
      std::memcpy(d + size_t(i0) * n * bps, s + size_t(q.rect.left + i0) * n * bps, size_t(i1 - i0) * n * bps);
    for (int32_t i = i1; i < g.w; ++i) pixel(i);
  }
}

// The reference average. Each delivered sample is its block's sum divided rounding half up, so
// samples 10 and 13 give (23 + 1) / 2 = 12.
void AverageBlocks(const Image& src, const DeliveryRequest& q, const InputGeometry& g, uint8_t* buffer,
                   int32_t rowBytes) {
  const Rect& in = q.rect;
  const int32_t n = g.n, bps = g.bps, planes = src.planes;
  for (int32_t j = 0; j < g.h; ++j) {
    uint8_t* d = buffer + size_t(j) * size_t(rowBytes);
    // Outside means outside the image as the rate reduces it (lastX, lastY), not outside the
    // source.
    const bool rowOutside = in.top + j < 0 || in.top + j > g.lastY;
    for (int32_t i = 0; i < g.w; ++i) {
      const bool outside = rowOutside || in.left + i < 0 || in.left + i > g.lastX;
      for (int32_t p = 0; p < n; ++p) {
        uint32_t v;
        if (g.fill && outside) {
          // 16-bit fill is truncated: padding 128 gives 4194304 / 255 = 16448, and padding 255
          // gives 32768.
          v = bps == 2 ? uint32_t(q.padding) * 32768u / 255u : uint32_t(q.padding);
        } else {
          uint64_t sum = 0;
          const Span sx = g.xs[size_t(i)], sy = g.ys[size_t(j)];
          for (int32_t y = sy.a; y < sy.b; ++y) {
            if (bps == 2) {
              const uint16_t* s = src.Row16(y);
              for (int32_t x = sx.a; x < sx.b; ++x) sum += s[size_t(x) * planes + q.loPlane + p];
            } else {
              const uint8_t* s = src.Row(y);
              for (int32_t x = sx.a; x < sx.b; ++x) sum += s[size_t(x) * planes + q.loPlane + p];
            }
          }
          const uint64_t count = uint64_t(sx.b - sx.a) * uint64_t(sy.b - sy.a);
          v = uint32_t((sum + count / 2) / count);
        }
        if (bps == 2) {
          const uint16_t v16 = uint16_t(v);
          // memcpy stores the 2-byte sample whatever the alignment of the buffer position.
          std::memcpy(d + (size_t(i) * n + p) * 2, &v16, 2);
        } else {
          d[size_t(i) * n + p] = uint8_t(v);
        }
      }
    }
  }
}

// The same averages a row of blocks at a time: the block rows are first
// added up column by column (every plane, in 32 bits: at most 32768 rows of
// 16-bit samples), then each block's columns (in 64 bits). The sums are
// exact integers, so the order of the additions changes nothing.
template <typename Sample>
void AverageBlockRows(const Image& src, const DeliveryRequest& q, const InputGeometry& g, uint8_t* buffer,
                      int32_t rowBytes) {
  const Rect& in = q.rect;
  const int32_t n = g.n, planes = src.planes, lo = q.loPlane;
  // This must be the same fill formula as AverageBlocks, or the two paths would differ byte for
  // byte.
  const uint32_t fillValue = sizeof(Sample) == 2 ? uint32_t(q.padding) * 32768u / 255u : uint32_t(q.padding);
  // The source columns the blocks cover, clamped ones included.
  int32_t first = g.xs[0].a, last = g.xs[0].b;
  // first..last spans every source column any block touches. Clamped edge blocks repeat columns
  // already in that range, so they add no width.
  for (const Span& x : g.xs) first = std::min(first, x.a), last = std::max(last, x.b);
  // Sums are kept for every plane in the source layout, not only lo..hi, so one pass per source
  // row adds whole pixels.
  const size_t span = size_t(last - first) * size_t(planes);
  std::vector<uint32_t> columns(span);
  auto put = [](uint8_t* at, uint64_t v) {
    const auto sample = Sample(v);
    std::memcpy(at, &sample, sizeof sample);
  };
  for (int32_t j = 0; j < g.h; ++j) {
    uint8_t* d = buffer + size_t(j) * size_t(rowBytes);
    const bool rowOutside = in.top + j < 0 || in.top + j > g.lastY;
    const Span sy = g.ys[size_t(j)];
    // A row wholly outside with a fill needs no source reads.
    if (g.fill && rowOutside) {
      for (int32_t k = 0; k < g.w * n; ++k) put(d + size_t(k) * sizeof(Sample), fillValue);
      continue;
    }
    // Each delivered row sums a different block of source rows, so the column sums start again
    // from zero.
    std::fill(columns.begin(), columns.end(), 0u);
    for (int32_t y = sy.a; y < sy.b; ++y) {
      const Sample* s = reinterpret_cast<const Sample*>(src.Row(y)) + size_t(first) * size_t(planes);
      for (size_t k = 0; k < span; ++k) columns[k] += s[k];
    }
    const uint64_t rows = uint64_t(sy.b - sy.a);
    for (int32_t i = 0; i < g.w; ++i, d += size_t(n) * sizeof(Sample)) {
      // Without a fill, outside columns take no special case: their spans are already clamped to
      // the edge block.
      if (g.fill && (in.left + i < 0 || in.left + i > g.lastX)) {
        for (int32_t p = 0; p < n; ++p) put(d + size_t(p) * sizeof(Sample), fillValue);
        continue;
      }
      const Span sx = g.xs[size_t(i)];
      const uint64_t count = uint64_t(sx.b - sx.a) * rows;
      for (int32_t p = 0; p < n; ++p) {
        uint64_t sum = 0;
        // c starts at plane lo + p of column sx.a and steps a whole source pixel per column.
        const uint32_t* c = columns.data() + size_t(sx.a - first) * size_t(planes) + size_t(lo + p);
        for (int32_t x = sx.a; x < sx.b; ++x, c += planes) sum += *c;
        // Rounding half up, as AverageBlocks does, keeps the two paths identical.
        put(d + size_t(p) * sizeof(Sample), (sum + count / 2) / count);
      }
    }
  }
}

// Whether a request at full size lies inside the image and asks for every
// plane: then each row of the buffer is one row of the source, copied whole.
bool WholeRows(const Image& src, const DeliveryRequest& q) {
  // The rate is not looked at here. DeliverInput checks it separately, and output is always at
  // full size.
  const Rect& r = q.rect;
  return r.left >= 0 && r.top >= 0 && r.right <= src.width && r.bottom <= src.height && q.loPlane == 0 &&
         q.hiPlane == src.planes - 1;
}

void CopyRows(const Image& src, const Rect& r, uint8_t* buffer, int32_t rowBytes) {
  const size_t bytes = size_t(r.right - r.left) * size_t(src.planes) * size_t(src.BytesPerSample());
  const size_t offset = size_t(r.left) * size_t(src.planes) * size_t(src.BytesPerSample());
  for (int32_t y = r.top; y < r.bottom; ++y)
    std::memcpy(buffer + size_t(y - r.top) * size_t(rowBytes), src.Row(y) + offset, bytes);
}

}  // namespace

// The layout is cleared first, so any failure returns an empty layout.
int16_t PlanInput(const Image& source, const DeliveryRequest& request, DeliveryLayout* layout) {
  *layout = DeliveryLayout{};
  const Rect& in = request.rect;
  if (Empty(in)) return noErr;
  if (!PlanesOk(source, request.loPlane, request.hiPlane)) return filterBadParameters;
  DeliveryLayout sized;
  if (const int16_t e = Layout(source, request, &sized); e != noErr) return e;
  // Only this padding mode checks bounds, against the reduced image. Width 5 at rate 0x20000
  // allows right up to 3.
  if (request.padding == plugInWantsErrorOnBoundsException) {
    const int64_t rate = RateOf(request);
    const int32_t lastX = LastAtRate(source.width, rate), lastY = LastAtRate(source.height, rate);
    if (in.left < 0 || in.top < 0 || in.right > lastX + 1 || in.bottom > lastY + 1) return filterBadParameters;
  }
  *layout = sized;
  return noErr;
}

// Output has no rate or bounds check: it is at full size, and outside the image the edge repeats.
int16_t PlanOutput(const Image& source, const DeliveryRequest& request, DeliveryLayout* layout) {
  *layout = DeliveryLayout{};
  if (Empty(request.rect)) return noErr;
  if (!PlanesOk(source, request.loPlane, request.hiPlane)) return filterBadParameters;
  return Layout(source, request, layout);
}

void DeliverInput(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes) {
  if (Empty(request.rect)) return;
  if (RateOf(request) == 0x10000 && WholeRows(source, request)) {
    CopyRows(source, request.rect, buffer, rowBytes);
    return;
  }
  const InputGeometry g(source, request);
  // At full rate each block is a single pixel, so averaging is needed only for a rate other than
  // full or a fill.
  if (g.rate == 0x10000 && !g.fill) {
    CopyAtFullRate(source, request, g, buffer, rowBytes);
  } else {
    if (g.bps == 2) {
      AverageBlockRows<uint16_t>(source, request, g, buffer, rowBytes);
    } else {
      AverageBlockRows<uint8_t>(source, request, g, buffer, rowBytes);
    }
  }
}

void DeliverInputGeneral(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes) {
  if (Empty(request.rect)) return;
  AverageBlocks(source, request, InputGeometry(source, request), buffer, rowBytes);
}

// The fast path here ignores rate and padding, which apply to input only.
void DeliverOutput(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes) {
  if (Empty(request.rect)) return;
  if (WholeRows(source, request)) {
    CopyRows(source, request.rect, buffer, rowBytes);
    return;
  }
  DeliverOutputGeneral(source, request, buffer, rowBytes);
}

void DeliverOutputGeneral(const Image& source, const DeliveryRequest& request, uint8_t* buffer, int32_t rowBytes) {
  const Rect& out = request.rect;
  if (Empty(out)) return;
  const int32_t w = out.right - out.left, h = out.bottom - out.top, n = request.hiPlane - request.loPlane + 1;
  const int32_t bps = source.BytesPerSample(), planes = source.planes;
  for (int32_t j = 0; j < h; ++j) {
    // Each coordinate is clamped separately, so pixels outside the image repeat the nearest edge
    // pixel.
    const int32_t y = std::clamp(out.top + j, 0, source.height - 1);
    const uint8_t* s = source.Row(y);
    uint8_t* d = buffer + size_t(j) * size_t(rowBytes);
    for (int32_t i = 0; i < w; ++i) {
      const int32_t x = std::clamp(out.left + i, 0, source.width - 1);
      std::memcpy(d + size_t(i) * n * bps, s + (size_t(x) * planes + request.loPlane) * bps, size_t(n) * bps);
    }
  }
}

void WriteBackOutput(Image* destination, const DeliveryRequest& request, const Rect& filterRect,
                     const uint8_t* buffer, int32_t rowBytes) {
  Image& dst = *destination;
  const Rect& o = request.rect;
  const Rect& f = filterRect;
  // The write covers only where the request, the filter rectangle and the image all overlap.
  const int32_t top = std::max({int32_t(o.top), int32_t(f.top), 0});
  const int32_t left = std::max({int32_t(o.left), int32_t(f.left), 0});
  const int32_t bottom = std::min({int32_t(o.bottom), int32_t(f.bottom), dst.height});
  const int32_t right = std::min({int32_t(o.right), int32_t(f.right), dst.width});
  if (top >= bottom || left >= right) return;
  const int32_t bps = dst.BytesPerSample();
  const int32_t lo = request.loPlane, n = request.hiPlane - lo + 1;
  for (int32_t y = top; y < bottom; ++y) {
    // The clipped area may start inside the request, so the buffer offset is taken from the
    // request's own top and left.
    const uint8_t* s = buffer + size_t(y - o.top) * size_t(rowBytes) + size_t(left - o.left) * n * bps;
    uint8_t* d = dst.Row(y) + size_t(left) * dst.planes * bps;
    // Every plane: the clipped row is contiguous in both buffer and image. Otherwise each pixel
    // writes only planes lo..hi, leaving the others untouched.
    if (n == dst.planes) {
      std::memcpy(d, s, size_t(right - left) * n * bps);
    } else {
      for (int32_t x = left; x < right; ++x, s += n * bps, d += dst.planes * bps)
        std::memcpy(d + lo * bps, s, size_t(n) * bps);
    }
  }
}

// The storage's allocation is reused; its geometry and metadata are overwritten with the source's.
void Destination::Start(const Image& source, Image&& storage) {
  source_ = &source;
  image_ = std::move(storage);
  image_.width = source.width;
  image_.height = source.height;
  image_.planes = source.planes;
  image_.depth = source.depth;
  image_.model = source.model;
  image_.iccProfile = source.iccProfile;
  image_.xResolution = source.xResolution;
  image_.yResolution = source.yResolution;
  image_.data.resize(source.data.size());  // not cleared: made from the source before anyone reads it
  // Every row starts unmade. A negative height gives no rows.
  made_.assign(size_t(source.height > 0 ? source.height : 0), 0);
}

// made only grows: columns already made or written are never copied over again. Made 10 with end
// 30 copies 20 pixels.
void Destination::MakeRow(int32_t y, int32_t end) {
  int32_t& made = made_[size_t(y)];
  if (made >= end) return;
  const size_t pixel = size_t(image_.planes) * size_t(image_.BytesPerSample());
  std::memcpy(image_.Row(y) + size_t(made) * pixel, source_->Row(y) + size_t(made) * pixel,
              size_t(end - made) * pixel);
  made = end;
}

bool Destination::Direct(const DeliveryRequest& q, const Rect& f, uint8_t** at, int32_t* rowBytes,
                         const uint8_t* same, int32_t sameRowBytes) {
  const Rect& r = q.rect;
  // Direct hand-out needs every plane and the rectangle inside both the image and the filter
  // rectangle.
  if (Empty(r) || !WholeRows(image_, q) || r.left < f.left || r.top < f.top || r.right > f.right ||
      r.bottom > f.bottom)
    return false;
  // If any row is already made past left, part of the rectangle may hold earlier output rather
  // than the source, so the request falls back to a buffer.
  for (int32_t y = r.top; y < r.bottom; ++y)
    if (made_[size_t(y)] > r.left) return false;  // written before: the buffer shows the source
  const size_t pixel = size_t(image_.planes) * size_t(image_.BytesPerSample());
  for (int32_t y = r.top; y < r.bottom; ++y) {
    if (!same) {
      MakeRow(y, r.right);
      continue;
    }
    // With same, only columns left of the rectangle come from the source; the rectangle itself
    // comes from same, which holds the same pixels.
    MakeRow(y, r.left);
    std::memcpy(image_.Row(y) + size_t(r.left) * pixel, same + size_t(y - r.top) * size_t(sameRowBytes),
                size_t(r.right - r.left) * pixel);
    made_[size_t(y)] = r.right;
  }
  *at = image_.Row(r.top) + size_t(r.left) * size_t(image_.planes) * size_t(image_.BytesPerSample());
  *rowBytes = image_.RowBytes();
  return true;
}

void Destination::WriteBack(const DeliveryRequest& q, const Rect& f, const uint8_t* buffer, int32_t rowBytes) {
  const Rect& o = q.rect;
  const int32_t top = std::max({int32_t(o.top), int32_t(f.top), 0});
  const int32_t bottom = std::min({int32_t(o.bottom), int32_t(f.bottom), image_.height});
  const int32_t right = std::min({int32_t(o.right), int32_t(f.right), image_.width});
  // Rows are made up to right before writing. Otherwise made would stay short of the written
  // columns, and a later MakeRow would copy the source over them.
  for (int32_t y = top; y < bottom; ++y) MakeRow(y, right);
  WriteBackOutput(&image_, q, f, buffer, rowBytes);
}

const Image& Destination::Complete() {
  // After this every row is fully made, so a second call copies nothing.
  for (int32_t y = 0; y < int32_t(made_.size()); ++y) MakeRow(y, image_.width);
  return image_;
}

// The image moves out, leaving no rows tracked; Start must run again before further use.
Image Destination::Take() {
  Complete();
  source_ = nullptr;
  made_.clear();
  return std::move(image_);
}

void Destination::Clear() {
  source_ = nullptr;
  made_.clear();
  image_ = Image{};
}

}  // namespace vl::host
