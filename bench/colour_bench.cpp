// Balvesta, Spectrane, Monotique or Tintara (built once for each:
// VL_BENCH_BALVESTA, VL_BENCH_SPECTRANE, VL_BENCH_MONOTIQUE or
// VL_BENCH_TINTARA) on a 6000 x 4000 image (or the image
// VELANTRA_BENCH_IMAGE names, so that a peer can be timed on the same
// pixels), in megapixels per second:
//
//   ThroughTheHost/8, /16  a repeated filter through our host as an editor
//                          runs it, warm: each figure from at least 3
//                          seconds of runs after a first one
//   Kernel/8, /16          the render alone over the image as one tile
//   KernelPlain/8, /16     the plain walk the fast render is held to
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
#if defined(VL_BENCH_BALVESTA)
#include "plugins/balvesta/balvesta.h"
namespace filter = vl::balvesta;
#elif defined(VL_BENCH_MONOTIQUE)
#include "plugins/monotique/monotique.h"
namespace filter = vl::monotique;
#elif defined(VL_BENCH_TINTARA)
#include "plugins/tintara/tintara.h"
namespace filter = vl::tintara;
#else
#include "plugins/spectrane/spectrane.h"
namespace filter = vl::spectrane;
#endif

namespace {

using namespace vl;
namespace fs = std::filesystem;

// Each figure rests on at least 3 seconds of timed runs; the warm Apply before the host loop is
// not among them.
constexpr double kMinTime = 3.0;

// Settings that touch most pixels of a photo.
filter::Body Params() {
  // Zeroed first, then given the defaults from filter::kParams; the one branch compiled for this
  // build changes only the fields it names, so all others keep those defaults.
  filter::Body p{};
  TableDefaults(filter::kParams, &p);
#if defined(VL_BENCH_BALVESTA)
  p.saturation[0] = 40, p.saturation[1] = -30, p.saturation[4] = 60, p.saturationMaster = 10;
  p.brightness[0] = -20, p.brightness[3] = 30, p.brightnessMaster = -10, p.brightnessPreserveMax = 0;
#elif defined(VL_BENCH_MONOTIQUE)
  p.filterOn = 1, p.filterHue = 30, p.filterStrength = 60, p.gamma = 30, p.exposure = 10, p.toningOn = 1;
#elif defined(VL_BENCH_TINTARA)
  // Warm tones towards blue: a wide sphere, so that most pixels are weighed.
  p.colourMode = plugInModeRGBColor, p.range = 800;
  const int32 source[3] = {800, 500, 300}, destination[3] = {300, 500, 800};
  // Channel c goes from source[c] to destination[c], so channel 0 runs 800 to 300 and channel 2
  // runs 300 to 800: the same list reversed.
  for (int32 c = 0; c < 3; ++c) p.channel[c].source = source[c], p.channel[c].destination = destination[c];
#else
  p.sourceHue = 300, p.range = 800, p.destinationHue = 2100, p.destinationSaturation = 800;
#endif
  return p;
}

// Seeded with a fixed 7, so every run gets the same pixels: a per-channel diagonal ramp plus 0 to
// 31 of noise. At 8 bits, x = 48, y = 0, c = 0 gives base 2; with noise 10, v = 12 * 255 / 287 =
// 10. The largest sum, 286, gives 254, or 32653 at 16 bits, so v never exceeds the top.
host::Image Synthetic(int32_t depth) {
  constexpr int32_t kWidth = 6000, kHeight = 4000;
  host::Image im;
  im.Allocate(kWidth, kHeight, 3, depth, host::ColourModel::RGB);
  std::mt19937 rng(7);
  const int32_t top = depth == 16 ? 32768 : 255;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      for (int32_t c = 0; c < 3; ++c) {
        const int32_t base = (x * (c + 1) / 24 + y * (3 - c) / 16) % 256;
        const int32_t v = (base + int32_t(rng() % 32)) * top / 287;
        const size_t at = size_t(x) * 3 + size_t(c);
        if (depth == 16) {
          im.Row16(y)[at] = uint16_t(v);
        } else {
          im.Row(y)[at] = uint8_t(v);
        }
      }
  return im;
}

// One image per depth, built on first use and then shared; empty data marks one not yet built.
const host::Image& Photo(int32_t depth) {
  static host::Image images[2];
  host::Image& im = images[depth == 16];
  if (!im.data.empty()) return im;
  const char* file = std::getenv("VELANTRA_BENCH_IMAGE");
  host::Image read;
  // A non-empty string from ReadImageFile is taken as a failed read; that, an unset variable or
  // other than three planes falls back to the synthetic image.
  if (!file || !host::ReadImageFile(file, &read).empty() || read.planes != 3) {
    im = Synthetic(depth);
    return im;
  }
  if (read.depth == depth) {
    im = std::move(read);
    return im;
  }
  im.Allocate(read.width, read.height, 3, depth, host::ColourModel::RGB);
  for (int32_t y = 0; y < read.height; ++y)
    for (int32_t i = 0; i < read.width * 3; ++i) {
      if (depth == 16) {
        // Widens 0..255 to 0..32768, the same top the synthetic image uses: 255 gives 16711935 /
        // 510 = 32768, and 1 gives 129.
        im.Row16(y)[i] = uint16_t((uint32_t(read.Row(y)[i]) * 65536u + 255u) / 510u);
      } else {
        // Narrows 0..32768 back to 0..255: 32768 * 511 >> 16 = 255.
        im.Row(y)[i] = uint8_t((uint32_t(read.Row16(y)[i]) * 511u) >> 16);
      }
    }
  return im;
}

// The megapixels of one pass, counted per iteration and divided by the time: 24 for the synthetic
// image.
void Rate(benchmark::State& state, const host::Image& im) {
  state.counters["MP/s"] = benchmark::Counter(double(im.width) * im.height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Made once by mkdtemp; if that fails the folder is /tmp itself, which the destructor then leaves
// alone. The guard is built after dir, so it runs before dir is destroyed.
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

void ThroughTheHost(benchmark::State& state) {
  const auto depth = int32_t(state.range(0));
  std::string error;
  host::PluginLibrary library;
  if (!library.Load(VELANTRA_BENCH_PLUGIN, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  host::Host h(library);
  h.env.appDataFolder = Scratch().string();
  host::Image small;
  small.Allocate(4, 4, 3, 8, host::ColourModel::RGB);
  // A first run on a 4 x 4 image, with no output, makes the parameters handle that is edited
  // below.
  if (!h.Apply(small, nullptr).ok()) {
    state.SkipWithError("first run failed");
    return;
  }
  std::vector<uint8_t> block = host::Host::HandleBytes(h.Parameters());
  filter::Body p = Params();
  p.common.showDialog = 0;
  // The filter's body starts 24 bytes into the handle's block; the dialog flag is cleared so the
  // repeated runs below do not open one.
  std::memcpy(&block[24], &p, sizeof p);
  // The old handle is freed before the edited copy replaces it.
  host::Host::FreeHandle(h.Parameters());
  h.SetParameters(host::Host::NewHandleWith(block));

  const host::Image& in = Photo(depth);
  host::Image out;
  if (!h.Apply(in, &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
  for (auto _ : state) {
    // Copying the input is left out of the time; only the Apply on the moved copy is counted.
    state.PauseTiming();
    host::Image source = in;
    state.ResumeTiming();
    if (!h.Apply(std::move(source), &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

// A filter whose render is the plain walk itself has no other.
template <class K, class Sample>
concept HasPlain = requires(const typename K::State& s, const Tile<Sample>& t) { K::ProcessPlain(s, t); };
// Picks ProcessPlain when K declares one for this sample type, else Process, so KernelPlain times
// the same render as Kernel for such a filter.
template <class K, class Sample>
void Plain(const typename K::State& s, const Tile<Sample>& t) {
  if constexpr (HasPlain<K, Sample>) {
    K::ProcessPlain(s, t);
  } else {
    K::Process(s, t);
  }
}

// The kernel alone over the image in tiles of the host's size.
template <typename Sample, bool kPlain>
void Kernel(benchmark::State& state) {
  const int32_t depth = sizeof(Sample) * 8;
  const host::Image& in = Photo(depth);
  host::Image out = in;
  ImageInfo image;
  image.width = in.width, image.height = in.height, image.planes = 3, image.depth = depth;
  image.mode = depth == 16 ? plugInModeRGB48 : plugInModeRGBColor;
  static filter::Kernel::State kernel;
  // Prepared from the same Params() the host run sets, so both kinds of figure render the same
  // settings.
  filter::Kernel::Prepare(Params(), image, kernel);
  for (auto _ : state) {
    // Tiles of kTileSize from the top left; the last row and column are clipped to the image by
    // std::min. Edges are cast to int16, which holds 6000 but not a side above 32767.
    for (int32_t top = 0; top < in.height; top += kTileSize)
      for (int32_t left = 0; left < in.width; left += kTileSize) {
        const Rect r{int16(top), int16(left), int16(std::min(top + kTileSize, in.height)),
                     int16(std::min(left + kTileSize, in.width))};
        // The tile's first byte, shared by input and output: at 8 bits, left = 100 gives 300 bytes
        // into row top, twice that at 16.
        const size_t at = size_t(top) * size_t(in.RowBytes()) + size_t(left) * 3 * sizeof(Sample);
        // The same rect twice: the tile has no margin around what it writes.
        const Tile<Sample> tile{r, r, in.data.data() + at, in.RowBytes(), out.data.data() + at, out.RowBytes(), 3};
        if constexpr (kPlain) {
          Plain<filter::Kernel>(kernel, tile);
        } else {
          filter::Kernel::Process(kernel, tile);
        }
      }
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

}  // namespace

BENCHMARK(ThroughTheHost)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
// Unlike ThroughTheHost, the kernel figures are in CPU time, not real time.
BENCHMARK(Kernel<uint8_t, false>)->Name("Kernel/8")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(Kernel<uint16_t, false>)->Name("Kernel/16")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(Kernel<uint8_t, true>)->Name("KernelPlain/8")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(Kernel<uint16_t, true>)->Name("KernelPlain/16")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK_MAIN();
