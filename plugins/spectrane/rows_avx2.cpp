// Spectrane's rows with the processor's vector instructions: eight pixels
// at a time with AVX2, sixteen with AVX-512 (with its byte and word
// permutes). The pixel is lanes.inc's, for both: hue, saturation and the
// recoloured pixel in 32-bit lanes, the weights and the tables by
// saturation looked up by gathers, the quotients float divisions
// (corrected to the exact integer quotient where the float could miss it).
//
// Compiled for x86-64 outside Windows only (see lanes_x86.h); called only
// on a processor that has the instructions.
#include "plugins/spectrane/spectrane.h"

#include "toolkits/colour/lanes_x86.h"

namespace vl::spectrane {

#define VL_ROWS_PIXEL "plugins/spectrane/lanes.inc"
#include "toolkits/colour/vector_rows.inc"
#undef VL_ROWS_PIXEL

}  // namespace vl::spectrane
