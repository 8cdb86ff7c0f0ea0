// Balvesta's rows with the processor's vector instructions: eight pixels
// at a time with AVX2, sixteen with AVX-512 (with its byte permutes). The
// pixel is lanes.inc's, for both: the conversion to HsvColor, the
// adjustment and the way back in 32-bit lanes, the gains looked up by a
// gather, the two quotients of the conversion float divisions (corrected
// to the exact integer quotient where the float could miss it, 16 bits).
//
// Compiled for x86-64 outside Windows only (see lanes_x86.h); called only
// on a processor that has the instructions.
#include "plugins/balvesta/balvesta.h"

#include "toolkits/colour/lanes_x86.h"

namespace vl::balvesta {

#define VL_ROWS_PIXEL "plugins/balvesta/lanes.inc"
#include "toolkits/colour/vector_rows.inc"
#undef VL_ROWS_PIXEL

}  // namespace vl::balvesta
