// Rectora's row arithmetic four pixels at a time with AVX2: the square
// roots and the sources of a row with the same double operations in the same
// order as the scalar loops (each sum, product, quotient and root rounded as
// written, nothing contracted), so the same positions to the bit.
//
// Compiled for x86-64 outside Windows only: there the stack keeps the
// 32-byte alignment AVX spills need. Only the functions marked for AVX2 use
// it, and they are called only on a processor that has it.
#include "plugins/rectora/rectora.h"

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define VL_RECTORA_AVX2 1
#endif

namespace vl::rectora {

#ifdef VL_RECTORA_AVX2

namespace {

#define VL_AVX2 __attribute__((target("avx2")))

VL_AVX2 void Roots(const double* uu, double vv, double RR, int32 n, double* ss) {
  const __m256d a = _mm256_set1_pd(vv), b = _mm256_set1_pd(RR);
  int32 i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(ss + i, _mm256_sqrt_pd(_mm256_add_pd(_mm256_add_pd(_mm256_loadu_pd(uu + i), a), b)));
  for (; i < n; ++i) ss[i] = std::sqrt(uu[i] + vv + RR);
}

VL_AVX2 void Positions(double R, const double* ss, const double* us, double v, double ox, double oy, int32 n,
                       double* xs, double* ys) {
  const __m256d vR = _mm256_set1_pd(R), vv = _mm256_set1_pd(v), vx = _mm256_set1_pd(ox), vy = _mm256_set1_pd(oy);
  int32 i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d r = _mm256_div_pd(vR, _mm256_loadu_pd(ss + i));
    _mm256_storeu_pd(xs + i, _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(us + i), r), vx));
    _mm256_storeu_pd(ys + i, _mm256_add_pd(_mm256_mul_pd(vv, r), vy));
  }
  for (; i < n; ++i) {
    const double r = R / ss[i];
    xs[i] = us[i] * r + ox;
    ys[i] = v * r + oy;
  }
}

}  // namespace

RowMath FastRowMath() { return __builtin_cpu_supports("avx2") ? RowMath{Roots, Positions} : RowMath{}; }

#else

RowMath FastRowMath() { return {}; }

#endif

}  // namespace vl::rectora
