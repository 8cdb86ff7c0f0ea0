// Portable mathematics: logarithm, exponential, power, sine and cosine made
// of plain double additions, multiplications and divisions, so that every
// build (glibc, the MinGW runtime, any SIMD level) computes the same bits.
// The system's functions differ from one runtime to another in the last bit,
// which would change table entries and ramp indexes between builds.
//
// Accuracy: a few units in the last place over the ranges the plug-ins use
// (powers of 0..1, angles within a turn either way); exact at the points
// that matter: Log(1) = 0, Exp(0) = 1, Pow(0, y > 0) = 0, Pow(1, y) = 1,
// Sin(0) = 0, Cos(0) = 1.
#pragma once

#include <cmath>

namespace vl::pm {

// fdlibm's split of ln 2: the high part has trailing zero bits, so k * kLn2Hi
// is exact for the exponents met here.
constexpr double kLn2Hi = 6.93147180369123816490e-01;
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kInvLn2 = 1.44269504088896338700e+00;
// pi / 2 in two parts, the same way.
constexpr double kHalfPiHi = 1.57079632673412561417e+00;
constexpr double kHalfPiLo = 6.07710050650619224932e-11;
constexpr double kTwoOverPi = 6.36619772367581382433e-01;

// Natural logarithm of x > 0 (0 gives -infinity, below 0 NaN).
inline double Log(double x) {
  if (!(x > 0)) return x == 0 ? -HUGE_VAL : NAN;
  if (x == 1) return 0;
  int e = 0;
  double m = std::frexp(x, &e);  // exact: x = m * 2^e, m in [0.5, 1)
  if (m < 0.70710678118654752440) {
    m *= 2;
    --e;
  }
  // log(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172: the odd
  // series to s^23 leaves an error below 1e-19.
  const double s = (m - 1) / (m + 1);
  const double s2 = s * s;
  double sum = 1.0 / 23;
  for (int k = 21; k >= 1; k -= 2) sum = sum * s2 + 1.0 / k;
  const double logM = 2 * s * sum;
  return (e * kLn2Hi + logM) + e * kLn2Lo;
}

// e^x; overflows to infinity and underflows to 0 as ldexp does.
inline double Exp(double x) {
  if (x != x) return x;
  if (x == 0) return 1;
  if (x > 709.8) return HUGE_VAL;
  if (x < -745.2) return 0;
  // x = k ln 2 + r with |r| <= ln 2 / 2; Taylor to r^20 leaves below 1e-20.
  const double k = std::nearbyint(x * kInvLn2);
  const double r = (x - k * kLn2Hi) - k * kLn2Lo;
  double sum = 1;
  for (int n = 20; n >= 1; --n) sum = 1 + sum * r / n;
  return std::ldexp(sum, int(k));
}

// x^y for x >= 0.
inline double Pow(double x, double y) {
  if (y == 0 || x == 1) return 1;
  if (x == 0) return y > 0 ? 0 : HUGE_VAL;
  if (x < 0) return NAN;
  return Exp(y * Log(x));
}

namespace detail {
// On |r| <= pi / 4: Taylor series to r^23 and r^22 (error below 1e-19).
inline double SinKernel(double r) {
  const double r2 = r * r;
  double sum = 0;
  for (int n = 23; n >= 3; n -= 2) sum = (sum + 1) * -r2 / (double(n) * (n - 1));
  return r + r * sum;
}
inline double CosKernel(double r) {
  const double r2 = r * r;
  double sum = 0;
  for (int n = 22; n >= 2; n -= 2) sum = (sum + 1) * -r2 / (double(n) * (n - 1));
  return 1 + sum;
}
// Reduces x by the nearest multiple q of pi / 2; meant for |x| up to a few
// turns, where the two-part constant keeps r accurate.
inline double Reduce(double x, int* quadrant) {
  const double q = std::nearbyint(x * kTwoOverPi);
  *quadrant = int(q) & 3;
  return (x - q * kHalfPiHi) - q * kHalfPiLo;
}
}  // namespace detail

inline double Sin(double x) {
  int q = 0;
  const double r = detail::Reduce(x, &q);
  switch (q) {
    case 0: return detail::SinKernel(r);
    case 1: return detail::CosKernel(r);
    case 2: return -detail::SinKernel(r);
    default: return -detail::CosKernel(r);
  }
}

inline double Cos(double x) {
  int q = 0;
  const double r = detail::Reduce(x, &q);
  switch (q) {
    case 0: return detail::CosKernel(r);
    case 1: return -detail::SinKernel(r);
    case 2: return -detail::CosKernel(r);
    default: return detail::SinKernel(r);
  }
}

}  // namespace vl::pm
