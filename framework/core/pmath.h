// Portable mathematics: logarithm, exponential, power, sine and cosine made
// of plain double additions, multiplications and divisions, so that every
// build (glibc, the MinGW runtime, any SIMD level) computes the same bits.
// The system's functions differ from one runtime to another in the last bit,
// which would change table entries and ramp indexes between builds.
//
// Accuracy: a few units in the last place over the ranges the plug-ins use
// (powers of 0..1, angles within a turn either way); exact at the points
// that matter: Log(1) = 0, Exp(0) = 1, Pow(0, y > 0) = 0, Pow(1, y) = 1,
// Sin(0) = 0, Cos(0) = 1, Tan(0) = 0, Asin(+-1) = +-pi/2, Atan(0) = 0,
// Atan2(0, x > 0) = 0.
//
// Per pixel the plug-ins use double + - * / and std::sqrt (correctly
// rounded everywhere), compiled without contraction; every other function
// comes from here.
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

inline double Tan(double x) {
  int q = 0;
  const double r = detail::Reduce(x, &q);
  // tan(r + q pi/2) is tan r for even q and -1 / tan r for odd q.
  return (q & 1) ? -detail::CosKernel(r) / detail::SinKernel(r) : detail::SinKernel(r) / detail::CosKernel(r);
}

// pi and pi / 2 as the nearest doubles.
constexpr double kPi = 3.14159265358979311600e+00;
constexpr double kHalfPi = 1.57079632679489655800e+00;

namespace detail {
// atan of 0 <= t <= 1: two halvings, atan t = 2 atan(t / (1 + sqrt(1 + t^2))),
// bring t below tan(pi / 16) = 0.199, where the odd series to t^49 leaves
// an error below 1e-19.
inline double AtanKernel(double t) {
  for (int k = 0; k < 2; ++k) t = t / (1 + std::sqrt(1 + t * t));
  const double t2 = t * t;
  double sum = 0;
  for (int n = 49; n >= 3; n -= 2) sum = (sum + 1.0 / n * (((n - 1) / 2) % 2 ? -1 : 1)) * t2;
  return 4 * (t + t * sum);
}
}  // namespace detail

// Arc tangent, in -pi/2..pi/2.
inline double Atan(double x) {
  if (x != x) return x;
  if (x == 0) return x;
  const double a = x < 0 ? -x : x;
  // Above 1, atan a = pi/2 - atan(1 / a), with pi/2 in two parts.
  const double r = a <= 1 ? detail::AtanKernel(a) : (kHalfPiHi - detail::AtanKernel(1 / a)) + kHalfPiLo;
  return x < 0 ? -r : r;
}

// The angle of (x, y), in -pi..pi, as the C library defines it for zeros
// and infinities of either sign.
inline double Atan2(double y, double x) {
  if (x != x || y != y) return x + y;
  const bool yNeg = std::signbit(y);
  if (y == 0) {
    if (std::signbit(x)) return yNeg ? -kPi : kPi;
    return y;  // +-0
  }
  if (x == 0) return yNeg ? -kHalfPi : kHalfPi;
  if (std::isinf(x)) {
    if (std::isinf(y)) return (x > 0 ? kPi / 4 : 3 * kPi / 4) * (yNeg ? -1 : 1);
    return x > 0 ? (yNeg ? -0.0 : 0.0) : (yNeg ? -kPi : kPi);
  }
  if (std::isinf(y)) return yNeg ? -kHalfPi : kHalfPi;
  const double ay = yNeg ? -y : y, ax = x < 0 ? -x : x;
  // The angle of (|x|, |y|) in 0..pi/2, from the smaller ratio.
  double a;
  if (ay <= ax) {
    a = detail::AtanKernel(ay / ax);
  } else {
    a = (kHalfPiHi - detail::AtanKernel(ax / ay)) + kHalfPiLo;
  }
  // pi - a with pi in two parts (2 x the halves of pi/2).
  if (x < 0) a = (2 * kHalfPiHi - a) + 2 * kHalfPiLo;
  return yNeg ? -a : a;
}

// Arc sine of -1..1 (NaN beyond): the angle of (sqrt(1 - x^2), x).
inline double Asin(double x) {
  if (!(x >= -1 && x <= 1)) return NAN;
  if (x == 1) return kHalfPi;
  if (x == -1) return -kHalfPi;
  return Atan2(x, std::sqrt((1 - x) * (1 + x)));
}

// Arc cosine of -1..1 (NaN beyond).
inline double Acos(double x) {
  if (!(x >= -1 && x <= 1)) return NAN;
  return Atan2(std::sqrt((1 - x) * (1 + x)), x);
}

// Base-10 logarithm of x > 0: Log(x) / ln 10 in two parts.
inline double Log10(double x) {
  constexpr double kInvLn10Hi = 4.34294481903251816668e-01, kInvLn10Lo = 1.98007052852006003000e-17;
  const double l = Log(x);
  return l * kInvLn10Hi + l * kInvLn10Lo;
}

}  // namespace vl::pm
