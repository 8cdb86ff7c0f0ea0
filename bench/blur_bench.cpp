// The blurring filters on a 6000 x 4000 image (or the image
// VELANTRA_BENCH_IMAGE names, so that a peer can be timed on the same
// pixels), in megapixels per second, single-threaded:
//
//   Halvenor/<bits>/<margin>   a repeated filter through our host, warm, with
//   Bokara/<bits>/<margin>     Radiation, Depth or Maximum set for the margin
//   Nebulin/<bits>/<margin>    named (3 is the least above 0 a 6000 x 4000
//                              image allows: 1 % of the largest radius)
//   BokaraAlpha/<bits>/<margin> Bokara on four planes with an opaque alpha
//                              plane: the radius map full everywhere
//   BokaraRamp/<bits>/<margin> the same with the alpha rising across the
//                              image: a radius that changes along every row
//   Tent/<bits>/<radius>       the toolkit's tile tent blur over the image,
//   TentPlain/<bits>/<radius>  tile by tile, each tile's input grown by the
//                              radius and padded by the host's delivery; the
//                              plain walk is the reference
//   TentBlurOnly/<bits>/<radius> Tent with the host's delivery of each tile's
//                              input left out of the time: the blur alone
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "host/lib/host.h"
#include "host/lib/library.h"
#include "host/lib/pixel_delivery.h"
#include "plugins/bokara/bokara.h"
#include "plugins/halvenor/halvenor.h"
#include "plugins/nebulin/nebulin.h"

namespace {

using namespace vl;
namespace fs = std::filesystem;

constexpr double kMinTime = 2.0;

host::Image Synthetic(int32_t depth, int32_t planes) {
  constexpr int32_t kWidth = 6000, kHeight = 4000;
  host::Image im;
  im.Allocate(kWidth, kHeight, planes, depth, host::ColourModel::RGB);
  std::mt19937 rng(7);
  const int32_t top = depth == 16 ? 32768 : 255;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t c = 0; c < planes; ++c) {
        const int32_t base = (x * (c + 1) / 24 + y * (3 - c % 3) / 16) % 256;
        const int32_t v = c == 3 ? top : (base + int32_t(rng() % 32)) * top / 287;
        const size_t at = size_t(x) * size_t(planes) + size_t(c);
        if (depth == 16) {
          im.Row16(y)[at] = uint16_t(v);
        } else {
          im.Row(y)[at] = uint8_t(v);
        }
      }
  return im;
}

// The benchmark's image: the named file (three planes) at the depth, an
// opaque alpha plane added for four, or the synthetic one.
const host::Image& Photo(int32_t depth, int32_t planes = 3) {
  static host::Image images[2][2];
  host::Image& im = images[depth == 16][planes == 4];
  if (!im.data.empty()) return im;
  const char* file = std::getenv("VELANTRA_BENCH_IMAGE");
  host::Image read;
  if (!file || !host::ReadImageFile(file, &read).empty() || read.planes != 3) {
    im = Synthetic(depth, planes);
    return im;
  }
  im.Allocate(read.width, read.height, planes, depth, host::ColourModel::RGB);
  for (int32_t y = 0; y < read.height; ++y)
    for (int32_t x = 0; x < read.width; ++x)
      for (int32_t c = 0; c < planes; ++c) {
        const size_t from = size_t(x) * 3 + size_t(c), to = size_t(x) * size_t(planes) + size_t(c);
        uint32_t v = c == 3 ? (read.depth == 16 ? 32768u : 255u)
                            : (read.depth == 16 ? read.Row16(y)[from] : read.Row(y)[from]);
        if (read.depth != depth) v = depth == 16 ? (v * 65536u + 255u) / 510u : (v * 511u) >> 16;
        if (depth == 16) {
          im.Row16(y)[to] = uint16_t(v);
        } else {
          im.Row(y)[to] = uint8_t(v);
        }
      }
  return im;
}

