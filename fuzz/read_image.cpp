// One image reader on arbitrary bytes, as ReadImageFile hands it a file's
// contents; the reader is chosen at build time (VL_FUZZ_PAM, _PNG, _TIFF,
// _JPEG). Whatever the bytes, the reader returns a message or an image that
// matches its own geometry.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/imageio/codecs.h"

using namespace vl::host;

namespace {

// Low enough that the largest image a target may decode (24 planes of 16
// bits) stays well within the fuzzer's memory limit.
constexpr uint64_t kFuzzMaxPixels = 4000000;

std::string Read(const uint8_t* data, size_t size, Image* out, imageio::ReadLimits* limits) {
#if defined(VL_FUZZ_PAM)
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  return imageio::ReadPam(in, out, limits);
#elif defined(VL_FUZZ_PNG)
  return imageio::ReadPng(data, size, out, limits);
#elif defined(VL_FUZZ_TIFF)
  return imageio::ReadTiff(data, size, out, limits);
#elif defined(VL_FUZZ_JPEG)
  return imageio::ReadJpeg(data, size, out, limits);
#else
#error "no reader chosen"
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Image image;
  imageio::ReadLimits limits;
  limits.maxPixels = kFuzzMaxPixels;
  // Exceptions are left to end the run: ReadImageFile would turn them into
  // messages, but the readers check sizes so that none is thrown.
  const std::string msg = Read(data, size, &image, &limits);
  if (msg.empty()) {
    const bool fits = image.width > 0 && image.height > 0 && image.planes >= 1 &&
                      image.planes <= 24 && (image.depth == 8 || image.depth == 16) &&
                      image.data.size() == image.ByteSize() &&
                      uint64_t(image.width) * uint64_t(image.height) < kFuzzMaxPixels;
    if (!fits) std::abort();
  }
  return 0;
}
