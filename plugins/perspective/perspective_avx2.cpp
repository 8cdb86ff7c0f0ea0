// Perspective's row of sources four pixels at a time with AVX2: the same
// double operations in the same order as Kernel::RowPositions (each
// quotient, product and sum rounded as written, nothing contracted), so the
// same positions to the bit.
//
// Compiled for x86-64 outside Windows only: there the stack keeps the
// 32-byte alignment AVX spills need. Only the functions marked for AVX2 use
// it, and they are called only on a processor that has it.
#include "plugins/perspective/perspective.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_PERSPECTIVE_AVX2 1
#endif

namespace vl::perspective {

#ifdef VL_PERSPECTIVE_AVX2

namespace {

#define VL_AVX2 __attribute__((target("avx2")))

VL_AVX2 void Positions(double f, const double* rx, const double* ry, const double* rz, double ox, double oy,
                       int32 n, double* xs, double* ys) {
  const __m256d vf = _mm256_set1_pd(f), vx = _mm256_set1_pd(ox), vy = _mm256_set1_pd(oy);
  int32 i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d q = _mm256_div_pd(vf, _mm256_loadu_pd(rz + i));
    _mm256_storeu_pd(xs + i, _mm256_add_pd(_mm256_mul_pd(q, _mm256_loadu_pd(rx + i)), vx));
    _mm256_storeu_pd(ys + i, _mm256_sub_pd(vy, _mm256_mul_pd(q, _mm256_loadu_pd(ry + i))));
  }
  for (; i < n; ++i) {
    const double q = f / rz[i];
    xs[i] = q * rx[i] + ox;
    ys[i] = oy - q * ry[i];
  }
}

}  // namespace

RowPositionsFn FastRowPositions() { return __builtin_cpu_supports("avx2") ? Positions : nullptr; }

#else

RowPositionsFn FastRowPositions() { return nullptr; }

#endif

}  // namespace vl::perspective
