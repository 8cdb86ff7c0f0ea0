// Monotique's rows with the processor's vector instructions: eight pixels
// at a time with AVX2, sixteen with AVX-512. The pixel is lanes.inc's, for
// both widths.
//
// Compiled for x86-64 outside Windows only (see lanes_x86.h); called only
// on a processor that has the instructions.
#include "plugins/monotique/monotique.h"

#include "toolkits/colour/lanes_x86.h"

namespace vl::monotique {

#ifdef VL_COLOUR_LANES

namespace {

namespace avx2 {

using namespace colour::avx2;
#define VL_LANES VL_COLOUR_AVX2
#include "plugins/monotique/lanes.inc"
#undef VL_LANES

}  // namespace avx2

namespace avx512 {

using namespace colour::avx512;
#define VL_LANES VL_COLOUR_AVX512
#include "plugins/monotique/lanes.inc"
#undef VL_LANES

}  // namespace avx512

}  // namespace

FastRow8 VectorRow8(int32 planes, int32 widest) {
  if (planes != 3 && planes != 4) return nullptr;
  switch (colour::LaneBits(widest)) {
    case 512: return planes == 3 ? avx512::Row8<3> : avx512::Row8<4>;
    case 256: return planes == 3 ? avx2::Row8<3> : avx2::Row8<4>;
    default: return nullptr;
  }
}

FastRow16 VectorRow16(int32 planes, int32 widest) {
  if (planes != 3 && planes != 4) return nullptr;
  switch (colour::LaneBits(widest)) {
    case 512: return planes == 3 ? avx512::Row16<3> : avx512::Row16<4>;
    case 256: return planes == 3 ? avx2::Row16<3> : avx2::Row16<4>;
    default: return nullptr;
  }
}

#else

FastRow8 VectorRow8(int32, int32) { return nullptr; }
FastRow16 VectorRow16(int32, int32) { return nullptr; }

#endif

}  // namespace vl::monotique
