// Tintara's rows of three samples with the processor's vector
// instructions: eight pixels at a time with AVX2, sixteen with AVX-512
// (the 8-bit distance tables held in registers). The pixel is lanes.inc's, for
// both widths.
//
// Compiled for x86-64 outside Windows only (see lanes_x86.h); called only
// on a processor that has the instructions.
#include "plugins/tintara/tintara.h"

#include "toolkits/colour/lanes_x86.h"

namespace vl::tintara {

#ifdef VL_COLOUR_LANES

namespace {

namespace avx2 {

using namespace colour::avx2;
#define VL_LANES VL_COLOUR_AVX2
#include "plugins/tintara/lanes.inc"
#undef VL_LANES

}  // namespace avx2

namespace avx512 {

using namespace colour::avx512;
#define VL_LANES VL_COLOUR_AVX512
#include "plugins/tintara/lanes.inc"
#undef VL_LANES

}  // namespace avx512

}  // namespace

FastRow8 VectorRow8(int32 planes, int32 widest) {
  if (planes != 3) return nullptr;
  switch (colour::LaneBits(widest)) {
    case 512: return avx512::Row8;
    case 256: return avx2::Row8;
    default: return nullptr;
  }
}

FastRow16 VectorRow16(int32 planes, int32 widest) {
  if (planes != 3) return nullptr;
  switch (colour::LaneBits(widest)) {
    case 512: return avx512::Row16;
    case 256: return avx2::Row16;
    default: return nullptr;
  }
}

#else

FastRow8 VectorRow8(int32, int32) { return nullptr; }
FastRow16 VectorRow16(int32, int32) { return nullptr; }

#endif

}  // namespace vl::tintara
