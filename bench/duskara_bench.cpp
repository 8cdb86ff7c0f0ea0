// Duskara on a 6000 x 4000 image in 8 and 16 bits: through the host as a
// user runs it (selectors, tiles, advanceState, write-back), the tile walk
// alone over the whole buffer, and a plain copy of the same buffer for scale.
// Rates are in megapixels per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "host/lib/host.h"
#include "host/lib/library.h"
#include "plugins/duskara/duskara.h"

namespace {

using namespace vl;
constexpr int32_t kWidth = 6000, kHeight = 4000;

host::Image Photo(int32_t depth, int32_t planes) {
  host::Image im;
  im.Allocate(kWidth, kHeight, planes, depth, host::ColourModel::RGB);
  std::mt19937 rng(7);
  if (depth == 16) {
    auto* s = reinterpret_cast<uint16_t*>(im.data.data());
    for (size_t i = 0; i < im.data.size() / 2; ++i) s[i] = uint16_t(rng() % 32769);
  } else {
    for (auto& b : im.data) b = uint8_t(rng());
  }
  return im;
}

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

duskara::GradientParams Params() {
  duskara::GradientParams p{};
  p.colour[0] = 65535, p.colour[1] = 43690, p.colour[2] = 0;
  p.maximum = 80, p.minimum = 0, p.highlight = 3, p.start = 25, p.end = 67, p.rotation = 45;
  return p;
}

void ThroughTheHost(benchmark::State& state) {
  const auto depth = int32_t(state.range(0));
  std::string error;
  host::PluginLibrary library;
  if (!library.Load(VELANTRA_DUSKARA, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto settings = std::filesystem::temp_directory_path() / "velantra-bench";
  std::filesystem::create_directories(settings);
  host::Host h(library);
  h.env.appDataFolder = settings.string();
  // A first run makes the parameters handle; then the dialog is switched off
  // and the band turned, as a repeat of the last filter would run.
  host::Image small;
  small.Allocate(4, 4, 3, 8, host::ColourModel::RGB);
  if (!h.Apply(small, nullptr).ok()) {
    state.SkipWithError("first run failed");
    return;
  }
  std::vector<uint8_t> block = host::Host::HandleBytes(h.Parameters());
  const duskara::GradientParams p = Params();
  std::memset(&block[24], 0, 4);
  std::memcpy(&block[24 + offsetof(duskara::GradientParams, colour)], p.colour, 6);
  std::memcpy(&block[24 + offsetof(duskara::GradientParams, maximum)], &p.maximum, 24);
  host::Host::FreeHandle(h.Parameters());
  h.SetParameters(host::Host::NewHandleWith(block));

  const host::Image in = Photo(depth, 3);
  host::Image out;
  for (auto _ : state) {
    // The image a decoder would hand over, moved into the host.
    state.PauseTiming();
    host::Image source = in;
    state.ResumeTiming();
    if (!h.Apply(std::move(source), &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state);
}

// Duskara's kernel alone over the whole image as one tile: the plain walk
// (the reference) or the fast path.
template <typename Sample, bool kPlain>
void TileWalk(benchmark::State& state) {
  const int32_t depth = sizeof(Sample) * 8;
  const host::Image in = Photo(depth, 3);
  host::Image out = in;
  ImageInfo image;
  image.width = kWidth, image.height = kHeight, image.planes = 3, image.depth = depth;
  static duskara::Kernel::State kernel;
  duskara::Kernel::Prepare(Params(), image, kernel);
  const Rect all{0, 0, int16(kHeight), int16(kWidth)};
  const Tile<Sample> tile{all, all, in.data.data(), in.RowBytes(), out.data.data(), out.RowBytes(), 3};
  for (auto _ : state) {
    if constexpr (kPlain) {
      duskara::Kernel::ProcessPlain(kernel, tile);
    } else {
      duskara::Kernel::Process(kernel, tile);
    }
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state);
}

void PlainCopy(benchmark::State& state) {
  const host::Image in = Photo(int32_t(state.range(0)), 3);
  host::Image out = in;
  for (auto _ : state) {
    std::memcpy(out.data.data(), in.data.data(), in.data.size());
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state);
}

BENCHMARK(ThroughTheHost)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TileWalk<uint8_t, false>)->Name("Kernel/8")->Unit(benchmark::kMillisecond);
BENCHMARK(TileWalk<uint16_t, false>)->Name("Kernel/16")->Unit(benchmark::kMillisecond);
BENCHMARK(TileWalk<uint8_t, true>)->Name("KernelPlain/8")->Unit(benchmark::kMillisecond);
BENCHMARK(TileWalk<uint16_t, true>)->Name("KernelPlain/16")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainCopy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
