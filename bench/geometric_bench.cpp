// Rectora, Squeeze and Perspective through our host on a 6000 x 4000 image
// (or the image VELANTRA_BENCH_IMAGE names, so that a peer can be timed on
// the same pixels), in megapixels per second: a repeated filter as an
// editor runs it (selectors, tiles with their input rectangles,
// advanceState, write-back), warm.
//
//   Rectora/<bits>/<mode>      33 degrees, fitted to the width
//   Squeeze/<bits>/<mode>      120 degrees, fitted to the width
//   Perspective/<bits>/<mode>  turned 10 degrees, tilted 5, the "Normal" lens
//
// mode is the sampling: 0 nearest, 1 linear, 2 spline.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "host/lib/host.h"
#include "host/lib/library.h"

namespace {

using namespace vl;
namespace fs = std::filesystem;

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

const host::Image& Photo(int32_t depth) {
  static host::Image images[2];
  host::Image& im = images[depth == 16];
  if (!im.data.empty()) return im;
  const char* file = std::getenv("VELANTRA_BENCH_IMAGE");
  host::Image read;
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
        im.Row16(y)[i] = uint16_t((uint32_t(read.Row(y)[i]) * 65536u + 255u) / 510u);
      } else {
        im.Row(y)[i] = uint8_t((uint32_t(read.Row16(y)[i]) * 511u) >> 16);
      }
    }
  return im;
}

const fs::path& Scratch() {
  static const fs::path dir = [] {
    char name[] = "/tmp/velantra-geometric-bench-XXXXXX";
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

// The plug-in's own fields follow the 284 bytes of header, dialog flag and
// name, 32 bits each in the order of its table.
struct Filter {
  const char* library;
  std::vector<int32_t> fields;  // the sampling mode's place is samplingAt
  size_t samplingAt;
};

void ThroughTheHost(benchmark::State& state, const Filter& f) {
  const auto depth = int32_t(state.range(0));
  const auto mode = int32_t(state.range(1));
  std::string error;
  host::PluginLibrary library;
  if (!library.Load(f.library, &error)) {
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
  std::vector<int32_t> fields = f.fields;
  fields[f.samplingAt] = mode;
  std::memcpy(&block[284], fields.data(), fields.size() * 4);
  host::Host::FreeHandle(h.Parameters());
  h.SetParameters(host::Host::NewHandleWith(block));

  const host::Image& in = Photo(depth);
  host::Image out;
  if (!h.Apply(in, &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
  for (auto _ : state) {
    state.PauseTiming();
    host::Image source = in;
    state.ResumeTiming();
    if (!h.Apply(std::move(source), &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(in.width) * in.height / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

const Filter kRectora{VELANTRA_RECTORA, {330, 0, 0, 2, 2, 1}, 4};
const Filter kSqueeze{VELANTRA_SQUEEZE, {1200, 1, 2, 1}, 2};
const Filter kPerspective{VELANTRA_PERSPECTIVE, {500, 100, 50, 0, 1, 2, 1}, 5};

void Args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"", ""});
  for (int64_t depth : {8, 16})
    for (int64_t mode : {0, 1, 2}) b->Args({depth, mode});
  b->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(ThroughTheHost, Rectora, kRectora)->Apply(Args);
BENCHMARK_CAPTURE(ThroughTheHost, Squeeze, kSqueeze)->Apply(Args);
BENCHMARK_CAPTURE(ThroughTheHost, Perspective, kPerspective)->Apply(Args);
BENCHMARK_MAIN();
