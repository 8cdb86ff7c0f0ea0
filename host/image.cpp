/*
 * Provides memory for image samples and maps an image's colour model and depth to plane counts,
 * mode numbers and names. AllocateSamples and FreeSamples must receive the same byte count,
 * because that size alone decides which allocator pair is used.
 */
#include "host/image.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vl::host {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kLarge = size_t(4) << 20;  // below this, the usual heap
}  // namespace

void* AllocateSamples(size_t bytes) {
#ifdef __linux__
  if (bytes >= kLarge) {
    // Rounds up to whole 2 MiB pages, because aligned_alloc needs a size that is a multiple of the
    // alignment: 5 MiB becomes 6 MiB.
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (!p) throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // advice only: nothing changes if it is not taken
    return p;
  }
#endif
  return ::operator new(bytes);
}

void FreeSamples(void* p, size_t bytes) {
#ifdef __linux__
  // Uses the same threshold as AllocateSamples, so a block from aligned_alloc is returned through
  // free.
  if (bytes >= kLarge) {
    std::free(p);
    return;
  }
#else
  (void)bytes;
#endif
  ::operator delete(p);
}

int32_t Image::ColourPlanes() const {
  switch (model) {
    case ColourModel::Gray: return 1;
    case ColourModel::RGB: return 3;
    case ColourModel::CMYK: return 4;
    case ColourModel::Lab: return 3;
    case ColourModel::Multichannel: return planes;
  }
  // Reached only for a value outside the enum, and then falls back to the planes field.
  return planes;
}

int16_t Image::Mode() const {
  const bool deep = depth == 16;
  switch (model) {
    case ColourModel::Gray: return deep ? 10 : 1;
    case ColourModel::RGB: return deep ? 11 : 3;
    case ColourModel::Lab: return deep ? 12 : 9;
    case ColourModel::CMYK: return deep ? 13 : 4;
    case ColourModel::Multichannel: return deep ? 14 : 7;
  }
  return deep ? 11 : 3;
}

void Image::Allocate(int32_t w, int32_t h, int32_t nPlanes, int32_t bitDepth, ColourModel m) {
  width = w;
  height = h;
  planes = nPlanes;
  depth = bitDepth;
  model = m;
  // ByteSize reads the fields set just above, so they must be assigned first; a 100 by 10 RGB
  // image at depth 16 gives 6000 zero bytes.
  data.assign(ByteSize(), 0);
}

const char* ModelName(ColourModel m) {
  switch (m) {
    case ColourModel::Gray: return "Gray";
    case ColourModel::RGB: return "RGB";
    case ColourModel::CMYK: return "CMYK";
    case ColourModel::Lab: return "Lab";
    case ColourModel::Multichannel: return "Multichannel";
  }
  return "unknown";
}

}  // namespace vl::host
