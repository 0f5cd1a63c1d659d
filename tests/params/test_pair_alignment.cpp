// The Delay and Phase values that line up a slot pair: what the processor makes of them after
// its single-precision read and truncation, at the rates hosts run, up to the end of the range.

#include "params/PairAlignment.h"
#include "params/Texts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The delay line length the processor sets for a kDelay value.
long long Samples(double value, double rate)
{
  const long long longest = LongestDelay(rate, FftSizeForRate(rate));
  return static_cast<long long>(static_cast<double>(longest) *
                                static_cast<double>(static_cast<float>(value)));
}

// What a slot adds with a delay line of n samples: 0 and 1 both give one.
long long Heard(long long n)
{
  return n < 1 ? 1 : n;
}

TEST(PairAlignmentTest, DelaysMakeUpTheLagToTheSample)
{
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
  {
    const long long longest = LongestDelay(rate, FftSizeForRate(rate));
    for (const long long lag : {0LL, 1LL, -1LL, 2LL, 37LL, -37LL, longest - 1, 1 - longest})
    {
      SCOPED_TRACE(std::to_string(rate) + " Hz, lag " + std::to_string(lag));
      const PairAlignment a = AlignPair(lag, false, 0.0, rate);
      ASSERT_TRUE(a.inRange);
      EXPECT_EQ(Samples(a.firstValue, rate), a.firstDelay);
      EXPECT_EQ(Samples(a.secondValue, rate), a.secondDelay);
      // The second slot's sound, lag later, comes out with the first's.
      EXPECT_EQ(Heard(a.firstDelay), Heard(a.secondDelay) + lag);
      EXPECT_TRUE(a.firstDelay == 0 || a.secondDelay == 0);
    }
    EXPECT_FALSE(AlignPair(longest, false, 0.0, rate).inRange);
    EXPECT_FALSE(AlignPair(-longest, false, 0.0, rate).inRange);
  }
}

TEST(PairAlignmentTest, SecondPhaseIsSetAgainstTheFirst)
{
  EXPECT_EQ(AlignPair(3, true, 0.0, 48000.0).secondPhase, 1.0);
  EXPECT_EQ(AlignPair(3, true, 1.0, 48000.0).secondPhase, 0.0);
  EXPECT_EQ(AlignPair(3, false, 1.0, 48000.0).secondPhase, 1.0);
  EXPECT_EQ(AlignPair(3, false, 0.0, 48000.0).secondPhase, 0.0);
}

} // namespace
