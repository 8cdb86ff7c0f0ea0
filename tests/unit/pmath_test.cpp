// The portable mathematics against the system's, and its exact points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/core/pmath.h"

namespace vl::pm {
namespace {

// Relative difference in units of the double's epsilon.
double Ulps(double ours, double theirs) {
  if (ours == theirs) return 0;
  return std::fabs(ours - theirs) / (std::fabs(theirs) * 2.220446049250313e-16);
}

TEST(PortableMath, AgreesWithTheSystemWithinAFewUnitsInTheLastPlace) {
  double worstPow = 0, worstLog = 0, worstExp = 0;
  for (int i = 1; i <= 2048; ++i) {
    const double x = i / 2048.0;
    for (double y : {0.5, 1.1, 1.3, 2.2, 1 / 2.2}) worstPow = std::max(worstPow, Ulps(Pow(x, y), std::pow(x, y)));
    if (i < 2048) worstLog = std::max(worstLog, Ulps(Log(x), std::log(x)));
    worstLog = std::max(worstLog, Ulps(Log(x * 1000 + 3), std::log(x * 1000 + 3)));
    worstExp = std::max(worstExp, Ulps(Exp((i - 1024) / 30.0), std::exp((i - 1024) / 30.0)));
  }
  EXPECT_LT(worstPow, 8) << worstLog << " " << worstExp;
  EXPECT_LT(worstLog, 4);
  EXPECT_LT(worstExp, 4);

  double worstTrig = 0;
  for (int degrees = -720; degrees <= 720; ++degrees) {
    const double a = degrees * 6.28318530717959 * 0.002777777777777778;
    // Near a zero the relative error means nothing; compare absolutely there.
    worstTrig = std::max(worstTrig, std::fabs(Sin(a) - std::sin(a)) / 2.220446049250313e-16);
    worstTrig = std::max(worstTrig, std::fabs(Cos(a) - std::cos(a)) / 2.220446049250313e-16);
  }
  EXPECT_LT(worstTrig, 4);
}

// The inverse functions and the tangent, over a table of arguments that
// covers the warps' ranges: angles up to a quarter turn, ratios of any size,
// every quadrant of atan2 and the exact ends of asin.
TEST(PortableMath, InverseFunctionsAgreeWithTheSystem) {
  double worst = 0;
  std::string at;
  auto check = [&](const char* name, double x, double ours, double theirs) {
    // Relative, or absolute near a zero of the function.
    const double d = std::fabs(theirs) < 1e-3 ? std::fabs(ours - theirs) / 2.220446049250313e-16 : Ulps(ours, theirs);
    if (d > worst) worst = d, at = std::string(name) + "(" + std::to_string(x) + ")";
  };
  for (int i = -1000; i <= 1000; ++i) {
    const double x = i / 1000.0;
    check("asin", x, Asin(x), std::asin(x));
    check("acos", x, Acos(x), std::acos(x));
    const double r = i * 0.037;  // ratios to +-37
    check("atan", r, Atan(r), std::atan(r));
    const double a = i * 0.0015;  // angles to +-1.5 rad, short of the pole
    check("tan", a, Tan(a), std::tan(a));
    check("log10", x + 1.001, Log10(x + 1.001), std::log10(x + 1.001));
  }
  for (int k = 0; k < 64; ++k) {
    const double angle = k * 0.0981747704246810;  // 64 steps of a turn
    for (double len : {1e-3, 1.0, 18.0, 5e4}) {
      const double y = len * std::sin(angle), x = len * std::cos(angle);
      check("atan2", angle, Atan2(y, x), std::atan2(y, x));
    }
  }
  for (double f : {0.15, 1.0, 8.0, 35.0, 50.0, 210.0, 50000.0}) check("atan2(18, f)", f, Atan2(18, f), std::atan2(18.0, f));
  EXPECT_LT(worst, 4) << at;
}

TEST(PortableMath, ExactPoints) {
  EXPECT_EQ(Tan(0), 0);
  EXPECT_EQ(Atan(0), 0);
  EXPECT_EQ(Atan2(0, 5), 0);
  EXPECT_EQ(Atan2(0, -5), kPi);
  EXPECT_EQ(Atan2(5, 0), kHalfPi);
  EXPECT_EQ(Atan2(-5, 0), -kHalfPi);
  EXPECT_EQ(Asin(1), std::asin(1.0));
  EXPECT_EQ(Asin(-1), -std::asin(1.0));
  EXPECT_EQ(Asin(0), 0);
  EXPECT_EQ(Acos(1), 0);
  EXPECT_TRUE(std::isnan(Asin(1.0000001)));
  EXPECT_EQ(Log(1), 0);
  EXPECT_EQ(Exp(0), 1);
  EXPECT_EQ(Pow(0, 1.3), 0);
  EXPECT_EQ(Pow(1, 1.1), 1);
  EXPECT_EQ(Pow(0.25, 0), 1);
  EXPECT_EQ(Pow(0.25, 2), 0.0625);
  EXPECT_EQ(Sin(0), 0);
  EXPECT_EQ(Cos(0), 1);
  const double quarter = 90 * 6.28318530717959 * 0.002777777777777778;
  EXPECT_EQ(Sin(quarter), 1);
  EXPECT_EQ(Sin(-quarter), -1);
  EXPECT_EQ(Cos(2 * quarter), -1);
  EXPECT_TRUE(std::isnan(Log(-1)));
  EXPECT_EQ(Exp(-1000), 0);
}

}  // namespace
}  // namespace vl::pm