// The image of four planes with its alpha rising from 0 at the left edge
// to the top at the right.
const host::Image& RampAlpha(int32_t depth) {
  static host::Image images[2];
  host::Image& im = images[depth == 16];
  if (!im.data.empty()) return im;
  im = Photo(depth, 4);
  const int32_t top = depth == 16 ? 32768 : 255;
  for (int32_t y = 0; y < im.height; ++y)
    for (int32_t x = 0; x < im.width; ++x) {
      const auto v = int32_t(int64_t(x) * top / (im.width - 1));
      if (depth == 16) {
        im.Row16(y)[size_t(x) * 4 + 3] = uint16_t(v);
      } else {
        im.Row(y)[size_t(x) * 4 + 3] = uint8_t(v);
      }
    }
  return im;
}

void Rate(benchmark::State& state, const host::Image& im) {
  state.counters["MP/s"] =
      benchmark::Counter(double(im.width) * im.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

const fs::path& Scratch() {
  static const fs::path dir = [] {
    char name[] = "/tmp/velantra-bench-XXXXXX";
    const char* made = mkdtemp(name);
    return fs::path(made ? made : "/tmp");
  }();
  static const struct Remove {
    ~Remove() {
      std::error_code ec;
      if (dir.string() != "/tmp") fs::remove_all(dir, ec);
    }
  } remove;
  return dir;
}

// A repeated filter through our host: a first run makes the parameters
// handle, the fields are set in it with the dialog off, then warm runs.
struct Setting {
  size_t offset;  // in the block
  int32_t value;
};
void ThroughTheHost(benchmark::State& state, const char* path, std::vector<Setting> settings, int32_t planes,
                    bool rampAlpha = false) {
  const auto depth = int32_t(state.range(0));
  std::string error;
  host::PluginLibrary library;
  if (!library.Load(path, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  host::Host h(library);
  h.env.appDataFolder = Scratch().string();
  host::Image small;
  small.Allocate(4, 4, 3, 8, host::ColourModel::RGB);
  if (!h.Apply(small, nullptr).ok()) {
    state.SkipWithError("first run failed");
    return;
  }
  std::vector<uint8_t> block = host::Host::HandleBytes(h.Parameters());
  const int32_t off = 0;
  std::memcpy(&block[24], &off, 4);
  for (const Setting& s : settings) std::memcpy(&block[s.offset], &s.value, 4);
  host::Host::FreeHandle(h.Parameters());
  h.SetParameters(host::Host::NewHandleWith(block));
  const host::Image& in = rampAlpha ? RampAlpha(depth) : Photo(depth, planes);
  host::Image out;
  if (!h.Apply(in, &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
  for (auto _ : state) {
    state.PauseTiming();
    host::Image source = in;
    state.ResumeTiming();
    if (!h.Apply(std::move(source), &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

constexpr size_t At(size_t bodyOffset) { return 24 + bodyOffset; }

// The percentages that give the margins 3, 64 and 255 (250) at 6000 x 4000.
int32_t Percent(int32_t margin) { return margin == 3 ? 1 : (margin == 64 ? 25 : 100); }

void Halvenor(benchmark::State& state) {
  const int32_t p = Percent(int32_t(state.range(1)));
  ThroughTheHost(state, VELANTRA_HALVENOR,
                 {{At(offsetof(halvenor::HalvenorParams, radiation)), p},
                  {At(offsetof(halvenor::HalvenorParams, intensity)), 60},
                  {At(offsetof(halvenor::HalvenorParams, mist)), 10}},
                 3);
}
void Bokara(benchmark::State& state) {
  ThroughTheHost(state, VELANTRA_BOKARA,
                 {{At(offsetof(bokara::BokaraParams, distance)), 50},
                  {At(offsetof(bokara::BokaraParams, blurDepth)), Percent(int32_t(state.range(1)))}},
                 3);
}
void BokaraAlpha(benchmark::State& state) {
  ThroughTheHost(state, VELANTRA_BOKARA,
                 {{At(offsetof(bokara::BokaraParams, distance)), 50},
                  {At(offsetof(bokara::BokaraParams, blurDepth)), Percent(int32_t(state.range(1)))},
                  {At(offsetof(bokara::BokaraParams, useAlpha)), 1}},
                 4);
}
void BokaraRamp(benchmark::State& state) {
  ThroughTheHost(state, VELANTRA_BOKARA,
                 {{At(offsetof(bokara::BokaraParams, distance)), 50},
                  {At(offsetof(bokara::BokaraParams, blurDepth)), Percent(int32_t(state.range(1)))},
                  {At(offsetof(bokara::BokaraParams, useAlpha)), 1}},
                 4, /*rampAlpha=*/true);
}
void Nebulin(benchmark::State& state) {
  // Maximum 1, 25 and 100: margins 3, 63 and 250.
  ThroughTheHost(state, VELANTRA_NEBULIN,
                 {{At(offsetof(nebulin::GradientParams, maximum)), Percent(int32_t(state.range(1)))},
                  {At(offsetof(nebulin::GradientParams, minimum)), 0}},
                 3);
}

// The toolkit's tile tent blur over the image at an exact radius, tile by
// tile as the framework walks them, the input of each delivered padded by
// the host's own delivery.
template <typename Sample, bool kPlain, bool kBlurOnly = false>
void Tent(benchmark::State& state) {
  const int32_t depth = sizeof(Sample) * 8, radius = int32_t(state.range(0));
  const host::Image& in = Photo(depth);
  host::Image out = in;
  // The tiles Halvenor asks for at this margin from our host (the plain
  // walk's are 256 x 256), with the memory of its scratch block.
  const ImageInfo image{.width = in.width, .height = in.height, .planes = 3, .depth = depth,
                        .filter = Rect{0, 0, int16(in.height), int16(in.width)}, .maxSpace = 256 << 20};
  const int32_t bytes = halvenor::Kernel::ScratchSize(image);
  const TileExtent extent = kPlain ? TileExtent{} : blur::TentTiles(radius, image, bytes);
  std::vector<uint8_t> input, scratch(static_cast<size_t>(bytes));
  for (auto _ : state) {
    Rect o{0, 0, 0, 0};
    while (TileWalk(&o, image.filter, extent)) {
      const int32_t top = o.top, left = o.left;
      const host::DeliveryRequest q{blur::Grow(o, radius), 0, 2};
      host::DeliveryLayout layout;
      host::PlanInput(in, q, &layout);
      if (input.size() < layout.ByteSize()) input.resize(layout.ByteSize());  // as the host keeps its buffer
      if (kBlurOnly) state.PauseTiming();
      host::DeliverInput(in, q, input.data(), layout.rowBytes);
      if (kBlurOnly) state.ResumeTiming();
      const Tile<Sample> t{q.rect, o, input.data(), layout.rowBytes,
                           out.data.data() + size_t(top) * out.RowBytes() + size_t(left) * 3 * sizeof(Sample),
                           out.RowBytes(), 3};
      if constexpr (kPlain) {
        blur::TileTentPlain(t, radius, reinterpret_cast<Sample*>(scratch.data()));
      } else {
        blur::TileTent(t, radius, reinterpret_cast<Sample*>(scratch.data()));
      }
    }
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

void Radii(benchmark::internal::Benchmark* b) {
  for (int64_t depth : {8, 16})
    for (int64_t margin : {3, 64, 255}) b->Args({depth, margin});
}

}  // namespace

BENCHMARK(Halvenor)->Apply(Radii)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Bokara)->Apply(Radii)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BokaraAlpha)->Apply(Radii)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(BokaraRamp)->Apply(Radii)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Nebulin)->Apply(Radii)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Tent<uint8_t, false>)->Name("Tent/8")->Arg(1)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Tent<uint16_t, false>)->Name("Tent/16")->Arg(1)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Tent<uint8_t, false, true>)->Name("TentBlurOnly/8")->Arg(1)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Tent<uint16_t, false, true>)->Name("TentBlurOnly/16")->Arg(1)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Tent<uint8_t, true>)->Name("TentPlain/8")->Arg(1)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Tent<uint16_t, true>)->Name("TentPlain/16")->Arg(1)->Arg(64)->Arg(255)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);

BENCHMARK_MAIN();
