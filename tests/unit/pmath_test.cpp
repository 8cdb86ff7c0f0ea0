// The portable mathematics against the system's, and its exact points.
#include <gtest/gtest.h>

#include <cmath>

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

TEST(PortableMath, ExactPoints) {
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
