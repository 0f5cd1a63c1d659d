// The slot biquads measured from their output: steady-state gains against the prototypes'
// known values, and the two ways they must follow a moving cutoff or rate.

#include "engine/Biquad.h"
#include "engine/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double kQ = 0.7;

// Steady-state gain of a filter at frequency f: feed a cosine long enough for the transient to
// die out, then fit the amplitude over whole periods.
double GainAt(Biquad& filter, double fc, double fs, double f)
{
  const int settle = 40000;
  const int period = static_cast<int>(std::lround(fs / f));
  const int measure = period * 50;
  double sc = 0.0, ss = 0.0;
  for (int n = 0; n < settle + measure; ++n)
  {
    const double w = 2.0 * M_PI * f * n / fs;
    double x = std::cos(w);
    filter.Process(fc, kQ, fs, &x, 1);
    if (n >= settle)
    {
      sc += x * std::cos(w);
      ss += x * std::sin(w);
    }
  }
  return 2.0 * std::hypot(sc, ss) / measure;
}

// DC: constant input. Nyquist: alternating input (the cosine fit does not reach it).
double SettledOutput(Biquad& filter, double fc, double fs, bool alternate)
{
  double y = 0.0;
  for (int n = 0; n < 40000; ++n)
  {
    y = alternate && n % 2 ? -1.0 : 1.0;
    filter.Process(fc, kQ, fs, &y, 1);
  }
  return std::fabs(y);
}

TEST(Filters, GainsOfTheTwoPrototypes)
{
  // 48 kHz with cutoffs that divide it, so the fit spans whole periods.
  const double fs = 48000.0;
  for (double fc : {1000.0, 4000.0, 12000.0})
  {
    Biquad lp(LowPassCoefficients);
    EXPECT_NEAR(SettledOutput(lp, fc, fs, false), 1.0, 1e-9) << "low-pass DC, fc " << fc;
    Biquad lp2(LowPassCoefficients);
    EXPECT_NEAR(GainAt(lp2, fc, fs, fc), kQ, 1e-6) << "low-pass at its cutoff " << fc;
    Biquad lp3(LowPassCoefficients);
    EXPECT_LT(SettledOutput(lp3, fc, fs, true), 1e-9) << "low-pass Nyquist, fc " << fc;
  }
  for (double fc : {10.0, 100.0, 1000.0})
  {
    Biquad hp(HighPassCoefficients);
    EXPECT_NEAR(SettledOutput(hp, fc, fs, true), 1.0, 1e-9) << "high-pass Nyquist, fc " << fc;
    Biquad hp2(HighPassCoefficients);
    EXPECT_LT(SettledOutput(hp2, fc, fs, false), 1e-6) << "high-pass DC, fc " << fc;
  }
  Biquad hp(HighPassCoefficients);
  EXPECT_NEAR(GainAt(hp, 1000.0, fs, 1000.0), kQ, 1e-6);
}

// The block form is the per-sample form, sample for sample, across a cutoff change that keeps
// the history.
TEST(Filters, BlockAndPerSampleAgreeAcrossACutoffChange)
{
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(600);
  for (double& v : x)
    v = dist(rng);
  const double fs = 44100.0;
  std::vector<double> a = x, b = x, c = x;
  Biquad lpA(LowPassCoefficients), lpB(LowPassCoefficients);
  Biquad hpA(HighPassCoefficients), hpB(HighPassCoefficients);
  for (size_t i = 0; i < x.size(); ++i)
  {
    const double fcL = i < 300 ? 2000.0 : 5000.0, fcH = i < 300 ? 50.0 : 400.0;
    lpA.Process(fcL, kQ, fs, &a[i], 1);
    hpA.Process(fcH, kQ, fs, &a[i], 1);
  }
  lpB.Process(2000.0, kQ, fs, b.data(), 300);
  lpB.Process(5000.0, kQ, fs, b.data() + 300, 300);
  hpB.Process(50.0, kQ, fs, b.data(), 300);
  hpB.Process(400.0, kQ, fs, b.data() + 300, 300);
  EXPECT_EQ(a, b);
  // The cutoff change keeps the history: a filter started afresh at the second cutoff differs.
  Biquad carried(LowPassCoefficients), fresh(LowPassCoefficients);
  carried.Process(2000.0, kQ, fs, c.data(), 300);
  std::vector<double> d(x.begin() + 300, x.end());
  carried.Process(5000.0, kQ, fs, c.data() + 300, 300);
  fresh.Process(5000.0, kQ, fs, d.data(), 300);
  EXPECT_NE(d, std::vector<double>(c.begin() + 300, c.end()));
}

// After a rate change with the cutoff unchanged the filter sits at its cutoff for the new rate,
// not at the old rate's coefficients (which would put 1 kHz at 44.1 kHz near 2.2 kHz at 96 kHz).
TEST(Filters, FollowTheRateWithAnUnchangedCutoff)
{
  Biquad lp(LowPassCoefficients);
  Biquad hp(HighPassCoefficients);
  GainAt(lp, 1000.0, 44100.0, 441.0);
  GainAt(hp, 1000.0, 44100.0, 441.0);
  EXPECT_NEAR(GainAt(lp, 1000.0, 96000.0, 1000.0), kQ, 1e-6);
  EXPECT_NEAR(GainAt(hp, 1000.0, 96000.0, 1000.0), kQ, 1e-6);
}

