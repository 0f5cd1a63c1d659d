// The alignment of two IRs as slots hold them: whole and fractional lags, either sign, inverted
// copies, and pairs with nothing to correlate.

#include "irfiles/Align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A smooth pulse centred at t samples, as a band-limited click would look.
std::vector<double> Pulse(double t, double gain, int frames = 200)
{
  std::vector<double> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    x[size_t(i)] = gain * std::exp(-0.5 * (i - t) * (i - t) / 9.0);
  return x;
}

TEST(AlignIRsTest, FindsTheLagBetweenSamplesAndTheSign)
{
  const struct
  {
    double at;   // where OTHER's pulse is; REFERENCE's is at 50
    double gain; // OTHER's
  } cases[] = {{50.0, 1.0}, {87.0, -0.5}, {60.3, 2.0}, {41.6, -1.0}, {12.25, 0.1}};
  for (const auto& c : cases)
  {
    IRAlignment a;
    ASSERT_TRUE(AlignIRs(Pulse(50.0, 0.7), Pulse(c.at, c.gain), &a));
    EXPECT_NEAR(a.lag, c.at - 50.0, 0.1) << c.at;
    EXPECT_EQ(a.lagSamples, std::lround(c.at - 50.0)) << c.at;
    EXPECT_EQ(a.inverted, c.gain < 0.0) << c.at;
    EXPECT_NEAR(a.correlation, 1.0, 0.02) << "a level apart is no mismatch";
  }
}

TEST(AlignIRsTest, NothingToCorrelateIsRefused)
{
  IRAlignment a;
  EXPECT_FALSE(AlignIRs({}, Pulse(5.0, 1.0), &a));
  EXPECT_FALSE(AlignIRs(Pulse(5.0, 1.0), std::vector<double>(64, 0.0), &a));
  // A constant matches itself equally at many lags: the nearest, no shift, wins.
  ASSERT_TRUE(AlignIRs({1.0}, {1.0}, &a));
  EXPECT_EQ(a.lagSamples, 0);
}

} // namespace
