// Duskara on a 6000 x 4000 image (or the image VELANTRA_BENCH_IMAGE names,
// so that a peer can be timed on the same pixels), in megapixels per second:
//
//   ThroughTheHost/8, /16  a repeated filter through our host as an editor
//                          runs it (selectors, tiles, advanceState,
//                          write-back), warm: each figure comes from at least
//                          3 seconds of runs after a first one
//   Kernel/8, /16          Duskara's render alone over the image as one tile
//   KernelPlain/8, /16     the plain walk the fast render is held to
//   PlainCopy/8, /16       a copy of the same buffer, for scale
//   OneShot/PAM            `velantra apply` in a fresh process on a PAM file,
//                          decode to encode: wall time, and peak memory in MB
//                          and as a multiple of the image's samples
//   Batch/jobs:1, /jobs:2  `velantra apply ... --out-dir` on 20 copies of a
//                          3000 x 2000 photo, one file at a time or two
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/imageio/imageio.h"
#include "host/lib/host.h"
#include "host/lib/library.h"
#include "plugins/duskara/duskara.h"

namespace {

using namespace vl;
namespace fs = std::filesystem;

constexpr double kMinTime = 3.0;  // seconds of warm runs behind each figure

// A smooth picture with fine detail, the size of a 24-megapixel photo.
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

// The benchmark's image in 8 or 16 bits: the named file widened or narrowed
// as the host would hold it, or the synthetic one.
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

double Megapixels(const host::Image& im) { return double(im.width) * im.height / 1e6; }

void Rate(benchmark::State& state, const host::Image& im) {
  state.counters["MP/s"] = benchmark::Counter(Megapixels(im), benchmark::Counter::kIsIterationInvariantRate);
}

duskara::GradientParams Params() {
  duskara::GradientParams p{};
  TableDefaults(duskara::kParams, &p);
  p.maximum = 80, p.rotation = 45;
  return p;
}

// A private folder for settings and files, removed at exit.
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
  if (!library.Load(VELANTRA_DUSKARA, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  host::Host h(library);
  h.env.appDataFolder = Scratch().string();
  // A first run makes the parameters handle; then the dialog is switched off
  // and the band turned, as a repeat of the last filter would run.
  host::Image small;
  small.Allocate(4, 4, 3, 8, host::ColourModel::RGB);
  if (!h.Apply(small, nullptr).ok()) {
    state.SkipWithError("first run failed");
    return;
  }
  std::vector<uint8_t> block = host::Host::HandleBytes(h.Parameters());
  duskara::GradientParams p = Params();
  p.common.showDialog = 0;
  std::memcpy(&block[24], &p, sizeof p);
  host::Host::FreeHandle(h.Parameters());
  h.SetParameters(host::Host::NewHandleWith(block));

  const host::Image& in = Photo(depth);
  host::Image out;
  // Warm: the first run (page faults of the result, the library's first
  // touches) is not counted.
  if (!h.Apply(in, &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
  for (auto _ : state) {
    // The image a decoder would hand over, moved into the host.
    state.PauseTiming();
    host::Image source = in;
    state.ResumeTiming();
    if (!h.Apply(std::move(source), &out, /*repeat=*/true).ok()) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

// Duskara's kernel alone over the whole image as one tile: the plain walk
// (the reference) or the fast path.
template <typename Sample, bool kPlain>
void Kernel(benchmark::State& state) {
  const int32_t depth = sizeof(Sample) * 8;
  const host::Image& in = Photo(depth);
  host::Image out = in;
  ImageInfo image;
  image.width = in.width, image.height = in.height, image.planes = 3, image.depth = depth;
  static duskara::Kernel::State kernel;
  duskara::Kernel::Prepare(Params(), image, kernel);
  const Rect all{0, 0, int16(in.height), int16(in.width)};
  const Tile<Sample> tile{all, all, in.data.data(), in.RowBytes(), out.data.data(), out.RowBytes(), 3};
  for (auto _ : state) {
    if constexpr (kPlain) {
      duskara::Kernel::ProcessPlain(kernel, tile);
    } else {
      duskara::Kernel::Process(kernel, tile);
    }
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

void PlainCopy(benchmark::State& state) {
  const host::Image& in = Photo(int32_t(state.range(0)));
  host::Image out = in;
  for (auto _ : state) {
    std::memcpy(out.data.data(), in.data.data(), in.data.size());
    benchmark::DoNotOptimize(out.data.data());
  }
  Rate(state, in);
}

// Runs a program and reports its wall time in seconds and its peak
// resident memory in KiB on stdout. This is the benchmark's own executable
// started afresh (see main), so that the child forked here starts from a
// small process: a child's peak counts what it held before its exec.
int Measure(char** args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execv(args[0], args);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

// A fresh `velantra apply` on a PAM file: wall time of the whole process,
// and its peak resident memory.
void OneShot(benchmark::State& state) {
  const host::Image& in = Photo(8);
  const fs::path input = Scratch() / "in.pam", output = Scratch() / "out.pam", settings = Scratch() / "settings";
  if (!fs::exists(input)) {
    const std::string error = host::WriteImageFile(input.string(), in);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  auto quoted = [](const std::string& text) { return std::string(" '").append(text).append("'"); };
  std::string command = quoted(self).append(" --measure").append(quoted(VELANTRA_TOOL)).append(" apply duskara");
  command.append(quoted(input.string())).append(quoted(output.string())).append(" --settings-dir");
  command.append(quoted(settings.string())).append(" --set rotation=45 --set maximum=80");
  long peakKb = 0;
  for (auto _ : state) {
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = 0;
    long kb = 0;
    const bool read = pipe && std::fscanf(pipe, "%lf %ld", &seconds, &kb) == 2;
    const int status = pipe ? pclose(pipe) : -1;
    if (!read || status != 0) {
      state.SkipWithError("velantra apply failed");
      break;
    }
    state.SetIterationTime(seconds);
    peakKb = kb > peakKb ? kb : peakKb;
  }
  Rate(state, in);
  state.counters["peak_MB"] = double(peakKb) / 1024.0;
  state.counters["peak_x_samples"] = double(peakKb) * 1024.0 / double(in.data.size());
}

// A batch of 20 copies of a 3000 x 2000 photo: the wall time of the whole
// `velantra apply ... --out-dir DIR --jobs N`.
void Batch(benchmark::State& state) {
  const fs::path folder = Scratch() / "batch", out = Scratch() / ("batch-out-" + std::to_string(state.range(0)));
  std::vector<std::string> inputs;
  const host::Image& photo = Photo(8);
  host::Image small;
  small.Allocate(3000, 2000, 3, 8, host::ColourModel::RGB);
  for (int32_t y = 0; y < 2000; ++y)
    std::memcpy(small.Row(y), photo.Row(y * photo.height / 2000), size_t(small.RowBytes()) < size_t(photo.RowBytes())
                                                                      ? size_t(small.RowBytes())
                                                                      : size_t(photo.RowBytes()));
  fs::create_directories(folder);
  for (int i = 0; i < 20; ++i) {
    const fs::path p = folder / ("photo" + std::to_string(i) + ".pam");
    if (!fs::exists(p) && !host::WriteImageFile(p.string(), small).empty()) {
      state.SkipWithError("cannot write the batch's photos");
      return;
    }
    inputs.push_back(p.string());
  }
  auto quoted = [](const std::string& text) { return std::string(" '").append(text).append("'"); };
  std::string command = quoted(VELANTRA_TOOL).append(" apply duskara");
  for (const std::string& in : inputs) command += quoted(in);
  command.append(" --out-dir").append(quoted(out.string())).append(" --jobs ").append(std::to_string(state.range(0)));
  command.append(" --settings-dir").append(quoted((Scratch() / "settings").string()));
  command.append(" --set rotation=45 2>/dev/null");
  // A first batch outside the figure: the files read and the outputs made.
  if (std::system(command.c_str()) != 0) state.SkipWithError("the batch failed");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("the batch failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.counters["files/s"] = benchmark::Counter(20, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(ThroughTheHost)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(kMinTime);
BENCHMARK(Kernel<uint8_t, false>)->Name("Kernel/8")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(Kernel<uint16_t, false>)->Name("Kernel/16")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(Kernel<uint8_t, true>)->Name("KernelPlain/8")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(Kernel<uint16_t, true>)->Name("KernelPlain/16")->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(PlainCopy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(OneShot)->Name("OneShot/PAM")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(Batch)->ArgName("jobs")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) return Measure(argv + 2);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