// A low-pass cutoff at or above half the rate (12 kHz at 22.05 kHz) stays a stable filter, the
// one just below half the rate.
TEST(Filters, CutoffAtOrAboveHalfTheRateStaysStable)
{
  const double fs = 22050.0;
  for (double fc : {11025.0, 12000.0})
  {
    Biquad lp(LowPassCoefficients), limit(LowPassCoefficients);
    Biquad hp(HighPassCoefficients);
    std::vector<double> x(20000), y;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (double& v : x)
      v = dist(rng);
    y = x;
    std::vector<double> z = x, w = x;
    lp.Process(fc, kQ, fs, y.data(), static_cast<int>(y.size()));
    limit.Process(0.49 * fs, kQ, fs, z.data(), static_cast<int>(z.size()));
    hp.Process(fc, kQ, fs, w.data(), static_cast<int>(w.size()));
    EXPECT_EQ(y, z) << "fc " << fc;
    for (size_t i = 0; i < y.size(); ++i)
    {
      ASSERT_TRUE(std::isfinite(y[i]) && std::fabs(y[i]) < 10.0) << "low-pass sample " << i;
      ASSERT_TRUE(std::isfinite(w[i]) && std::fabs(w[i]) < 10.0) << "high-pass sample " << i;
    }
  }
}

// The engine runs every slot's two filters side by side in vector lanes. Each lane must give what
// its own filters' Process calls give, bit for bit, whichever lanes have which filter on, across
// blocks whose cutoffs move and with the rate changing, and a filter that is off keeps its
// history for when it comes back.
TEST(Filters, SideBySideLanesGiveEachFiltersOwnOutput)
{
  struct Case
  {
    const char* what;
    int count;
    const char* low;  // lane j's low-pass on where low[j] is 'x'
    const char* high;
  };
  const Case cases[] = {
      {"one lane, both on", 1, "x", "x"},
      {"six lanes, both on", 6, "xxxxxx", "xxxxxx"},
      {"six lanes, a mix", 6, "x.xx.x", "xx..x."},
      {"eight lanes, only high-passes", 8, "........", "xxxxxxxx"},
      {"five lanes across the two vectors", 5, "...xx", "x...x"},
  };
  const double rates[] = {44100.0, 44100.0, 96000.0, 96000.0, 96000.0};
  const int lengths[] = {64, 64, 7, 512, 1};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Biquad>> low, high, ownLow, ownHigh;
    std::vector<std::vector<double>> lanes, own;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int j = 0; j < c.count; ++j)
    {
      low.push_back(std::make_unique<Biquad>(LowPassCoefficients));
      high.push_back(std::make_unique<Biquad>(HighPassCoefficients));
      ownLow.push_back(std::make_unique<Biquad>(LowPassCoefficients));
      ownHigh.push_back(std::make_unique<Biquad>(HighPassCoefficients));
    }
    double* frames = MakeArray(Biquad::kLanes * 512);
    for (int block = 0; block < 5; ++block)
    {
      const int n = lengths[block];
      const double fs = rates[block];
      // Block 3 turns every filter on, so those that were off resume from their history.
      const bool allOn = block == 3;
      std::vector<Biquad::Pair> pairs;
      lanes.assign(static_cast<size_t>(c.count), {});
      for (int j = 0; j < c.count; ++j)
      {
        std::vector<double>& x = lanes[static_cast<size_t>(j)];
        for (int i = 0; i < n; ++i)
          x.push_back(dist(rng));
        const bool lowOn = allOn || c.low[j] == 'x', highOn = allOn || c.high[j] == 'x';
        const double lowHz = 3000.0 + 700.0 * j + 900.0 * block, highHz = 40.0 + 30.0 * j + 50.0 * block;
        std::vector<double> y = x;
        if (lowOn)
          ownLow[static_cast<size_t>(j)]->Process(lowHz, kQ, fs, y.data(), n);
        if (highOn)
          ownHigh[static_cast<size_t>(j)]->Process(highHz, kQ, fs, y.data(), n);
        own.push_back(y);
        pairs.push_back({lowOn ? low[static_cast<size_t>(j)].get() : nullptr,
                         highOn ? high[static_cast<size_t>(j)].get() : nullptr, lowHz, highHz, x.data()});
      }
      Biquad::ProcessPairs(pairs.data(), c.count, kQ, fs, frames, n);
      for (int j = 0; j < c.count; ++j)
        ASSERT_EQ(lanes[static_cast<size_t>(j)], own[own.size() - static_cast<size_t>(c.count - j)])
            << "lane " << j << ", block " << block;
    }
    FreeArray(frames);
  }
}

} // namespace
