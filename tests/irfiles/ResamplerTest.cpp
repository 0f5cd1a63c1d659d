// The resampler against a plain transcription of the interpolation that scans every segment for
// every output value, value for value and bit for bit.

#include "irfiles/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The whole algorithm as written: all segments scanned, the last match winning, and the first,
// second and last values special. Computes the first `count` values of y (and the last one when
// it falls among them).
std::vector<double> ScanEverySegment(const std::vector<double>& x, double fs, double hs,
                                     int64_t count)
{
  const int64_t m = static_cast<int64_t>(std::ceil((1023.0 / fs) * hs));
  std::vector<double> tIn(1024);
  tIn[0] = 0.0;
  for (int i = 1; i < 1024; ++i)
    tIn[i] = tIn[i - 1] + 1.0 / fs;
  const int64_t n = std::min(m, count);
  std::vector<double> tOut(static_cast<size_t>(std::max<int64_t>(n, 2)));
  tOut[0] = 0.0;
  for (size_t i = 1; i < tOut.size(); ++i)
    tOut[i] = tOut[i - 1] + 1.0 / hs;
  std::vector<double> y(static_cast<size_t>(n), 0.0);
  y[0] = x[0];
  if (n > 1)
    y[1] = x[0] + (tOut[1] - tOut[0]) * (x[1] - x[0]) / (tIn[1] - tIn[0] + 1e-20);
  if (m == n && m >= 2)
    y[m - 1] = x[1023] + (tOut[m - 1] - tOut[m - 2]) * (x[1023] - x[1022]) /
                           (tIn[1023] - tIn[1022] + 1e-20);
  for (int64_t i = 2; i < std::min(m - 1, n); ++i)
  {
    const double t = tOut[i];
    double v = 0.0;
    for (int j = 0; j < 1023; ++j)
    {
      if (tIn[j] <= t && t <= tIn[j + 1])
      {
        const double u = (t - tIn[j]) / (tIn[j + 1] - tIn[j] + 1e-20);
        const double xm = j == 0 ? 0.0 : x[j - 1];
        const double x0 = x[j], x1 = x[j + 1], x2 = x[j + 2];
        const double a = (x1 - xm) * 0.5;
        const double b = x0 - x1;
        const double e = a + b;
        const double d = e + b + (x2 - x0) * 0.5;
        v = x0 + ((d * u - (e + d)) * u + a) * u;
      }
    }
    y[i] = v;
  }
  return y;
}

std::vector<double> NoisyIR()
{
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(4096, 0.0);
  for (int i = 0; i < 1025; ++i)
    x[i] = dist(rng) * std::exp(-i / 300.0);
  return x;
}

TEST(Resampler, LengthsFollowTheRateRatio)
{
  struct Case
  {
    double fs, hs, m;
  };
  for (const Case& c : {Case{48000, 44100, 940}, Case{96000, 44100, 470},
                        Case{44100, 96000, 2227}, Case{22050, 48000, 2227}})
  {
    EXPECT_EQ(ResampledLength(c.fs, c.hs), c.m) << c.fs << " -> " << c.hs;
  }
  // A 22050 Hz file at 48000 Hz is cut to the sample array of N = 2048.
  const std::vector<double> x = NoisyIR();
  std::vector<double> y(2048);
  EXPECT_EQ(ResampleIR(x.data(), 22050, 48000, y.data(), 2048), 2048);
  std::vector<double> y4(4096);
  EXPECT_EQ(ResampleIR(x.data(), 44100, 96000, y4.data(), 4096), 2227);
}

TEST(Resampler, MatchesTheFullSegmentScanBitForBit)
{
  const std::vector<double> x = NoisyIR();
  struct Case
  {
    double fs, hs;
    int64_t capacity;
  };
  const Case cases[] = {
    {48000, 44100, 2048}, {96000, 44100, 2048}, {44100, 96000, 4096}, {22050, 48000, 2048},
    {8000, 192000, 4096}, {192000, 8000, 2048}, {44101, 44100, 2048},
    // Power-of-two rates add exactly, so output times land on input times: the later of the two
    // segments meeting there must win.
    {32768, 16384, 2048}, {16384, 32768, 2048}, {32768, 65536, 4096},
    // 1 Hz asks for 45 million values; only the kept ones are computed.
    {1, 44100, 2048},
    // M of 2 and 3: the last value's rule overrides the second's, or follows it.
    {1023 * 44100 / 1.5, 44100, 2048}, {1023 * 44100 / 2.5, 44100, 2048},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.fs << " -> " << c.hs);
    std::vector<double> y(static_cast<size_t>(c.capacity), -7.0);
    const int64_t kept = ResampleIR(x.data(), c.fs, c.hs, y.data(), c.capacity);
    const std::vector<double> expected = ScanEverySegment(x, c.fs, c.hs, c.capacity);
    ASSERT_EQ(kept, static_cast<int64_t>(expected.size()));
    for (int64_t i = 0; i < kept; ++i)
      ASSERT_EQ(y[i], expected[i]) << "value " << i;
    // Nothing past the kept values is written.
    for (int64_t i = kept; i < c.capacity; ++i)
      ASSERT_EQ(y[i], -7.0) << "value " << i;
  }
}

TEST(Resampler, BoundaryTimesTakeTheLaterSegment)
{
  // At 32768 -> 16384 every output time is an input time; the later segment starts there with
  // u = 0 and gives the input value itself, where the earlier one would give u just below 1.
  const std::vector<double> x = NoisyIR();
  std::vector<double> y(2048);
  const int64_t kept = ResampleIR(x.data(), 32768, 16384, y.data(), 2048);
  ASSERT_EQ(kept, 512);
  for (int i = 2; i < 510; ++i)
    ASSERT_EQ(y[i], x[2 * i]) << i;
}

TEST(Resampler, ExtremeRatiosStayInsideTheArrays)
{
  const std::vector<double> x = NoisyIR();
  std::vector<double> y(4, -7.0);
  // M = 1: the first value alone.
  EXPECT_EQ(ResampledLength(2147483647.0, 44100), 1);
  EXPECT_EQ(ResampleIR(x.data(), 2147483647.0, 44100, y.data(), 4), 1);
  EXPECT_EQ(y[0], x[0]);
  EXPECT_EQ(y[1], -7.0);
  // No values at all when the host rate gives none.
  EXPECT_EQ(ResampleIR(x.data(), 44100, 0.0, y.data(), 4), 0);
  EXPECT_EQ(ResampleIR(x.data(), 44100, 48000, y.data(), 0), 0);
  // A capacity below M keeps the first values and skips the special last one.
  EXPECT_EQ(ResampleIR(x.data(), 44100, 48000, y.data(), 3), 3);
  EXPECT_EQ(y[3], -7.0);
}

} // namespace
